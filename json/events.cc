#include "json/events.h"

#include <cstdint>
#include <string>

#include "base/fill.h"

namespace pbconv::json::internal {
namespace {

// The reader's error texts, each whole; base::Fill fills their places. A
// positioned one goes into kAtPlace as its {problem}, its position shown as
// kAt.
constexpr std::string_view kUnexpectedEnd = "unexpected end of JSON input";
constexpr std::string_view kAtPlace = "{problem} at {at}";
constexpr std::string_view kAt = "line {line}, column {column}";
constexpr std::string_view kUnexpectedToken = "unexpected token {token}";  // as written
constexpr std::string_view kTooDeep = "exceeded max depth of {limit}";
constexpr std::string_view kOutOfRange = "number {number} is out of range";  // as written

base::Error AtPlace(std::string_view problem, std::string_view text, std::size_t offset) {
  const LineColumn lc = Locate(text, offset);
  const base::Position at{offset, static_cast<std::uint64_t>(lc.line), static_cast<std::uint64_t>(lc.column)};
  return base::FillError(kAtPlace, {{"problem", problem}}, {{"at", at, kAt}});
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
  return AtPlace(e.Message(), text_, e.offset);
}

base::Error EventState::Unexpected(const Token& tok) const {
  if (tok.kind == TokenKind::kEnd) return base::Error(std::string(kUnexpectedEnd));
  return AtPlace(base::Fill(kUnexpectedToken, {{"token", tok.raw}}), text_, tok.offset);
}

base::Error EventState::TooDeep(std::size_t offset) const {
  return AtPlace(base::Fill(kTooDeep, {{"limit", base::Decimal(kMaxDepth)}}), text_, offset);
}

base::Error EventState::OutOfRange(const Token& tok) const {
  return AtPlace(base::Fill(kOutOfRange, {{"number", tok.raw}}), text_, tok.offset);
}

}  // namespace pbconv::json::internal
