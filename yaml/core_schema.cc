/*
 * Recognizes plain scalars by their spelling and rewrites the numeric ones as JSON number text.
 * ResolveCore tries null, boolean, radix integer, decimal and non-finite forms in turn, and
 * whatever matches none is text. CoreNumberAsJson and CoreNonFinite use the same form checks, so a
 * scalar is classified and converted by one grammar. No state is kept between calls, and decimals
 * are carried over as digits, not through a double, so they lose no precision.
 */
#include "yaml/core_schema.h"

#include <cstddef>

#include "base/number_text.h"

namespace pbconv::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t Digits(std::string_view s, std::size_t i) {
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i;
}

// "0o17" or "0x1F": the value, when it fits 64 bits.
bool Radix(std::string_view s, std::uint64_t* value) {
  // The prefix is lower case, unsigned and followed by at least one digit: "0X1F", "-0x1F" and
  // "0x" are refused.
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'o' && s[1] != 'x')) return false;
  const unsigned base = s[1] == 'o' ? 8 : 16;
  std::uint64_t v = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    unsigned d;
    if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (d >= base) return false;
    // Tested before multiplying, so v cannot wrap: after sixteen hex digits f, v is UINT64_MAX,
    // which exceeds (UINT64_MAX - d) / 16, and a seventeenth digit is refused.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  *value = v;
  return true;
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 0o[0-7]+ or 0x[0-9a-fA-F]+.
bool IsRadixForm(std::string_view s) {
  // Checks the form, not the size: "0x" with seventeen digits f still resolves to kInt, though
  // CoreNumberAsJson returns false for it.
  if (s.size() < 3 || s[0] != '0' || (s[1] != 'o' && s[1] != 'x')) return false;
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[1] == 'o' ? !(s[i] >= '0' && s[i] <= '7') : !IsHexDigit(s[i])) return false;
  }
  return true;
}

// The parts of [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?: where
// the integer digits, the fraction and the exponent lie. False when `s` is
// not of the form.
struct DecimalParts {
  std::size_t int_begin, int_end;     // digits before the point
  std::size_t frac_begin, frac_end;   // after it (empty when none)
  std::size_t exp_begin;              // the 'e', or s.size()
  bool point;
};
bool SplitDecimal(std::string_view s, DecimalParts* p) {
  // For "-01.50e+3" the integer digits lie at 1..3 and the fraction at 4..6 (ends exclusive),
  // exp_begin is 6, and the scan ends at the size, 9.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  p->int_begin = i;
  i = Digits(s, i);
  p->int_end = i;
  p->point = i < s.size() && s[i] == '.';
  p->frac_begin = p->frac_end = i;
  if (p->point) {
    p->frac_begin = i + 1;
    i = Digits(s, i + 1);
    p->frac_end = i;
  }
  // One side of the point needs a digit, so ".", "-" and ".e5" are not numbers.
  if (p->int_end == p->int_begin && p->frac_end == p->frac_begin) return false;
  p->exp_begin = i;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t e = Digits(s, i);
    // An exponent without digits, as in "1e" or "1e+", makes the whole scalar text.
    if (e == i) return false;
    i = e;
  }
  return i == s.size();
}

bool IsInf(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF";
}
bool IsNan(std::string_view s) { return s == ".nan" || s == ".NaN" || s == ".NAN"; }

}  // namespace

bool CoreBool(std::string_view text, bool* value) {
  if (text == "true" || text == "True" || text == "TRUE") {
    *value = true;
    return true;
  }
  if (text == "false" || text == "False" || text == "FALSE") {
    *value = false;
    return true;
  }
  return false;
}

CoreKind ResolveCore(std::string_view text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return CoreKind::kNull;
  bool b;
  if (CoreBool(text, &b)) return CoreKind::kBool;
  if (IsRadixForm(text)) return CoreKind::kInt;
  DecimalParts p;
  // A point or an exponent is enough for a float: "1." and "1e3" are kFloat, "007" is kInt.
  if (SplitDecimal(text, &p)) return p.point || p.exp_begin != text.size() ? CoreKind::kFloat : CoreKind::kInt;
  if (IsInf(text) || IsNan(text)) return CoreKind::kFloat;
  return CoreKind::kText;
}

bool CoreNumberAsJson(std::string_view text, std::string* json) {
  // Cleared before any check, so *json is empty whenever the result is false.
  json->clear();
  if (IsRadixForm(text)) {
    std::uint64_t v;
    if (!Radix(text, &v)) return false;
    base::AppendInteger(*json, v);
    return true;
  }
  DecimalParts p;
  if (!SplitDecimal(text, &p)) return false;
  if (text[0] == '-') *json += '-';
  // JSON allows no leading zeros and no empty integer part.
  std::size_t i = p.int_begin;
  while (i + 1 < p.int_end && text[i] == '0') ++i;
  // The loop keeps the last digit ("007" gives "7", "000" gives "0"), so this holds only for an
  // empty integer part, as in ".5".
  if (i == p.int_end) {
    *json += '0';
  } else {
    json->append(text.substr(i, p.int_end - i));
  }
  if (p.frac_end > p.frac_begin) {
    *json += '.';
    json->append(text.substr(p.frac_begin, p.frac_end - p.frac_begin));
  }
  // The exponent goes over as written, since JSON also allows "E", a plus sign and leading zeros
  // there. Without one, exp_begin is the size and nothing is appended.
  json->append(text.substr(p.exp_begin));
  return true;
}

std::string_view CoreNonFinite(std::string_view text) {
  if (IsNan(text)) return "NaN";
  if (IsInf(text)) return text[0] == '-' ? "-Infinity" : "Infinity";
  return {};
}

}  // namespace pbconv::yaml
