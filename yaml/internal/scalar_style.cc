#include "yaml/internal/scalar_style.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/number_text.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "tree/time_format.h"
#include "yaml/events.h"
#include "yaml/resolver.h"

namespace pbconv::yaml::internal {

using tree::Value;
using Kind = tree::Value::Kind;

namespace {

// Classes of ASCII bytes that matter to the choice of style.
enum : std::uint8_t {
  kEscape = 1,  // a control character other than tab and line feed, or DEL
  kCr = 2,
  kTab = 4,
  kLf = 8,
  kSpace = 16,
  kColon = 32,
};

constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = kEscape;
  t[0x7F] = kEscape;
  t['\r'] = kEscape | kCr;
  t['\t'] = kTab;
  t['\n'] = kLf;
  t[' '] = kSpace;
  t[':'] = kColon;
  return t;
}();

// The characters written escaped: all but the tab, the line feed, U+0020-U+007E,
// U+00A0-U+D7FF and U+E000-U+FFFD without the byte-order mark.
bool NeedsEscape(char32_t cp) {
  if (cp < 0x80) return cp < 0x20 ? (cp != '\t' && cp != '\n') : cp == 0x7F;
  return cp < 0xA0 || cp == 0xFEFF || cp >= 0xFFFE || (cp >= 0xD800 && cp < 0xE000);
}

// True when none of the eight bytes at `p` matters to any rule: all are in
// 0x21-0x7E and none is a colon.
bool EightPlainBytes(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  const std::uint64_t below = (w - kOnes * 0x21) & ~w;  // a byte below 0x21
  const std::uint64_t above = (w + kOnes) | w;          // a byte of 0x7F or more
  const std::uint64_t x = w ^ (kOnes * ':');
  const std::uint64_t colon = (x - kOnes) & ~x;
  return ((below | above | colon) & kHigh) == 0;
}

// YAML 1.1 words for booleans that the resolver no longer reads as such but
// other readers do; quoting them keeps the file unambiguous.
bool IsBoolWord(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",  "Y",  "yes", "Yes", "YES", "n",  "N",   "no",
                                                "No", "NO", "on",  "On",  "ON",  "off", "Off", "OFF"};
  if (s.size() > 3) return false;
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The sexagesimal numbers of YAML 1.1: ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool IsBase60(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  if (i >= n || !IsDigit(s[i])) return false;
  while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < n && s[i] == ':') {
    ++i;
    if (i + 1 < n && s[i] >= '0' && s[i] <= '5' && IsDigit(s[i + 1])) {
      i += 2;
    } else if (i < n && IsDigit(s[i])) {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  if (groups == 0) return false;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == n;
}

// True when `s` written plain would not read back as the same text.
bool PlainReadsAsOther(std::string_view s) {
  if (s.empty()) return true;
  // A plain scalar resolves to another kind only when it begins with one of
  // these characters, and the letter-led ones are all words of at most five
  // letters: asking the resolver about every other text would only cost time.
  switch (s[0]) {
    case 'y': case 'Y': case 'o': case 'O':  // NOLINT
      return IsBoolWord(s);
    case 'n': case 'N':  // NOLINT
      if (IsBoolWord(s)) return true;
      [[fallthrough]];
    case 't': case 'T': case 'f': case 'F':  // NOLINT
      if (s.size() > 5) return false;
      break;
    case '+': case '-':  // NOLINT
    case '0': case '1': case '2': case '3': case '4':  // NOLINT
    case '5': case '6': case '7': case '8': case '9':  // NOLINT
      if (IsBase60(s)) return true;
      break;
    case '~': case '.':  // NOLINT
      break;
    default:
      return false;
  }
  tree::Value resolved;
  return ResolveNonText(s, &resolved);
}

// Whether a text can stand plain in a block collection, where indicators,
// ": " and " #" end it or change its meaning.
bool PlainHolds(std::string_view s, const TextScan& t) {
  if (t.tab || t.escape || t.ls_ps || t.lf || t.breaks_plain) return false;
  if (s.front() == ' ' || s.back() == ' ') return false;
  if (s.starts_with("---") || s.starts_with("...")) return false;
  switch (s[0]) {
    case '!': case '"': case '#': case '%': case '&': case '\'': case '*': case ',':  // NOLINT
    case '>': case '@': case '[': case ']': case '`': case '{': case '}': case '|':  // NOLINT
      return false;
    case '-': case '?': case ':':  // NOLINT
      return !(s.size() == 1 || s[1] == ' ' || s[1] == '\t');
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Writing scalars.

void AppendEscape(std::string& out, char32_t cp) {
  out += '\\';
  switch (cp) {
    case 0x00: out += '0'; return;
    case 0x07: out += 'a'; return;
    case 0x08: out += 'b'; return;
    case 0x09: out += 't'; return;
    case 0x0A: out += 'n'; return;
    case 0x0B: out += 'v'; return;
    case 0x0C: out += 'f'; return;
    case 0x0D: out += 'r'; return;
    case 0x1B: out += 'e'; return;
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case 0x85: out += 'N'; return;
    case 0x2028: out += 'L'; return;
    case 0x2029: out += 'P'; return;
    default: break;
  }
  if (cp <= 0xFF) {
    out += 'x';
    base::AppendHex(out, cp, 2, true);
  } else if (cp <= 0xFFFF) {
    out += 'u';
    base::AppendHex(out, cp, 4, true);
  } else {
    out += 'U';
    base::AppendHex(out, cp, 8, true);
  }
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t run = 0;  // start of the bytes not copied yet
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (c >= 0x20 && c != 0x7F && c != '"' && c != '\\') {
        ++i;
        continue;
      }
      out.append(s.data() + run, i - run);
      AppendEscape(out, c);
      run = ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = base::DecodeUtf8(s, i, &cp);
    if (len == 0) len = 1;  // not reached: such texts are written as !!binary
    if (NeedsEscape(cp) || cp == 0x2028 || cp == 0x2029) {
      out.append(s.data() + run, i - run);
      AppendEscape(out, cp);
      run = i + len;
    }
    i += len;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (std::size_t q; (q = s.find('\'')) != std::string_view::npos; s.remove_prefix(q + 1)) {
    out.append(s.data(), q + 1);
    out += '\'';
  }
  out.append(s);
  out += '\'';
}

// Bytes that are not UTF-8 cannot stand in a YAML text: they go as Base64
// (RFC 4648, with padding) under the !!binary tag, which reads back as them.
void AppendBinary(std::string& out, std::string_view s) {
  out += ShortTag(TagKind::kBinary);
  out += ' ';
  base::AppendBase64(out, s);
}

// A point in time as a plain YAML timestamp (RFC 3339). An offset that the
// timestamp form cannot carry (not whole minutes, a day or more) gives the
// same instant in UTC; a year outside 0000-9999, which no timestamp form
// holds, gives the same text double-quoted.
void AppendTime(std::string& out, tree::Time t) {
  if (t.offset_seconds % 60 != 0 || t.offset_seconds <= -86400 || t.offset_seconds >= 86400) t.offset_seconds = 0;
  const std::size_t start = out.size();
  tree::AppendRfc3339(out, t);
  if (out.size() - start > 4 && out[start] != '-' && out[start + 4] == '-') return;
  const std::string text = out.substr(start);
  out.resize(start);
  AppendDoubleQuoted(out, text);
}

}  // namespace

TextScan Scan(std::string_view s) {
  TextScan t;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    while (i + 8 <= n && EightPlainBytes(p + i)) i += 8;
    if (i == n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      if (const std::uint8_t cls = kAsciiClass[c]) {
        const unsigned char next = i + 1 < n ? p[i + 1] : 0;
        if (cls & kEscape) t.escape = true;
        if (cls & kCr) t.other_break = true;
        if (cls & kLf) t.lf = true;
        if (cls & (kSpace | kTab)) {
          if (next == '#') t.breaks_plain = true;
          if (cls & kTab) t.tab = true;
          if (next == '\n' && (cls & kSpace)) t.space_before_lf = true;
        }
        if ((cls & kColon) && (i + 1 == n || next == ' ' || next == '\t')) t.breaks_plain = true;
      }
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = base::DecodeUtf8(s, i, &cp);
    if (len == 0) {
      t.valid = false;
      return t;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      t.ls_ps = t.other_break = true;
    } else if (NeedsEscape(cp)) {
      t.escape = true;
      if (cp == 0x85) t.other_break = true;
    }
    i += len;
  }
  return t;
}

Style ChooseStyle(std::string_view s, const TextScan& t, bool key, bool yaml11) {
  if (!t.valid) return Style::kBinary;
  // A literal block cannot hold LS or PS inside a line, and single quotes fold
  // the spaces around them away: only double quotes keep them.
  if (t.ls_ps) return Style::kDouble;
  if (t.lf) {
    // A block scalar cannot carry trailing spaces on a line or escapes.
    if (t.space_before_lf || s.back() == ' ' || t.escape) return Style::kDouble;
    return Style::kLiteral;
  }
  // A plain "<<" key would merge on reading.
  if (PlainReadsAsOther(s) || (key && IsMergeKey(s)) || (yaml11 && PlainIsYaml11NonText(s))) return Style::kDouble;
  if (PlainHolds(s, t)) return Style::kPlain;
  if (t.tab || t.escape) return Style::kDouble;
  return Style::kSingle;
}

namespace {

// Matchers of the YAML 1.1 resolver's patterns, each over the whole text;
// `i` advances past what matched.
bool At(std::string_view s, std::size_t i, char c) { return i < s.size() && s[i] == c; }
bool Sign(std::string_view s, std::size_t& i) {
  if (At(s, i, '-') || At(s, i, '+')) ++i;
  return true;
}
// [0-9_]* (any of `digits`, and "_")
void Run(std::string_view s, std::size_t& i, std::string_view digits) {
  while (i < s.size() && (s[i] == '_' || digits.find(s[i]) != std::string_view::npos)) ++i;
}
constexpr std::string_view kDec = "0123456789";
bool OneOf(std::string_view s, std::size_t i, std::string_view set) {
  return i < s.size() && set.find(s[i]) != std::string_view::npos;
}
// (:[0-5]?[0-9])+
bool Base60Groups(std::string_view s, std::size_t& i) {
  int groups = 0;
  while (At(s, i, ':')) {
    ++i;
    if (OneOf(s, i, "012345") && OneOf(s, i + 1, kDec)) {
      i += 2;
    } else if (OneOf(s, i, kDec)) {
      ++i;
    } else {
      return false;
    }
    ++groups;
  }
  return groups > 0;
}

// [-+]?0b[01_]+ | [-+]?0[0-7_]+ | [-+]?(0|[1-9][0-9_]*) | [-+]?0x[0-9a-fA-F_]+ | [-+]?[1-9][0-9_]*(:[0-5]?[0-9])+
bool Yaml11Int(std::string_view s) {
  std::size_t i = 0;
  Sign(s, i);
  const std::size_t start = i;
  if (At(s, i, '0')) {
    ++i;
    if (i == s.size()) return true;
    const char c = s[i];
    std::string_view digits = c == 'b' ? "01" : c == 'x' ? "0123456789abcdefABCDEF" : "01234567";
    if (c == 'b' || c == 'x') ++i;
    const std::size_t body = i;
    Run(s, i, digits);
    return i == s.size() && i > body;
  }
  if (!OneOf(s, i, "123456789")) return false;
  Run(s, i, kDec);
  if (i == s.size()) return i > start;
  return Base60Groups(s, i) && i == s.size();
}

// [-+]?([0-9][0-9_]*)?\.[0-9_]*([eE][-+][0-9]+)? | [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]* | [-+]?\.(inf|Inf|INF)
// | \.(nan|NaN|NAN)
bool Yaml11Float(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  std::size_t i = 0;
  Sign(s, i);
  const std::string_view rest = s.substr(i);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
  if (OneOf(s, i, kDec)) {
    ++i;
    Run(s, i, kDec);
    if (At(s, i, ':')) {
      if (!Base60Groups(s, i) || !At(s, i, '.')) return false;
      ++i;
      Run(s, i, kDec);
      return i == s.size();
    }
  }
  if (!At(s, i, '.')) return false;
  ++i;
  Run(s, i, kDec);
  if (At(s, i, 'e') || At(s, i, 'E')) {
    ++i;
    if (!At(s, i, '-') && !At(s, i, '+')) return false;
    ++i;
    const std::size_t e = i;
    while (OneOf(s, i, kDec)) ++i;
    if (i == e) return false;
  }
  return i == s.size();
}

// [0-9]{4}-[0-9][0-9]?-[0-9][0-9]? then nothing (with exactly two digits
// each), or a time: ([Tt]|[ \t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\.[0-9]*)?
// ([ \t]*(Z|[-+][0-9][0-9]?(:[0-9][0-9])?))?
bool Yaml11Timestamp(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < max && OneOf(s, i, kDec)) ++i, ++n;
    return n >= min;
  };
  if (!digits(4, 4) || !At(s, i, '-')) return false;
  ++i;
  const std::size_t month = i;
  if (!digits(1, 2) || !At(s, i, '-')) return false;
  const std::size_t month_len = i - month;
  ++i;
  const std::size_t day = i;
  if (!digits(1, 2)) return false;
  if (i == s.size()) return month_len == 2 && i - day == 2;
  if (At(s, i, 'T') || At(s, i, 't')) {
    ++i;
  } else {
    const std::size_t blanks = i;
    while (At(s, i, ' ') || At(s, i, '\t')) ++i;
    if (i == blanks) return false;
  }
  if (!digits(1, 2) || !At(s, i, ':')) return false;
  ++i;
  if (!digits(2, 2) || !At(s, i, ':')) return false;
  ++i;
  if (!digits(2, 2)) return false;
  if (At(s, i, '.')) {
    ++i;
    while (OneOf(s, i, kDec)) ++i;
  }
  while (At(s, i, ' ') || At(s, i, '\t')) ++i;
  if (i == s.size()) return true;
  if (At(s, i, 'Z')) return i + 1 == s.size();
  if (!At(s, i, '-') && !At(s, i, '+')) return false;
  ++i;
  if (!digits(1, 2)) return false;
  if (At(s, i, ':')) {
    ++i;
    if (!digits(2, 2)) return false;
  }
  return i == s.size();
}

bool Yaml11Word(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "~",    "null", "Null", "NULL",  "yes",   "Yes",   "YES", "no",  "No",  "NO",  "true", "True", "TRUE",
      "false", "False", "FALSE", "on",  "On",   "ON",    "off", "Off", "OFF", "<<",  "=",
  };
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

}  // namespace

bool PlainIsYaml11NonText(std::string_view s) {
  if (s.empty()) return true;
  // Every pattern begins with one of these characters.
  switch (s[0]) {
    case '~': case '<': case '=': case 'n': case 'N': case 'y': case 'Y': case 't': case 'T':  // NOLINT
    case 'f': case 'F': case 'o': case 'O':  // NOLINT
      return s.size() <= 5 && Yaml11Word(s);
    case '-': case '+': case '.':  // NOLINT
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':  // NOLINT
      return Yaml11Int(s) || Yaml11Float(s) || Yaml11Timestamp(s);
    default:
      return false;
  }
}

// Without the indentation indicator a reader would take a leading space or
// empty line for indentation, and libyaml rejects a tab where it is still
// looking for the indentation: those texts carry it.
bool NeedsIndicator(std::string_view s) { return s.front() == ' ' || s.front() == '\n' || s.front() == '\t'; }

// A literal block: the header, then each line of `s` at `column`; empty lines
// stay empty. Ends with a line feed.
void AppendLiteral(std::string& out, std::string_view s, std::uint32_t column) {
  out += '|';
  if (NeedsIndicator(s)) out += '4';
  if (s.back() != '\n') {
    out += '-';
  } else if (s.size() == 1 || s[s.size() - 2] == '\n') {
    out += '+';
  }
  out += '\n';
  while (!s.empty()) {
    const std::size_t lf = s.find('\n');
    const std::size_t len = lf == std::string_view::npos ? s.size() : lf;
    if (len > 0) {
      out.append(column, ' ');
      out.append(s.data(), len);
    }
    out += '\n';
    s.remove_prefix(lf == std::string_view::npos ? s.size() : lf + 1);
  }
}

// A text in a style other than the literal block, on the current line.
void AppendFlowText(std::string& out, std::string_view s, Style style) {
  switch (style) {
    case Style::kPlain: out += s; return;
    case Style::kSingle: AppendSingleQuoted(out, s); return;
    case Style::kBinary: AppendBinary(out, s); return;
    case Style::kDouble:
    case Style::kLiteral: AppendDoubleQuoted(out, s); return;
  }
}

// Every scalar but text, and the empty collections: one word on one line.
void AppendScalarWord(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNull: out += "null"; return;
    case Kind::kBool: out += v.as_bool() ? "true" : "false"; return;
    case Kind::kInt: base::AppendInteger(out, v.as_int()); return;
    case Kind::kUint: base::AppendInteger(out, v.as_uint()); return;
    case Kind::kDouble: base::AppendYamlDouble(out, v.as_double()); return;
    case Kind::kTime: AppendTime(out, v.as_time()); return;
    case Kind::kText: AppendDoubleQuoted(out, v.as_text()); return;  // not reached: texts have their styles
    case Kind::kList: out += "[]"; return;
    case Kind::kTextMap:
    case Kind::kAnyMap: out += "{}"; return;
  }
}

}  // namespace pbconv::yaml::internal
