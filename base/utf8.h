// UTF-8 helpers shared by every codec: the well-formedness check (no overlong
// forms, no surrogates, nothing above U+10FFFF), decoding one character, and
// appending one.
#ifndef BASE_UTF8_H_
#define BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace pbconv::base {

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// Decodes the character at s[pos]. Returns its length in bytes (1 to 4) and
// stores it in *cp; returns 0 when the bytes there are not a well-formed
// sequence (*cp is then U+FFFD). pos must be < s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t* cp);

// Appends the UTF-8 form of `cp` (which must be a scalar value).
void AppendUtf8(std::string& out, char32_t cp);

// Length of the well-formed sequence at p, whose lead byte is 0x80 or above,
// or 0 when it is not one. `end` bounds the bytes that may be read. Inline:
// every string scanner's slow path calls it.
inline std::size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  // Second-byte ranges exclude overlong forms, surrogates and values above
  // U+10FFFF (RFC 3629, section 4).
  if (b0 >= 0xC2 && b0 <= 0xDF) return (left >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return (p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return (p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) ? 4 : 0;
  }
  return 0;
}

}  // namespace pbconv::base

#endif  // BASE_UTF8_H_
