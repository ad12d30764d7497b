#include "json/events.h"

#include <string>

#include "base/fill.h"

namespace pbconv::json::internal {
namespace {

// The reader's error texts, each whole; base::Fill fills their places. A
// positioned one goes into kAtPlace as its {problem}.
constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
constexpr std::string_view kAtPlace = "{problem} at line {line}, column {column}";
constexpr std::string_view kUnexpectedToken = "unexpected token {token}";  // as written
constexpr std::string_view kTooDeep = "exceeded max depth of {limit}";
constexpr std::string_view kOutOfRange = "number {number} is out of range";  // as written

base::Error AtPlace(std::string_view problem, LineColumn lc) {
  return base::Error(base::Fill(
      kAtPlace, {{"problem", problem}, {"line", base::Decimal(lc.line)}, {"column", base::Decimal(lc.column)}}));
}

// True when `s` is a number that the lexer accepts, followed by nothing.
bool IsCompleteNumber(std::string_view s) {
  Lexer lex(s);
  Token tok;
  return lex.Next(tok) && tok.kind == TokenKind::kNumber && tok.raw.size() == s.size();
}

// A literal or number cut by the end of the input ("tru", "-", "1.", "1e+")
// is a cut text, not a wrong one.
bool IsCutValue(std::string_view rest) {
  for (std::string_view word : {"true", "false", "null"})
    if (rest.size() < word.size() && word.substr(0, rest.size()) == rest) return true;
  return !rest.empty() && IsCompleteNumber(std::string(rest) + "0");
}

}  // namespace

base::Error EventState::LexFailure() const {
  const LexError& e = lex_.error();
  if (e.kind == ErrorKind::kUnexpectedEof) return base::Error(std::string(kUnexpectedEnd));
  if (e.kind == ErrorKind::kInvalidValue && e.offset + e.detail.size() == text_.size() && IsCutValue(e.detail)) {
    return base::Error(std::string(kUnexpectedEnd));
  }
  return AtPlace(e.Message(), Locate(text_, e.offset));
}

base::Error EventState::Unexpected(const Token& tok) const {
  if (tok.kind == TokenKind::kEnd) return base::Error(std::string(kUnexpectedEnd));
  return AtPlace(base::Fill(kUnexpectedToken, {{"token", tok.raw}}), Locate(text_, tok.offset));
}

base::Error EventState::TooDeep(std::size_t offset) const {
  return AtPlace(base::Fill(kTooDeep, {{"limit", base::Decimal(kMaxDepth)}}), Locate(text_, offset));
}

base::Error EventState::OutOfRange(const Token& tok) const {
  return AtPlace(base::Fill(kOutOfRange, {{"number", tok.raw}}), Locate(text_, tok.offset));
}

}  // namespace pbconv::json::internal
