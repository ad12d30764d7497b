#include "encoding/json2yaml/internal/direct.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tree/value.h"
#include "yaml/writer.h"

namespace json2yaml::internal {
namespace {

// The tree route, which the direct path must match byte for byte.
base::Result<std::string> ThroughTree(std::string_view json, std::size_t* nulls) {
  base::Result<tree::Value> tree = json::ReadAnyKeyed(json, nulls);
  if (!tree) return tree.error();
  return yaml::Write(*tree);
}

// Checks that `json` takes the direct path or not as `direct` says, and that
// when it does, it gives the tree route's text and null count.
void ExpectDirect(std::string_view json, bool direct) {
  SCOPED_TRACE(json);
  std::size_t nulls = 0;
  const std::optional<std::string> got = DirectYaml(json, &nulls);
  ASSERT_EQ(got.has_value(), direct);
  if (!got) return;
  std::size_t want_nulls = 0;
  const base::Result<std::string> want = ThroughTree(json, &want_nulls);
  ASSERT_TRUE(want) << want.error();
  EXPECT_EQ(*got, *want);
  EXPECT_EQ(nulls, want_nulls);
}

struct Case {
  const char* name;
  std::string_view json;
  bool direct;
};

TEST(DirectYaml, MatchesTheTreeRoute) {
  const std::string long_key = "\"" + std::string(130, 'k') + "\"";
  const std::string long_keys = "{" + long_key + ":1,\"a\":[" + long_key + "]}";
  const std::string list_of_long = "[{\"b\":1," + long_key + ":{\"x\":\"1\\n2\"}}]";
  const Case cases[] = {
      {"scalars at the top", " \"x\" ", true},
      {"null at the top", "null", true},
      {"number at the top", "-0", true},
      {"empty collections", "{\"a\":{},\"b\":[],\"c\":[[],{}],\"d\":[{\"e\":[]}]}", true},
      {"empty at the top", "[]", true},
      {"record", "{\"abc\":\"x\",\"def\":{\"accessPoint\":[{\"addr\":\"h\",\"port\":80}],\"member1\":\"m\"}}", true},
      {"keys put in natural order", "{\"item10\":1,\"item2\":2,\"alpha\":3,\"Zeta\":4,\"ab\":5,\"a_b\":6}", true},
      {"list item mappings out of order", "[{\"port\":80,\"addr\":\"h\"},{\"z\":{\"y\":1,\"x\":[2]},\"a\":null}]", true},
      {"nested lists", "[[1,[2,{}]],[[{\"b\":1,\"a\":2}]]]", true},
      {"texts in every style", "[\"\",\"123\",\"yes\",\"a: b\",\"it's\",\"a\\tb\",\"\\u0001\",\"a\\nb\",\"a\\nb\\n\\n\","
                               "\" x\\ny\",\"\\ud83d\\ude00\",\"\\u2028\"]", true},
      {"block texts as values", "{\"k\":\"a\\nb\",\"l\":[\"\\nx\\n\"],\"m\":[{\"n\":\" a\\nb\"}]}", true},
      {"keys in every style", "{\"a b\":1,\"#x\":2,\"1\":3,\"null\":4,\"\":5,\"x\\ny\":6,\"- x\":7}", true},
      {"numbers", "[1e21,1e-7,1000000,2147483647,-2147483648,0.0001,5e-324]", true},
      {"white space", " {\n\t\"a\" : [ 1 , 2 ] \r\n} ", true},

      {"repeated name", "{\"a\":1,\"a\":null}", false},
      {"repeated name in a large object", "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"a\":9}", false},
      {"number too large", "[1e400]", false},
      {"number too small", "[1e-400]", false},
      {"syntax error", "{\"a\":}", false},
      {"cut text", "[1,", false},
      {"trailing text", "{} x", false},
      {"empty text", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDirect(c.json, c.direct);
  }
  ExpectDirect(long_keys, true);
  ExpectDirect(list_of_long, true);
  // Large mappings are reordered by another way than small ones.
  std::string large = "{";
  for (int i = 40; i > 0; --i) large += "\"k" + std::to_string(i * 7 % 41) + "\":[" + std::to_string(i) + "],";
  large += "\"a\":{\"y\":1,\"x\":2}}";
  ExpectDirect(large, true);
  ExpectDirect("[" + large + "," + large + "]", true);
  // Entries of megabytes are moved in place.
  std::string big = "[";
  for (int i = 0; i < 40000; ++i) {
    big += "\"text number ";
    big += std::to_string(i);
    big += "\",";
  }
  big.back() = ']';
  std::string huge = "{\"m\":";
  for (std::string_view part : {",\"b\":", ",\"a\":{\"y\":", ",\"x\":"}) {
    huge += big;
    huge += part;
  }
  huge += big;
  huge += "}}";
  ExpectDirect(huge, true);
}

TEST(DirectYaml, LeavesDepthBeyondTheLimitToTheTreeRoute) {
  const std::size_t limit = static_cast<std::size_t>(json::kMaxDepth);
  ExpectDirect(std::string(limit, '[') + std::string(limit, ']'), true);
  ExpectDirect(std::string(limit + 1, '[') + std::string(limit + 1, ']'), false);
}

// Random JSON texts: objects with tricky names in any order, now and then a
// repeated one, nested lists and objects, every scalar.
class JsonMaker {
 public:
  explicit JsonMaker(std::uint32_t seed) : rng_(seed) {}

  void Make(std::string& out, int depth) {
    switch (Pick(depth > 0 ? 8 : 5)) {
      case 0: out += "null"; return;
      case 1: out += Pick(2) == 0 ? "true" : "false"; return;
      case 2: out += kNumbers[Pick(std::size(kNumbers))]; return;
      case 3:
      case 4: json::AppendText(out, MakeText()); return;
      case 5:
        out += '[';
        for (std::size_t n = Pick(4), i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          Make(out, depth - 1);
        }
        out += ']';
        return;
      default:
        out += '{';
        for (std::size_t n = Pick(7), i = 0; i < n; ++i) {
          if (i > 0) out += ',';
          json::AppendText(out, Pick(30) == 0 ? "a" : MakeText());
          out += ':';
          Make(out, depth - 1);
        }
        out += '}';
        return;
    }
  }

 private:
  static constexpr std::string_view kNumbers[] = {"0", "-0", "1", "8080", "1e6", "2147483647", "0.5", "1e-5", "1e21"};
  static constexpr std::string_view kPieces[] = {
      "a", "B", "z", "0", "12", "item", " ", ":", "#", "-", "'", "\"", "\\", "\t", "\n", "\n\n", "~", ".", "<<",
      "null", "true", "1e3", "2001-12-14", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x01"};

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string MakeText() {
    std::string s;
    for (std::size_t n = Pick(4); n > 0; --n) s += kPieces[Pick(std::size(kPieces))];
    if (Pick(30) == 0) s += std::string(130, 'L');
    return s;
  }

  std::mt19937 rng_;
};

TEST(DirectYaml, MatchesTheTreeRouteOnRandomTexts) {
  JsonMaker maker(20260102);
  int direct = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string json;
    maker.Make(json, 4);
    SCOPED_TRACE(json);
    std::size_t nulls = 0;
    const std::optional<std::string> got = DirectYaml(json, &nulls);
    std::size_t want_nulls = 0;
    const base::Result<std::string> want = ThroughTree(json, &want_nulls);
    ASSERT_TRUE(want) << want.error();
    if (!got) continue;  // a repeated name
    ++direct;
    ASSERT_EQ(*got, *want);
    ASSERT_EQ(nulls, want_nulls);
  }
  EXPECT_GT(direct, 2000);
}

}  // namespace
}  // namespace json2yaml::internal
