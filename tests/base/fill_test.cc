// Filling the named places of error-text patterns.
#include "base/fill.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

// Checks pattern filling with a table of patterns that share one set of values, and decimal text
// at the ends of the 64-bit ranges. A braced name with a value is replaced, and other braces stay
// as written.
TEST(Fill, ReplacesEachNamedPlaceByItsValue) {
  struct Case {
    std::string_view name, pattern, want;
  };
  const Case cases[] = {
      {"no places", "plain text", "plain text"},
      {"empty pattern", "", ""},
      {"in any order", "{b} then {a}", "B then A"},
      {"twice", "{a}{a}", "AA"},
      {"at both ends", "{a} mid {b}", "A mid B"},
      {"unknown name kept", "{c} and {a}", "{c} and A"},
      {"braces that name nothing", "expected '{' or '}' {", "expected '{' or '}' {"},
      {"an open brace before a place", "{{a}", "{A"},
      {"empty name", "{}", "{}"},
      {"value with braces is not filled again", "{v}", "{a}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The value of v is itself "{a}": if inserted text were scanned again, that case would give
    // "A".
    EXPECT_EQ(Fill(c.pattern, {{"a", "A"}, {"b", "B"}, {"v", "{a}"}}), c.want);
  }
}

TEST(Fill, DecimalCoversTheWholeRange) {
  // The smallest signed and largest unsigned values share no 64-bit type, so Decimal has to take
  // both kinds.
  EXPECT_EQ(Decimal(0), "0");
  EXPECT_EQ(Decimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Decimal(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

}  // namespace
}  // namespace pbconv::base
