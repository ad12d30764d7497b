#include "base/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace pbconv::base {
namespace {

// The parts of to_chars' scientific form "-d.ddde±xx": the sign, the digits
// without the point, and the decimal exponent.
struct Scientific {
  bool negative;
  char digits[24];
  std::size_t count;
  int exp;
};

template <typename T>
Scientific Split(T v) {
  char buf[kNumberTextRoom];
  char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  Scientific s{};
  const char* m = buf;
  s.negative = *m == '-';
  if (s.negative) ++m;
  const char* e = std::find(m, static_cast<const char*>(end), 'e');
  for (; m < e; ++m) {
    if (*m != '.') s.digits[s.count++] = *m;
  }
  std::from_chars(e + (e[1] == '+' ? 2 : 1), end, s.exp);
  return s;
}

char* Copy(char* p, const char* s, std::size_t n) {
  std::memcpy(p, s, n);
  return p + n;
}

// The digits as a plain decimal with the point where the exponent puts it.
char* WritePlain(char* p, const Scientific& s) {
  if (s.negative) *p++ = '-';
  if (s.exp < 0) {
    *p++ = '0';
    *p++ = '.';
    const std::size_t zeros = static_cast<std::size_t>(-s.exp - 1);
    std::memset(p, '0', zeros);
    return Copy(p + zeros, s.digits, s.count);
  }
  const std::size_t whole = static_cast<std::size_t>(s.exp) + 1;
  if (s.count <= whole) {
    p = Copy(p, s.digits, s.count);
    std::memset(p, '0', whole - s.count);
    return p + (whole - s.count);
  }
  p = Copy(p, s.digits, whole);
  *p++ = '.';
  return Copy(p, s.digits + whole, s.count - whole);
}

template <typename T>
char* WriteJson(char* p, T v) {
  // The bounds 1e-6 and 1e21 are read off the shortest digits, not the value,
  // so a float such as 1e-6f, a little below 10^-6, stays plain.
  const Scientific s = Split(v);
  if (v == 0 || (s.exp >= -6 && s.exp < 21)) return WritePlain(p, s);
  if (s.negative) *p++ = '-';
  *p++ = s.digits[0];
  if (s.count > 1) {
    *p++ = '.';
    p = Copy(p, s.digits + 1, s.count - 1);
  }
  *p++ = 'e';
  *p++ = s.exp < 0 ? '-' : '+';
  return WriteInteger(p, s.exp < 0 ? -s.exp : s.exp);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// For a decimal number text that is out of a double's range: true when its
// magnitude is at least 1 (an overflow), false when below (an underflow).
bool IsOverflow(std::string_view s) {
  std::size_t i = 0;
  if (s[i] == '-' || s[i] == '+') ++i;
  while (i < s.size() && s[i] == '0') ++i;
  std::int64_t lead = 0;  // decimal exponent of the first non-zero digit
  bool nonzero_int = false;
  while (i < s.size() && IsDigit(s[i])) ++i, ++lead, nonzero_int = true;
  if (nonzero_int) {
    --lead;
    if (i < s.size() && s[i] == '.') ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  } else {
    lead = -1;
    if (i < s.size() && s[i] == '.') ++i;
    while (i < s.size() && s[i] == '0') ++i, --lead;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  std::int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool neg = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    for (; i < s.size(); ++i) {
      if (exp < 1'000'000'000) exp = exp * 10 + (s[i] - '0');
    }
    if (neg) exp = -exp;
  }
  return lead + exp >= 0;
}

}  // namespace

char* WriteJsonDouble(char* p, double d) { return WriteJson(p, d); }

char* WriteJsonFloat(char* p, float f) { return WriteJson(p, f); }

void AppendJsonDouble(std::string& out, double d) {
  char buf[kNumberTextRoom];
  out.append(buf, WriteJsonDouble(buf, d));
}

char* WriteYamlDouble(char* p, double d) {
  if (std::isnan(d)) return Copy(p, ".nan", 4);
  if (std::isinf(d)) return d > 0 ? Copy(p, ".inf", 4) : Copy(p, "-.inf", 5);
  // Plain "-0" reads back as the integer 0 and loses the sign; "-0.0" is a
  // double.
  if (d == 0 && std::signbit(d)) return Copy(p, "-0.0", 4);
  // Whole numbers below 10^6 (most of them in records) need no digit search.
  if (d > -1e6 && d < 1e6 && d == static_cast<double>(static_cast<std::int32_t>(d))) {
    return WriteInteger(p, static_cast<std::int32_t>(d));
  }
  const Scientific s = Split(d);
  if (s.exp >= -4 && s.exp < 6) return WritePlain(p, s);
  return std::to_chars(p, p + kNumberTextRoom, d, std::chars_format::scientific).ptr;
}

void AppendYamlDouble(std::string& out, double d) {
  char buf[kNumberTextRoom];
  out.append(buf, WriteYamlDouble(buf, d));
}

void AppendShortestDouble(std::string& out, double d) {
  char buf[kNumberTextRoom];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

DoubleRead ReadDouble(std::string_view text, double* out) {
  // from_chars takes no '+', and would take words and hex digits after 0x.
  const bool signed_text = !text.empty() && (text[0] == '+' || text[0] == '-');
  const bool negative = signed_text && text[0] == '-';
  const std::string_view digits = text.substr(signed_text ? 1 : 0);
  if (digits.empty() || !(IsDigit(digits[0]) || digits[0] == '.')) return DoubleRead::kInvalid;
  const std::string_view body = signed_text && !negative ? digits : text;
  double d = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports both directions alike.
    if (IsOverflow(text)) {
      *out = negative ? -HUGE_VAL : HUGE_VAL;
      return DoubleRead::kOverflow;
    }
    *out = negative ? -0.0 : 0.0;
    return DoubleRead::kUnderflow;
  }
  if (ec != std::errc() || end != body.data() + body.size()) return DoubleRead::kInvalid;
  *out = d;
  return DoubleRead::kOk;
}

}  // namespace pbconv::base
