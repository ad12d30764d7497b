// Test output helper: bytes shown with everything outside printable ASCII
// (and the backslash) as \xNN, so a failing case names its input exactly.
#ifndef TESTS_TESTING_ESCAPED_H_
#define TESTS_TESTING_ESCAPED_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace pbconv::demo_testing {

// Whether a line break is shown only as its escape, or also kept, so that a
// multi-line text (a YAML document) still reads as lines.
enum class LineBreakKind { kEscape, kKeep };

inline std::string Escaped(std::string_view s, LineBreakKind breaks = LineBreakKind::kEscape) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n' && breaks == LineBreakKind::kKeep) {
      out += "\\n\n";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_ESCAPED_H_
