/*
 * Feeds JSON texts to Read and checks either the tree it builds or the error it gives. Accepted
 * texts are compared through tree::Dump, rejected ones by their exact message, with one table for
 * each. The other tests cover what a table row shows poorly: masses of repeated names, the
 * position kept beside the message, the nesting limit, and a run over the JSON test suite.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "tree/dump.h"
#include "tests/testing/escaped.h"
#include "tests/testing/json_test_suite.h"

namespace pbconv::json {
namespace {

using demo_testing::Escaped;

struct ReadCase {
  std::string_view name, json, tree;
};

// Numbers come back as doubles, so 18446744073709551616, one past the largest uint64, is read just
// like 8080. When a name repeats in one object the last value stands: in the large object k1 is
// given 1, 10 and 12 and ends as 12. Expected trees list members by name, not in input order, as
// abc before def shows in the nested case.
constexpr ReadCase kReadCases[] = {
    {"null", "null", "null"},
    {"true", " true", "true"},
    {"false", "false\n", "false"},
    {"integer as double", "8080", "double(8080)"},
    {"minus zero", "-0", "double(-0)"},
    {"fraction and exponent", "[1.5,-2e3,1E-7,0.1e1]", "list[double(1.5),double(-2000),double(1e-07),double(1)]"},
    {"beyond uint64", "18446744073709551616", "double(18446744073709551616)"},
    {"underflow is a zero of its sign", "[1e-400,-1e-400,123.456e-789]", "list[double(0),double(-0),double(0)]"},
    {"smallest subnormal", "5e-324", "double(5e-324)"},
    {"string escapes", R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "text(\"a\\\"\\\\/\\x08\\x0c\\x0a\\x0d\\x09\xc3\xa9\xf0\x9f\x98\x80\")"},
    {"escaped nul", R"("\u0000")", R"(text("\x00"))"},
    {"white space around", " \t\r\n{ \"a\" : [ ] , \"b\" : { } }\n ", "map{a:list[],b:map{}}"},
    {"nested", R"({"def":{"member3":[{"name":"n","valid":true},{"name":"o"}]},"abc":null})",
     R"(map{abc:null,def:map{member3:list[map{name:text("n"),valid:true},map{name:text("o")}]}})"},
    {"empty key", R"({"":1})", R"(map{"":double(1)})"},
    {"last member wins", R"({"a":1,"b":2,"a":3})", "map{a:double(3),b:double(2)}"},
    {"last member wins whatever its value", R"({"a":{"x":1},"a":null})", "map{a:null}"},
    {"repeats are per object", R"({"a":{"a":1,"a":2},"b":[{"a":3},{"a":4}]})",
     "map{a:map{a:double(2)},b:list[map{a:double(3)},map{a:double(4)}]}"},
    {"names compare after decoding", R"({"\u0061":1,"a":2})", "map{a:double(2)}"},
    {"large object with repeats",
     R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":10,"k5":11,"k1":12})",
     "map{k1:double(12),k2:double(2),k3:double(3),k4:double(4),k5:double(11),k6:double(6),k7:double(7),"
     "k8:double(8),k9:double(9)}"},
};

TEST(JsonReader, BuildsTree) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    base::Result<tree::Value> got = Read(c.json);
    // The dereference below needs a value. A failed ASSERT leaves the whole test, so later rows
    // are then not run.
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(tree::Dump(*got), c.tree);
  }
}

TEST(JsonReader, KeepsTheLastMemberOfManyRepeats) {
  // 200,000 members over 1,000 names: a pairwise search would take 10^10 steps.
  std::string json = "{";
  for (int i = 0; i < 200000; ++i) {
    if (i) json += ',';
    json += "\"k" + std::to_string(i % 1000) + "\":" + std::to_string(i);
  }
  json += '}';
  base::Result<tree::Value> got = Read(json);
  ASSERT_TRUE(got) << got.error();
  const tree::TextMap& m = got->as_text_map();
  // The loop below looks only at entries that are there, so a lost name would show up here alone.
  ASSERT_EQ(m.size(), 1000u);
  for (const auto& [k, v] : m) {
    // Skips the k to get the number: k7 was last given at i = 199007, so its value must be 199000
    // + 7.
    int n = std::atoi(k.c_str() + 1);
    EXPECT_EQ(v.as_double(), 199000 + n) << k;
  }
}

struct ErrorCase {
  std::string_view name, json, error;
};

// A text that ends too early gets one fixed message without a place; other failures name a line
// and column, both counted from 1. So [tru is cut, while [truex] holds an invalid value. Columns
// count characters: in the row for this, x is the 7th character but the 8th byte. Errors inside a
// string point at its opening quote, so the raw tab, 4th in its text, is reported at column 2.
constexpr ErrorCase kErrorCases[] = {
    {"empty", "", "unexpected end of JSON input"},
    {"white space only", " \n\t", "unexpected end of JSON input"},
    {"cut array", "[1,", "unexpected end of JSON input"},
    {"cut object after colon", R"({"a":)", "unexpected end of JSON input"},
    {"cut object after name", R"({"a")", "unexpected end of JSON input"},
    {"cut string", R"(["abc)", "unexpected end of JSON input"},
    {"cut escape", R"("\u12)", "unexpected end of JSON input"},
    {"cut literal", "[tru", "unexpected end of JSON input"},
    {"cut number sign", "-", "unexpected end of JSON input"},
    {"cut fraction", "[1.", "unexpected end of JSON input"},
    {"cut exponent", "1e+", "unexpected end of JSON input"},
    {"unclosed object", "{\"a\":1", "unexpected end of JSON input"},
    {"leading zero", "01", "invalid value 01 at line 1, column 1"},
    {"bad literal", "[truex]", "invalid value truex at line 1, column 2"},
    {"byte order mark", "\xef\xbb\xbf{}", "invalid value \xef\xbb\xbf at line 1, column 1"},
    {"single quotes", "['a']", "invalid value ' at line 1, column 2"},
    {"trailing comma in array", "[1,]", "unexpected token ] at line 1, column 4"},
    {"trailing comma in object", R"({"a":1,})", "unexpected token } at line 1, column 8"},
    {"second value", "{} {}", "unexpected token { at line 1, column 4"},
    {"missing colon", R"({"a" 1})", "unexpected token 1 at line 1, column 6"},
    {"name not a string", "{1:2}", "unexpected token 1 at line 1, column 2"},
    {"missing comma", "[1 2]", "unexpected token 2 at line 1, column 4"},
    {"unmatched close", "\n ]", "unexpected token ] at line 2, column 2"},
    {"wrong close", "[1}", "unexpected token } at line 1, column 3"},
    {"lone comma", ",", "unexpected token , at line 1, column 1"},
    {"column counts characters", "[\"\xc3\xa9\", x]", "invalid value x at line 1, column 7"},
    {"overflow", "[1, 1e400]", "number 1e400 is out of range at line 1, column 5"},
    {"negative overflow", "-123456789e305", "number -123456789e305 is out of range at line 1, column 1"},
    {"invalid utf-8", "\"\xff\"", "invalid UTF-8 in string at line 1, column 1"},
    {"raw tab in string", "[\"a\tb\"]", "invalid character '\\t' in string at line 1, column 2"},
    {"bad escape", R"("\x")", R"(invalid escape code "\\x" in string at line 1, column 1)"},
    {"lone surrogate", R"(["\ud800abcdef"])", R"(invalid escape code "abcdef" in string at line 1, column 2)"},
    // Issue 11: a text that goes on past a bad escape is not a cut one, and a
    // character after a backslash is shown whole.
    {"short u-escape", R"({"abc":"\u1"})", R"(invalid escape code "\\u1\"}" in string at line 1, column 8)"},
    {"lone low surrogate", R"({"abc":"\udc00"})", R"(invalid escape code "\"}" in string at line 1, column 8)"},
    {"lone low surrogate name", R"({"\uDFAA":0})", R"(invalid escape code "\":0}" in string at line 1, column 2)"},
    {"lone high surrogate", R"(["\ud800"])", R"(invalid escape code "\"]" in string at line 1, column 2)"},
    {"non-ASCII after backslash", R"({"abc":"\é"})", R"(invalid escape code "\\é" in string at line 1, column 8)"},
};

TEST(JsonReader, ReportsErrors) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.json));
    base::Result<tree::Value> got = Read(c.json);
    ASSERT_FALSE(got) << tree::Dump(*got);
    EXPECT_EQ(got.error().text(), c.error);
  }
}

TEST(JsonReader, ErrorsCarryThePlaceTheirTextShows) {
  base::Result<tree::Value> got = Read("[\"\xc3\xa9\",\n 1 2]");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "unexpected token 2 at line 2, column 4");
  ASSERT_EQ(got.error().positions().size(), 1u);
  // Byte offset from 0, then line and column from 1. The two-byte character takes bytes 2 and 3
  // and the line break byte 6, which puts the 2 at byte 10 and at column 4 of its line.
  EXPECT_EQ(got.error().positions()[0], (base::Position{10, 2, 4}));
  got = Read("[1,");
  ASSERT_FALSE(got);
  // A cut text names no place in its message, so it carries no position either.
  EXPECT_TRUE(got.error().positions().empty());
}

TEST(JsonReader, BoundsTheNestingDepth) {
  // Arrays to kMaxDepth - 1 around one object make exactly kMaxDepth levels, which must still be
  // accepted.
  std::string ok = std::string(kMaxDepth - 1, '[') + "{\"a\":1}" + std::string(kMaxDepth - 1, ']');
  base::Result<tree::Value> got = Read(ok);
  ASSERT_TRUE(got) << got.error();

  // One level more: the object opens at column kMaxDepth + 1, the 10001 of the message, and is
  // refused although it is empty and the brackets balance.
  std::string over = std::string(kMaxDepth, '[') + "{}" + std::string(kMaxDepth, ']');
  got = Read(over);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "exceeded max depth of 10000 at line 1, column 10001");

  // These texts are also cut short, yet the depth error must win over the one for an early end.
  for (std::string open : {"[", "{\"a\":"}) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += open;
    got = Read(deep);
    ASSERT_FALSE(got);
    // The column depends on the opener, which takes one character a level for arrays and five for
    // objects, so the check stops before the number.
    EXPECT_TRUE(got.error().text().starts_with("exceeded max depth of 10000 at line 1, column ")) << got.error();
  }
}

TEST(JsonReader, AcceptsAndRejectsTheJsonTestSuite) {
  demo_testing::WalkJsonTestSuite([](const std::string& data, std::string& detail) {
    base::Result<tree::Value> got = Read(data);
    detail = got ? tree::Dump(*got) : got.error().text();
    return got.ok();
  });
}

}  // namespace
}  // namespace pbconv::json
