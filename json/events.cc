#include "json/events.h"

#include <string>

namespace json::internal {
namespace {

// The reader's error texts, each whole. A positioned one is followed by its
// place (AtPlace).
constexpr char kUnexpectedEnd[] = "unexpected end of JSON input";
std::string UnexpectedTokenText(std::string_view token) { return "unexpected token " + std::string(token); }
std::string TooDeepText() { return "exceeded max depth of " + std::to_string(kMaxDepth); }
std::string OutOfRangeText(std::string_view number) { return "number " + std::string(number) + " is out of range"; }
std::string AtPlace(std::string message, LineColumn lc) {
  return message + " at line " + std::to_string(lc.line) + ", column " + std::to_string(lc.column);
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
  if (e.kind == ErrorKind::kUnexpectedEof) return base::Error(kUnexpectedEnd);
  if (e.kind == ErrorKind::kInvalidValue && e.offset + e.detail.size() == text_.size() && IsCutValue(e.detail)) {
    return base::Error(kUnexpectedEnd);
  }
  return base::Error(AtPlace(e.Message(), Locate(text_, e.offset)));
}

base::Error EventState::Unexpected(const Token& tok) const {
  if (tok.kind == TokenKind::kEnd) return base::Error(kUnexpectedEnd);
  return base::Error(AtPlace(UnexpectedTokenText(tok.raw), Locate(text_, tok.offset)));
}

base::Error EventState::TooDeep(std::size_t offset) const {
  return base::Error(AtPlace(TooDeepText(), Locate(text_, offset)));
}

base::Error EventState::OutOfRange(const Token& tok) const {
  return base::Error(AtPlace(OutOfRangeText(tok.raw), Locate(text_, tok.offset)));
}

}  // namespace json::internal
