#include "proto/internal/json/number.h"

#include <cmath>
#include <cstddef>

#include "base/number_text.h"

namespace pbconv::proto::internal {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a JSON number text: [int_begin, int_end) and [frac_begin,
// frac_end) are the digits before and after the point; the exponent is
// saturated, since past a few dozen no digit string can bring it back into
// any range.
struct NumberParts {
  bool negative = false;
  std::size_t int_begin = 0, int_end = 0, frac_begin = 0, frac_end = 0;
  std::int64_t exponent = 0;
};

bool SplitNumber(std::string_view s, NumberParts* p) {
  const std::size_t n = s.size();
  std::size_t i = 0;
  p->negative = i < n && s[i] == '-';
  if (p->negative) ++i;
  // The integer part: 0, or digits without a leading zero.
  p->int_begin = i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (i < n && s[i] >= '1' && s[i] <= '9') {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  p->int_end = p->frac_begin = p->frac_end = i;
  if (i < n && s[i] == '.') {
    ++i;
    p->frac_begin = i;
    while (i < n && IsDigit(s[i])) ++i;
    p->frac_end = i;
    if (p->frac_begin == p->frac_end) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) {
      if (p->exponent < 1'000'000'000) p->exponent = p->exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (exp_negative) p->exponent = -p->exponent;
  }
  return i == n;
}

}  // namespace

bool ParseJsonInteger(std::string_view s, std::int64_t min, std::uint64_t max, std::uint64_t* out) {
  const std::size_t n = s.size();
  // The common form first: an optional minus and up to nine digits, no
  // leading zero, so no overflow is possible.
  {
    std::size_t i = (n > 0 && s[0] == '-') ? 1 : 0;
    if (n > i && n - i <= 9 && s[i] >= '1' && s[i] <= '9') {
      std::int64_t v = 0;
      for (; i < n && IsDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
      if (i == n) {
        if (s[0] == '-') v = -v;
        if (v < min || (v > 0 && static_cast<std::uint64_t>(v) > max)) return false;
        *out = static_cast<std::uint64_t>(v);
        return true;
      }
    }
  }
  NumberParts p;
  if (!SplitNumber(s, &p)) return false;

  // The value is digits x 10^scale, with digits = integer part then fraction.
  // Leading zeros say nothing; trailing zeros move into the scale.
  auto digit_at = [&](std::size_t k) {  // k-th digit of the concatenation
    const std::size_t int_len = p.int_end - p.int_begin;
    return k < int_len ? s[p.int_begin + k] : s[p.frac_begin + (k - int_len)];
  };
  const std::size_t total = (p.int_end - p.int_begin) + (p.frac_end - p.frac_begin);
  std::size_t first = 0;
  while (first < total && digit_at(first) == '0') ++first;
  if (first == total) {
    if (min > 0) return false;
    *out = 0;
    return true;
  }
  std::size_t last = total;
  while (digit_at(last - 1) == '0') --last;
  const std::int64_t scale = p.exponent - static_cast<std::int64_t>(p.frac_end - p.frac_begin) +
                             static_cast<std::int64_t>(total - last);
  if (scale < 0) return false;  // a non-zero digit after the point
  const std::int64_t length = static_cast<std::int64_t>(last - first) + scale;
  if (length > 20) return false;  // 2^64 has twenty digits
  // The magnitude, with overflow checks: twenty digits may exceed 2^64.
  std::uint64_t v = 0;
  auto push = [&v](unsigned d) {
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
    return true;
  };
  for (std::size_t k = first; k < last; ++k) {
    if (!push(static_cast<unsigned>(digit_at(k) - '0'))) return false;
  }
  for (std::int64_t k = 0; k < scale; ++k) {
    if (!push(0)) return false;
  }
  if (p.negative) {
    // -v >= min, with min <= 0 here or the value is refused.
    const std::uint64_t limit = min >= 0 ? 0 : static_cast<std::uint64_t>(-(min + 1)) + 1;
    if (v > limit) return false;
    *out = ~v + 1;
    return true;
  }
  if (v > max) return false;
  *out = v;
  return true;
}

bool ParseJsonReal(std::string_view s, bool as_float, double* out) {
  NumberParts p;
  if (!SplitNumber(s, &p)) return false;
  double d;
  switch (base::ReadDouble(s, &d)) {
    case base::DoubleRead::kOk:
    case base::DoubleRead::kUnderflow:
      break;
    case base::DoubleRead::kOverflow:
    case base::DoubleRead::kInvalid:
      return false;
  }
  // In float range when it rounds to a finite float: below the midpoint
  // between the largest float and 2^128.
  if (as_float && std::fabs(d) >= 0x1.ffffffp127) return false;
  *out = d;
  return true;
}

}  // namespace pbconv::proto::internal
