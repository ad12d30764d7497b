#include "yaml/key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace pbconv::yaml {
namespace {

// Each pair: the first key goes before the second.
struct OrderCase {
  std::string_view before, after;
};

constexpr OrderCase kOrderCases[] = {
    // Digit runs compare as numbers; a key goes before the longer keys it begins.
    {"member1", "member2"},
    {"member2", "member10"},
    {"member1", "member10"},
    {"item2", "item10"},
    {"a", "ab"},
    {"", "a"},
    // Letters by code, so upper case first; then a letter against anything else.
    {"Zeta", "alpha"},
    {"B", "a"},
    {"a_b", "ab"},
    {"a1", "ab"},   // not after a digit: the other character goes first
    {"a1b", "a1_"},  // after a digit: the letter goes first
    {"a1b", "a10"},
    // Equal numbers: the shorter run first; an empty run is 0.
    {"a7", "a007"},
    {"a1", "a01"},
    {"a_", "a0"},
    {"a!", "a#"},
    // A 0 behind other digits: numbers read with a 1 in front, so whole numbers compare.
    {"a19", "a105"},
    {"x1_", "x10"},
    {"a15", "a109"},
    // Runs longer than 64 bits.
    {"k99999999999999999999", "k100000000000000000000"},
    {"k18446744073709551616", "k18446744073709551617"},
    // Unicode: letters of any script are letters, ordered by code.
    {"z", "\xC3\xA9"},              // z < é
    {"a1", "a\xC3\xA9"},             // é is a letter
    {"1\xC3\xA9", "1_"},            // after a digit the letter é goes first
    {"\xE2\x82\xAC", "a"},           // € is no letter
    {"\xC3\xA9", "\xD0\x96"},        // é (U+00E9) < Ж (U+0416)
    {"a\xC3\xA9", "a\xC3\xB6"},      // shared lead byte: é < ö
    {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"},  // U+1F600 (symbol) before Ａ (letter)
    // A byte that is not UTF-8 comes after every character.
    {"a\xF0\x9F\x98\x80", "a\xFF"},
    {"a\xE2\x82\xAC", "a\xE2\x82"},  // a cut sequence is two bytes of their own
};

TEST(KeyOrder, OrdersPairs) {
  for (const OrderCase& c : kOrderCases) {
    SCOPED_TRACE(std::string(c.before) + " < " + std::string(c.after));
    EXPECT_LT(NaturalCompare(c.before, c.after), 0);
    EXPECT_GT(NaturalCompare(c.after, c.before), 0);
  }
}

TEST(KeyOrder, EqualOnlyForTheSameBytes) {
  EXPECT_EQ(NaturalCompare("", ""), 0);
  EXPECT_EQ(NaturalCompare("member10", "member10"), 0);
  EXPECT_EQ(NaturalCompare("a\xFF", "a\xFF"), 0);
  EXPECT_NE(NaturalCompare("a07", "a7"), 0);
}

// Every key of up to three characters over an alphabet that mixes digits,
// letters of both cases and scripts, and other characters: sorted, every pair
// must be in order, which holds only if the comparison is a strict total order
// (the writer relies on it for one result whatever the input order).
TEST(KeyOrder, IsAStrictTotalOrder) {
  const std::vector<std::string> alphabet = {"0", "1", "9", "a", "B", "_", "\xC3\xA9", "\xE2\x82\xAC", "\xFF"};
  std::vector<std::string> keys = {""};
  for (std::size_t begin = 0, len = 0; len < 3; ++len) {
    const std::size_t end = keys.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::string& c : alphabet) keys.push_back(keys[i] + c);
    }
    begin = end;
  }
  std::stable_sort(keys.begin(), keys.end(), NaturalLess);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (NaturalCompare(keys[i], keys[j]) >= 0 || NaturalCompare(keys[j], keys[i]) <= 0) {
        FAIL() << "out of order: \"" << keys[i] << "\" and \"" << keys[j] << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace pbconv::yaml
