/*
 * Builds quoted, escaped text at the end of a string. AppendQuoted decodes its input one character
 * at a time and AppendEscapedChar picks the form of each, as it does for QuotedChar.
 */
#include "base/quote.h"

#include <cstddef>

#include "base/unicode.h"
#include "base/utf8.h"

namespace pbconv::base {
namespace {

void AppendEscapedChar(std::string& out, char32_t c, char quote) {
  // Comes before the IsPrint test, which would let a quote or backslash through bare.
  if (c == static_cast<char32_t>(static_cast<unsigned char>(quote)) || c == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c));
    return;
  }
  if (IsPrint(c)) {
    AppendUtf8(out, c);
    return;
  }
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (c < 0x80) {
    out += "\\x";
    AppendHex(out, c, 2);
  } else if (c < 0x10000) {
    out += "\\u";
    AppendHex(out, c, 4);
  } else {
    out += "\\U";
    AppendHex(out, c, 8);
  }
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, char quote) {
  out.push_back(quote);
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(s, i, &cp);
    // Only one byte is skipped, so decoding resumes at the next: E2 82 41 gives \xe2\x82A.
    if (len == 0) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
      ++i;
      continue;
    }
    AppendEscapedChar(out, cp, quote);
    i += len;
  }
  out.push_back(quote);
}

std::string Quoted(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

std::string QuotedChar(char32_t c) {
  std::string out = "'";
  AppendEscapedChar(out, c, '\'');
  out.push_back('\'');
  return out;
}

}  // namespace pbconv::base
