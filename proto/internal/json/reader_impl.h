// The proto3 JSON reader's class, shared by the files that hold its concepts:
// the object frame, lists and scalars here, where the compiler inlines them;
// map members in reader_maps.cc; the well-known types' own forms and Any in
// reader_well_known.cc. Each of those files instantiates its members for
// every back-end the reader has.
#ifndef PROTO_INTERNAL_JSON_READER_IMPL_H_
#define PROTO_INTERNAL_JSON_READER_IMPL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/fill.h"
#include "base/seen_set.h"
#include "base/spare.h"
#include "base/utf8.h"
#include "json/lexer.h"
#include "proto/build_bit.h"
#include "proto/internal/json/errors.h"
#include "proto/internal/json/number.h"
#include "proto/internal/json/reader.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal::json_reader {


using json::Token;
using json::TokenKind;
using schema::JsonWriteKind;
using schema::ShapeKind;
using schema::WellKnownKind;
using JsonField = schema::Field;
using JsonMessage = schema::Message;
using base::Decimal;
using base::Fill;
namespace err = json_errors;

using base::SeenSet;

// The "value" member of an Any with a well-known payload, as the field that
// holds a nested Any's frame: singular, so the payload's object simply ends.
inline const JsonField& AnyValue() {
  static const JsonField* field = new JsonField;
  return *field;
}

enum class FrameKind : std::uint8_t {
  kMessage,  // an object of the message's fields
  kMap,      // a map field's object: msg is the map's holder
  kAny,      // an Any: msg is its payload, read from the object's members
};

// State of an object being read that few objects need.
template <typename Model>
struct FrameExtra {
  std::unordered_set<std::string> keys;  // kMap: keys read so far, as canonical text
  std::vector<int> extensions;           // extension numbers that had a member
  typename Model::Made payload;          // kAny: owns the frame's message
  typename Model::Target any;            // kAny: the Any the payload goes into
  const JsonField* any_value = nullptr;  // kAny: the Any's bytes field
  std::size_t at = 0;                    // kAny: where its object begins
  bool type_seen = false;                // kAny: "@type" had its member
};

// One object being read: what it has had so far, and where it hangs.
template <typename Model>
struct Frame {
  Frame(FrameKind k, const JsonMessage* t, const typename Model::Target& m, const JsonField* v)
      : kind(k), table(t), target(m), via(v), fields(static_cast<int>(t->fields.size())), oneofs(t->oneof_count) {}

  FrameKind kind;
  const JsonMessage* table;
  typename Model::Target target;
  // The field that holds msg (kMap: the map field); null at the top.
  const JsonField* via;
  SeenSet fields;
  SeenSet oneofs;
  std::unique_ptr<FrameExtra<Model>> extra;

  FrameExtra<Model>& Extra() {
    if (!extra) extra = std::make_unique<FrameExtra<Model>>();
    return *extra;
  }
};

// The reader keeps the open objects on an explicit stack, so nesting costs
// heap, not call stack.
template <typename Model>
class Reader {
 public:
  using Target = typename Model::Target;
  using Frame = json_reader::Frame<Model>;

  Reader(schema::Tables& context, std::string_view text, const ReadJsonOptions& options)
      : lex_(text), options_(options), ctx_(&context), stack_(base::TakeSpare<Frame>()),
        scan_budget_(4 * text.size() + 4096) {}
  ~Reader() { base::GiveSpare(stack_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool ReadTop(const JsonMessage& t, Target& m) {
    Token tok;
    if (!Next(tok, t.well_known == WellKnownKind::kNone ? kHintObject : kHintNone)) return false;
    stack_.reserve(16);
    if (t.well_known != WellKnownKind::kNone && t.well_known != WellKnownKind::kAny) {
      // A well-known type at the top takes its own JSON form.
      if (tok.kind == TokenKind::kEnd) return EmptyToken(tok.offset);
      if (!ReadInline(t, tok, m)) return false;
    } else {
      // An empty text gives the empty token at its end.
      if (tok.kind != TokenKind::kBeginObject) {
        return tok.kind == TokenKind::kEnd ? EmptyToken(tok.offset) : UnexpectedToken(tok);
      }
      const bool opened = t.well_known == WellKnownKind::kAny ? OpenAny(t, m, nullptr, tok.offset)
                                                               : Push(FrameKind::kMessage, t, m, nullptr, tok.offset);
      if (!opened || !ReadObjects()) {
        DropIncomplete();
        return false;
      }
    }
    if (!Next(tok)) return false;
    return tok.kind == TokenKind::kEnd || UnexpectedToken(tok);
  }

  const base::Error& error() const { return error_; }

 private:
  enum class Step {
    kMember,        // tok should be a member name
    kAfterMember,   // a member was read: a comma or the end of the object follows
    kClosed,        // the top object was closed
    kElement,       // tok should be an element of element_field_
    kAfterElement,  // an element was read: a comma or the end of the array follows
  };

  // After a member or an element: a comma leads to the next one, its token
  // read with `hint`, and `close` (token kind `close_kind`) to `closed`. The
  // usual separators are taken first, without a full token. Inlined by
  // force: a call here costs the A workload's read rate about a tenth.
  [[gnu::always_inline]] bool AfterItem(Token& tok, char close, TokenKind close_kind, LexHint hint, Step next,
                                        Step closed, Step& step) {
    if (lex_.ConsumeIf(',')) {
      step = next;
      return Next(tok, hint);
    }
    if (lex_.ConsumeIf(close)) {
      step = closed;
      return true;
    }
    if (!Next(tok)) return false;
    if (tok.kind == close_kind) {
      step = closed;
      return true;
    }
    if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
    step = next;
    return Next(tok);
  }

  // Reads from just after the first frame's "{" through its "}".
  bool ReadObjects() {
    Token tok;
    if (!Next(tok, kHintString)) return false;
    Step step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
    for (;;) {
      switch (step) {
        case Step::kMember:
          if (!ReadMember(tok, step)) return false;
          break;
        case Step::kAfterMember:
          if (!AfterItem(tok, '}', TokenKind::kEndObject, kHintString, Step::kMember, Step::kClosed, step)) {
            return false;
          }
          break;
        case Step::kElement:
          if (!ReadElement(tok, step)) return false;
          break;
        case Step::kAfterElement:
          if (!AfterItem(tok, ']', TokenKind::kEndArray, element_field_->element_hint, Step::kElement,
                         Step::kAfterMember, step)) {
            return false;
          }
          break;
        case Step::kClosed: {
          Frame& done = stack_.back();
          if (done.kind == FrameKind::kAny) {
            // A Value with no kind set could not be written back.
            if (done.table->well_known == WellKnownKind::kValue && !done.fields.Test(0)) {
              return ContentError(done.extra->at, err::kMissingValue);
            }
            FinishAny(done);
          }
          const FrameKind kind = done.kind;
          const JsonField* via = done.via;
          stack_.pop_back();
          if (stack_.empty()) return true;
          if (kind != FrameKind::kMap && via->shape == ShapeKind::kList) {
            element_field_ = via;
            step = Step::kAfterElement;
          } else {
            step = Step::kAfterMember;
          }
          break;
        }
      }
    }
  }

  // One member of the top object, `tok` being its name. A value that is an
  // object opens a frame and leaves tok at its first token.
  bool ReadMember(Token& tok, Step& step) {
    if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
    Frame& f = stack_.back();
    const std::size_t name_at = tok.offset;
    const std::string_view name = tok.raw;
    const std::size_t colon_at = lex_.SkipWhitespace();
    if (colon_at == lex_.input().size()) return UnexpectedEof();
    if (!lex_.ConsumeIf(':')) return MissingColon(colon_at);
    step = Step::kAfterMember;
    if (f.kind == FrameKind::kMap) return ReadMapMember(f, tok, name_at, step);
    if (f.kind == FrameKind::kAny) {
      if (tok.text == "@type") {
        if (f.Extra().type_seen) return ContentError(name_at, Fill(err::kDuplicateField, {{"name", name}}));
        f.Extra().type_seen = true;
        Token value;
        return Next(value) && (value.kind == TokenKind::kString || InvalidValue("string", value));
      }
      if (f.table->well_known != WellKnownKind::kNone) {
        // A well-known payload is the member "value".
        if (tok.text != "value") return Unknown(nullptr, name_at, tok);
        if (f.fields.TestAndSet(0)) return ContentError(name_at, Fill(err::kDuplicateField, {{"name", name}}));
        Token value;
        if (!Next(value)) return false;
        return ReadMessageValue(*f.table, &AnyValue(), value, f.target, step, &tok);
      }
    }
    const JsonField* field = nullptr;
    if (tok.text.size() >= 2 && tok.text.front() == '[' && tok.text.back() == ']') {
      // An extension, by its full name in brackets.
      field = f.table->extendable ? ctx_->FindJsonExtension(*f.table, tok.text.substr(1, tok.text.size() - 2))
                                  : nullptr;
      if (field == nullptr) return Unknown(nullptr, name_at, tok);
      std::vector<int>& seen = f.Extra().extensions;
      for (int n : seen) {
        if (n == static_cast<int>(field->number)) {
          return ContentError(name_at, Fill(err::kDuplicateField, {{"name", name}}));
        }
      }
      seen.push_back(static_cast<int>(field->number));
    } else {
      field = f.table->FindJson(tok.text);
      if (field == nullptr) return Unknown(f.table, name_at, tok);
      if (f.fields.TestAndSet(static_cast<int>(field - f.table->fields.data()))) {
        return ContentError(name_at, Fill(err::kDuplicateField, {{"name", name}}));
      }
    }
    Token value;
    const bool lexed = lex_.Next(value, field->hint);
    const bool null = lexed && value.kind == TokenKind::kNull;
    if (null && !(field->null_is_value && field->shape == ShapeKind::kSingular)) return true;
    // The oneof test comes before the value is looked at.
    if (field->oneof >= 0 && f.oneofs.TestAndSet(field->oneof)) {
      return ContentError(name_at, Fill(err::kOneofSet, {{"name", name}, {"oneof", field->cold->oneof_name}}));
    }
    if (!lexed) return LexFailure();
    switch (field->shape) {
      case ShapeKind::kList: {
        if (value.kind != TokenKind::kBeginArray) return OfField(field, value, UnexpectedToken(value));
        if (!Next(tok, field->element_hint)) {
          return false;
        }
        if (tok.kind == TokenKind::kEndArray) return true;
        if (schema::IsMessageKind(field->row->kind)) {
          element_field_ = field;
          step = Step::kElement;
          return true;
        }
        return ReadScalarList(*field, f, tok);
      }
      case ShapeKind::kMap:
        if (value.kind != TokenKind::kBeginObject) return OfField(field, value, UnexpectedToken(value));
        if (!Push(FrameKind::kMap, *f.table, f.target, field, value.offset)) return false;
        if (!Next(tok, kHintString)) return false;
        step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
        return true;
      case ShapeKind::kSingular:
        break;
    }
    if (schema::IsMessageKind(field->row->kind)) {
      Target sub = model_.OpenMessage(f.target, *field);
      return ReadMessageValue(*field->message, field, value, sub, step, &tok);
    }
    return OfField(field, value, StoreScalar(*field, f.target, value));
  }

  // One member of a map's object: the key, then the value.
  bool ReadMapMember(Frame& f, Token& tok, std::size_t name_at, Step& step);

  static std::string CanonicalKey(const JsonScalar& k, schema::Kind kind) { return MapKeyIdentity(k, kind); }

  // The element readers below are inlined by force: shared by several files,
  // the class's members do not count as called once, and a call per element
  // costs a list of messages about 2 % of its read.

  // A new element of the message list `field` of frame `f` into `*e`,
  // which `tok` must open as an object within the depth limit; false once
  // the fault is reported.
  [[gnu::always_inline]] bool OpenElement(const JsonField& field, Frame& f, const Token& tok, Target* e) {
    if (tok.kind != TokenKind::kBeginObject) return OfField(&field, tok, UnexpectedToken(tok));
    if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return ContentError(tok.offset, TooDeep());
    *e = model_.OpenMessage(f.target, field);
    return true;
  }

  // An element of the message list element_field_, `tok` being its first token.
  [[gnu::always_inline]] bool ReadElement(Token& tok, Step& step) {
    const JsonField& field = *element_field_;
    Frame& f = stack_.back();
    if (field.message->json_flat) return ReadFlatElements(field, f, tok, step);
    if (field.message->well_known == WellKnownKind::kNone) {
      // The usual element, an object of fields.
      Target e;
      if (!OpenElement(field, f, tok, &e)) return false;
      stack_.emplace_back(FrameKind::kMessage, field.message, e, &field);
      if (!Next(tok, kHintString)) return false;
      step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
      return true;
    }
    if (tok.kind == TokenKind::kNull && !field.null_is_value) return OfField(&field, tok, UnexpectedToken(tok));
    Target e = model_.OpenMessage(f.target, field);
    step = Step::kAfterElement;
    return ReadMessageValue(*field.message, &field, tok, e, step, &tok);
  }

  // The elements of a list of flat messages (JsonMessage::flat) from the one
  // that `tok` begins through the "]": each read in a loop of its own, with
  // no frame, doing what ReadElement and ReadMember do for such a message.
  [[gnu::always_inline]] bool ReadFlatElements(const JsonField& field, Frame& f, Token& tok, Step& step) {
    for (;;) {
      Target e;
      if (!OpenElement(field, f, tok, &e)) return false;
      if (!ReadFlatMembers(*field.message, e)) {
        // The element is incomplete: it goes, as DropIncomplete takes out
        // the message of a frame.
        Model::Undo(f.target, field);
        return false;
      }
      Step after = Step::kMember;
      if (!AfterItem(tok, ']', TokenKind::kEndArray, field.element_hint, Step::kElement, Step::kAfterMember, after)) {
        return false;
      }
      if (after == Step::kAfterMember) {
        step = after;
        return true;
      }
    }
  }

  // The members of a flat message's object, from just after its "{" through
  // its "}".
  [[gnu::always_inline]] bool ReadFlatMembers(const JsonMessage& t, Target& m) {
    SeenSet seen(static_cast<int>(t.fields.size()));
    // Members mostly come in field order, as written: the next field's name
    // and colon, as its head has them, are taken without a token.
    std::size_t expected = 0;
    for (bool first = true;; first = false) {
      const JsonField* field = nullptr;
      std::size_t name_at = lex_.SkipWhitespace();
      std::string_view name;
      if (expected < t.fields.size() && lex_.ConsumeIfPrefix(t.fields[expected].head[0])) {
        field = &t.fields[expected];
        name = std::string_view(lex_.input().data() + name_at, field->head[0].size() - 1);
      } else {
        Token tok;
        if (!Next(tok, kHintString)) return false;
        if (first && tok.kind == TokenKind::kEndObject) return true;
        if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
        name_at = tok.offset;
        name = tok.raw;
        const std::size_t colon_at = lex_.SkipWhitespace();
        if (colon_at == lex_.input().size()) return UnexpectedEof();
        if (!lex_.ConsumeIf(':')) return MissingColon(colon_at);
        // A bracketed name is an extension's, which such a message cannot have.
        const bool bracketed = tok.text.size() >= 2 && tok.text.front() == '[' && tok.text.back() == ']';
        if (!bracketed) field = t.FindJson(tok.text);
        if (field == nullptr && !Unknown(bracketed ? nullptr : &t, name_at, tok)) return false;
      }
      if (field != nullptr) {
        const auto index = static_cast<std::size_t>(field - t.fields.data());
        if (seen.TestAndSet(static_cast<int>(index))) {
          return ContentError(name_at, Fill(err::kDuplicateField, {{"name", name}}));
        }
        expected = index + 1;
        Token value;
        const bool lexed = lex_.Next(value, field->hint);
        if (!lexed) return LexFailure();
        if (value.kind != TokenKind::kNull || field->null_is_value) {
          if (!StoreScalar(*field, m, value)) return OfField(field, value, false);
        }
      }
      // What AfterItem does, the next name left unread.
      if (lex_.ConsumeIf(',')) continue;
      if (lex_.ConsumeIf('}')) return true;
      Token tok;
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndObject) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
    }
  }

  // A value of message type `t` into `target`: an object opens a frame (step
  // goes to the object's first member, its first token read into *tok, which
  // may be `value` itself), any other
  // JSON form of a well-known type is read at once. `via` is the field that
  // holds target.
  bool ReadMessageValue(const JsonMessage& t, const JsonField* via, const Token& value, Target& target, Step& step,
                        Token* tok) {
    switch (t.well_known) {
      case WellKnownKind::kNone:
      case WellKnownKind::kAny: {
        if (value.kind != TokenKind::kBeginObject) return OfField(via, value, UnexpectedToken(value));
        const bool opened = t.well_known == WellKnownKind::kAny
                                ? OpenAny(t, target, via, value.offset)
                                : Push(FrameKind::kMessage, t, target, via, value.offset);
        if (!opened) return false;
        if (!Next(*tok, kHintString)) return false;
        step = tok->kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
        return true;
      }
      default:
        return OfField(via, value, ReadInline(t, value, target));
    }
  }

  // The one-token or Value forms of the well-known types.
  bool ReadInline(const JsonMessage& t, const Token& value, Target& target);

  // google.protobuf.Value, Struct or ListValue from any JSON value, with a
  // stack of its own (they hold no other message type).
  bool ReadStructValue(const JsonMessage& t, const Token& first, Target& target);

  // Opens an Any's object (just read): finds its "@type" member ahead, then
  // reads the members into a payload of that type.
  bool OpenAny(const JsonMessage& t, Target& any, const JsonField* via, std::size_t at);

  // Scans the members of the object that starts at the lexer's offset for
  // "@type", without consuming anything; false when there is none.
  bool FindAnyType(std::string* url, std::size_t* url_at);

  // The payload goes into the Any as its wire bytes.
  void FinishAny(Frame& f) { Model::Pack(f.extra->any, *f.extra->any_value, f.target, *ctx_); }

  // Opens a frame, within the depth bound.
  bool Push(FrameKind kind, const JsonMessage& t, const Target& m, const JsonField* via, std::size_t at) {
    if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
      return ContentError(at, TooDeep());
    }
    stack_.emplace_back(kind, &t, m, via);
    return true;
  }

  // After a fault, the messages still open are incomplete: each is removed
  // from its parent, deepest first.
  void DropIncomplete() {
    for (std::size_t i = stack_.size(); i-- > 1;) {
      Frame& parent = stack_[i - 1];
      const Frame& child = stack_[i];
      if (child.kind == FrameKind::kMap) continue;
      const JsonField* via = child.via;
      if (parent.kind == FrameKind::kAny && parent.table->well_known != WellKnownKind::kNone) {
        // A payload inside an Any's payload goes with the outer Any.
      } else {
        Model::Undo(parent.target, parent.kind == FrameKind::kMap ? *parent.via : *via);
      }
    }
    stack_.clear();
  }

  ReadOutcome ReadScalar(const JsonField& field, const Token& value, JsonScalar* out) {
    const ReadOutcome r = field.row->read(value, field.enum_type, out, &scratch_);
    switch (r) {
      case ReadOutcome::kOk: break;
      case ReadOutcome::kUnknownName:
        if (options_.discard_unknown) break;
        [[fallthrough]];
      case ReadOutcome::kInvalid:
        InvalidValue(field.row->name, value);
        return ReadOutcome::kInvalid;
    }
    return r;
  }

  // Reads a scalar value into the frame's message: set, or added to a list.
  // Values held as text, as a 32-bit signed integer or as a bool go straight
  // to the message, doing what their rows do; the others through their row.
  bool StoreScalar(const JsonField& field, Target& m, const Token& value) {
    switch (field.row->kind) {
      case schema::Kind::kString:
        if (value.kind != TokenKind::kString) return InvalidValue(field.row->name, value);
        Model::PutBytes(m, field, value.text);
        return true;
      case schema::Kind::kInt32:
      case schema::Kind::kSInt32:
      case schema::Kind::kSFixed32: {
        std::int32_t v;
        if ((value.kind != TokenKind::kNumber && value.kind != TokenKind::kString) ||
            !ParseJsonInt32(value.text, &v)) {
          return InvalidValue(field.row->name, value);
        }
        Model::Put(m, field, v);
        return true;
      }
      case schema::Kind::kBool:
        if (value.kind != TokenKind::kTrue && value.kind != TokenKind::kFalse) {
          return InvalidValue(field.row->name, value);
        }
        Model::Put(m, field, value.kind == TokenKind::kTrue);
        return true;
      default:
        break;
    }
    JsonScalar v;
    switch (ReadScalar(field, value, &v)) {
      case ReadOutcome::kOk:
        Model::PutValue(m, field, v);
        return true;
      case ReadOutcome::kUnknownName: return true;  // discarded
      case ReadOutcome::kInvalid: break;
    }
    return false;
  }

  // The elements of a scalar list from the first one (in tok) through "]".
  bool ReadScalarList(const JsonField& field, Frame& f, Token& tok) {
    if (field.runtime_list && field.row->kind == schema::Kind::kString) return ReadStringList(field, f, tok);
    for (;;) {
      if (tok.kind == TokenKind::kNull && !field.null_is_value) {
        return OfField(&field, tok, InvalidValue(field.row->name, tok));
      }
      if (!StoreScalar(field, f.target, tok)) return OfField(&field, tok, false);
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndArray) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok, field.row->hint)) return false;
    }
  }

  // The same for strings, appended to the list's container.
  bool ReadStringList(const JsonField& field, Frame& f, Token& tok) {
    for (;;) {
      if (tok.kind != TokenKind::kString) return OfField(&field, tok, InvalidValue(field.row->name, tok));
      Model::PutBytes(f.target, field, tok.text);
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndArray) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok, field.row->hint)) return false;
    }
  }

  // A member `name` that names no field (of `t`, where its name is one a
  // field could have): an error, or skipped with its value.
  bool Unknown(const JsonMessage* t, std::size_t name_at, const Token& name) {
    if (options_.discard_unknown) return SkipValue();
    ContentError(name_at, Fill(err::kUnknownField, {{"name", name.raw}}));
    if (t != nullptr) {
      error_.SetSubject({base::Subject::Kind::kUnknownMember, std::string(t->full_name), std::string(name.text)});
    }
    return false;
  }

  // Passes `ok` on; when false and the error is at `value`'s token, the value
  // of `field` it read, the error names the field as its subject.
  bool OfField(const JsonField* field, const Token& value, bool ok) {
    if (ok || field == nullptr || field->cold->full_name.empty() || error_.positions().empty()) return ok;
    if (error_.positions().front().offset == value.offset) {
      error_.SetSubject({base::Subject::Kind::kValue, {}, std::string(field->cold->full_name)});
    }
    return false;
  }

  // Reads past one JSON value, checking its grammar.
  bool SkipValue() {
    std::vector<bool> open;  // true for an object
    Token tok;
    if (!Next(tok)) return false;
    for (;;) {
      switch (tok.kind) {
        case TokenKind::kBeginObject:
        case TokenKind::kBeginArray: {
          const bool object = tok.kind == TokenKind::kBeginObject;
          if (!Next(tok)) return false;
          if (tok.kind == (object ? TokenKind::kEndObject : TokenKind::kEndArray)) break;
          open.push_back(object);
          if (object && !SkipName(tok)) return false;
          continue;
        }
        case TokenKind::kString:
        case TokenKind::kNumber:
        case TokenKind::kTrue:
        case TokenKind::kFalse:
        case TokenKind::kNull: break;
        default: return UnexpectedToken(tok);
      }
      // A value ended: close what it ends, or go on to the next member or element.
      for (;;) {
        if (open.empty()) return true;
        if (!Next(tok)) return false;
        if (tok.kind == (open.back() ? TokenKind::kEndObject : TokenKind::kEndArray)) {
          open.pop_back();
          continue;
        }
        if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
        if (!Next(tok)) return false;
        if (open.back() && !SkipName(tok)) return false;
        break;
      }
    }
  }

  // A member name in tok and its colon; tok becomes the value's first token.
  bool SkipName(Token& tok) {
    if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
    const std::size_t colon_at = lex_.SkipWhitespace();
    if (colon_at == lex_.input().size()) return UnexpectedEof();
    if (!lex_.ConsumeIf(':')) return MissingColon(colon_at);
    return Next(tok);
  }

  // Inlined by force, as the element readers are.
  [[gnu::always_inline]] bool Next(Token& tok) { return lex_.Next(tok) || LexFailure(); }
  [[gnu::always_inline]] bool Next(Token& tok, LexHint hint) { return lex_.Next(tok, hint) || LexFailure(); }

  bool LexFailure() {
    const json::LexError& e = lex_.error();
    if (e.kind == json::ErrorKind::kUnexpectedEof) return UnexpectedEof();
    return SyntaxError(e.offset, e.Message());
  }

  // A token that the grammar or the schema does not allow here.
  bool UnexpectedToken(const Token& tok) {
    if (tok.kind == TokenKind::kEnd) return UnexpectedEof();
    // A colon begins no value.
    if (tok.kind == TokenKind::kColon) return SyntaxError(tok.offset, err::kInvalidColon);
    return SyntaxError(tok.offset, Fill(err::kUnexpectedToken, {{"token", tok.raw}}));
  }

  // A value token of the wrong JSON kind or content for a field; a token
  // that begins no value is a syntax fault instead.
  bool InvalidValue(std::string_view kind, const Token& tok) {
    switch (tok.kind) {
      case TokenKind::kEndObject:
      case TokenKind::kEndArray:
      case TokenKind::kComma:
      case TokenKind::kColon:
      case TokenKind::kEnd:
        return UnexpectedToken(tok);
      default:
        return ContentError(tok.offset, Fill(err::kInvalidValue, {{"kind", kind}, {"value", tok.raw}}));
    }
  }

  // The empty token that ends a text with no value in it.
  bool EmptyToken(std::size_t at) { return SyntaxError(at, Fill(err::kUnexpectedToken, {{"token", ""}})); }

  bool MissingColon(std::size_t at) {
    char32_t cp;
    std::size_t n = base::DecodeUtf8(lex_.input(), at, &cp);
    return SyntaxError(at, Fill(err::kMissingColon, {{"character", lex_.input().substr(at, n == 0 ? 1 : n)}}));
  }

  bool UnexpectedEof() {
    error_ = base::Error(std::string(ErrorPrefix()).append(err::kUnexpectedEof));
    return false;
  }

  bool SyntaxError(std::size_t at, std::string_view problem) { return Positioned(err::kSyntaxAt, at, problem); }
  bool ContentError(std::size_t at, std::string_view problem) { return Positioned(err::kContentAt, at, problem); }

  bool Positioned(std::string_view pattern, std::size_t at, std::string_view problem) {
    const json::LineColumn lc = json::Locate(lex_.input(), at);
    const base::Position where{at, static_cast<std::uint64_t>(lc.line), static_cast<std::uint64_t>(lc.column)};
    error_ = base::Error(std::string(ErrorPrefix()));
    error_.Append(base::FillError(pattern, {{"problem", problem}}, {{"at", where, err::kAt}}));
    return false;
  }

  static std::string TooDeep() { return Fill(err::kTooDeep, {{"limit", Decimal(kJsonMaxDepth)}}); }

  json::Lexer lex_;
  ReadJsonOptions options_;
  schema::Tables* ctx_;
  // Declared before the stack: payloads die before what made them.
  typename Model::Maker maker_;
  Model model_;
  std::vector<Frame> stack_;
  const JsonField* element_field_ = nullptr;
  std::string url_raw_;
  // Tokens the look-ahead for "@type" may still read.
  std::size_t scan_budget_;
  std::string key_text_;
  std::string scratch_;
  base::Error error_{std::string()};
};

}  // namespace pbconv::proto::internal::json_reader

#endif  // PROTO_INTERNAL_JSON_READER_IMPL_H_
