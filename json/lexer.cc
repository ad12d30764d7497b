/*
 * Splits JSON text into tokens one call at a time, reading strictly and keeping the grammar
 * between tokens to the caller. Next skips white space, picks a routine by the first byte, and
 * that routine moves pos_ past the token only once the whole token has been accepted. Strings
 * without a backslash are handed out as views of the input; the others are decoded into buffer_,
 * which the next such string overwrites. A fault is recorded in error_ with its kind, offset and
 * detail, after which Next keeps returning false. Message turns that record into text, and Locate
 * turns an offset into a line and column.
 */
#include "json/lexer.h"

#include <array>
#include <cstring>

#include "base/fill.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "json/string_scan.h"

namespace pbconv::json {

namespace {

// The lexer's error texts, whole; base::Fill puts the error's detail in.
constexpr std::string_view kInvalidValue = "invalid value {detail}";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 in string";
constexpr std::string_view kInvalidCharacter = "invalid character {detail} in string";
constexpr std::string_view kInvalidEscape = "invalid escape code {detail} in string";
constexpr std::string_view kUnexpectedEof = "unexpected EOF";

// The patterns for bad UTF-8 and unexpected end have no {detail} place, and the code that raises
// those two errors passes no detail.
std::string_view PatternOf(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNone: return {};
    case ErrorKind::kInvalidValue: return kInvalidValue;
    case ErrorKind::kInvalidUtf8: return kInvalidUtf8;
    case ErrorKind::kInvalidCharacter: return kInvalidCharacter;
    case ErrorKind::kInvalidEscape: return kInvalidEscape;
    case ErrorKind::kUnexpectedEof: return kUnexpectedEof;
  }
  return {};
}

}  // namespace

std::string LexError::Message() const { return base::Fill(PatternOf(kind), {{"detail", detail}}); }

namespace {

// Marks the bytes that may not directly follow a literal or number. They make "truex", "01" and
// "1.2.3" one bad value each instead of two adjacent tokens. Bytes from 0x80 up are left false, so
// they count as delimiters.
constexpr std::array<bool, 256> MakeNonDelimiter() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '_';
  }
  return t;
}
constexpr std::array<bool, 256> kNonDelimiter = MakeNonDelimiter();

inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The error detail of a bad escape: up to `chars` characters from `p` (a
// UTF-8 sequence counts as one, so none is split; a byte that is not valid
// UTF-8 as one), as far as the text goes, quoted.
std::string EscapeDetail(const unsigned char* p, const unsigned char* end, int chars) {
  const unsigned char* q = p;
  for (int i = 0; i < chars && q < end; ++i) {
    // A length of 0 means an invalid sequence; stepping one byte then keeps the loop moving.
    const std::size_t n = *q < 0x80 ? 1 : base::Utf8SequenceLength(q, end);
    q += n == 0 ? 1 : n;
  }
  return base::Quoted(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)));
}

}  // namespace

bool IsNonDelimiter(unsigned char c) { return kNonDelimiter[c]; }

// Rescans the text from its start, so the cost grows with the offset. Columns count characters,
// not bytes, from 1: in "{\n  x", offset 4 lies two characters after the line start at 2, which
// gives column 3. Only '\n' ends a line; a '\r' counts as a character.
LineColumn Locate(std::string_view input, std::size_t offset) {
  if (offset > input.size()) offset = input.size();
  LineColumn lc;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (input[i] == '\n') {
      ++lc.line;
      line_start = i + 1;
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + line_start;
  const auto* end = reinterpret_cast<const unsigned char*>(input.data()) + offset;
  int chars = 0;
  while (p < end) {
    std::size_t n = *p < 0x80 ? 1 : base::Utf8SequenceLength(p, end);
    p += n == 0 ? 1 : n;
    ++chars;
  }
  lc.column = chars + 1;
  return lc;
}

// Returns false in every case, so a lexing routine can record the fault and leave in one
// statement.
bool Lexer::Fail(ErrorKind kind, std::size_t offset, std::string detail) {
  error_.kind = kind;
  error_.offset = offset;
  error_.detail = std::move(detail);
  return false;
}

// The detail is the raw text of the bad value: a run of at most 32 word bytes, so "tru]" shows
// "tru". It must stay unquoted input bytes, because EventState::LexFailure adds its size to the
// offset to tell whether the value runs up to the end of the text.
bool Lexer::FailInvalidValue(std::size_t offset) {
  std::size_t end = offset;
  while (end < input_.size() && end - offset < 32 && kNonDelimiter[static_cast<unsigned char>(input_[end])]) ++end;
  // The first byte is itself a delimiter, such as a single quote; one whole character is taken so
  // that the detail is not empty and a UTF-8 sequence is not split.
  if (end == offset) {
    char32_t cp;
    std::size_t n = base::DecodeUtf8(input_, offset, &cp);
    end = offset + (n == 0 ? 1 : n);
  }
  return Fail(ErrorKind::kInvalidValue, offset, std::string(input_.substr(offset, end - offset)));
}

bool Lexer::Next(Token& tok) {
  if (!ok()) return false;
  SkipWhitespace();
  const std::size_t start = pos_;
  tok.offset = start;
  // Stays empty except for strings and numbers, so nothing from the previous token is left in a
  // reused tok.
  tok.text = {};
  // The position does not move here, so asking again at the end gives kEnd again.
  if (start == input_.size()) {
    tok.kind = TokenKind::kEnd;
    tok.raw = {};
    return true;
  }
  auto single = [&](TokenKind kind) {
    tok.kind = kind;
    tok.raw = Piece(start, 1);
    ++pos_;
    return true;
  };
  switch (input_[start]) {
    case '{': return single(TokenKind::kBeginObject);
    case '}': return single(TokenKind::kEndObject);
    case '[': return single(TokenKind::kBeginArray);
    case ']': return single(TokenKind::kEndArray);
    case ':': return single(TokenKind::kColon);
    case ',': return single(TokenKind::kComma);
    case '"': return LexString(tok);
    case 't': return LexLiteral(tok, "true", TokenKind::kTrue);
    case 'f': return LexLiteral(tok, "false", TokenKind::kFalse);
    case 'n': return LexLiteral(tok, "null", TokenKind::kNull);
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return LexNumber(tok);
    default: return FailInvalidValue(start);
  }
}

bool Lexer::LexLiteral(Token& tok, std::string_view word, TokenKind kind) {
  const std::size_t start = pos_;
  const std::size_t end = start + word.size();
  // substr stops at the end of the input, so a cut word such as "tru" compares unequal without
  // reading past the end.
  if (input_.substr(start, word.size()) != word ||
      (end < input_.size() && kNonDelimiter[static_cast<unsigned char>(input_[end])])) {
    return FailInvalidValue(start);
  }
  tok.kind = kind;
  tok.raw = Piece(start, word.size());
  pos_ = end;
  return true;
}

// RFC 8259, section 6: [ minus ] int [ frac ] [ exp ], and then a delimiter.
bool Lexer::LexNumber(Token& tok) {
  const std::size_t start = pos_;
  const std::size_t n = input_.size();
  const char* s = input_.data();
  std::size_t i = start;
  if (s[i] == '-') ++i;
  if (i == n) return FailInvalidValue(start);
  // A leading zero stands alone: for "01" the scan stops at the '1', which the delimiter test at
  // the end refuses.
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return FailInvalidValue(start);
  }
  // The point is taken only with a digit after it. In "1." it stays unread and fails the same
  // final test.
  if (i + 1 < n && s[i] == '.' && IsDigit(s[i + 1])) {
    i += 2;
    while (i < n && IsDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < n && IsDigit(s[j])) {
      while (j < n && IsDigit(s[j])) ++j;
      i = j;
    }
    // Otherwise the exponent letter stays and fails the delimiter test below.
  }
  if (i < n && kNonDelimiter[static_cast<unsigned char>(s[i])]) return FailInvalidValue(start);
  tok.kind = TokenKind::kNumber;
  tok.raw = Piece(start, i - start);
  tok.text = tok.raw;
  pos_ = i;
  return true;
}

// The string token from the quotation mark at `start` to the one at `close`.
inline bool Lexer::EndString(Token& tok, std::size_t start, std::size_t close, std::string_view text) {
  tok.kind = TokenKind::kString;
  tok.raw = Piece(start, close + 1 - start);
  tok.text = text;
  pos_ = close + 1;
  return true;
}

// Checks the string in place and copies nothing as long as no backslash turns up. Faults inside
// the string are reported at its opening quotation mark, not at the bad byte; a missing closing
// mark is reported at the end of the input.
bool Lexer::LexString(Token& tok) {
  const std::size_t start = pos_;
  const auto* base = reinterpret_cast<const unsigned char*>(input_.data());
  const auto* end = base + input_.size();
  const auto* p = base + start + 1;
  for (;;) {
    p += PlainStringRun(p, end);
    if (p == end) return Fail(ErrorKind::kUnexpectedEof, input_.size());
    const unsigned char c = *p;
    if (c == '"') {
      const std::size_t close = static_cast<std::size_t>(p - base);
      return EndString(tok, start, close, Piece(start + 1, close - start - 1));
    }
    if (c >= 0x80) {
      std::size_t len = base::Utf8SequenceLength(p, end);
      if (len == 0) return Fail(ErrorKind::kInvalidUtf8, start);
      p += len;
      continue;
    }
    if (c < 0x20) return Fail(ErrorKind::kInvalidCharacter, start, base::QuotedChar(c));
    // What remains after the tests above is a backslash, provided that PlainStringRun stops only
    // at bytes that need a look.
    return LexStringSlow(tok, start, static_cast<std::size_t>(p - base));
  }
}

// From the first backslash on: decodes into buffer_.
bool Lexer::LexStringSlow(Token& tok, std::size_t start, std::size_t plain_end) {
  const auto* base = reinterpret_cast<const unsigned char*>(input_.data());
  const auto* end = base + input_.size();
  // Takes over the part LexString has already checked, without the opening mark. This also
  // discards the previous decoded string, so a caller must be done with that token's text by now.
  buffer_.assign(input_.data() + start + 1, plain_end - start - 1);
  const auto* p = base + plain_end;
  for (;;) {
    const auto* run = p;
    p += PlainStringRun(p, end);
    buffer_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) return Fail(ErrorKind::kUnexpectedEof, input_.size());
    const unsigned char c = *p;
    if (c == '"') return EndString(tok, start, static_cast<std::size_t>(p - base), buffer_);
    if (c >= 0x80) {
      std::size_t len = base::Utf8SequenceLength(p, end);
      if (len == 0) return Fail(ErrorKind::kInvalidUtf8, start);
      buffer_.append(reinterpret_cast<const char*>(p), len);
      p += len;
      continue;
    }
    if (c < 0x20) return Fail(ErrorKind::kInvalidCharacter, start, base::QuotedChar(c));
    // A backslash.
    if (end - p < 2) return Fail(ErrorKind::kUnexpectedEof, input_.size());
    switch (p[1]) {
      case '"': buffer_.push_back('"'); break;
      case '\\': buffer_.push_back('\\'); break;
      case '/': buffer_.push_back('/'); break;
      case 'b': buffer_.push_back('\b'); break;
      case 'f': buffer_.push_back('\f'); break;
      case 'n': buffer_.push_back('\n'); break;
      case 'r': buffer_.push_back('\r'); break;
      case 't': buffer_.push_back('\t'); break;
      case 'u': {
        // Judged character by character, so that only a text that ends while
        // the escape could still be good counts as cut short.
        int v = 0;
        // The four hex digits sit at p[2] to p[5]; the end is tested before each is read.
        for (int i = 2; i < 6; ++i) {
          if (p + i == end) return Fail(ErrorKind::kUnexpectedEof, input_.size());
          const int d = HexValue(p[i]);
          if (d < 0) return Fail(ErrorKind::kInvalidEscape, start, EscapeDetail(p, end, 6));
          v = v * 16 + d;
        }
        // Steps over the first escape now, so the surrogate code below indexes the second one from
        // p[0].
        p += 6;
        char32_t cp = static_cast<char32_t>(v);
        if (cp >= 0xD800 && cp <= 0xDFFF) {
          // A surrogate stands only as a high one directly followed by the
          // u-escape of a low one; the error shows the six characters after it.
          if (cp > 0xDBFF) return Fail(ErrorKind::kInvalidEscape, start, EscapeDetail(p, end, 6));
          int lo = 0;
          for (int i = 0; i < 6; ++i) {
            if (p + i == end) return Fail(ErrorKind::kUnexpectedEof, input_.size());
            const int d = HexValue(p[i]);
            // Accepts a backslash, 'u', then DC00 to DFFF in either letter case. The digit d is
            // computed for the first two places as well but not used there.
            const bool fits = i == 0   ? p[i] == '\\'
                              : i == 1 ? p[i] == 'u'
                              : i == 2 ? d == 0xD
                              : i == 3 ? d >= 0xC
                                       : d >= 0;
            if (!fits) return Fail(ErrorKind::kInvalidEscape, start, EscapeDetail(p, end, 6));
            if (i >= 2) lo = lo * 16 + d;
          }
          // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          p += 6;
        }
        base::AppendUtf8(buffer_, cp);
        // Skips the two-byte step below the switch, since p is already past the whole escape.
        continue;
      }
      default: return Fail(ErrorKind::kInvalidEscape, start, EscapeDetail(p, end, 2));
    }
    p += 2;
  }
}

}  // namespace pbconv::json
