/*
 * Compares what DirectYaml makes of a JSON text with what the tree route, json::Read followed by
 * yaml::Write, makes of it. ExpectDirect sorts an answer into a Path, checks that against the
 * expected one, then compares YAML and null count, or the error text. A declined text is a success
 * that holds no YAML, as for an object that repeats a name, and leaves nothing to compare. The
 * random test does its own comparing, because it cannot tell beforehand which of JsonMaker's texts
 * will be declined.
 */
#include "encoding/json2yaml/internal/direct.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/reader.h"
#include "json/writer.h"
#include "tree/value.h"
#include "yaml/writer.h"

namespace pbconv::json2yaml::internal {
namespace {

// Nulls in `v`, counted with a work list (trees here may be deep).
std::size_t CountNulls(const tree::Value& v) {
  std::size_t n = 0;
  std::vector<const tree::Value*> todo{&v};
  while (!todo.empty()) {
    const tree::Value* at = todo.back();
    todo.pop_back();
    if (at->is(tree::Value::Kind::kNull)) ++n;
    // Only lists and text-keyed mappings are entered, so nulls inside an any-keyed mapping would
    // not be counted; the trees passed here come straight from json::Read.
    if (at->is(tree::Value::Kind::kList))
      for (const tree::Value& e : at->as_list()) todo.push_back(&e);
    if (at->is(tree::Value::Kind::kTextMap))
      for (const auto& e : at->as_text_map()) todo.push_back(&e.second);
  }
  return n;
}

enum class Path { kYaml, kDeclined, kError };

// Checks that `json` takes the path `want` says, and that the direct path
// gives what the tree route gives: the YAML writer's text of the reader's tree
// (the writer writes text-keyed mappings as j2yConvert's any-keyed ones) with
// its null count, or the reader's error.
void ExpectDirect(std::string_view json, Path want) {
  SCOPED_TRACE(json);
  std::size_t nulls = 0;
  const base::Result<std::optional<std::string>> got = DirectYaml(json, &nulls);
  // Two layers are told apart here: a failed Result is kError, and a good one is kYaml or
  // kDeclined by whether its optional holds a text.
  const Path path = !got ? Path::kError : *got ? Path::kYaml : Path::kDeclined;
  ASSERT_EQ(static_cast<int>(path), static_cast<int>(want));
  const base::Result<tree::Value> tree = json::Read(json);
  if (path == Path::kError) {
    ASSERT_FALSE(tree);
    EXPECT_EQ(got.error().text(), tree.error().text());
    return;
  }
  if (path == Path::kDeclined) return;  // the tree route answers, error or not
  ASSERT_TRUE(tree) << tree.error();
  // The first star opens the Result, the second the optional; both are known to be filled once the
  // error and declined paths have returned.
  EXPECT_EQ(**got, yaml::Write(*tree));
  EXPECT_EQ(nulls, CountNulls(*tree));
}

struct Case {
  const char* name;
  std::string_view json;
  Path path;
};

TEST(DirectYaml, MatchesTheTreeRoute) {
  // The quotes are part of long_key, so it can stand as a name or as a value. long_keys uses it as
  // both, and list_of_long puts it second in a list item's mapping, above a text of two lines.
  const std::string long_key = "\"" + std::string(130, 'k') + "\"";
  const std::string long_keys = "{" + long_key + ":1,\"a\":[" + long_key + "]}";
  const std::string list_of_long = "[{\"b\":1," + long_key + ":{\"x\":\"1\\n2\"}}]";
  // The last two rows show when a repeated name counts. In [{"a":1,"a":2},] the object closes and
  // is declined before the stray ] is reached. In [{"a":1,"a":2] the fault comes before the object
  // has closed, so the error wins.
  const Case cases[] = {
      {"scalars at the top", " \"x\" ", Path::kYaml},
      {"null at the top", "null", Path::kYaml},
      {"number at the top", "-0", Path::kYaml},
      {"empty collections", "{\"a\":{},\"b\":[],\"c\":[[],{}],\"d\":[{\"e\":[]}]}", Path::kYaml},
      {"empty at the top", "[]", Path::kYaml},
      {"record", "{\"abc\":\"x\",\"def\":{\"accessPoint\":[{\"addr\":\"h\",\"port\":80}],\"member1\":\"m\"}}", Path::kYaml},
      {"keys put in natural order", "{\"item10\":1,\"item2\":2,\"alpha\":3,\"Zeta\":4,\"ab\":5,\"a_b\":6}", Path::kYaml},
      {"list item mappings out of order", "[{\"port\":80,\"addr\":\"h\"},{\"z\":{\"y\":1,\"x\":[2]},\"a\":null}]", Path::kYaml},
      {"nested lists", "[[1,[2,{}]],[[{\"b\":1,\"a\":2}]]]", Path::kYaml},
      {"texts in every style", "[\"\",\"123\",\"yes\",\"a: b\",\"it's\",\"a\\tb\",\"\\u0001\",\"a\\nb\",\"a\\nb\\n\\n\","
                               "\" x\\ny\",\"\\ud83d\\ude00\",\"\\u2028\"]", Path::kYaml},
      {"block texts as values", "{\"k\":\"a\\nb\",\"l\":[\"\\nx\\n\"],\"m\":[{\"n\":\" a\\nb\"}]}", Path::kYaml},
      {"keys in every style", "{\"a b\":1,\"#x\":2,\"1\":3,\"null\":4,\"\":5,\"x\\ny\":6,\"- x\":7}", Path::kYaml},
      {"numbers", "[1e21,1e-7,1000000,2147483647,-2147483648,0.0001,5e-324]", Path::kYaml},
      {"white space", " {\n\t\"a\" : [ 1 , 2 ] \r\n} ", Path::kYaml},

      {"repeated name", "{\"a\":1,\"a\":null}", Path::kDeclined},
      {"repeated name in a large object", "{\"a\":1,\"b\":2,\"c\":3,\"d\":4,\"e\":5,\"f\":6,\"g\":7,\"h\":8,\"a\":9}", Path::kDeclined},
      {"number too large", "[1e400]", Path::kError},
      {"number too small", "[1e-400]", Path::kYaml},
      {"syntax error", "{\"a\":}", Path::kError},
      {"cut text", "[1,", Path::kError},
      {"trailing text", "{} x", Path::kError},
      {"empty text", "", Path::kError},
      {"a fault after a repeated name", "[{\"a\":1,\"a\":2},]", Path::kDeclined},
      {"a fault before a repeated name", "[{\"a\":1,\"a\":2]", Path::kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDirect(c.json, c.path);
  }
  ExpectDirect(long_keys, Path::kYaml);
  ExpectDirect(list_of_long, Path::kYaml);
  // Large mappings are reordered by another way than small ones.
  std::string large = "{";
  // 41 is prime, so i * 7 % 41 gives each number from 1 to 40 once: the names are shuffled but
  // none repeats, which would get the text declined. The first is i = 40, 280 % 41 = 34, written
  // as "k34":[40].
  for (int i = 40; i > 0; --i) large += "\"k" + std::to_string(i * 7 % 41) + "\":[" + std::to_string(i) + "],";
  large += "\"a\":{\"y\":1,\"x\":2}}";
  ExpectDirect(large, Path::kYaml);
  ExpectDirect("[" + large + "," + large + "]", Path::kYaml);
  // Entries of megabytes are moved in place.
  std::string big = "[";
  for (int i = 0; i < 40000; ++i) {
    big += "\"text number ";
    big += std::to_string(i);
    big += "\",";
  }
  // Turns the comma after the last text into the closing bracket; without this the list would be a
  // syntax error.
  big.back() = ']';
  std::string huge = "{\"m\":";
  // Each part follows a copy of the list, and a fourth copy comes after the loop, giving
  // {"m":big,"b":big,"a":{"y":big,"x":big}}. The names are out of order at both levels, so large
  // entries have to move inside "a" as well as around it.
  for (std::string_view part : {",\"b\":", ",\"a\":{\"y\":", ",\"x\":"}) {
    huge += big;
    huge += part;
  }
  huge += big;
  huge += "}}";
  ExpectDirect(huge, Path::kYaml);
}

TEST(DirectYaml, RefusesDepthBeyondTheLimitAsTheReaderDoes) {
  const std::size_t limit = static_cast<std::size_t>(json::kMaxDepth);
  // Exactly kMaxDepth open brackets still give YAML; one more must fail with the reader's own
  // error text.
  ExpectDirect(std::string(limit, '[') + std::string(limit, ']'), Path::kYaml);
  ExpectDirect(std::string(limit + 1, '[') + std::string(limit + 1, ']'), Path::kError);
}

// Random JSON texts: objects with tricky names in any order, now and then a
// repeated one, nested lists and objects, every scalar.
class JsonMaker {
 public:
  explicit JsonMaker(std::uint32_t seed) : rng_(seed) {}

  // Appends one random value to `out`. At depth 0 the pick is from 0 to 4, which leaves only
  // scalars and ends the recursion. Above that, 5 makes a list and 6 or 7 an object, so objects
  // come up twice as often as lists.
  void Make(std::string& out, int depth) {
    switch (Pick(depth > 0 ? 8 : 5)) {
      case 0: out += "null"; return;
      case 1: out += Pick(2) == 0 ? "true" : "false"; return;
      case 2: out += kNumbers[Pick(std::size(kNumbers))]; return;
      case 3:
      case 4: json::AppendText(out, MakeText()); return;
      case 5:
        out += '[';
        // The count is drawn once, before the loop, and runs from 0 to 3, so empty lists occur
        // too.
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
          // One name in thirty is forced to "a", but names also repeat by chance: MakeText often
          // returns an empty text, and two of those in one object are enough to have it declined.
          json::AppendText(out, Pick(30) == 0 ? "a" : MakeText());
          out += ':';
          Make(out, depth - 1);
        }
        out += '}';
        return;
    }
  }

 private:
  // All of these fit a double. A number such as 1e400 would make the reader fail, and the random
  // test accepts no errors.
  static constexpr std::string_view kNumbers[] = {"0", "-0", "1", "8080", "1e6", "2147483647", "0.5", "1e-5", "1e21"};
  // These are raw characters, quotes, backslashes and line breaks included; json::AppendText does
  // the escaping when a joined text is written out.
  static constexpr std::string_view kPieces[] = {
      "a", "B", "z", "0", "12", "item", " ", ":", "#", "-", "'", "\"", "\\", "\t", "\n", "\n\n", "~", ".", "<<",
      "null", "true", "1e3", "2001-12-14", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x01"};

  // Both ends of the distribution are included, hence n - 1. `n` must be at least 1, since 0 would
  // wrap round to the largest size_t. The standard does not fix how the distribution maps the
  // generator's numbers, so another library may make other texts from the same seed.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Joins up to three pieces, so that characters that matter to YAML meet in unplanned ways; one
  // text in thirty also gets a tail of 130 letters.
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
    const base::Result<std::optional<std::string>> got = DirectYaml(json, &nulls);
    ASSERT_TRUE(got) << got.error();
    const base::Result<tree::Value> tree = json::Read(json);
    ASSERT_TRUE(tree) << tree.error();
    if (!*got) continue;  // a repeated name
    ++direct;
    ASSERT_EQ(**got, yaml::Write(*tree));
    ASSERT_EQ(nulls, CountNulls(*tree));
  }
  // Declined texts are skipped without a comparison, so a DirectYaml that declined everything
  // would pass the loop. This demands that over 2000 of the 3000 texts were really compared.
  EXPECT_GT(direct, 2000);
}

}  // namespace
}  // namespace pbconv::json2yaml::internal
