// The line breaks of YAML 1.1, by which the readers count lines: LF, CR,
// CR LF (one break), NEL (U+0085), LS (U+2028) and PS (U+2029). Both the
// reader's error lines and a YAML stream's cut into documents use them.
#ifndef YAML_LINE_BREAK_H_
#define YAML_LINE_BREAK_H_

#include <cstddef>

namespace pbconv::yaml {

// Whether the character `c` is a line break (CR LF being a CR, then an LF).
inline bool IsLineBreak(char32_t c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// LineBreakAt's answer when the bytes that decide have not come yet.
inline constexpr int kBreakUndecided = -1;

// The length in bytes of the line break that the UTF-8 text [p, end) begins
// with (2 for CR LF and NEL, 3 for LS and PS), or 0 when it begins with none;
// p < end. When `more` (the text may go on past `end`), a CR, or a first part
// of NEL, LS or PS, at the end gives kBreakUndecided.
inline int LineBreakAt(const char* p, const char* end, bool more) {
  const auto c = static_cast<unsigned char>(*p);
  if (c == '\n') return 1;
  if (c == '\r') {
    if (end - p >= 2) return p[1] == '\n' ? 2 : 1;
    return more ? kBreakUndecided : 1;
  }
  // In UTF-8, NEL begins with C2, LS and PS with E2.
  if (c != 0xC2 && c != 0xE2) return 0;
  const std::ptrdiff_t need = c == 0xC2 ? 2 : 3;
  if (end - p < need) return more ? kBreakUndecided : 0;
  auto tail = [p](int i) { return static_cast<unsigned char>(p[i]); };
  for (int i = 1; i < need; ++i)
    if ((tail(i) & 0xC0) != 0x80) return 0;
  const char32_t cp = c == 0xC2 ? char32_t{0x80} | (tail(1) & 0x3F)
                                : char32_t{0x2000} | (tail(1) & 0x3F) << 6 | (tail(2) & 0x3F);
  return IsLineBreak(cp) ? static_cast<int>(need) : 0;
}

}  // namespace pbconv::yaml

#endif  // YAML_LINE_BREAK_H_
