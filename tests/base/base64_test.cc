// Base64: the encoder, and the JSON and !!binary decoders' accepted sets.
#include "base/base64.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

using namespace std::string_view_literals;

// Checks AppendBase64 against fixed texts, then passes its output for short strings through both
// decoders, and last runs a table of handwritten texts giving each decoder's verdict. The table
// shows where the two part: DecodeBase64 takes missing padding and the digits - and _ but no line
// breaks, DecodeBase64Lines the reverse.
TEST(Base64, EncodesRfc4648Vectors) {
  struct Case { std::string_view bytes, text; };
  // FB FF BF regroups into the six-bit values 62, 63, 62, 63, so this row reaches the last two
  // digits of the alphabet.
  const Case cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},           {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF"sv, "+/+/"}, {"\0\0\0"sv, "AAAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Appends after what the buffer holds.
    std::string out = "x";
    AppendBase64(out, c.bytes);
    EXPECT_EQ(std::string_view(out).substr(0, 1), "x");
    EXPECT_EQ(std::string_view(out).substr(1), c.text);
  }
}

// Every string of up to two bytes survives both decoders.
TEST(Base64, RoundTripsEveryShortString) {
  std::string bytes, text, back;
  for (int len = 0; len <= 2; ++len) {
    // For len 0 the bound is 1 << 0 = 1, so the empty string gets its one pass; lengths 1 and 2
    // take 256 and 65536.
    for (int v = 0; v < (1 << (8 * len)); ++v) {
      bytes.clear();
      for (int i = 0; i < len; ++i) bytes.push_back(static_cast<char>(v >> (8 * i)));
      text.clear();
      AppendBase64(text, bytes);
      // `back` still holds the previous result, so the comparison also requires a decoder to
      // replace its output, not append.
      ASSERT_TRUE(DecodeBase64(text, &back)) << text;
      ASSERT_EQ(back, bytes) << text;
      ASSERT_TRUE(DecodeBase64Lines(text, &back)) << text;
      ASSERT_EQ(back, bytes) << text;
    }
  }
}

struct DecodeCase {
  std::string_view name, text;
  bool json_ok, lines_ok;
  // One value serves both decoders, so a text both accept must decode alike.
  std::string_view bytes;  // when accepted
};

// The NUL row needs its sv suffix: without it the view would end at the NUL and repeat the
// unpadded "aGk", which DecodeBase64 accepts.
const DecodeCase kDecodeCases[] = {
    {"empty", "", true, true, ""},
    {"padded one byte", "aA==", true, true, "h"},
    {"padded two bytes", "aGk=", true, true, "hi"},
    {"unpadded two bytes", "aGk", true, false, "hi"},
    {"unpadded one byte", "aA", true, false, "h"},
    {"lone digit", "a", false, false, ""},
    {"five digits", "aGVsb", false, false, ""},
    {"url-safe digits", "-_-_", true, false, "\xFB\xFF\xBF"},
    {"standard digits", "+/+/", true, true, "\xFB\xFF\xBF"},
    {"mixed alphabets", "+_-/", true, false, "\xFB\xFF\xBF"},
    {"padding short of the group", "aA=", false, false, ""},
    {"too much padding", "aA===", false, false, ""},
    {"lone padding", "a===", false, false, ""},
    {"only padding", "====", false, false, ""},
    {"data after padding", "aA==aA==", false, false, ""},
    {"digit after padding", "aA=B", false, false, ""},
    {"line feeds between digits", "aG\nVs\nbG8=\n", false, true, "hello"},
    {"carriage returns", "\r\naGk=\r\n", false, true, "hi"},
    {"line feed inside padding", "aA=\n=", false, true, "h"},
    {"space", "aGVs bG8=", false, false, ""},
    {"tab", "aGk=\t", false, false, ""},
    {"star", "a*==", false, false, ""},
    {"byte above ASCII", "aG\xC3\xA9", false, false, ""},
    {"NUL", "aGk\0"sv, false, false, ""},
};

TEST(Base64, DecodersAcceptTheirOwnForms) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(DecodeBase64(c.text, &out), c.json_ok);
    if (c.json_ok) {
      EXPECT_EQ(out, c.bytes);
    }
    EXPECT_EQ(DecodeBase64Lines(c.text, &out), c.lines_ok);
    if (c.lines_ok) {
      EXPECT_EQ(out, c.bytes);
    }
  }
}

}  // namespace
}  // namespace pbconv::base
