/*
 * Renders a time as the calendar date and clock time at the stored offset, an optional fraction,
 * and the zone suffix. The offset is added to the Unix seconds first, and the sum is split into a
 * day number for the calendar conversion and the seconds within that day. Each part goes straight
 * onto the end of the string, so text already there is kept.
 */
#include "tree/time_format.h"

#include <cstddef>
#include <cstdint>

#include "base/civil_date.h"
#include "base/number_text.h"

namespace pbconv::tree {
namespace {

void AppendTwo(std::string& out, unsigned v) {
  out.push_back(static_cast<char>('0' + v / 10 % 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Rounds toward negative infinity where C++ division truncates. For one second before the epoch,
// -1 / 86400 becomes day -1, leaving 86399 seconds, 23:59:59, instead of a negative clock time.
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
  const base::CivilDate date = base::CivilFromDays(days);
  const std::int64_t year = date.year;

  char buf[base::kNumberTextRoom];
  // Negating in unsigned arithmetic is defined even for the lowest int64 value.
  std::uint64_t abs_year = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
  if (year < 0) out.push_back('-');
  char* end = base::WriteInteger(buf, abs_year);
  for (std::ptrdiff_t n = end - buf; n < 4; ++n) out.push_back('0');
  out.append(buf, end);
  out.push_back('-');
  AppendTwo(out, date.month);
  out.push_back('-');
  AppendTwo(out, date.day);
  out.push_back('T');
  AppendTwo(out, static_cast<unsigned>(secs / 3600));
  out.push_back(':');
  AppendTwo(out, static_cast<unsigned>(secs / 60 % 60));
  out.push_back(':');
  AppendTwo(out, static_cast<unsigned>(secs % 60));

  if (t.nanos > 0) {
    char frac[9];
    std::uint32_t n = static_cast<std::uint32_t>(t.nanos) % 1000000000u;
    // Filled from the right to keep leading zeros: 50000000 gives 050000000, trimmed below to 05.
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

}  // namespace pbconv::tree
