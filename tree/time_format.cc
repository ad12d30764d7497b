#include "tree/time_format.h"

#include <charconv>
#include <cstdint>

namespace tree {
namespace {

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's
// civil_from_days), exact over the whole int64 range of days we can reach.
void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

void AppendTwo(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

void AppendRfc3339(std::string& out, const Time& t) {
  // Local wall time at the stored offset. Seconds near the int64 limits cannot
  // come from a four-digit year; saturate rather than overflow.
  std::int64_t local = t.unix_seconds;
  if (__builtin_add_overflow(local, static_cast<std::int64_t>(t.offset_seconds), &local)) {
    local = t.offset_seconds > 0 ? INT64_MAX : INT64_MIN;
  }
  std::int64_t days = FloorDiv(local, 86400);
  std::int64_t secs = local - days * 86400;
  std::int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);

  char buf[24];
  std::uint64_t abs_year = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  if (year < 0) out.push_back('-');
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, abs_year);
  (void)ec;
  for (std::ptrdiff_t n = end - buf; n < 4; ++n) out.push_back('0');
  out.append(buf, end);
  out.push_back('-');
  AppendTwo(out, month);
  out.push_back('-');
  AppendTwo(out, day);
  out.push_back('T');
  AppendTwo(out, static_cast<unsigned>(secs / 3600));
  out.push_back(':');
  AppendTwo(out, static_cast<unsigned>(secs / 60 % 60));
  out.push_back(':');
  AppendTwo(out, static_cast<unsigned>(secs % 60));

  if (t.nanos > 0) {
    char frac[9];
    std::uint32_t n = static_cast<std::uint32_t>(t.nanos) % 1000000000u;
    for (int i = 8; i >= 0; --i, n /= 10) frac[i] = static_cast<char>('0' + n % 10);
    int len = 9;
    while (len > 0 && frac[len - 1] == '0') --len;
    out.push_back('.');
    out.append(frac, static_cast<std::size_t>(len));
  }

  if (t.offset_seconds == 0) {
    out.push_back('Z');
  } else {
    std::int64_t off = t.offset_seconds;
    out.push_back(off < 0 ? '-' : '+');
    if (off < 0) off = -off;
    AppendTwo(out, static_cast<unsigned>(off / 3600));
    out.push_back(':');
    AppendTwo(out, static_cast<unsigned>(off / 60 % 60));
  }
}

}  // namespace tree
