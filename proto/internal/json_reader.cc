#include "proto/internal/json_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/lexer.h"
#include "proto/build_bit.h"
#include "proto/internal/json_fields.h"
#include "proto/internal/json_number.h"

namespace proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using json::Token;
using json::TokenKind;

// Which fields (or oneofs) of one object already had a member.
class SeenSet {
 public:
  explicit SeenSet(int n) {
    if (n > 64) big_.resize(static_cast<std::size_t>(n + 63) / 64);
  }
  // Marks `i`; returns whether it was marked before.
  bool TestAndSet(int i) {
    std::uint64_t& word = big_.empty() ? small_ : big_[static_cast<std::size_t>(i) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool seen = (word & bit) != 0;
    word |= bit;
    return seen;
  }

 private:
  std::uint64_t small_ = 0;
  std::vector<std::uint64_t> big_;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : lex_(text) {}

  bool ReadTop(const JsonMessage& t, Message& m) {
    Token tok;
    if (!Next(tok)) return false;
    // An empty text gives the empty token at its end.
    if (tok.kind != TokenKind::kBeginObject) {
      return tok.kind == TokenKind::kEnd ? SyntaxError(tok.offset, "unexpected token ") : UnexpectedToken(tok);
    }
    if (t.special_form) return Unsupported(tok.offset, t);
    if (!ReadObject(t, &m, 1)) return false;
    if (!Next(tok)) return false;
    return tok.kind == TokenKind::kEnd || UnexpectedToken(tok);
  }

  const std::string& error() const { return error_; }

 private:
  // Reads the members of an object whose "{" was just read, through its "}".
  bool ReadObject(const JsonMessage& t, Message* m, int depth) {
    const Reflection* r = m->GetReflection();
    SeenSet seen(static_cast<int>(t.fields.size()));
    SeenSet seen_oneofs(t.oneof_count);
    Token tok;
    if (!Next(tok)) return false;
    if (tok.kind == TokenKind::kEndObject) return true;
    for (;;) {
      if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
      const std::size_t name_at = tok.offset;
      const std::string_view name = tok.raw;
      const std::size_t colon_at = lex_.SkipWhitespace();
      if (colon_at == lex_.input().size()) return UnexpectedEof();
      if (lex_.input()[colon_at] != ':') return MissingColon(colon_at);
      lex_.ConsumeIf(':');
      // A name in square brackets would be an extension; none is declared.
      const bool extension = tok.text.size() >= 2 && tok.text.front() == '[' && tok.text.back() == ']';
      const JsonField* f = extension ? nullptr : t.Find(tok.text);
      if (f == nullptr) return ContentError(name_at, "unknown field " + std::string(name));
      if (seen.TestAndSet(static_cast<int>(f - t.fields.data()))) {
        return ContentError(name_at, "duplicate field " + std::string(name));
      }
      if (f->kind == JsonFieldKind::kUnsupported) {
        return ContentError(name_at, "field " + f->fd->full_name() + " has unsupported type " + f->unsupported);
      }
      Token value;
      const bool lexed = lex_.Next(value);
      if (!lexed || value.kind != TokenKind::kNull) {
        // The oneof test comes before the value is looked at.
        if (f->oneof >= 0 && !f->repeated && seen_oneofs.TestAndSet(f->oneof)) {
          return ContentError(name_at, "error parsing " + std::string(name) + ", oneof " +
                                           f->fd->containing_oneof()->full_name() + " is already set");
        }
        if (!lexed) return LexFailure();
        if (!(f->repeated ? ReadList(*f, m, r, value, depth) : ReadSingular(*f, m, r, value, depth))) return false;
      }
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndObject) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok)) return false;
    }
  }

  bool ReadSingular(const JsonField& f, Message* m, const Reflection* r, const Token& value, int depth) {
    switch (f.kind) {
      case JsonFieldKind::kString:
        if (value.kind != TokenKind::kString) return InvalidValue("string", value);
        r->SetString(m, f.fd, std::string(value.text));
        return true;
      case JsonFieldKind::kBool:
        if (value.kind != TokenKind::kTrue && value.kind != TokenKind::kFalse) return InvalidValue("bool", value);
        r->SetBool(m, f.fd, value.kind == TokenKind::kTrue);
        return true;
      case JsonFieldKind::kInt32: {
        std::int32_t v;
        if (!Int32Of(value, &v)) return InvalidValue("int32", value);
        r->SetInt32(m, f.fd, v);
        return true;
      }
      case JsonFieldKind::kMessage: {
        if (value.kind != TokenKind::kBeginObject) return UnexpectedToken(value);
        if (depth >= kJsonMaxDepth) return TooDeep(value.offset);
        if (f.message->special_form) return Unsupported(value.offset, *f.message);
        // The sub-message is kept only once it is complete.
        if (!ReadObject(*f.message, r->MutableMessage(m, f.fd), depth + 1)) {
          r->ClearField(m, f.fd);
          return false;
        }
        return true;
      }
      case JsonFieldKind::kUnsupported: break;
    }
    return false;
  }

  bool ReadList(const JsonField& f, Message* m, const Reflection* r, const Token& open, int depth) {
    if (open.kind != TokenKind::kBeginArray) return UnexpectedToken(open);
    Token tok;
    if (!Next(tok)) return false;
    if (tok.kind == TokenKind::kEndArray) return true;
    for (;;) {
      if (!ReadElement(f, m, r, tok, depth)) return false;
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndArray) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok)) return false;
    }
  }

  bool ReadElement(const JsonField& f, Message* m, const Reflection* r, const Token& value, int depth) {
    switch (f.kind) {
      case JsonFieldKind::kString:
        if (value.kind != TokenKind::kString) return InvalidValue("string", value);
        r->AddString(m, f.fd, std::string(value.text));
        return true;
      case JsonFieldKind::kBool:
        if (value.kind != TokenKind::kTrue && value.kind != TokenKind::kFalse) return InvalidValue("bool", value);
        r->AddBool(m, f.fd, value.kind == TokenKind::kTrue);
        return true;
      case JsonFieldKind::kInt32: {
        std::int32_t v;
        if (!Int32Of(value, &v)) return InvalidValue("int32", value);
        r->AddInt32(m, f.fd, v);
        return true;
      }
      case JsonFieldKind::kMessage: {
        if (value.kind != TokenKind::kBeginObject) return UnexpectedToken(value);
        if (depth >= kJsonMaxDepth) return TooDeep(value.offset);
        if (f.message->special_form) return Unsupported(value.offset, *f.message);
        if (!ReadObject(*f.message, r->AddMessage(m, f.fd), depth + 1)) {
          r->RemoveLast(m, f.fd);
          return false;
        }
        return true;
      }
      case JsonFieldKind::kUnsupported: break;
    }
    return false;
  }

  // A number, or a string holding exactly one number (no white space around
  // it, nothing after it), with an integral value in the int32 range.
  static bool Int32Of(const Token& value, std::int32_t* out) {
    if (value.kind != TokenKind::kNumber && value.kind != TokenKind::kString) return false;
    return ParseJsonInt32(value.text, out);
  }

  bool Next(Token& tok) { return lex_.Next(tok) || LexFailure(); }

  bool LexFailure() {
    const json::LexError& e = lex_.error();
    if (e.kind == json::ErrorKind::kUnexpectedEof) return UnexpectedEof();
    return SyntaxError(e.offset, e.Message());
  }

  // A token that the grammar or the schema does not allow here.
  bool UnexpectedToken(const Token& tok) {
    if (tok.kind == TokenKind::kEnd) return UnexpectedEof();
    // A colon begins no value.
    if (tok.kind == TokenKind::kColon) return SyntaxError(tok.offset, "invalid value :");
    return SyntaxError(tok.offset, "unexpected token " + std::string(tok.raw));
  }

  // A value token of the wrong JSON kind for a scalar field; a token that
  // begins no value is a syntax fault instead.
  bool InvalidValue(const char* kind, const Token& tok) {
    switch (tok.kind) {
      case TokenKind::kEndObject:
      case TokenKind::kEndArray:
      case TokenKind::kComma:
      case TokenKind::kColon:
      case TokenKind::kEnd:
        return UnexpectedToken(tok);
      default:
        return ContentError(tok.offset, std::string("invalid value for ") + kind + " type: " + std::string(tok.raw));
    }
  }

  bool MissingColon(std::size_t at) {
    char32_t cp;
    std::size_t n = base::DecodeUtf8(lex_.input(), at, &cp);
    const std::string c(lex_.input().substr(at, n == 0 ? 1 : n));
    return SyntaxError(at, "unexpected character " + c + ", missing \":\" after field name");
  }

  bool TooDeep(std::size_t at) {
    return ContentError(at, "message nesting exceeds the limit of " + std::to_string(kJsonMaxDepth));
  }

  bool Unsupported(std::size_t at, const JsonMessage& t) {
    return ContentError(at, "message type " + t.descriptor->full_name() + " is not supported");
  }

  bool UnexpectedEof() {
    error_.assign(ErrorPrefix()).append("unexpected EOF");
    return false;
  }

  bool SyntaxError(std::size_t at, std::string_view message) { return Positioned("syntax error ", at, message); }
  bool ContentError(std::size_t at, std::string_view message) { return Positioned("", at, message); }

  bool Positioned(std::string_view form, std::size_t at, std::string_view message) {
    const json::LineColumn lc = json::Locate(lex_.input(), at);
    error_.assign(ErrorPrefix())
        .append(form)
        .append("(line ")
        .append(std::to_string(lc.line))
        .append(":")
        .append(std::to_string(lc.column))
        .append("): ")
        .append(message);
    return false;
  }

  json::Lexer lex_;
  std::string error_;
};

}  // namespace

base::Result<void> ReadJsonMessage(std::string_view text, Message& msg) {
  msg.Clear();
  Reader reader(text);
  if (!reader.ReadTop(JsonMessageFor(msg.GetDescriptor()), msg)) return base::Error(reader.error());
  return {};
}

}  // namespace proto::internal
