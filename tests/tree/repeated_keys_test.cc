/*
 * Checks the search for keys that occur more than once, where keys are reached by index through a
 * function and each run lists the positions of one key. Runs turns what ForEachRepeatedKey reports
 * into one line of text, so a case is a plain string comparison. The random test builds its
 * expected line with the same AppendRun, so only the grouping and order can differ. The last test
 * covers stopping early and the yes-or-no form, HasRepeatedKey.
 */
#include "tree/repeated_keys.h"

#include <cstddef>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pbconv::tree {
namespace {

// Appends one run, with a blank before it unless it is the first: "a:1,3" and key b at 0, 2, 4
// give "a:1,3 b:0,2,4".
void AppendRun(std::string& out, const std::string& key, std::span<const std::size_t> positions) {
  if (!out.empty()) out += ' ';
  out += key;
  for (std::size_t k = 0; k < positions.size(); ++k) {
    out += k == 0 ? ':' : ',';
    out += std::to_string(positions[k]);
  }
}

// The runs as "key:positions" in the order they come, e.g. "a:0,2 b:1,3".
std::string Runs(const std::vector<std::string>& keys) {
  std::vector<std::size_t> scratch;
  std::string out;
  const bool any = ForEachRepeatedKey(
      keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); }, scratch,
      [&](std::span<const std::size_t> run) {
        // All positions in a run hold equal keys, so the first one can name it.
        AppendRun(out, keys[run[0]], run);
        return true;
      });
  // Even a run of the empty key adds text (":0,2"), so `out` is empty exactly when no run was
  // reported.
  EXPECT_EQ(any, !out.empty());
  return out;
}

struct RunCase {
  const char* name;
  std::vector<std::string> keys;
  const char* runs;
};

TEST(RepeatedKeys, GivesEveryRunInKeyOrder) {
  // Runs come in key order, not by first position: in "small, two runs" b occurs first, yet a is
  // reported first.
  const RunCase cases[] = {
      {"none", {}, ""},
      {"one", {"a"}, ""},
      {"small, distinct", {"b", "a", "ab", ""}, ""},
      {"small, a pair", {"x", "y", "x"}, "x:0,2"},
      {"small, two runs", {"b", "a", "b", "a", "b"}, "a:1,3 b:0,2,4"},
      {"empty keys", {"", "a", ""}, ":0,2"},
      {"bytes, not signed chars", {"\xc3\xa9", "z", "\xc3\xa9"}, "\xc3\xa9:0,2"},
      {"nine, distinct", {"i", "h", "g", "f", "e", "d", "c", "b", "a"}, ""},
      {"nine, all equal", {"k", "k", "k", "k", "k", "k", "k", "k", "k"}, "k:0,1,2,3,4,5,6,7,8"},
      {"nine, runs", {"q", "p", "q", "r", "s", "t", "u", "p", "v"}, "p:1,7 q:0,2"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Runs(c.keys), c.runs);
  }
}

// Against a plain count, over many sizes on both sides of the pairwise limit.
TEST(RepeatedKeys, AgreesWithCountingOnRandomKeys) {
  std::mt19937 rng(7);
  for (int round = 0; round < 500; ++round) {
    const std::size_t n = rng() % 40;
    std::vector<std::string> keys;
    // Twelve letters for up to 39 keys make repeats common, and certain from 13 keys on.
    for (std::size_t i = 0; i < n; ++i) keys.push_back(std::string(1, static_cast<char>('a' + rng() % 12)));
    // The map walks its keys in ascending order and positions are added in ascending order, which
    // is the order the runs must have.
    std::map<std::string, std::vector<std::size_t>> at;
    for (std::size_t i = 0; i < n; ++i) at[keys[i]].push_back(i);
    std::string want;
    for (const auto& [key, positions] : at) {
      if (positions.size() < 2) continue;
      AppendRun(want, key, positions);
    }
    ASSERT_EQ(Runs(keys), want) << n;
  }
}

TEST(RepeatedKeys, StopsWhenAsked) {
  const std::vector<std::string> keys = {"b", "a", "b", "a", "c", "c", "d", "e", "f", "g"};
  std::vector<std::size_t> scratch;
  int calls = 0;
  // Three keys repeat: a, b and c. The callback returns true for the first run and false for the
  // second, so c is never reported, and the result still says that repeats were found.
  EXPECT_TRUE(ForEachRepeatedKey(
      keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); }, scratch,
      [&](std::span<const std::size_t>) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(HasRepeatedKey(keys.size(), [&](std::size_t i) { return std::string_view(keys[i]); }, scratch));
  // Looks only at indexes 5 to 7 (c, d, e). The other c is at index 4, outside the range, so
  // nothing repeats. The scratch vector is reused with whatever the earlier calls left in it.
  EXPECT_FALSE(HasRepeatedKey(3, [&](std::size_t i) { return std::string_view(keys[i + 5]); }, scratch));
}

}  // namespace
}  // namespace pbconv::tree
