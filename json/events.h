// The grammar loop of the generic JSON reader, written once and driving a
// sink: the tree builder of json/reader.h, or a writer that streams another
// form (JSON2Yaml's YAML writer) as the text is read. The loop owns the
// grammar, the depth bound, number reading and every error text; a sink only
// receives values. Built on the strict lexer of json/lexer.h; no recursion.
#ifndef JSON_EVENTS_H_
#define JSON_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/result.h"
#include "json/lexer.h"

namespace pbconv::json {

// Deepest nesting of arrays and objects that the reader accepts.
inline constexpr int kMaxDepth = 10000;

// How a reading that met no fault ended.
enum class ReadEnd : std::uint8_t {
  kComplete,  // the sink took the whole text
  kDeclined,  // a sink call returned false; the rest of the text was not read
};

namespace internal {

// The loop's state and its error texts, out of line so that each sink's copy
// of the loop stays small.
class EventState {
 public:
  explicit EventState(std::string_view text) : text_(text), lex_(text) {}

  Lexer& lex() { return lex_; }
  std::vector<bool>& open() { return open_; }  // the open collections, innermost last: true for an object

  base::Error LexFailure() const;
  base::Error Unexpected(const Token& tok) const;
  base::Error TooDeep(std::size_t offset) const;
  base::Error OutOfRange(const Token& tok) const;

 private:
  std::string_view text_;
  Lexer lex_;
  std::vector<bool> open_;
};

}  // namespace internal

// Reads the one JSON value of `text` (RFC 8259, white space around it
// allowed) and hands it to `sink` depth first, through calls that each
// return true to go on, or false to stop the reading:
//   Null(), Bool(bool), Number(double), String(std::string_view),
//   BeginArray(), EndArray(), BeginObject(), Key(std::string_view) before
//   each member's value, EndObject().
// Every number is a double; one too small for a double reads as a zero of its
// sign. A string_view is valid during the call only. A repeated name is the
// sink's business. Errors, with the place of the fault as 1-based line and
// column; the calls made before a fault are not undone:
//   "unexpected end of JSON input" (empty, or cut anywhere)
//   "unexpected token T at line L, column C" (T as written)
//   "invalid value V at line L, column C" and the lexer's other string faults
//   "exceeded max depth of 10000 at line L, column C"
//   "number N is out of range at line L, column C" (beyond the double range)
template <class Sink>
base::Result<ReadEnd> ReadEvents(std::string_view text, Sink& sink) {
  internal::EventState st(text);
  Lexer& lex = st.lex();
  std::vector<bool>& open = st.open();
  Token tok;
  // A member's name and its colon; false on a fault or a stop.
  bool declined = false;  // the sink stopped at a name
  auto member = [&] {
    if (!lex.Next(tok, Hint::kString) || tok.kind != TokenKind::kString) return false;
    if (!sink.Key(tok.text)) {
      declined = true;
      return false;
    }
    return lex.Next(tok) && tok.kind == TokenKind::kColon;
  };
  auto member_failure = [&]() -> base::Result<ReadEnd> {
    if (declined) return ReadEnd::kDeclined;
    return lex.ok() ? st.Unexpected(tok) : st.LexFailure();
  };
  for (;;) {
    // One value; a collection opens and loops back for its first entry.
    if (!lex.Next(tok)) return st.LexFailure();
    switch (tok.kind) {
      case TokenKind::kNull:
        if (!sink.Null()) return ReadEnd::kDeclined;
        break;
      case TokenKind::kTrue:
      case TokenKind::kFalse:
        if (!sink.Bool(tok.kind == TokenKind::kTrue)) return ReadEnd::kDeclined;
        break;
      case TokenKind::kString:
        if (!sink.String(tok.text)) return ReadEnd::kDeclined;
        break;
      case TokenKind::kNumber: {
        double d = 0;
        if (base::ReadDouble(tok.text, &d) == base::DoubleRead::kOverflow) return st.OutOfRange(tok);
        if (!sink.Number(d)) return ReadEnd::kDeclined;
        break;
      }
      case TokenKind::kBeginArray:
      case TokenKind::kBeginObject: {
        if (open.size() == static_cast<std::size_t>(kMaxDepth)) return st.TooDeep(tok.offset);
        const bool object = tok.kind == TokenKind::kBeginObject;
        if (!(object ? sink.BeginObject() : sink.BeginArray())) return ReadEnd::kDeclined;
        if (lex.ConsumeIf(object ? '}' : ']')) {
          if (!(object ? sink.EndObject() : sink.EndArray())) return ReadEnd::kDeclined;
          break;
        }
        open.push_back(object);
        if (object && !member()) return member_failure();
        continue;
      }
      default:
        return st.Unexpected(tok);
    }
    // After a value: a comma and the next entry, or the ends of the
    // collections that close here.
    for (;;) {
      if (open.empty()) {
        if (!lex.Next(tok)) return st.LexFailure();
        if (tok.kind != TokenKind::kEnd) return st.Unexpected(tok);
        return ReadEnd::kComplete;
      }
      const bool object = open.back();
      if (!lex.Next(tok)) return st.LexFailure();
      if (tok.kind == TokenKind::kComma) {
        if (object && !member()) return member_failure();
        break;
      }
      if (tok.kind != (object ? TokenKind::kEndObject : TokenKind::kEndArray)) return st.Unexpected(tok);
      open.pop_back();
      if (!(object ? sink.EndObject() : sink.EndArray())) return ReadEnd::kDeclined;
    }
  }
}

}  // namespace pbconv::json

#endif  // JSON_EVENTS_H_
