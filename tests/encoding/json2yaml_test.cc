/*
 * Tests the conversion from JSON to YAML at two levels. j2yConvert takes a tree and rebuilds its
 * text-keyed mappings as any-keyed ones, writing a diagnostic line to fd 2 for each value of a
 * kind it does not match, null among them. JSON2Yaml takes the text itself and must agree with
 * json::Read, j2yConvert and yaml::Write run in turn, in its YAML, its diagnostic lines and its
 * errors. CaptureFd2 collects those lines, so the calls under test run inside the function passed
 * to it.
 */
#include "encoding/json2yaml/json2yaml.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "json/reader.h"
#include "tree/dump.h"
#include "yaml/writer.h"

namespace pbconv::json2yaml {
namespace {

// Runs `f` with fd 2 sent to an in-memory file and returns what was written
// there, so the diagnostic lines written with write(2) are seen exactly.
template <typename F>
std::string CaptureFd2(F f) {
  int mem = memfd_create("stderr", 0);
  EXPECT_GE(mem, 0);
  // Keeps the real standard error open under another number, so that it can be put back after `f`.
  int saved = dup(2);
  dup2(mem, 2);
  f();
  dup2(saved, 2);
  close(saved);
  std::string out;
  char buf[4096];
  ssize_t n;
  // fd 2 and `mem` share one file offset, which the writes left at the end; without going back to
  // the start the first read would return nothing.
  lseek(mem, 0, SEEK_SET);
  while ((n = read(mem, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(mem);
  return out;
}

// `tree` is the expected result in the notation of tree::Dump.
struct ConvertCase {
  std::string_view name, json, tree;
  int unmatched;  // diagnostic lines expected
};

// A null is reported and also kept in the result. In the last row one null stands in the inner
// list, two under "x" and one at the end, which makes 4 lines.
constexpr ConvertCase kConvertCases[] = {
    {"scalars unchanged", R"([true,1.5,"x",false])", R"(list[true,double(1.5),text("x"),false])", 0},
    {"object becomes any-keyed", R"({"b":1,"a":"x"})", R"(anymap{text("a"):text("x"),text("b"):double(1)})", 0},
    {"nested objects in lists and objects", R"({"def":{"member3":[{"name":"n"},[{"x":{}}]]}})",
     R"(anymap{text("def"):anymap{text("member3"):list[anymap{text("name"):text("n")},list[anymap{text("x"):anymap{}}]]}})",
     0},
    {"empty object", "{}", "anymap{}", 0},
    {"null at the top", "null", "null", 1},
    {"each null reported", R"({"a":null,"b":[null]})", "anymap{text(\"a\"):null,text(\"b\"):list[null]}", 2},
    {"nulls deep inside", R"([[null,{"x":[null,null]}],null])", R"(list[list[null,anymap{text("x"):list[null,null]}],null])",
     4},
};

TEST(J2yConvert, RebuildsMappingsAndReportsNulls) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    base::Result<tree::Value> in = json::Read(c.json);
    ASSERT_TRUE(in) << in.error();
    tree::Value out;
    std::string err = CaptureFd2([&] { out = j2yConvert(std::move(*in)); });
    EXPECT_EQ(tree::Dump(out), c.tree);
    std::string want;
    // The lines for nulls are all alike, so this checks how many there are but not which null each
    // one belongs to.
    for (int k = 0; k < c.unmatched; ++k) want += "j2yConvert : Unmatched type <nil>\n";
    EXPECT_EQ(err, want);
  }
}

TEST(J2yConvert, ReportsKindsTheJsonReaderNeverGives) {
  tree::List l{tree::Value(std::int64_t{1}), tree::Value(std::uint64_t{2}), tree::Value(tree::Time{}),
               tree::Value(tree::AnyMap{{tree::Value(std::int64_t{1}), tree::Value(tree::TextMap{{"a", tree::Value()}})}})};
  tree::Value out;
  // Converts a copy, because `l` is needed again as the expected value.
  std::string err = CaptureFd2([&] { out = j2yConvert(tree::Value(l)); });
  // Left as they are: the any-keyed mapping's text-keyed value is not rebuilt.
  EXPECT_EQ(tree::Dump(out), tree::Dump(tree::Value(l)));
  // The lines run from the last list element to the first, so the order in which j2yConvert visits
  // elements is part of what is tested. The null under "a" adds no line, since the any-keyed
  // mapping around it is not entered.
  EXPECT_EQ(err,
            "j2yConvert : Unmatched type tree::AnyMap\n"
            "j2yConvert : Unmatched type tree::Time\n"
            "j2yConvert : Unmatched type std::uint64_t\n"
            "j2yConvert : Unmatched type std::int64_t\n");
}

TEST(J2yConvert, ConvertsDeepTreesWithoutRecursion) {
  constexpr int kDepth = 100000;
  tree::Value root;
  tree::Value* at = &root;
  // Each round puts a list holding one mapping at `at`, then moves `at` to the 1.0 inside it,
  // which the next round overwrites. Only the last 1.0 survives. 100000 rounds nest 200000
  // collections, enough to exhaust a usual stack if each level took a call.
  for (int i = 0; i < kDepth; ++i) {
    *at = tree::Value(tree::List{tree::Value(tree::TextMap{{"a", tree::Value(1.0)}})});
    at = &at->as_list()[0].as_text_map()[0].second;
  }
  tree::Value out = j2yConvert(std::move(root));
  const tree::Value* v = &out;
  int levels = 0;
  // Walks down one list and one mapping at a time and stops at the first value that is not a list,
  // the innermost number. Every mapping on the way is read as any-keyed, so all levels must have
  // been rebuilt.
  while (v->is(tree::Value::Kind::kList)) {
    const tree::AnyMap& m = v->as_list()[0].as_any_map();
    ASSERT_EQ(m[0].first.as_text(), "a");
    v = &m[0].second;
    ++levels;
  }
  EXPECT_EQ(levels, kDepth);
  EXPECT_EQ(tree::Dump(*v), "double(1)");
}

TEST(JSON2Yaml, WritesYamlOfAnyJsonText) {
  struct Case {
    std::string_view name, json, yaml;
  };
  // The quotes in the output matter: "1" stays quoted because it was a text and not a number, and
  // "n" because YAML 1.1 can read a bare n as a boolean, while o needs none. In natural order
  // item2 comes before item10.
  constexpr Case cases[] = {
      {"empty object", "{}", "{}\n"},
      {"white space around", " \n{\"abc\":\"x\"}\n ", "abc: x\n"},
      {"natural key order", R"({"item10":1,"item2":2,"Zeta":3,"alpha":4})", "Zeta: 3\nalpha: 4\nitem2: 2\nitem10: 1\n"},
      {"last member wins", R"({"a":1,"a":"1"})", "a: \"1\"\n"},
      {"numbers are doubles", "[8080,1e6,2147483647,-0.5]", "- 8080\n- 1e+06\n- 2.147483647e+09\n- -0.5\n"},
      {"record", R"({"def":{"member1":"m","member3":[{"name":"n","valid":true},{"name":"o"}]},"abc":"x"})",
       "abc: x\ndef:\n    member1: m\n    member3:\n        - name: \"n\"\n          valid: true\n        - name: o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got = JSON2Yaml(c.json);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.yaml);
  }
}

TEST(JSON2Yaml, WritesNullsAfterOneDiagnosticLineEach) {
  // Starts as an error, so the test fails if the captured call never assigns a result.
  base::Result<std::string> got = base::Error("not run");
  std::string err = CaptureFd2([&] { got = JSON2Yaml(R"({"a":null,"b":[null]})"); });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "a: null\nb:\n    - null\n");
  EXPECT_EQ(err, "j2yConvert : Unmatched type <nil>\nj2yConvert : Unmatched type <nil>\n");
}

// JSON2Yaml mostly streams; it must give what the reader, j2yConvert and the
// writer give one after the other, lines included.
TEST(JSON2Yaml, MatchesReadThenConvertThenWrite) {
  // In {"b":[null,{}],"a":null,"a":{"x":null}} the first "a" is replaced, which leaves two nulls
  // and so two lines. In the last input both nulls go with the replaced member, and no line may
  // appear.
  constexpr std::string_view kInputs[] = {
      "null",
      "[]",
      R"({"a":{"b":[null,{"c":null,"c":1}]},"":{},"d":[[],{}]})",
      R"([{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k1":null}])",
      // The nulls of a member that a later one replaces are not in the tree.
      R"({"b":[null,{}],"a":null,"a":{"x":null}})",
      R"({"a":[null,{"b":null}],"a":1})",
  };
  for (std::string_view json : kInputs) {
    SCOPED_TRACE(json);
    base::Result<std::string> fused = base::Error("not run");
    std::string fused_err = CaptureFd2([&] { fused = JSON2Yaml(json); });
    // Reads the text afresh for the step-by-step route, whose lines are captured separately from
    // those of JSON2Yaml.
    base::Result<tree::Value> read = json::Read(json);
    ASSERT_TRUE(read) << read.error();
    tree::Value converted;
    std::string err = CaptureFd2([&] { converted = j2yConvert(std::move(*read)); });
    ASSERT_TRUE(fused) << fused.error();
    EXPECT_EQ(*fused, yaml::Write(converted));
    EXPECT_EQ(fused_err, err);
  }
}

TEST(JSON2Yaml, PassesTheReadersErrorOn) {
  struct Case {
    std::string_view json, error;
  };
  // Columns count from 1 and point to where the faulty token begins: for the bad escape that is
  // the string's opening quote at column 2, not the backslash. In the repeated-name rows the
  // object takes 13 characters, which puts x at column 15 and the stray ] at 16.
  constexpr Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"abc\":\"x\"", "unexpected end of JSON input"},
      {"{} {}", "unexpected token { at line 1, column 4"},
      {"[1e999]", "number 1e999 is out of range at line 1, column 2"},
      {"[\"\\u1\"]", "invalid escape code \"\\\\u1\\\"]\" in string at line 1, column 2"},
      // The streaming path stops at the repeated name; the tree route then
      // meets the fault.
      {"{\"a\":1,\"a\":2} x", "invalid value x at line 1, column 15"},
      {"[{\"a\":1,\"a\":2},]", "unexpected token ] at line 1, column 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    base::Result<std::string> got = JSON2Yaml(c.json);
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().text(), c.error);
  }
}

}  // namespace
}  // namespace pbconv::json2yaml
