// The proto3 JSON reader's well-known types: the one-token forms
// (Timestamp, Duration, FieldMask, the wrappers), Struct/Value/ListValue from
// any JSON value, and Any with its look-ahead for "@type".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/lexer.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/reader_impl.h"
#include "proto/internal/json/well_known.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::json_reader {

// Turns the JSON forms of the well-known types into message fields. ReadInline starts from a token
// the caller has already read: the string and wrapper forms end with that token, while Struct,
// Value and ListValue go on to ReadStructValue, which pulls the rest from the lexer itself. An Any
// comes in through OpenAny, which has FindAnyType look ahead for the type, then pushes a frame on
// stack_ and leaves the members unread.
template <typename Model>
bool Reader<Model>::ReadInline(const JsonMessage& t, const Token& value, Target& target) {
  switch (t.well_known) {
    case WellKnownKind::kTimestamp:
    case WellKnownKind::kDuration: {
      std::int64_t seconds;
      std::int32_t nanos;
      // The kind is tested before the text is parsed, so a number or an object fails here. Both
      // fields are put only after the whole string has parsed.
      const bool ok = value.kind == TokenKind::kString &&
                      (t.well_known == WellKnownKind::kTimestamp ? ParseTimestamp(value.text, &seconds, &nanos)
                                                                 : ParseDuration(value.text, &seconds, &nanos));
      if (!ok) return InvalidValue(t.full_name, value);
      Model::Put(target, t.fields[0], seconds);
      Model::Put(target, t.fields[1], nanos);
      return true;
    }
    case WellKnownKind::kFieldMask: {
      std::vector<std::string> paths;
      if (value.kind != TokenKind::kString || !ParseFieldMask(value.text, &paths)) {
        return InvalidValue(t.full_name, value);
      }
      // Each path is one more element of the same repeated field; an empty mask puts nothing.
      for (const std::string& p : paths) Model::PutBytes(target, t.fields[0], p);
      return true;
    }
    case WellKnownKind::kWrapper: {
      // A wrapper's JSON form is the bare value of its single field, so the token is read by that
      // field's own scalar rules.
      const JsonField& field = t.fields[0];
      JsonScalar v;
      if (ReadScalar(field, value, &v) != ReadOutcome::kOk) return false;
      Model::PutValue(target, field, v);
      return true;
    }
    case WellKnownKind::kStruct:
    case WellKnownKind::kValue:
    case WellKnownKind::kListValue:
      return ReadStructValue(t, value, target);
    case WellKnownKind::kNone:
    case WellKnownKind::kAny:
      break;
  }
  return UnexpectedToken(value);
}

// Walks nested objects and arrays with an explicit stack, `open`, instead of recursion, so the
// nesting costs no call stack. For {"a":[1,2]} read as a Struct, the brace opens the Struct, "a"
// makes an entry whose Value opens a ListValue, the two numbers go into that list, and the two
// closing brackets pop both levels, which ends the loop. A Value that holds a scalar opens
// nothing, and the loop never runs.
template <typename Model>
bool Reader<Model>::ReadStructValue(const JsonMessage& t, const Token& first, Target& target) {
  struct Open {
    Target container;          // a Struct or a ListValue
    const JsonMessage* table;  // its table
    // The decoded keys seen so far in this one object; an array leaves the set empty.
    std::unordered_set<std::string> keys;
  };
  std::vector<Open> open;
  // Fills the Value `v` of table `vt` from the token; an object or array
  // opens. Its fields: null, number, string, bool, Struct, ListValue.
  auto value = [&](const Token& tok, Target& v, const JsonMessage& vt) -> bool {
    switch (tok.kind) {
      // JSON null is a real value here: the enum field is set to 0, so the Value records which
      // kind it holds.
      case TokenKind::kNull: Model::PutEnum(v, vt.fields[0], 0); return true;
      case TokenKind::kNumber: {
        double n;
        if (!ParseJsonReal(tok.text, false, &n)) return InvalidValue(vt.full_name, tok);
        Model::Put(v, vt.fields[1], n);
        return true;
      }
      case TokenKind::kString: Model::PutBytes(v, vt.fields[2], tok.text); return true;
      case TokenKind::kTrue:
      case TokenKind::kFalse: Model::Put(v, vt.fields[3], tok.kind == TokenKind::kTrue); return true;
      case TokenKind::kBeginObject:
      case TokenKind::kBeginArray: {
        // The reader's frames and the containers open here count against one shared limit, so
        // nesting can't gain depth by moving into a Struct.
        if (stack_.size() + open.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
          return ContentError(tok.offset, TooDeep());
        }
        // Position 4 is the Struct field and 5 the ListValue field; the field's message table then
        // tells the loop which of the two it is filling.
        const JsonField& holder = vt.fields[tok.kind == TokenKind::kBeginObject ? 4 : 5];
        open.push_back(Open{model_.OpenMessage(v, holder), holder.message, {}});
        return true;
      }
      default: return UnexpectedToken(tok);
    }
  };
  switch (t.well_known) {
    case WellKnownKind::kValue:
      if (!value(first, target, t)) return false;
      break;
    case WellKnownKind::kStruct:
      if (first.kind != TokenKind::kBeginObject) return InvalidValue(t.full_name, first);
      open.push_back(Open{target, &t, {}});
      break;
    default:
      if (first.kind != TokenKind::kBeginArray) return InvalidValue(t.full_name, first);
      open.push_back(Open{target, &t, {}});
      break;
  }
  // After an opening bracket no comma is due; after a value one is.
  bool fresh = true;
  while (!open.empty()) {
    // This reference holds only until `value` runs, since opening a container may reallocate the
    // vector. Nothing below that call uses it.
    Open& o = open.back();
    const bool is_struct = o.table->well_known == WellKnownKind::kStruct;
    Token tok;
    if (!Next(tok)) return false;
    const TokenKind close = is_struct ? TokenKind::kEndObject : TokenKind::kEndArray;
    // A closing bracket is accepted right after the opening one or after a value. After a comma
    // the next token is not tested here, so a trailing comma as in [1,] fails as an unexpected
    // token.
    if (tok.kind == close) {
      open.pop_back();
      fresh = false;
      continue;
    }
    if (!fresh) {
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok)) return false;
    }
    fresh = false;
    const JsonField& list = o.table->fields[0];  // Struct.fields, ListValue.values
    Target v;
    const JsonMessage* vt;
    if (is_struct) {
      if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
      const std::size_t name_at = tok.offset;
      // Both spellings are copied, because `tok` is read into again for the value before the entry
      // is complete.
      const std::string key(tok.text);
      const std::string raw(tok.raw);
      const std::size_t colon_at = lex_.SkipWhitespace();
      if (colon_at == lex_.input().size()) return UnexpectedEof();
      if (!lex_.ConsumeIf(':')) return MissingColon(colon_at);
      if (!o.keys.insert(key).second) return ContentError(name_at, Fill(err::kDuplicateKey, {{"key", raw}}));
      // A Struct member is a map entry: the entry message is opened in the container, its key is
      // put, and its Value is opened inside it for the token that follows.
      Target e = model_.OpenMessage(o.container, list);
      Model::PutBytes(e, *list.map_key, key);
      v = model_.OpenMessage(e, *list.map_value);
      vt = list.map_value->message;
      if (!Next(tok)) return false;
    } else {
      v = model_.OpenMessage(o.container, list);
      vt = list.message;
    }
    const std::size_t depth = open.size();
    if (!value(tok, v, *vt)) return false;
    // A deeper stack means the value opened a container, whose first element has no comma before
    // it.
    if (open.size() > depth) fresh = true;
  }
  return true;
}

// Begins an Any whose opening brace has been read. The type must be known before any member can be
// read, yet "@type" may come after other members, so it is looked up ahead without moving lex_.
template <typename Model>
bool Reader<Model>::OpenAny(const JsonMessage& t, Target& any, const JsonField* via, std::size_t at) {
  std::string url;
  std::size_t url_at = 0;
  if (scan_budget_ == 0) return ContentError(at, err::kTypeTooFar);
  if (!FindAnyType(&url, &url_at)) {
    // The failed search doesn't say why it failed; a budget that has run out is told apart from a
    // missing type here.
    if (scan_budget_ == 0) return ContentError(at, err::kTypeTooFar);
    // An empty object is an empty Any; members without a type are refused.
    if (!Push(FrameKind::kMessage, t, any, via, at)) return false;
    // Only peeks past the whitespace: the closing brace stays unread, and the frame just pushed is
    // there for it.
    const std::size_t next = lex_.input().find_first_not_of(" \t\n\r", lex_.offset());
    if (next != std::string_view::npos && lex_.input()[next] == '}') return true;
    return ContentError(at, err::kMissingType);
  }
  const JsonMessage* type = ctx_->AnyType(t, url);
  if (type == nullptr) return ContentError(url_at, Fill(err::kUnresolvable, {{"url", url_raw_}}));
  typename Model::Made payload = Model::Make(maker_, *ctx_, *type);
  Target p = Model::Open(payload);
  // The frame must be pushed first, since Extra() below belongs to the new top of the stack. That
  // frame takes ownership of the payload, so the message outlives this call, and it keeps the Any
  // with its value field beside it.
  if (!Push(FrameKind::kAny, *type, p, via, at)) return false;
  Frame& f = stack_.back();
  f.Extra().payload = std::move(payload);
  f.Extra().any = any;
  f.Extra().any_value = &t.fields[1];
  f.Extra().at = at;
  Model::PutBytes(any, t.fields[0], url);
  return true;
}

// Scans the members of the current object with a second lexer and returns the first "@type" string
// at its top level. The opening brace is already consumed, so depth 0 means inside the Any itself.
// False covers a missing type, a "@type" that isn't a string, a lexical error and a spent budget.
template <typename Model>
bool Reader<Model>::FindAnyType(std::string* url, std::size_t* url_at) {
  const std::size_t base = lex_.offset();
  json::Lexer ahead(lex_.input().substr(base));
  Token tok;
  int depth = 0;
  // True only where a member name may stand: at the start and after a comma at depth 0. In
  // {"a":"@type","@type":"x"} the first "@type" is a value and is passed over, since "a" has
  // cleared the flag.
  bool want_name = true;
  while (ahead.Next(tok)) {
    // Anys nested with "@type" last would each scan what the outer ones
    // scanned: the scans share a budget of a few times the input.
    if (scan_budget_ == 0) return false;
    --scan_budget_;
    switch (tok.kind) {
      case TokenKind::kBeginObject:
      case TokenKind::kBeginArray: ++depth; want_name = false; break;
      case TokenKind::kEndObject:
      case TokenKind::kEndArray:
        // A closing bracket at depth 0 ends the Any's own object, so no type was found.
        if (depth-- == 0) return false;
        break;
      case TokenKind::kComma: want_name = depth == 0; break;
      case TokenKind::kEnd: return false;
      case TokenKind::kString:
        if (depth == 0 && want_name && tok.text == "@type") {
          if (!ahead.ConsumeIf(':') || !ahead.Next(tok) || tok.kind != TokenKind::kString) return false;
          // The decoded URL serves the type lookup; the raw spelling is kept for the error
          // message. The offset is shifted by `base`, as `ahead` counts from the start of its
          // substring.
          url->assign(tok.text);
          url_raw_.assign(tok.raw);
          *url_at = base + tok.offset;
          return true;
        }
        want_name = false;
        break;
      default: want_name = false; break;
    }
  }
  return false;
}

#if PBCONV_RUNTIME_BACKEND
// The template bodies live in this source file, so other translation units rely on these
// instantiations, made for the one backend the build selects.
template bool Reader<RuntimeModel>::ReadInline(const JsonMessage& t, const Token& value, Target& target);
template bool Reader<RuntimeModel>::ReadStructValue(const JsonMessage& t, const Token& first, Target& target);
template bool Reader<RuntimeModel>::OpenAny(const JsonMessage& t, Target& any, const JsonField* via, std::size_t at);
template bool Reader<RuntimeModel>::FindAnyType(std::string* url, std::size_t* url_at);
#else
template bool Reader<RecordModel>::ReadInline(const JsonMessage& t, const Token& value, Target& target);
template bool Reader<RecordModel>::ReadStructValue(const JsonMessage& t, const Token& first, Target& target);
template bool Reader<RecordModel>::OpenAny(const JsonMessage& t, Target& any, const JsonField* via, std::size_t at);
template bool Reader<RecordModel>::FindAnyType(std::string* url, std::size_t* url_at);
#endif

}  // namespace pbconv::proto::internal::json_reader
