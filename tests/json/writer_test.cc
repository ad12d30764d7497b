/*
 * Builds trees by hand, passes them to Write and compares the JSON text byte for byte. Values that
 * can be written go through WriteOk, which turns a failure into a test failure and an empty
 * string; the test for values JSON can't hold calls Write itself and checks the message. Together
 * the cases fix the number format, member order, time format and escapes.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>


namespace pbconv::json {
namespace {

using tree::Value;

// EXPECT is used because an ASSERT can't stand in a function that returns a value. The empty
// string returned after a failure matches no JSON text, so the caller's comparison fails as well.
std::string WriteOk(const Value& v) {
  base::Result<std::string> got = Write(v);
  EXPECT_TRUE(got) << got.error();
  return got ? *got : std::string();
}

TEST(JsonWriter, WritesNumbersInShortestForm) {
  struct Case {
    double d;
    const char* text;
  };
  // Plain digits are used from 1e-6 up to but not including 1e21, and an exponent outside that
  // range: 1e20 is written out in full, 1e21 becomes 1e+21, and 9.99999e-7 keeps its exponent.
  // 9007199254740993 is 2^53 + 1, which no double can hold, so the literal is already ...992
  // before Write sees it.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},  // keeps the sign, so the text reads back as the same double
      {1, "1"},
      {8080.0, "8080"},
      {1e3, "1000"},
      {-2147483648.0, "-2147483648"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-0.000123, "-0.000123"},
      {1e-6, "0.000001"},
      {1.5e-6, "0.0000015"},
      {9.99999e-7, "9.99999e-7"},
      {1e-7, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e21, "-1.5e+21"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WriteOk(Value(c.d)), c.text);
  }
}

TEST(JsonWriter, WritesIntegersAndLiterals) {
  EXPECT_EQ(WriteOk(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  // Going through a double would round this to 2^64 and end in 616, so integers must keep their
  // own digits.
  EXPECT_EQ(WriteOk(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(WriteOk(Value()), "null");
  EXPECT_EQ(WriteOk(Value(true)), "true");
  EXPECT_EQ(WriteOk(Value(false)), "false");
}

TEST(JsonWriter, WritesCompactCollectionsWithSortedMembers) {
  tree::TextMap inner{{"z", Value()}, {"", Value(tree::List{})}};
  tree::TextMap m;
  m.emplace_back("b", Value(tree::List{Value(1.0), Value("x"), Value(tree::TextMap{})}));
  m.emplace_back("a", Value(std::move(inner)));
  m.emplace_back("B", Value(true));
  m.emplace_back("\xc3\xa9", Value(false));  // bytes above 0x7f sort after ASCII
  m.emplace_back("a\x7f", Value(false));
  // Order is by byte: B (0x42) comes before a (0x61), a key comes before a longer one that starts
  // with it, and the empty key is first. The 0x7f byte stays unescaped.
  EXPECT_EQ(WriteOk(Value(std::move(m))),
            "{\"B\":true,\"a\":{\"\":[],\"z\":null},\"a\x7f\":false,\"b\":[1,\"x\",{}],\"\xc3\xa9\":false}");
}

TEST(JsonWriter, WritesTimesAsRfc3339Strings) {
  EXPECT_EQ(WriteOk(Value(tree::Time{1008288000, 0, 0})), "\"2001-12-14T00:00:00Z\"");
  EXPECT_EQ(WriteOk(Value(tree::Time{1008367183, 100000000, 0})), "\"2001-12-14T21:59:43.1Z\"");
  // The seconds are UTC and the last field is the offset in seconds. This is 18000 seconds after
  // the time above, so five hours west it shows the same clock time.
  EXPECT_EQ(WriteOk(Value(tree::Time{1008385183, 0, -5 * 3600})), "\"2001-12-14T21:59:43-05:00\"");
}

TEST(JsonWriter, EscapesEverySingleByte) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    std::string want;
    switch (b) {
      case '"': want = "\\\""; break;
      case '\\': want = "\\\\"; break;
      case '\n': want = "\\n"; break;
      case '\r': want = "\\r"; break;
      case '\t': want = "\\t"; break;
      case '<': want = "\\u003c"; break;
      case '>': want = "\\u003e"; break;
      case '&': want = "\\u0026"; break;
      default:
        if (b < 0x20) {
          want = std::string("\\u00") + kHex[b >> 4] + kHex[b & 15];
        } else if (b >= 0x80) {
          want = "\\ufffd";  // a lone byte above 0x7f is never valid UTF-8
        } else {
          want = std::string(1, static_cast<char>(b));
        }
    }
    // Built from a count and a character, so that byte 0 makes a string of length one and not an
    // empty one.
    EXPECT_EQ(WriteOk(Value(std::string(1, static_cast<char>(b)))), "\"" + want + "\"");
  }
}

TEST(JsonWriter, EscapesTextByCharacter) {
  struct Case {
    const char* name;
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"utf8 kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"line and paragraph separators", "a\xe2\x80\xa8z\xe2\x80\xa9", "\"a\\u2028z\\u2029\""},
      {"each byte of a cut sequence", "\xe2\x82z", "\"\\ufffd\\ufffdz\""},
      {"overlong form", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"del and solidus kept", "\x7f/", "\"\x7f/\""},
      {"html", "<a href=\"x\">&</a>", "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteOk(Value(c.in)), c.out);
  }
  // Keys take the same escapes.
  EXPECT_EQ(WriteOk(Value(tree::TextMap{{"<\n", Value()}})), "{\"\\u003c\\n\":null}");
}

TEST(JsonWriter, FailsForWhatJsonCannotHold) {
  struct Case {
    const char* name;
    Value v;
    const char* error;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // An any-keyed map is refused even when empty, and a bad value fails the whole write however
  // deep it sits.
  const Case cases[] = {
      {"nan", Value(std::nan("")), "json: unsupported value: NaN"},
      {"+inf", Value(inf), "json: unsupported value: +Inf"},
      {"-inf", Value(-inf), "json: unsupported value: -Inf"},
      {"any-keyed map", Value(tree::AnyMap{}), "json: unsupported type: tree::AnyMap"},
      {"nested deep in a list", Value(tree::List{Value(1.0), Value(tree::List{Value(-inf)})}),
       "json: unsupported value: -Inf"},
      {"below a text-keyed map", Value(tree::TextMap{{"def", Value(tree::AnyMap{{Value(true), Value()}})}}),
       "json: unsupported type: tree::AnyMap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got = Write(c.v);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.error);
  }
}

TEST(JsonWriter, WritesDeepTreesWithoutRecursion) {
  constexpr int kDepth = 100000;
  Value root;
  Value* at = &root;
  // Each round replaces the null at the bottom with a one-member map and then moves down to that
  // map's own null. The address is taken after the assignment because the entry doesn't exist
  // before it.
  for (int i = 0; i < kDepth; ++i) {
    *at = Value(tree::TextMap{{"a", Value()}});
    at = &at->as_text_map()[0].second;
  }
  std::string want;
  for (int i = 0; i < kDepth; ++i) want += "{\"a\":";
  want += "null";
  want.append(kDepth, '}');
  EXPECT_EQ(WriteOk(root), want);
}

}  // namespace
}  // namespace pbconv::json
