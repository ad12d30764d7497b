/*
 * Builds trees by hand and compares the text Dump gives for them with exact expected strings. A
 * table covers single values and empty collections, where number formatting and text escapes
 * matter. Two tests then fix the order of map entries, since a dump may not depend on the order of
 * insertion. The last one dumps a tree far too deep for a call per level.
 */
#include "tree/dump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace pbconv::tree {
namespace {

TEST(TreeDump, ShowsEveryKind) {
  struct Case {
    const char* name;
    Value v;
    const char* dump;
  };
  // Text keeps whole UTF-8 sequences as they are but escapes broken ones: \xc3\xa9 is complete,
  // while \xe2\x82 lacks its third byte and comes out as two \x escapes. The time's 100000000
  // nanoseconds print as .1, without trailing zeros.
  const Case cases[] = {
      {"null", Value(), "null"},
      {"true", Value(true), "true"},
      {"false", Value(false), "false"},
      {"int", Value(std::int64_t{-5}), "int(-5)"},
      {"uint max", Value(std::numeric_limits<std::uint64_t>::max()), "uint(18446744073709551615)"},
      {"double integral", Value(1.0), "double(1)"},
      {"double minus zero", Value(-0.0), "double(-0)"},
      {"double big", Value(1e21), "double(1e+21)"},
      {"double fraction", Value(0.1), "double(0.1)"},
      {"double nan", Value(std::nan("")), "double(nan)"},
      {"double -inf", Value(-std::numeric_limits<double>::infinity()), "double(-inf)"},
      {"text escapes", Value(std::string("a\"b\\c\x01\x7f")), R"(text("a\"b\\c\x01\x7f"))"},
      {"text utf8 kept", Value(std::string("\xc3\xa9")), "text(\"\xc3\xa9\")"},
      {"text invalid bytes", Value(std::string("\xe2\x82")), R"(text("\xe2\x82"))"},
      {"text nul", Value(std::string("a\0b", 3)), R"(text("a\x00b"))"},
      {"time", Value(Time{1008367183, 100000000, 0}), "time(2001-12-14T21:59:43.1Z)"},
      {"empty list", Value(List{}), "list[]"},
      {"empty map", Value(TextMap{}), "map{}"},
      {"empty anymap", Value(AnyMap{}), "anymap{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Dump(c.v), c.dump);
  }
}

TEST(TreeDump, SortsEntriesAndQuotesOddKeys) {
  TextMap m;
  m.emplace_back("b", List{Value(), Value("x")});
  m.emplace_back("a", 1.0);
  m.emplace_back("", true);
  m.emplace_back("c d", false);
  m.emplace_back("B", Value());
  // Keys sort by byte, so B (0x42) comes before a (0x61) and the empty key first. The empty key
  // and the one with a blank need quotes to stay readable.
  EXPECT_EQ(Dump(Value(std::move(m))), R"(map{"":true,B:null,a:double(1),b:list[null,text("x")],"c d":false})");

  AnyMap any;
  any.emplace_back(Value("z"), Value());
  any.emplace_back(Value(std::int64_t{1}), Value(TextMap{}));
  any.emplace_back(Value(true), Value(List{}));
  // The expected order is that of the keys' own dumps: int(1), then text("z"), then true.
  EXPECT_EQ(Dump(Value(std::move(any))), R"(anymap{int(1):map{},text("z"):null,true:list[]})");
}

TEST(TreeDump, EqualTreesDumpAlikeWhateverTheEntryOrder) {
  TextMap a{{"x", 1.0}, {"y", 2.0}};
  TextMap b{{"y", 2.0}, {"x", 1.0}};
  EXPECT_EQ(Dump(Value(std::move(a))), Dump(Value(std::move(b))));
}

TEST(TreeDump, HandlesDeepNesting) {
  constexpr int kDepth = 100000;
  Value root;
  Value* at = &root;
  // Each pass turns the innermost null into a list holding a new null, then steps into it. The
  // lists further out are not touched, so `at` stays valid.
  for (int i = 0; i < kDepth; ++i) {
    *at = Value(List{Value()});
    at = &at->as_list()[0];
  }
  std::string want;
  for (int i = 0; i < kDepth; ++i) want += "list[";
  want += "null";
  want.append(kDepth, ']');
  EXPECT_EQ(Dump(root), want);  // and the tree is destroyed without recursion
}

}  // namespace
}  // namespace pbconv::tree
