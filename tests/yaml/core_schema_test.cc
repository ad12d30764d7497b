/*
 * Checks how plain scalar text is given a kind, and how numbers among it are rewritten for JSON.
 * One table drives both ResolveCore and CoreNumberAsJson, because a text may count as a number and
 * still have no JSON form. The infinities and NaN are such texts, and CoreNonFinite gives their
 * names instead.
 */
#include "yaml/core_schema.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

TEST(CoreSchema, ResolvesPlainScalarsAndGivesTheirJsonNumbers) {
  struct Case {
    std::string_view text;
    yaml::CoreKind kind;
    std::string_view json;  // CoreNumberAsJson's text; empty when it refuses
  };
  using K = yaml::CoreKind;
  // A leading 0 does not mean octal: 0777 is 777, while 0o17 is 1*8+7 = 15. Hexadecimal works up
  // to 2^64-1; 0x10000000000000000 is 2^64, still an integer by kind but refused as a JSON number.
  // Decimal text is adjusted, not recalculated: "-.5e3" gains a 0 and keeps its exponent.
  const Case cases[] = {
      {"", K::kNull, ""},          {"~", K::kNull, ""},          {"NULL", K::kNull, ""},
      {"nULL", K::kText, ""},      {"True", K::kBool, ""},       {"tRUE", K::kText, ""},
      {"yes", K::kText, ""},       {"on", K::kText, ""},         {"0", K::kInt, "0"},
      {"-0", K::kInt, "-0"},       {"+12", K::kInt, "12"},       {"0777", K::kInt, "777"},
      {"-007", K::kInt, "-7"},     {"0o17", K::kInt, "15"},      {"0o8", K::kText, ""},
      {"-0o7", K::kText, ""},      {"0x1F", K::kInt, "31"},
      {"0xffffffffffffffff", K::kInt, "18446744073709551615"},
      {"0x10000000000000000", K::kInt, ""},                      {"0X1", K::kText, ""},
      {"0b101", K::kText, ""},     {"1_000", K::kText, ""},      {"1:30", K::kText, ""},
      {"1.", K::kFloat, "1"},      {".5", K::kFloat, "0.5"},     {"-.5e3", K::kFloat, "-0.5e3"},
      {"00.5", K::kFloat, "0.5"},  {"1e3", K::kFloat, "1e3"},    {"1E+3", K::kFloat, "1E+3"},
      {"1e", K::kText, ""},        {".", K::kText, ""},          {"+", K::kText, ""},
      {".inf", K::kFloat, ""},     {"-.Inf", K::kFloat, ""},     {".NaN", K::kFloat, ""},
      {"-.nan", K::kText, ""},     {".iNF", K::kText, ""},       {"2001-12-14", K::kText, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(yaml::ResolveCore(c.text), c.kind);
    std::string json;
    // No number has an empty text, so an empty `json` can stand for a refusal.
    EXPECT_EQ(yaml::CoreNumberAsJson(c.text, &json), !c.json.empty());
    if (!c.json.empty()) {
      EXPECT_EQ(json, c.json);
    }
  }
  EXPECT_EQ(yaml::CoreNonFinite("-.INF"), "-Infinity");
  EXPECT_EQ(yaml::CoreNonFinite("+.inf"), "Infinity");
  EXPECT_EQ(yaml::CoreNonFinite(".nan"), "NaN");
  // Without the leading dot it is ordinary text, for which the result is empty.
  EXPECT_EQ(yaml::CoreNonFinite("inf"), "");
}

}  // namespace
