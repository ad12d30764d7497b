// Quoting of texts inside error messages, and hexadecimal digits. An error
// text shows the offending bytes quoted so that any byte stays visible and
// the text stays one printable line; every reader uses this one form, so the
// texts of all codecs quote alike.
#ifndef BASE_QUOTE_H_
#define BASE_QUOTE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pbconv::base {

// The low `digits` hexadecimal digits of `v`, most significant first, written
// at p; returns the end. Lower case unless `upper`.
inline char* WriteHex(char* p, std::uint32_t v, int digits, bool upper = false) {
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) *p++ = alphabet[(v >> shift) & 0xF];
  return p;
}

inline void AppendHex(std::string& out, std::uint32_t v, int digits, bool upper = false) {
  char buf[8];
  out.append(buf, WriteHex(buf, v, digits, upper));
}

// Appends `s` between two `quote` characters. The quote character and the
// backslash get a backslash; printable characters stay as they are; \a \b \f
// \n \r \t \v; other characters below U+0080 as \xhh, the rest as \uhhhh or
// \Uhhhhhhhh; each byte that is not part of well-formed UTF-8 as \xhh.
void AppendQuoted(std::string& out, std::string_view s, char quote = '"');

// `s` quoted as AppendQuoted does, in double quotes.
std::string Quoted(std::string_view s);

// The one character `c` (a scalar value) in single quotes, escaped as above.
std::string QuotedChar(char32_t c);

}  // namespace pbconv::base

#endif  // BASE_QUOTE_H_
