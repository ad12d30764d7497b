/*
 * Converts Timestamp, Duration and FieldMask values to and from their JSON strings. The Append
 * functions check ranges and write text; the Parse functions move a position through the text with
 * small helpers and succeed only if the whole of it is used. Each reports failure by returning
 * false, and an output may then already be partly filled, so callers must use results only on
 * success.
 */
#include "proto/internal/json/well_known.h"

#include <charconv>

#include "base/civil_date.h"

namespace pbconv::proto::internal {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// Writes exactly `width` digits, filled from the right and padded with zeros: 7 at width 3 gives
// 007. Higher digits are dropped, and width must not exceed the 20-byte buffer.
void AppendDigits(std::string& out, std::uint64_t v, int width) {
  char buf[20];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

// The fraction of `nanos` (0 to 999999999): nothing, or "." and 3, 6 or 9 digits.
void AppendFraction(std::string& out, std::int32_t nanos) {
  if (nanos == 0) return;
  out.push_back('.');
  // The shortest form that loses nothing is chosen: 500000000 gives .500, 1000 gives .000001 and
  // 1500 gives .000001500.
  if (nanos % 1000000 == 0) {
    AppendDigits(out, static_cast<std::uint64_t>(nanos / 1000000), 3);
  } else if (nanos % 1000 == 0) {
    AppendDigits(out, static_cast<std::uint64_t>(nanos / 1000), 6);
  } else {
    AppendDigits(out, static_cast<std::uint64_t>(nanos), 9);
  }
}

// Reads exactly `width` digits at text[*pos].
bool Digits(std::string_view text, std::size_t* pos, int width, std::int64_t* out) {
  // The subtraction can't wrap, because the helpers never move the position past the end of the
  // text.
  if (text.size() - *pos < static_cast<std::size_t>(width)) return false;
  std::int64_t v = 0;
  for (int i = 0; i < width; ++i) {
    const char c = text[*pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += static_cast<std::size_t>(width);
  *out = v;
  return true;
}

// Moves the position only on a match, so callers can also use it to test for an optional
// character.
bool Expect(std::string_view text, std::size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// "." and 1 to 9 digits, as nanos; nothing at all gives 0.
bool Fraction(std::string_view text, std::size_t* pos, std::int32_t* nanos) {
  *nanos = 0;
  if (*pos >= text.size() || text[*pos] != '.') return true;
  ++*pos;
  int n = 0;
  std::int32_t v = 0;
  while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
    // A tenth digit is refused, not rounded, which also keeps the value within 32 bits.
    if (++n > 9) return false;
    v = v * 10 + (text[(*pos)++] - '0');
  }
  if (n == 0) return false;
  // Scales to nanoseconds: ".5" leaves v at 5 after one digit, and eight more factors of ten make
  // 500000000.
  for (; n < 9; ++n) v *= 10;
  *nanos = v;
  return true;
}

}  // namespace

bool AppendTimestamp(std::string& out, std::int64_t seconds, std::int32_t nanos) {
  if (seconds < kTimestampMinSeconds || seconds > kTimestampMaxSeconds || nanos < 0 || nanos > 999999999) {
    return false;
  }
  std::int64_t days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, but the time of day must count forward from midnight. For -1
  // second, days 0 and rest -1 become days -1 and rest 86399, which prints as
  // 1969-12-31T23:59:59Z.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  const base::CivilDate date = base::CivilFromDays(days);
  AppendDigits(out, static_cast<std::uint64_t>(date.year), 4);
  out.push_back('-');
  AppendDigits(out, date.month, 2);
  out.push_back('-');
  AppendDigits(out, date.day, 2);
  out.push_back('T');
  AppendDigits(out, static_cast<std::uint64_t>(rest / 3600), 2);
  out.push_back(':');
  AppendDigits(out, static_cast<std::uint64_t>(rest / 60 % 60), 2);
  out.push_back(':');
  AppendDigits(out, static_cast<std::uint64_t>(rest % 60), 2);
  AppendFraction(out, nanos);
  out.push_back('Z');
  return true;
}

bool ParseTimestamp(std::string_view text, std::int64_t* seconds, std::int32_t* nanos) {
  std::size_t pos = 0;
  std::int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The parts are read strictly in order, each starting where the last one stopped. A failure at
  // any point ends the chain.
  if (!Digits(text, &pos, 4, &y) || !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &mo) ||
      !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &d) || !Expect(text, &pos, 'T') ||
      !Digits(text, &pos, 2, &h) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &mi) ||
      !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &s) || !Fraction(text, &pos, nanos)) {
    return false;
  }
  std::int64_t days = 0;
  // Digits admits any two-digit number, so the ranges are checked here. Year 0 and a seconds value
  // of 60 are refused.
  if (y < 1 || !base::DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d), &days) || h > 23 ||
      mi > 59 || s > 59) {
    return false;
  }
  std::int64_t offset = 0;
  if (Expect(text, &pos, 'Z')) {
    // UTC.
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const bool minus = text[pos++] == '-';
    std::int64_t oh = 0, om = 0;
    if (!Digits(text, &pos, 2, &oh) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &om) || oh > 23 ||
        om > 59) {
      return false;
    }
    offset = (oh * 3600 + om * 60) * (minus ? -1 : 1);
  } else {
    return false;
  }
  if (pos != text.size()) return false;
  // The text gives local time, so the offset is subtracted to reach UTC: 1970-01-01T01:00:00+01:00
  // gives 3600 - 3600 = 0.
  const std::int64_t t = days * kSecondsPerDay + h * 3600 + mi * 60 + s - offset;
  // Checked after the offset is applied, since it can carry a date near either end across the
  // bound.
  if (t < kTimestampMinSeconds || t > kTimestampMaxSeconds) return false;
  *seconds = t;
  return true;
}

bool AppendDuration(std::string& out, std::int64_t seconds, std::int32_t nanos) {
  // Seconds and nanos must not have opposite signs, because the text has a single sign for both.
  if (seconds < -kDurationMaxSeconds || seconds > kDurationMaxSeconds || nanos <= -1000000000 ||
      nanos >= 1000000000 || (seconds > 0 && nanos < 0) || (seconds < 0 && nanos > 0)) {
    return false;
  }
  // The sign is written separately, since zero seconds can't carry it: 0 seconds and -500000000
  // nanos give -0.500s.
  if (seconds < 0 || nanos < 0) out.push_back('-');
  char buf[24];
  const std::uint64_t abs = static_cast<std::uint64_t>(seconds < 0 ? -seconds : seconds);
  out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, abs).ptr - buf));
  AppendFraction(out, nanos < 0 ? -nanos : nanos);
  out.push_back('s');
  return true;
}

bool ParseDuration(std::string_view text, std::int64_t* seconds, std::int32_t* nanos) {
  std::size_t pos = 0;
  const bool minus = Expect(text, &pos, '-');
  std::int64_t s = 0;
  const std::size_t begin = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    s = s * 10 + (text[pos++] - '0');
    // Tested after every digit, so a long run of digits is refused before the sum can overflow.
    if (s > kDurationMaxSeconds) return false;
  }
  // At least one digit must come before the fraction: ".5s" is refused.
  if (pos == begin) return false;
  std::int32_t n;
  // The sign read at the start is then applied to both parts, so "-0.5s" gives 0 seconds and
  // -500000000 nanos.
  if (!Fraction(text, &pos, &n) || !Expect(text, &pos, 's') || pos != text.size()) return false;
  *seconds = minus ? -s : s;
  *nanos = minus ? -n : n;
  return true;
}

// Joins the paths with commas and turns snake case into camel case, foo_bar into fooBar. A path
// that ParseFieldMask would not turn back into itself is refused.
bool AppendFieldMask(std::string& out, const std::vector<std::string_view>& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::string_view p = paths[i];
    // An empty path or one holding the separator would read back as other paths.
    if (p.empty()) return false;
    for (std::size_t k = 0; k < p.size(); ++k) {
      const char c = p[k];
      // A capital would read back as an underscore and a small letter.
      if ((c >= 'A' && c <= 'Z') || c == ',') return false;
      if (c != '_') {
        out.push_back(c);
        continue;
      }
      // An underscore is expressed only by the capital after it, so "a_", "a__b" and "a_1" have no
      // form to write.
      if (k + 1 == p.size() || p[k + 1] < 'a' || p[k + 1] > 'z') return false;
      out.push_back(static_cast<char>(p[++k] - 'a' + 'A'));
    }
  }
  return true;
}

bool ParseFieldMask(std::string_view text, std::vector<std::string>* paths) {
  paths->clear();
  if (text.empty()) return true;
  std::string path;
  // Runs one step past the last character, so the end of the text closes the final path as a comma
  // would. "a,,b" and "a," both meet an empty path and fail.
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == ',') {
      if (path.empty()) return false;
      paths->push_back(std::move(path));
      // A moved-from string has an unspecified value, so it is cleared before the next path.
      path.clear();
      continue;
    }
    const char c = text[k];
    // Refused because foo_bar and fooBar would otherwise both read as the path foo_bar.
    if (c == '_') return false;
    if (c >= 'A' && c <= 'Z') {
      path.push_back('_');
      path.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      path.push_back(c);
    }
  }
  return true;
}

}  // namespace pbconv::proto::internal
