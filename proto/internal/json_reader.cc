#include "proto/internal/json_reader.h"

#include <cstdint>
#include <initializer_list>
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

// Error texts. Each starts with ErrorPrefix(); a positioned one then has the
// syntax form or none, "(line L:C): " and its message.
constexpr std::string_view kSyntaxForm = "syntax error ";
constexpr std::string_view kUnexpectedEof = "unexpected EOF";
constexpr std::string_view kUnexpectedToken = "unexpected token ";   // the token as written
constexpr std::string_view kInvalidColon = "invalid value :";        // a colon begins no value
constexpr std::string_view kUnexpectedCharacter = "unexpected character ";  // the character, then:
constexpr std::string_view kMissingColon = ", missing \":\" after field name";
constexpr std::string_view kUnknownField = "unknown field ";         // the name as written
constexpr std::string_view kDuplicateField = "duplicate field ";     // the name as written
constexpr std::string_view kErrorParsing = "error parsing ";         // name, kOneof, oneof, kAlreadySet
constexpr std::string_view kOneof = ", oneof ";
constexpr std::string_view kAlreadySet = " is already set";
constexpr std::string_view kInvalidValueFor = "invalid value for ";  // kind, kType, the value as written
constexpr std::string_view kType = " type: ";
constexpr std::string_view kTooDeep = "message nesting exceeds the limit of ";
constexpr std::string_view kField = "field ";                        // full name, kUnsupportedType, type
constexpr std::string_view kUnsupportedType = " has unsupported type ";
constexpr std::string_view kMessageType = "message type ";           // full name, kNotSupported
constexpr std::string_view kNotSupported = " is not supported";

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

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

// One message being read: what its object has had so far, and where it hangs.
struct Frame {
  Frame(const JsonMessage* t, Message* m, const Reflection* r, const JsonField* v)
      : table(t), msg(m), refl(r), via(v), fields(static_cast<int>(t->fields.size())), oneofs(t->oneof_count) {}

  const JsonMessage* table;
  Message* msg;
  const Reflection* refl;
  // The parent's field that holds msg; null for the top-level message.
  const JsonField* via;
  SeenSet fields;
  SeenSet oneofs;
  // The reflection of the elements of the message list being read: they all
  // come from AddMessage on one field, so they share their class.
  const Reflection* element_refl = nullptr;
};

// The reader keeps the open messages on an explicit stack, so nesting costs
// heap, not call stack.
class Reader {
 public:
  explicit Reader(std::string_view text) : lex_(text) {}

  bool ReadTop(const JsonMessage& t, Message& m) {
    Token tok;
    if (!Next(tok)) return false;
    // An empty text gives the empty token at its end.
    if (tok.kind != TokenKind::kBeginObject) {
      return tok.kind == TokenKind::kEnd ? SyntaxError(tok.offset, kUnexpectedToken) : UnexpectedToken(tok);
    }
    if (t.special_form) return Unsupported(tok.offset, t);
    stack_.reserve(16);
    stack_.emplace_back(&t, &m, m.GetReflection(), nullptr);
    if (!ReadObjects()) {
      DropIncomplete();
      return false;
    }
    if (!Next(tok)) return false;
    return tok.kind == TokenKind::kEnd || UnexpectedToken(tok);
  }

  const std::string& error() const { return error_; }

 private:
  enum class Step {
    kMember,       // tok should be a member name
    kAfterMember,  // a member was read: a comma or the end of the object follows
    kClosed,       // the top message's object was closed
    kElement,      // tok should open an element of element_field_
  };

  // Reads from just after the top-level "{" through its "}".
  bool ReadObjects() {
    Token tok;
    if (!Next(tok, json::Hint::kString)) return false;
    Step step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
    for (;;) {
      switch (step) {
        case Step::kMember:
          if (!ReadMember(tok, step)) return false;
          break;
        case Step::kAfterMember:
          // The usual separators first, without a full token.
          if (lex_.ConsumeIf(',')) {
            if (!Next(tok, json::Hint::kString)) return false;
            step = Step::kMember;
            break;
          }
          if (lex_.ConsumeIf('}')) {
            step = Step::kClosed;
            break;
          }
          if (!Next(tok)) return false;
          if (tok.kind == TokenKind::kEndObject) {
            step = Step::kClosed;
          } else if (tok.kind != TokenKind::kComma) {
            return UnexpectedToken(tok);
          } else {
            if (!Next(tok)) return false;
            step = Step::kMember;
          }
          break;
        case Step::kElement: {
          if (tok.kind != TokenKind::kBeginObject) return UnexpectedToken(tok);
          Frame& f = stack_.back();
          if (!CanOpen(*element_field_, tok.offset)) return false;
          Message* e = f.refl->AddMessage(f.msg, element_field_->fd);
          if (f.element_refl == nullptr) f.element_refl = e->GetReflection();
          stack_.emplace_back(element_field_->message, e, f.element_refl, element_field_);
          if (!Next(tok, json::Hint::kString)) return false;
          step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
          break;
        }
        case Step::kClosed: {
          const JsonField* via = stack_.back().via;
          stack_.pop_back();
          if (stack_.empty()) return true;
          if (!via->repeated) {
            step = Step::kAfterMember;
            break;
          }
          if (lex_.ConsumeIf(',')) {
            if (!Next(tok, json::Hint::kBeginObject)) return false;
            element_field_ = via;
            step = Step::kElement;
            break;
          }
          if (lex_.ConsumeIf(']')) {
            step = Step::kAfterMember;
            break;
          }
          if (!Next(tok)) return false;
          if (tok.kind == TokenKind::kEndArray) {
            step = Step::kAfterMember;
          } else if (tok.kind != TokenKind::kComma) {
            return UnexpectedToken(tok);
          } else {
            if (!Next(tok)) return false;
            element_field_ = via;
            step = Step::kElement;
          }
          break;
        }
      }
    }
  }

  // One member of the top message's object, `tok` being its name. A message
  // value opens a frame and leaves tok at its first token.
  bool ReadMember(Token& tok, Step& step) {
    if (tok.kind != TokenKind::kString) return UnexpectedToken(tok);
    Frame& f = stack_.back();
    const std::size_t name_at = tok.offset;
    const std::string_view name = tok.raw;
    const std::size_t colon_at = lex_.SkipWhitespace();
    if (colon_at == lex_.input().size()) return UnexpectedEof();
    if (!lex_.ConsumeIf(':')) return MissingColon(colon_at);
    // A name in square brackets would be an extension; none is declared.
    const bool extension = tok.text.size() >= 2 && tok.text.front() == '[' && tok.text.back() == ']';
    const JsonField* field = extension ? nullptr : f.table->Find(tok.text);
    if (field == nullptr) return ContentError(name_at, Cat({kUnknownField, name}));
    if (f.fields.TestAndSet(static_cast<int>(field - f.table->fields.data()))) {
      return ContentError(name_at, Cat({kDuplicateField, name}));
    }
    if (field->kind == JsonFieldKind::kUnsupported) {
      return ContentError(name_at, Cat({kField, field->fd->full_name(), kUnsupportedType, field->unsupported}));
    }
    Token value;
    const bool lexed = lex_.Next(value, field->repeated ? json::Hint::kBeginArray : field->hint);
    step = Step::kAfterMember;
    if (lexed && value.kind == TokenKind::kNull) return true;
    // The oneof test comes before the value is looked at.
    if (field->oneof >= 0 && !field->repeated && f.oneofs.TestAndSet(field->oneof)) {
      return ContentError(name_at,
                          Cat({kErrorParsing, name, kOneof, field->fd->containing_oneof()->full_name(), kAlreadySet}));
    }
    if (!lexed) return LexFailure();
    if (field->repeated) {
      if (value.kind != TokenKind::kBeginArray) return UnexpectedToken(value);
      if (!Next(tok, field->hint)) return false;
      if (tok.kind == TokenKind::kEndArray) return true;
      if (field->kind == JsonFieldKind::kMessage) {
        element_field_ = field;
        f.element_refl = nullptr;
        step = Step::kElement;
        return true;
      }
      return ReadScalarList(*field, f, tok);
    }
    if (field->kind == JsonFieldKind::kMessage) {
      if (value.kind != TokenKind::kBeginObject) return UnexpectedToken(value);
      if (!CanOpen(*field, value.offset)) return false;
      Message* sub = f.refl->MutableMessage(f.msg, field->fd);
      stack_.emplace_back(field->message, sub, sub->GetReflection(), field);
      if (!Next(tok, json::Hint::kString)) return false;
      step = tok.kind == TokenKind::kEndObject ? Step::kClosed : Step::kMember;
      return true;
    }
    return ReadScalar(*field, f, value);
  }

  // Whether a message of `field` may open here.
  bool CanOpen(const JsonField& field, std::size_t at) {
    if (stack_.size() >= static_cast<std::size_t>(kJsonMaxDepth)) {
      return ContentError(at, Cat({kTooDeep, std::to_string(kJsonMaxDepth)}));
    }
    if (field.message->special_form) return Unsupported(at, *field.message);
    return true;
  }

  // After a fault, the messages still open are incomplete: each is removed
  // from its parent, deepest first.
  void DropIncomplete() {
    for (std::size_t i = stack_.size(); i-- > 1;) {
      const Frame& parent = stack_[i - 1];
      const JsonField* via = stack_[i].via;
      if (via->repeated) {
        parent.refl->RemoveLast(parent.msg, via->fd);
      } else {
        parent.refl->ClearField(parent.msg, via->fd);
      }
    }
    stack_.clear();
  }

  bool ReadScalar(const JsonField& field, Frame& f, const Token& value) {
    switch (field.kind) {
      case JsonFieldKind::kString:
        if (value.kind != TokenKind::kString) return InvalidValue("string", value);
        f.refl->SetString(f.msg, field.fd, std::string(value.text));
        return true;
      case JsonFieldKind::kBool:
        if (value.kind != TokenKind::kTrue && value.kind != TokenKind::kFalse) return InvalidValue("bool", value);
        f.refl->SetBool(f.msg, field.fd, value.kind == TokenKind::kTrue);
        return true;
      case JsonFieldKind::kInt32: {
        std::int32_t v;
        if (!Int32Of(value, &v)) return InvalidValue("int32", value);
        f.refl->SetInt32(f.msg, field.fd, v);
        return true;
      }
      case JsonFieldKind::kMessage:
      case JsonFieldKind::kUnsupported:
        break;
    }
    return false;
  }

  // The elements of a scalar list from the first one (in tok) through "]".
  bool ReadScalarList(const JsonField& field, Frame& f, Token& tok) {
    for (;;) {
      switch (field.kind) {
        case JsonFieldKind::kString:
          if (tok.kind != TokenKind::kString) return InvalidValue("string", tok);
          f.refl->AddString(f.msg, field.fd, std::string(tok.text));
          break;
        case JsonFieldKind::kBool:
          if (tok.kind != TokenKind::kTrue && tok.kind != TokenKind::kFalse) return InvalidValue("bool", tok);
          f.refl->AddBool(f.msg, field.fd, tok.kind == TokenKind::kTrue);
          break;
        case JsonFieldKind::kInt32: {
          std::int32_t v;
          if (!Int32Of(tok, &v)) return InvalidValue("int32", tok);
          f.refl->AddInt32(f.msg, field.fd, v);
          break;
        }
        case JsonFieldKind::kMessage:
        case JsonFieldKind::kUnsupported:
          return false;
      }
      if (!Next(tok)) return false;
      if (tok.kind == TokenKind::kEndArray) return true;
      if (tok.kind != TokenKind::kComma) return UnexpectedToken(tok);
      if (!Next(tok, field.hint)) return false;
    }
  }

  // A number, or a string holding exactly one number (no white space around
  // it, nothing after it), with an integral value in the int32 range.
  static bool Int32Of(const Token& value, std::int32_t* out) {
    if (value.kind != TokenKind::kNumber && value.kind != TokenKind::kString) return false;
    return ParseJsonInt32(value.text, out);
  }

  bool Next(Token& tok) { return lex_.Next(tok) || LexFailure(); }
  bool Next(Token& tok, json::Hint hint) { return lex_.Next(tok, hint) || LexFailure(); }

  bool LexFailure() {
    const json::LexError& e = lex_.error();
    if (e.kind == json::ErrorKind::kUnexpectedEof) return UnexpectedEof();
    return SyntaxError(e.offset, e.Message());
  }

  // A token that the grammar or the schema does not allow here.
  bool UnexpectedToken(const Token& tok) {
    if (tok.kind == TokenKind::kEnd) return UnexpectedEof();
    // A colon begins no value.
    if (tok.kind == TokenKind::kColon) return SyntaxError(tok.offset, kInvalidColon);
    return SyntaxError(tok.offset, Cat({kUnexpectedToken, tok.raw}));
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
        return ContentError(tok.offset, Cat({kInvalidValueFor, kind, kType, tok.raw}));
    }
  }

  bool MissingColon(std::size_t at) {
    char32_t cp;
    std::size_t n = base::DecodeUtf8(lex_.input(), at, &cp);
    return SyntaxError(at, Cat({kUnexpectedCharacter, lex_.input().substr(at, n == 0 ? 1 : n), kMissingColon}));
  }

  bool Unsupported(std::size_t at, const JsonMessage& t) {
    return ContentError(at, Cat({kMessageType, t.descriptor->full_name(), kNotSupported}));
  }

  bool UnexpectedEof() {
    error_.assign(ErrorPrefix()).append(kUnexpectedEof);
    return false;
  }

  bool SyntaxError(std::size_t at, std::string_view message) { return Positioned(kSyntaxForm, at, message); }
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
  std::vector<Frame> stack_;
  const JsonField* element_field_ = nullptr;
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
