#include "yaml/resolver.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "base/civil_date.h"
#include "base/number_text.h"

namespace pbconv::yaml {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one or two decimal digits at s[*i].
bool ReadSmall(std::string_view s, std::size_t* i, int* out) {
  if (*i >= s.size() || !IsDigit(s[*i])) return false;
  int v = s[(*i)++] - '0';
  if (*i < s.size() && IsDigit(s[*i])) v = v * 10 + (s[(*i)++] - '0');
  *out = v;
  return true;
}

bool Expect(std::string_view s, std::size_t* i, char c) {
  if (*i >= s.size() || s[*i] != c) return false;
  ++*i;
  return true;
}

// The timestamp forms: a date alone; date, T or t, time, optional fraction and
// a zone (Z or ±h:m); date, one space, time and optional fraction, no zone.
// Month, day, hours, minutes and seconds take one or two digits, the year four.
// Zone-less forms are in UTC.
bool ParseTimestamp(std::string_view s, tree::Time* out) {
  if (s.size() < 5 || !IsDigit(s[0]) || !IsDigit(s[1]) || !IsDigit(s[2]) || !IsDigit(s[3]) || s[4] != '-')
    return false;
  const std::int64_t year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::size_t i = 5;
  int month, day;
  if (!ReadSmall(s, &i, &month) || !Expect(s, &i, '-') || !ReadSmall(s, &i, &day)) return false;
  std::int64_t days = 0;
  if (!base::DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day), &days)) return false;
  std::int64_t seconds = days * 86400;
  std::int32_t nanos = 0, offset = 0;
  if (i < s.size()) {
    const bool zoned = s[i] == 'T' || s[i] == 't';
    if (!zoned && s[i] != ' ') return false;
    ++i;
    int hour, minute, second;
    if (!ReadSmall(s, &i, &hour) || !Expect(s, &i, ':') || !ReadSmall(s, &i, &minute) || !Expect(s, &i, ':') ||
        !ReadSmall(s, &i, &second))
      return false;
    if (hour > 23 || minute > 59 || second > 59) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      int digits = 0;
      while (i < s.size() && IsDigit(s[i])) {
        if (++digits > 9) return false;
        nanos = nanos * 10 + (s[i++] - '0');
      }
      if (digits == 0) return false;
      for (int k = digits; k < 9; ++k) nanos *= 10;
    }
    if (zoned) {
      if (i >= s.size()) return false;
      if (s[i] == 'Z') {
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i++] == '-' ? -1 : 1;
        int zh, zm;
        if (!ReadSmall(s, &i, &zh) || !Expect(s, &i, ':') || !ReadSmall(s, &i, &zm)) return false;
        if (zh > 23 || zm > 59) return false;
        offset = sign * (zh * 3600 + zm * 60);
      } else {
        return false;
      }
    }
    if (i != s.size()) return false;
    seconds += hour * 3600 + minute * 60 + second - offset;
  }
  *out = tree::Time{seconds, nanos, offset};
  return true;
}

enum class IntKind { kNone, kInt, kUint };

// An integer in decimal, 0x hex, 0o or leading-0 octal, or 0b binary, with an
// optional sign: int64 when it fits, else (unsigned notation only) uint64.
IntKind ParseInteger(std::string_view s, std::int64_t* i, std::uint64_t* u) {
  std::size_t p = 0;
  const bool negative = !s.empty() && s[0] == '-';
  const bool sign = !s.empty() && (s[0] == '-' || s[0] == '+');
  if (sign) p = 1;
  std::string_view body = s.substr(p);
  if (body.empty()) return IntKind::kNone;
  int base = 10;
  if (body.size() >= 2 && body[0] == '0') {
    const char c = body[1];
    if (c == 'x' || c == 'X') {
      base = 16, body.remove_prefix(2);
    } else if (c == 'o' || c == 'O') {
      base = 8, body.remove_prefix(2);
    } else if (c == 'b' || c == 'B') {
      base = 2, body.remove_prefix(2);
    } else {
      base = 8, body.remove_prefix(1);  // 0 followed by octal digits
    }
    if (body.empty()) return IntKind::kNone;
  }
  // from_chars takes no sign or prefix of its own here, only digits.
  if (body[0] == '+' || body[0] == '-') return IntKind::kNone;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude, base);
  if (ec != std::errc() || end != body.data() + body.size()) return IntKind::kNone;
  constexpr std::uint64_t kMaxInt = std::numeric_limits<std::int64_t>::max();
  if (negative) {
    if (magnitude > kMaxInt + 1) return IntKind::kNone;
    *i = magnitude == kMaxInt + 1 ? std::numeric_limits<std::int64_t>::min()
                                  : -static_cast<std::int64_t>(magnitude);
    return IntKind::kInt;
  }
  if (magnitude <= kMaxInt) {
    *i = static_cast<std::int64_t>(magnitude);
    return IntKind::kInt;
  }
  if (sign) return IntKind::kNone;
  *u = magnitude;
  return IntKind::kUint;
}

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool MatchesFloat(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t int_digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t frac_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac_digits;
    if (int_digits == 0 && frac_digits == 0) return false;
  } else if (int_digits == 0) {
    return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// A double for a text of the float pattern, or false when it is too large.
// A value too small for a double becomes the nearest one: zero of its sign.
bool ParseFloat(std::string_view s, double* out) {
  const base::DoubleRead r = base::ReadDouble(s, out);
  return r == base::DoubleRead::kOk || r == base::DoubleRead::kUnderflow;
}

bool Set(tree::Value* out, tree::Value v) {
  *out = std::move(v);
  return true;
}

// The tries for a text beginning with a digit or a sign, in their order.
bool ResolveNumeric(std::string_view text, tree::Value* out) {
  tree::Time t;
  if (ParseTimestamp(text, &t)) {
    *out = tree::Value(t);
    return true;
  }
  // Underscores are digit separators; most texts have none and need no copy.
  std::string stripped;
  std::string_view s = text;
  if (text.find('_') != std::string_view::npos) {
    stripped.reserve(text.size());
    for (char c : text)
      if (c != '_') stripped.push_back(c);
    s = stripped;
  }
  std::int64_t i = 0;
  std::uint64_t u = 0;
  switch (ParseInteger(s, &i, &u)) {
    case IntKind::kInt:
      *out = tree::Value(i);
      return true;
    case IntKind::kUint:
      *out = tree::Value(u);
      return true;
    case IntKind::kNone:
      break;
  }
  double d = 0;
  if (MatchesFloat(s) && ParseFloat(s, &d)) {
    *out = tree::Value(d);
    return true;
  }
  return false;
}

}  // namespace

bool ResolveNonText(std::string_view text, tree::Value* out) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (text.empty()) return Set(out, tree::Value());
  switch (text[0]) {
    case '~':
      if (text.size() == 1) return Set(out, tree::Value());
      break;
    case 'n':
    case 'N':
      if (text == "null" || text == "Null" || text == "NULL") return Set(out, tree::Value());
      break;
    case 't':
    case 'T':
      if (text == "true" || text == "True" || text == "TRUE") return Set(out, tree::Value(true));
      break;
    case 'f':
    case 'F':
      if (text == "false" || text == "False" || text == "FALSE") return Set(out, tree::Value(false));
      break;
    case '.':
      if (text == ".inf" || text == ".Inf" || text == ".INF") return Set(out, tree::Value(kInf));
      if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return Set(out, tree::Value(std::numeric_limits<double>::quiet_NaN()));
      if (text.size() > 1 && IsDigit(text[1]) && MatchesFloat(text)) {
        double d = 0;
        if (ParseFloat(text, &d)) return Set(out, tree::Value(d));
      }
      break;
    case '+':
      if (text == "+.inf" || text == "+.Inf" || text == "+.INF") return Set(out, tree::Value(kInf));
      [[fallthrough]];
    case '-':
      if (text == "-.inf" || text == "-.Inf" || text == "-.INF") return Set(out, tree::Value(-kInf));
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':  // NOLINT
    case '5': case '6': case '7': case '8': case '9':
      if (ResolveNumeric(text, out)) return true;
      break;
    default:
      break;
  }
  return false;
}

tree::Value ResolvePlain(std::string_view text) {
  tree::Value v;
  if (ResolveNonText(text, &v)) return v;
  return tree::Value(std::string(text));
}

}  // namespace pbconv::yaml
