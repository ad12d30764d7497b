#include "yaml/key_order.h"

#include <cstddef>

#include "base/unicode.h"
#include "base/utf8.h"

namespace pbconv::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The character at byte `pos` of `s` and its length; a byte outside any
// well-formed sequence stands for itself, above U+10FFFF.
std::size_t CharAt(std::string_view s, std::size_t pos, char32_t* cp) {
  const auto b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  std::size_t len = base::DecodeUtf8(s, pos, cp);
  if (len == 0) {
    *cp = 0x110000 + b;
    len = 1;
  }
  return len;
}

std::size_t DigitRunEnd(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsDigit(s[pos])) ++pos;
  return pos;
}

// Compares two runs of digits as decimal numbers of any length (an empty run
// is 0). With `lead_one` both are read with a 1 in front, which keeps the
// weight of their leading zeros.
int CompareNumbers(std::string_view x, std::string_view y, bool lead_one) {
  if (!lead_one) {
    while (!x.empty() && x.front() == '0') x.remove_prefix(1);
    while (!y.empty() && y.front() == '0') y.remove_prefix(1);
  }
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  const int c = x.compare(y);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int NaturalCompare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return 0;

  // Step back to the first character that differs. An ASCII byte is always a
  // character of its own, so only a run of non-ASCII bytes before i needs
  // decoding, from the last ASCII byte on.
  std::size_t p = i;
  if (p > 0 && static_cast<unsigned char>(a[p - 1]) >= 0x80) {
    std::size_t q = p;
    while (q > 0 && static_cast<unsigned char>(a[q - 1]) >= 0x80) --q;
    while (q < i) {
      char32_t ca, cb;
      const std::size_t la = CharAt(a, q, &ca);
      const std::size_t lb = CharAt(b, q, &cb);
      if (la != lb || ca != cb || q + la > i) break;
      q += la;
    }
    p = q;
  }
  // A key goes before every longer key it begins.
  if (p == a.size()) return -1;
  if (p == b.size()) return 1;

  char32_t ca, cb;
  CharAt(a, p, &ca);
  CharAt(b, p, &cb);
  const bool after_digit = p > 0 && IsDigit(a[p - 1]);
  const bool a_letter = base::IsLetter(ca);
  const bool b_letter = base::IsLetter(cb);
  if (a_letter && b_letter) return ca < cb ? -1 : 1;
  if (a_letter || b_letter) {
    // Right after a digit the letter goes first, elsewhere the other character.
    return (a_letter == after_digit) ? -1 : 1;
  }

  // Neither is a letter: compare the digit runs that start here as numbers.
  // When a 0 stands here behind digits that are not all 0, the numbers are
  // read with a 1 in front, so that 105 goes after 19 and not before it.
  bool lead_one = false;
  if (ca == '0' || cb == '0') {
    for (std::size_t j = p; j > 0 && IsDigit(a[j - 1]); --j) {
      if (a[j - 1] != '0') {
        lead_one = true;
        break;
      }
    }
  }
  const std::size_t ea = DigitRunEnd(a, p);
  const std::size_t eb = DigitRunEnd(b, p);
  if (const int c = CompareNumbers(a.substr(p, ea - p), b.substr(p, eb - p), lead_one)) return c;
  if (ea - p != eb - p) return ea - p < eb - p ? -1 : 1;
  return ca < cb ? -1 : 1;
}

}  // namespace pbconv::yaml
