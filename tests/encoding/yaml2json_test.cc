/*
 * Tests the step from a YAML tree to one that JSON can express, and then the whole way from YAML
 * text to JSON text. y2jConvert gets trees built by hand, and its result is compared as dump text;
 * Yaml2JSON gets documents, and its JSON or its error text is compared. The two halves belong
 * together: a mapping that y2jConvert leaves any-keyed, because of its keys or because it lies
 * below a text-keyed mapping, is what later makes the JSON writer report an unsupported type.
 */
#include "encoding/yaml2json/yaml2json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tree/dump.h"

namespace pbconv::yaml2json {
namespace {

using tree::AnyMap;
using tree::List;
using tree::TextMap;
using tree::Value;

// Fixes the literal to the signed 64-bit kind, which dumps as int(1), apart from the unsigned
// kind, which dumps as uint(...).
Value Int(std::int64_t i) { return Value(i); }

struct ConvertCase {
  const char* name;
  Value in;
  // The dump expected after conversion. It names the kind of each mapping, "map" for text-keyed
  // and "anymap" for any-keyed, so a mapping that was wrongly converted or wrongly left shows up
  // even when its entries are the same.
  const char* tree;
};

TEST(Y2jConvert, FollowsListsAndAnyKeyedMappingsOnly) {
  // The last case shows where the walk ends: the outer mapping is text-keyed already, so the
  // mapping under def stays an anymap, and so does the one inside the list under l.
  const ConvertCase cases[] = {
      {"scalars unchanged", Value(List{Value(), Int(-1), Value(std::uint64_t{1} << 63), Value(2.5), Value("x"),
                                       Value(tree::Time{0, 0, 0})}),
       "list[null,int(-1),uint(9223372036854775808),double(2.5),text(\"x\"),time(1970-01-01T00:00:00Z)]"},
      {"text keys become a text-keyed mapping", Value(AnyMap{{Value("b"), Int(1)}, {Value("a"), Value()}}),
       "map{a:null,b:int(1)}"},
      {"values of a converted mapping are converted",
       Value(AnyMap{{Value("x"), Value(List{Value(AnyMap{{Value("y"), Int(1)}})})}}), "map{x:list[map{y:int(1)}]}"},
      {"mappings in lists", Value(List{Value(AnyMap{}), Value(List{Value(AnyMap{{Value("k"), Value(true)}})})}),
       "list[map{},list[map{k:true}]]"},
      {"text-keyed mapping: values not visited",
       Value(TextMap{{"def", Value(AnyMap{{Value("a"), Int(1)}})}, {"l", Value(List{Value(AnyMap{})})}}),
       "map{def:anymap{text(\"a\"):int(1)},l:list[anymap{}]}"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree::Dump(y2jConvert(Value(c.in))), c.tree);
  }
}

TEST(Y2jConvert, NamesKeysThatAreNotText) {
  const double inf = std::numeric_limits<double>::infinity();
  // Each value labels the key it belongs to, so the dump tells which key got which name. The
  // second time is 97183 seconds after the first, 02:59:43 UTC on the next day; its offset of -5
  // hours makes the name 21:59:43.5-05:00 on the 14th.
  AnyMap m{
      {Value(), Value("null")},
      {Value(true), Value("true")},
      {Value(false), Value("false")},
      {Int(-1), Value("int")},
      {Value(std::numeric_limits<std::uint64_t>::max()), Value("uint")},
      {Value(1.5), Value("double")},
      {Value(1e21), Value("big")},
      {Value(1e-7), Value("small")},
      {Value(-0.0), Value("minus zero")},
      {Value(inf), Value("inf")},
      {Value(-inf), Value("-inf")},
      {Value(std::nan("")), Value("nan")},
      {Value(tree::Time{1008288000, 0, 0}), Value("date")},
      {Value(tree::Time{1008385183, 500000000, -5 * 3600}), Value("time")},
      {Value("text"), Value("text")},
  };
  // The order is that of the new texts by their bytes and not that of the kinds: 1.5 comes before
  // 18446744073709551615, and 1e+21 before 1e-7 because + sorts before -. The quotation marks
  // around some keys belong to the dump.
  EXPECT_EQ(tree::Dump(y2jConvert(Value(std::move(m)))),
            "map{-.inf:text(\"-inf\"),-0:text(\"minus zero\"),-1:text(\"int\"),.inf:text(\"inf\"),"
            ".nan:text(\"nan\"),1.5:text(\"double\"),18446744073709551615:text(\"uint\"),\"1e+21\":text(\"big\"),"
            "1e-7:text(\"small\"),\"2001-12-14T00:00:00Z\":text(\"date\"),"
            "\"2001-12-14T21:59:43.5-05:00\":text(\"time\"),false:text(\"false\"),null:text(\"null\"),"
            "text:text(\"text\"),true:text(\"true\")}");
}

TEST(Y2jConvert, LeavesMappingsWhoseKeysCannotAllBecomeDistinctTexts) {
  // One clash leaves the whole mapping as it was, with no entry dropped or renamed. In the last
  // case 1 and 1.0 would both be named 1, so the mapping stays any-keyed, and the empty mapping
  // inside it stays an anymap too.
  const ConvertCase cases[] = {
      {"1 and \"1\"", Value(AnyMap{{Int(1), Value("a")}, {Value("1"), Value("b")}}),
       "anymap{int(1):text(\"a\"),text(\"1\"):text(\"b\")}"},
      {"two texts alike", Value(AnyMap{{Value("k"), Value("a")}, {Value("k"), Value("b")}}),
       "anymap{text(\"k\"):text(\"a\"),text(\"k\"):text(\"b\")}"},
      {"true and \"true\"", Value(AnyMap{{Value(true), Value()}, {Value("true"), Value()}}),
       "anymap{text(\"true\"):null,true:null}"},
      {"a collection as key", Value(AnyMap{{Value(List{}), Value()}}), "anymap{list[]:null}"},
      {"inside a list, its values unvisited",
       Value(List{Value(AnyMap{{Int(1), Value(AnyMap{})}, {Value(1.0), Value()}})}),
       "list[anymap{double(1):null,int(1):anymap{}}]"},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree::Dump(y2jConvert(Value(c.in))), c.tree);
  }
}

TEST(Yaml2JSON, WritesJsonOfTheFirstDocument) {
  struct Case {
    std::string_view name, yaml, json;
  };
  // Numbers are written by value and not as spelled: 010 is octal and gives 8, 0x1F90 and 8080.0
  // both give 8080, and -0.0 keeps its sign. A time without a zone gets Z, and the fraction .10 is
  // shortened to .1. The word yes stays a text.
  constexpr Case cases[] = {
      {"members sorted by bytes", "b: 1\na: 2\nB: 3\n", R"({"B":3,"a":2,"b":1})"},
      {"empty stream", "", "null"},
      {"comments only", "# a\n\n  # b\n", "null"},
      {"document marker only", "---\n", "null"},
      {"document without content", "--- # x\n...\n", "null"},
      {"two documents", "abc: first\n---\nabc: second\n", R"({"abc":"first"})"},
      {"JSON text as flow YAML", R"({"def":{"member1":"m","member3":[{"name":"n","valid":true}]},"abc":"x"})",
       R"({"abc":"x","def":{"member1":"m","member3":[{"name":"n","valid":true}]}})"},
      {"numbers", "[8080.0, 1e3, 0x1F90, 010, 1e+06, -0.0, 18446744073709551615, 1.5e-7]",
       "[8080,1000,8080,8,1000000,-0,18446744073709551615,1.5e-7]"},
      {"timestamps", "[2001-12-14, 2001-12-14 21:59:43.10, 2001-12-14t21:59:43.10-05:00]",
       R"(["2001-12-14T00:00:00Z","2001-12-14T21:59:43.1Z","2001-12-14T21:59:43.1-05:00"])"},
      {"texts", "[yes, \"123\", '<&>', \"\\u2028\\t\", ~]", R"(["yes","123","\u003c\u0026\u003e","\u2028\t",null])"},
      {"top-level merge", "base: &b {x: 1}\n<<: *b\ny: 2\n", R"({"base":{"x":1},"x":1,"y":2})"},
      {"top-level keys that are not text", "1: a\ntrue: b\n~: c\n1.5: d\n2001-12-14: e\n",
       R"({"1":"a","1.5":"d","2001-12-14T00:00:00Z":"e","null":"c","true":"b"})"},
      {"mappings in a top-level list", "- 1: a\n- {b: {c: d}}\n", R"([{"1":"a"},{"b":{"c":"d"}}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got = Yaml2JSON(c.yaml);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.json);
  }
}

TEST(Yaml2JSON, PassesErrorsOn) {
  struct Case {
    std::string_view name, yaml, error;
  };
  // The prefix of the error tells which step failed. Values that are not finite and mappings left
  // any-keyed pass the reader and fail only when JSON is written, hence "json:"; a key repeated as
  // written is refused by the reader, hence "yaml:".
  constexpr Case cases[] = {
      {"infinity", "port: .inf\n", "json: unsupported value: +Inf"},
      {"negative infinity", "[-.inf]", "json: unsupported value: -Inf"},
      {"nan", "a: {b: .nan}\n", "json: unsupported value: NaN"},
      {"merge below a text-keyed mapping", "base: &b {x: 1}\ndef:\n    <<: *b\n",
       "json: unsupported type: tree::AnyMap"},
      {"number key below a text-keyed mapping", "def:\n    1: x\n", "json: unsupported type: tree::AnyMap"},
      // Distinct as written, so the reader keeps both; both name the key 1.
      {"keys 01 and \"1\" at the top", "01: a\n\"1\": b\n", "json: unsupported type: tree::AnyMap"},
      {"duplicate key", "abc: 1\nabc: 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"abc\" already defined at line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got = Yaml2JSON(c.yaml);
    // The streamed text is evaluated only when the assertion fails, that is when there is a result
    // to show, so *got is not read on an error.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().text(), c.error);
  }
}

}  // namespace
}  // namespace pbconv::yaml2json
