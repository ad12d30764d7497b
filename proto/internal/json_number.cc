#include "proto/internal/json_number.h"

#include <cstddef>

namespace proto::internal {
namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseJsonInt32(std::string_view s, std::int32_t* out) {
  const std::size_t n = s.size();
  // The common form first: an optional minus and up to nine digits, no
  // leading zero, so no overflow is possible.
  {
    std::size_t i = (n > 0 && s[0] == '-') ? 1 : 0;
    if (n > i && n - i <= 9 && s[i] >= '1' && s[i] <= '9') {
      std::int32_t v = 0;
      for (; i < n && IsDigit(s[i]); ++i) v = v * 10 + (s[i] - '0');
      if (i == n) {
        *out = s[0] == '-' ? -v : v;
        return true;
      }
    }
  }
  std::size_t i = 0;
  const bool negative = i < n && s[i] == '-';
  if (negative) ++i;
  // The integer part: 0, or digits without a leading zero.
  const std::size_t int_begin = i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (i < n && s[i] >= '1' && s[i] <= '9') {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  const std::size_t int_end = i;
  std::size_t frac_begin = i, frac_end = i;
  if (i < n && s[i] == '.') {
    ++i;
    frac_begin = i;
    while (i < n && IsDigit(s[i])) ++i;
    frac_end = i;
    if (frac_begin == frac_end) return false;
  }
  // The exponent, saturated: past a few dozen no digit string can bring it
  // back into range, whatever its length.
  std::int64_t exponent = 0;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != n) return false;

  // The value is digits x 10^scale, with digits = integer part then fraction.
  // Leading zeros say nothing; trailing zeros move into the scale.
  auto digit_at = [&](std::size_t k) {  // k-th digit of the concatenation
    const std::size_t int_len = int_end - int_begin;
    return k < int_len ? s[int_begin + k] : s[frac_begin + (k - int_len)];
  };
  const std::size_t total = (int_end - int_begin) + (frac_end - frac_begin);
  std::size_t first = 0;
  while (first < total && digit_at(first) == '0') ++first;
  if (first == total) {
    *out = 0;
    return true;
  }
  std::size_t last = total;
  while (digit_at(last - 1) == '0') --last;
  std::int64_t scale = exponent - static_cast<std::int64_t>(frac_end - frac_begin) +
                       static_cast<std::int64_t>(total - last);
  if (scale < 0) return false;  // a non-zero digit after the point
  const std::int64_t length = static_cast<std::int64_t>(last - first) + scale;
  if (length > 10) return false;  // 2^31 has ten digits
  std::int64_t v = 0;
  for (std::size_t k = first; k < last; ++k) v = v * 10 + (digit_at(k) - '0');
  for (std::int64_t k = 0; k < scale; ++k) v *= 10;
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace proto::internal
