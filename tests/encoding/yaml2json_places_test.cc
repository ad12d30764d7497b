// The YAML places Yaml2JSON gives for its JSON text: the text is the same as
// without them, each key and value points at its YAML node, mappings put in
// key order take their places along, and the tree route gives none.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoding/yaml2json/yaml2json.h"
#include "tests/testing/escaped.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using yaml2json::Place;

// "json-offset@line:column" for each place, in offset order.
std::string Show(std::vector<Place> places) {
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.json_offset < b.json_offset; });
  std::string out;
  for (const Place& p : places)
    out += std::to_string(p.json_offset) + "@" + std::to_string(p.line) + ":" + std::to_string(p.column) + " ";
  return out;
}

struct PlacesCase {
  const char* yaml;
  const char* json;
  const char* places;
};

TEST(Yaml2JSONPlaces, NameEachKeyAndValue) {
  const PlacesCase cases[] = {
      {"a: 1\n", R"({"a":1})", "0@1:1 1@1:1 5@1:4 "},
      // b's entry moves ahead of c's, its places with it.
      {"c: [x]\nb: {d: é}\n", R"({"b":{"d":"é"},"c":["x"]})", "0@1:1 1@2:1 5@2:4 6@2:5 10@2:8 16@1:1 20@1:4 21@1:5 "},
      {"- 1\n-\n  k: v\n", R"([1,{"k":"v"}])", "0@1:1 1@1:3 3@3:3 4@3:3 8@3:6 "},
      {"", "null", ""},  // no document, no node
  };
  for (const PlacesCase& c : cases) {
    SCOPED_TRACE(demo_testing::Escaped(c.yaml));
    std::vector<Place> places;
    base::Result<std::string> json = yaml2json::Yaml2JSON(c.yaml, &places);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(*json, c.json);
    base::Result<std::string> plain = yaml2json::Yaml2JSON(c.yaml);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, *json);
    EXPECT_EQ(Show(places), c.places);
  }
}

TEST(Yaml2JSONPlaces, TreeRouteAndErrorsGiveNone) {
  for (const char* yaml : {"a: &x 1\nb: *x\n", "!!str a: 1\n", "a: [\n"}) {
    SCOPED_TRACE(demo_testing::Escaped(yaml));
    std::vector<Place> places{Place{1, 2, 3}};
    base::Result<std::string> json = yaml2json::Yaml2JSON(yaml, &places);
    base::Result<std::string> plain = yaml2json::Yaml2JSON(yaml);
    EXPECT_EQ(json.ok(), plain.ok());
    if (json && plain) {
      EXPECT_EQ(*json, *plain);
    } else if (!json && !plain) {
      EXPECT_EQ(json.error().text(), plain.error().text());
    }
    EXPECT_TRUE(places.empty());
  }
}

TEST(Yaml2JSONPlaces, FindsTheLastPlaceAtOrBefore) {
  const std::vector<Place> places{{5, 2, 1}, {0, 1, 1}, {9, 3, 4}};
  Place p;
  ASSERT_TRUE(yaml2json::FindPlace(places, 7, &p));
  EXPECT_EQ(p.line, 2u);
  ASSERT_TRUE(yaml2json::FindPlace(places, 9, &p));
  EXPECT_EQ(p.column, 4u);
  EXPECT_FALSE(yaml2json::FindPlace({}, 3, &p));
}

}  // namespace
