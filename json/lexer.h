// The strict JSON lexer that every JSON reader of the converter uses: a pull
// lexer over one input text, giving tokens with their byte offsets, or one
// error with its kind and offset. It accepts exactly the RFC 8259 token
// grammar, except that u-escapes of surrogates must come as proper pairs.
// Nesting, member order and what a token means are the readers' business:
// the lexer keeps no stack and never recurses.
//
//   json::Lexer lex(text);
//   json::Token tok;
//   while (lex.Next(tok) && tok.kind != json::TokenKind::kEnd) { ... }
//   if (!lex.ok()) { json::LineColumn at = json::Locate(text, lex.error().offset); ... }
#ifndef JSON_LEXER_H_
#define JSON_LEXER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/short_bytes.h"

namespace pbconv::json {

enum class TokenKind : std::uint8_t {
  kBeginObject,  // {
  kEndObject,    // }
  kBeginArray,   // [
  kEndArray,     // ]
  kColon,        // :
  kComma,        // ,
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kEnd,  // end of input (only white space was left)
};

// What a reader expects the next token to be, for Lexer::Next's fast path.
enum class Hint : std::uint8_t {
  kNone,
  kString,
  kNumber,  // a digit or a minus sign
  kBeginObject,
  kBeginArray,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  // Byte offset of the token's first byte (a string's opening quotation
  // mark); the input size for kEnd.
  std::size_t offset = 0;
  // The token as written: a string with its quotation marks and escapes, a
  // number's characters, a bracket; empty for kEnd.
  std::string_view raw;
  // kString: the decoded content. It points into the input when the string
  // has no escapes, otherwise into the lexer's buffer, and is valid until the
  // next call of Next. kNumber: the same as raw. Empty for other kinds.
  std::string_view text;
};

enum class ErrorKind : std::uint8_t {
  kNone,
  // Text that begins no token, or a literal or number that is malformed or
  // not ended by a delimiter (01, 1x, truex, 1e, -). detail: the longest run
  // of up to 32 characters from ASCII letters, digits, "+", "-", "." and "_"
  // at the offset, or else the single character there (one byte when it is
  // not valid UTF-8).
  kInvalidValue,
  // A string holds bytes that are not valid UTF-8. Offset: the opening quote.
  kInvalidUtf8,
  // A string holds a raw character below U+0020. Offset: the opening quote.
  // detail: the character quoted in single quotes and escaped ('\t', '\x01').
  kInvalidCharacter,
  // A disallowed escape, a u-escape whose four characters are not all
  // hexadecimal digits, or a surrogate u-escape that is not a high one
  // directly followed by a low one. Offset: the opening quote. detail: the
  // offending escape in double quotes, escaped, with its backslash doubled
  // ("\\x", "\\u12G4"): two characters from the backslash, six for a
  // u-escape, and for a bad pair the six characters after the first u-escape;
  // fewer where the input ends first. A UTF-8 sequence counts as one
  // character, so none is split.
  kInvalidEscape,
  // The input ends inside a string, at a point where the string could still
  // go on well (after a backslash, or inside a u-escape or a pair of them
  // that is right so far). Offset: the input size.
  kUnexpectedEof,
};

struct LexError {
  ErrorKind kind = ErrorKind::kNone;
  std::size_t offset = 0;
  std::string detail;

  // The error's message without position: "invalid value 1x", "invalid UTF-8
  // in string", "invalid character '\t' in string", "invalid escape code
  // \"\\x\" in string", "unexpected EOF".
  std::string Message() const;
};

// Line (1 plus the line feeds before `offset`) and column (1 plus the
// characters between the last line feed before it and it; a UTF-8 sequence
// counts as one character, a byte that is not valid UTF-8 as one).
struct LineColumn {
  int line = 1;
  int column = 1;
};
LineColumn Locate(std::string_view input, std::size_t offset);

// True for the characters that may not directly follow a literal or a number:
// ASCII letters and digits, "+", "-", "." and "_".
bool IsNonDelimiter(unsigned char c);

class Lexer {
 public:
  // `input` must outlive the lexer and every token it gives.
  explicit Lexer(std::string_view input) : input_(input) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Skips white space (space, tab, line feed, carriage return, nothing else)
  // and reads one token into `tok`. At the end of the input it gives kEnd,
  // again on every later call. Returns false on a lexical error, which
  // error() then describes; every later call fails the same way.
  bool Next(Token& tok);

  // The same as Next, quicker when the token is of the kind `hint` names.
  // The reader knows what usually comes next; a wrong hint costs nothing.
  bool Next(Token& tok, Hint hint) {
    if (!ok()) return false;
    SkipWhitespace();
    if (pos_ < input_.size()) {
      const char c = input_[pos_];
      switch (hint) {
        case Hint::kNone:
          break;
        case Hint::kString:
          if (c == '"') return LexString(Start(tok));
          break;
        case Hint::kNumber:
          if ((c >= '0' && c <= '9') || c == '-') return LexNumber(Start(tok));
          break;
        case Hint::kBeginObject:
        case Hint::kBeginArray:
          if (c == (hint == Hint::kBeginObject ? '{' : '[')) {
            Start(tok).kind = hint == Hint::kBeginObject ? TokenKind::kBeginObject : TokenKind::kBeginArray;
            tok.raw = Piece(pos_, 1);
            ++pos_;
            return true;
          }
          break;
      }
    }
    return Next(tok);
  }

  // Skips white space and returns the offset reached (the input size at the
  // end). The next token, if any, starts there.
  std::size_t SkipWhitespace() {
    const std::size_t n = input_.size();
    while (pos_ < n) {
      // Most tokens follow the one before directly: a byte above the space
      // ends the run at one test.
      const auto c = static_cast<unsigned char>(input_[pos_]);
      if (c > ' ' || (c != ' ' && c != '\n' && c != '\t' && c != '\r')) break;
      ++pos_;
    }
    return pos_;
  }

  // Skips white space; when the next byte is `c`, consumes it and returns true.
  bool ConsumeIf(char c) {
    SkipWhitespace();
    if (pos_ < input_.size() && input_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Skips white space; when the text there starts with `s`, consumes it and
  // returns true.
  bool ConsumeIfPrefix(std::string_view s) {
    SkipWhitespace();
    if (input_.size() - pos_ >= s.size() && base::SameBytes(input_.data() + pos_, s.data(), s.size())) {
      pos_ += s.size();
      return true;
    }
    return false;
  }

  bool ok() const { return error_.kind == ErrorKind::kNone; }
  const LexError& error() const { return error_; }
  std::string_view input() const { return input_; }
  // Offset of the next byte to read.
  std::size_t offset() const { return pos_; }

 private:
  // The `n` bytes at `at`, which lie inside the input: substr's bounds test
  // costs a token more than the piece itself.
  std::string_view Piece(std::size_t at, std::size_t n) const { return std::string_view(input_.data() + at, n); }
  Token& Start(Token& tok) const {
    tok.offset = pos_;
    tok.text = {};
    return tok;
  }
  bool LexString(Token& tok);
  bool LexStringSlow(Token& tok, std::size_t start, std::size_t plain_end);
  bool EndString(Token& tok, std::size_t start, std::size_t close, std::string_view text);
  bool LexNumber(Token& tok);
  bool LexLiteral(Token& tok, std::string_view word, TokenKind kind);
  bool Fail(ErrorKind kind, std::size_t offset, std::string detail = {});
  bool FailInvalidValue(std::size_t offset);

  std::string_view input_;
  std::size_t pos_ = 0;
  LexError error_;
  std::string buffer_;  // decoded content of the last string with escapes
};

}  // namespace pbconv::json

#endif  // JSON_LEXER_H_
