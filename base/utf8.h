// UTF-8 helpers shared by every codec: the well-formedness check (no overlong
// forms, no surrogates, nothing above U+10FFFF), decoding one character, and
// appending one.
#ifndef BASE_UTF8_H_
#define BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// True when `s` is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// Decodes the character at s[pos]. Returns its length in bytes (1 to 4) and
// stores it in *cp; returns 0 when the bytes there are not a well-formed
// sequence (*cp is then U+FFFD). pos must be < s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t* cp);

// Appends the UTF-8 form of `cp` (which must be a scalar value).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace base

#endif  // BASE_UTF8_H_
