// The per-thread spare vector: what a run gives back, the next one gets
// with its memory; a nested run, a large vector and a kept one.
#include "base/spare.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

// A type of this test's own, so that no other user shares its spare.
struct Item {
  std::string text;
};

TEST(Spare, HandsTheGivenMemoryToTheNextRunEmptied) {
  std::vector<Item> v = TakeSpare<Item>();
  v.resize(10, Item{"x"});
  const Item* memory = v.data();
  GiveSpare(v);
  std::vector<Item> next = TakeSpare<Item>();
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(next.data(), memory);
  // Taken, the spare is gone: a run inside this one starts from nothing.
  EXPECT_EQ(TakeSpare<Item>().capacity(), 0u);
  GiveSpare(next);
}

TEST(Spare, LeavesALargeVectorToItsOwner) {
  std::vector<Item> v = TakeSpare<Item>();
  v.resize(kMaxSpareBytes / sizeof(Item) + 1);
  GiveSpare(v);
  EXPECT_FALSE(v.empty());
  EXPECT_EQ(TakeSpare<Item>().capacity(), 0u);
}

TEST(Spare, KeepsElementsWhenAskedAndIsPerThread) {
  std::vector<Item> v = TakeSpare<Item>();
  v.assign(3, Item{"kept"});
  KeepSpare(v);
  std::thread([] { EXPECT_EQ(TakeSpare<Item>().capacity(), 0u); }).join();
  std::vector<Item> next = TakeSpare<Item>();
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[2].text, "kept");
}

}  // namespace
}  // namespace pbconv::base
