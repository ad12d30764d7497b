// UTF-8, errno texts and the Unicode classes.
#include <cerrno>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "base/errno_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "tests/testing/escaped.h"

namespace pbconv::base {
namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", true},
    {"ascii", "hello, world", true},
    {"two bytes", "\xC3\xA9", true},
    {"three bytes", "\xE2\x82\xAC", true},
    {"four bytes", "\xF0\x9F\x98\x80", true},
    {"last scalar", "\xF4\x8F\xBF\xBF", true},
    {"U+FFFF", "\xEF\xBF\xBF", true},
    {"lone continuation", "\x80", false},
    {"overlong slash", "\xC0\xAF", false},
    {"overlong C1", "\xC1\xBF", false},
    {"overlong three", "\xE0\x80\xAF", false},
    {"overlong four", "\xF0\x80\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"F5 lead", "\xF5\x80\x80\x80", false},
    {"truncated", "\xE2\x82", false},
    {"bad continuation", "\xC3\x28", false},
    {"invalid after long ascii", std::string(20, 'a') + "\xFF", false},
};

TEST(Utf8, ChecksWellFormedness) {
  for (const Utf8Case& c : kUtf8Cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

TEST(Utf8, DecodeAndAppendRoundTripEveryScalar) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string s;
    AppendUtf8(s, cp);
    char32_t back;
    ASSERT_EQ(DecodeUtf8(s, 0, &back), s.size()) << std::hex << static_cast<std::uint32_t>(cp);
    ASSERT_EQ(static_cast<std::uint32_t>(back), static_cast<std::uint32_t>(cp));
    ASSERT_TRUE(IsValidUtf8(s));
  }
}

TEST(Utf8, EveryTwoByteStringAgreesWithDecoding) {
  // IsValidUtf8 of a two-byte string must equal "decodes as one or two whole characters".
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string s{static_cast<char>(a), static_cast<char>(b)};
      char32_t cp;
      std::size_t n1 = DecodeUtf8(s, 0, &cp);
      bool valid = n1 == 2 || (n1 == 1 && DecodeUtf8(s, 1, &cp) == 1);
      ASSERT_EQ(IsValidUtf8(s), valid) << a << " " << b;
    }
  }
}

// The check, which takes sixteen and eight bytes at a time, against decoding
// character by character, with one sequence (good or bad) at every place of
// ASCII strings of every length up to a few blocks, so that every split
// between blocks, words and tails is met.
TEST(Utf8, AgreesWithDecodingAtEveryPlaceAndLength) {
  const std::string_view kSequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3",
                                         "\xE2\x82", "\xED\xA0\x80", "\x80"};
  auto by_decoding = [](std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp;
      const std::size_t len = DecodeUtf8(s, i, &cp);
      if (len == 0) return false;
      i += len;
    }
    return true;
  };
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (std::string_view seq : kSequences) {
        std::string s(n, 'a');
        s.insert(at, seq);
        ASSERT_EQ(IsValidUtf8(s), by_decoding(s)) << demo_testing::Escaped(s);
        // The same bytes inside a larger buffer: nothing past the end is read as part of them.
        std::string padded = s + "\xC3";
        ASSERT_EQ(IsValidUtf8(std::string_view(padded).substr(0, s.size())), by_decoding(s)) << demo_testing::Escaped(s);
      }
    }
  }
}

TEST(ErrnoText, LowerCasesTheSystemDescription) {
  EXPECT_EQ(ErrnoText("open", "data.json", ENOENT), "open data.json: no such file or directory");
  EXPECT_EQ(ErrnoText("read", "x.json", EISDIR), "read x.json: is a directory");
  EXPECT_EQ(ErrnoText("write", "/dev/full", ENOSPC), "write /dev/full: no space left on device");
  EXPECT_EQ(ErrnoText("write", "/dev/stdout", EPIPE), "write /dev/stdout: broken pipe");
  EXPECT_EQ(ErrnoReason(EACCES), "permission denied");
  EXPECT_EQ(ErrnoReason(4000), "errno 4000");
}

TEST(Unicode, Classes) {
  EXPECT_TRUE(IsLetter('a'));
  EXPECT_TRUE(IsLetter('Z'));
  EXPECT_FALSE(IsLetter('1'));
  EXPECT_FALSE(IsLetter('_'));
  EXPECT_TRUE(IsLetter(0x00E9));   // é
  EXPECT_TRUE(IsLetter(0x4E2D));   // 中
  EXPECT_FALSE(IsLetter(0x0661));  // ARABIC-INDIC DIGIT ONE
  EXPECT_TRUE(IsPrint(' '));
  EXPECT_FALSE(IsPrint('\t'));
  EXPECT_FALSE(IsPrint(0x7F));
  EXPECT_FALSE(IsPrint(0x00A0));  // no-break space is a space, not printable
  EXPECT_FALSE(IsPrint(0x2028));
  EXPECT_TRUE(IsPrint(0x1F600));
  EXPECT_FALSE(IsPrint(0xE000));  // private use
}

TEST(Unicode, UpperAsciiFindsTheNonAsciiCharactersThatUpperCaseToAscii) {
  EXPECT_EQ(UpperAscii('j'), 'J');
  EXPECT_EQ(UpperAscii('J'), 'J');
  EXPECT_EQ(UpperAscii('.'), '.');
  EXPECT_EQ(UpperAscii(0x017F), 'S');  // LATIN SMALL LETTER LONG S
  EXPECT_EQ(UpperAscii(0x0131), 'I');  // LATIN SMALL LETTER DOTLESS I
  EXPECT_EQ(UpperAscii(0x212A), 0);    // KELVIN SIGN is upper case already
  EXPECT_EQ(UpperAscii(0x00E9), 0);
}

}  // namespace
}  // namespace pbconv::base
