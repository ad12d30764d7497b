#include "yaml/line_break.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "tests/testing/escaped.h"
#include "yaml/reader.h"

namespace pbconv::yaml {
namespace {

using namespace std::string_literals;

struct BreakCase {
  std::string_view text;
  int whole;  // the text is all there is
  int more;   // more may follow
};

TEST(LineBreak, MeasuresTheBreakAtTheStart) {
  const BreakCase cases[] = {
      {"\n", 1, 1},
      {"\na", 1, 1},
      {"\r\n", 2, 2},
      {"\ra", 1, 1},
      {"\r", 1, kBreakUndecided},
      {"\r\r", 1, 1},
      {"\xC2\x85", 2, 2},
      {"\xE2\x80\xA8", 3, 3},
      {"\xE2\x80\xA9x", 3, 3},
      {"\xC2", 0, kBreakUndecided},
      {"\xE2\x80", 0, kBreakUndecided},
      {"a", 0, 0},
      {" \n", 0, 0},
      {"\xC2\xA0", 0, 0},          // no-break space
      {"\xC3\x85", 0, 0},          // U+00C5, whose last byte is NEL's
      {"\xE2\x80\xA7", 0, 0},      // U+2027
      {"\xE2\x81\xA8", 0, 0},      // U+2068
      {"\xE2\x80" "a", 0, 0},      // not UTF-8
      {"\xC2" "\x85\x85", 2, 2},
      {"\x85", 0, 0},              // NEL's code, but not its UTF-8
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(demo_testing::Escaped(c.text));
    const char* end = c.text.data() + c.text.size();
    EXPECT_EQ(LineBreakAt(c.text.data(), end, /*more=*/false), c.whole);
    EXPECT_EQ(LineBreakAt(c.text.data(), end, /*more=*/true), c.more);
  }
}

// A decoder error carries a byte offset, from which the reader counts its
// line with the same breaks, in UTF-8 and UTF-16.
TEST(LineBreak, CountsTheLinesOfDecoderErrors) {
  struct Case {
    std::string name, text, error;
  };
  const Case cases[] = {
      {"utf-8", "a\r\nb\rc\xC2\x85" "d\xE2\x80\xA8" "e\xE2\x80\xA9 f: \xFF",
       "yaml: line 6: invalid leading UTF-8 octet"},
      {"utf-16le", "\xFF\xFE" "a\0\r\0\n\0b\0\r\0c\0\x85\0d\0\x28\x20" "e\0\x29\x20" "f\0:\0 \0\x00\xDC"s,
       "yaml: line 6: unexpected low surrogate area"},
      {"utf-16be", "\xFE\xFF" "\0a\0\r\0\n\0b\0\r\0c\0\x85\0d\x20\x28\0e\x20\x29\0f\0:\0 \xDC\x00"s,
       "yaml: line 6: unexpected low surrogate area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<tree::Value> got = Read(c.text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.error);
  }
}

}  // namespace
}  // namespace pbconv::yaml
