// Quoting for error texts, and hexadecimal digits.
#include "base/quote.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

using namespace std::string_view_literals;

// Each row goes through both entry points: Quoted returns a new string, and AppendQuoted has to
// add exactly the same text to one that already exists.
TEST(Quote, EscapesWhatIsNotPrintable) {
  struct Case { std::string_view in, quoted; };
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0\x01\x1f\x7f"sv, R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xC2\x85\xC2\xA0", R"("\u0085\u00a0")"},  // NEL and the no-break space
      {"\xE2\x80\xA8\xEF\xBB\xBF", R"("\u2028\ufeff")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},      // a tag character
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},      // a non-character
      {"\xFF\xC3", R"("\xff\xc3")"},                 // bytes that are not UTF-8
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},         // an encoded surrogate
      {"\xC0\xAF", R"("\xc0\xaf")"},                 // an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(Quoted(c.in), c.quoted);
    // Starts non-empty, so an append that replaced the contents would show: substr(1) would then
    // cut off the opening quote instead of this character.
    std::string out = ">";
    AppendQuoted(out, c.in);
    EXPECT_EQ(std::string_view(out).substr(1), c.quoted);
  }
}

// Only the quote character in use is escaped: between single quotes ' gets a backslash and "
// stands bare. The last check holds AppendQuoted to the same rule when ' is passed as its third
// argument.
TEST(Quote, SingleCharacterInItsOwnQuotes) {
  EXPECT_EQ(QuotedChar('\''), R"('\'')");
  EXPECT_EQ(QuotedChar('"'), R"('"')");
  EXPECT_EQ(QuotedChar('\n'), R"('\n')");
  EXPECT_EQ(QuotedChar(0x1B), R"('\x1b')");
  EXPECT_EQ(QuotedChar(U'\u00e9'), "'\xC3\xA9'");
  std::string out;
  AppendQuoted(out, "a'b\"", '\'');
  EXPECT_EQ(out, R"('a\'b"')");
}

// The calls share one string, so the expected text is their pieces joined: "ab", "2028",
// "0001f600" padded with zeros to eight digits, and "34" from 0x1234.
TEST(Quote, HexDigits) {
  std::string out;
  AppendHex(out, 0xAB, 2);
  AppendHex(out, 0x2028, 4, true);
  AppendHex(out, 0x1F600, 8);
  AppendHex(out, 0x1234, 2);  // only the low digits
  EXPECT_EQ(out, "ab20280001f60034");
}

}  // namespace
}  // namespace pbconv::base
