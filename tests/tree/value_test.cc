/*
 * Tests the tree value itself: its size, equality, copying and behaviour at great depth. Dump
 * serves as an independent witness of content, since a string taken before a change cannot share
 * anything with the tree. Wrap builds the deep trees for the last test one level at a time.
 */
#include "tree/value.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tree/dump.h"

namespace pbconv::tree {
namespace {

TEST(TreeValue, KnowsItsCollectionsAndTheirSizes) {
  struct Case {
    const char* name;
    Value v;
    bool collection;
    std::size_t size;
  };
  // The size counts direct children only, so a list holding an empty list counts it as one
  // element. Scalars have size 0, even a text of three characters.
  const Case cases[] = {
      {"null", Value(), false, 0},
      {"text", Value("abc"), false, 0},
      {"double", Value(1.5), false, 0},
      {"time", Value(Time{1, 2, 3}), false, 0},
      {"empty list", Value(List{}), true, 0},
      {"list", Value(List{Value(1.0), Value(List{}), Value()}), true, 3},
      {"text map", Value(TextMap{{"a", Value()}, {"b", Value(true)}}), true, 2},
      {"any map", Value(AnyMap{{Value(std::int64_t{1}), Value("x")}}), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.v.is_collection(), c.collection);
    EXPECT_EQ(c.v.size(), c.size);
  }
}

TEST(TreeValue, ComparesByKindAndContent) {
  const Value map = Value(TextMap{{"a", Value(List{Value(0.0)})}, {"b", Value("x")}});
  // 0.0 and -0.0 compare equal although their dumps differ, so equality and equal dumps are not
  // the same thing.
  EXPECT_EQ(map, Value(TextMap{{"a", Value(List{Value(-0.0)})}, {"b", Value("x")}}));
  EXPECT_NE(map, Value(TextMap{{"a", Value(List{Value(0.0)})}, {"c", Value("x")}}));
  EXPECT_NE(map, Value(TextMap{{"a", Value(List{Value(0.0)})}}));
  // The kind counts as well as the number: integer 0 is not double 0.0. Likewise, below, a text
  // map differs from an any-keyed map with the same text keys.
  EXPECT_NE(map, Value(TextMap{{"a", Value(List{Value(std::int64_t{0})})}, {"b", Value("x")}}));
  EXPECT_NE(map, Value(AnyMap{{Value("a"), Value(List{Value(0.0)})}, {Value("b"), Value("x")}}));
  // NaN is unequal to itself, and that carries through to the lists that hold it.
  EXPECT_NE(Value(List{Value(NAN)}), Value(List{Value(NAN)}));
  EXPECT_EQ(Value(AnyMap{{Value(List{}), Value()}}), Value(AnyMap{{Value(List{}), Value()}}));
  EXPECT_NE(Value(AnyMap{{Value(List{}), Value()}}), Value(AnyMap{{Value(TextMap{}), Value()}}));
}

TEST(TreeValue, ClonesEveryKindWithoutSharing) {
  Value original(AnyMap{
      {Value(List{Value("k")}), Value(TextMap{{"t", Value(Time{5, 6, 7})}, {"u", Value(std::uint64_t{9})}})},
      {Value(false), Value(List{Value(List{}), Value(TextMap{}), Value(AnyMap{}), Value()})},
  });
  const std::string dump = Dump(original);
  Value copy = original.Clone();
  EXPECT_EQ(Dump(copy), dump);
  EXPECT_EQ(copy, original);
  // Changes the original at two places below the top level, so a copy that shared any of those
  // inner collections would show it in its dump.
  original.as_any_map()[0].second.as_text_map()[0].second = Value("changed");
  original.as_any_map()[1].second.as_list().clear();
  EXPECT_EQ(Dump(copy), dump);
  Value assigned;
  assigned = copy;
  EXPECT_EQ(Dump(assigned), dump);
  Value self = copy;
  // Assigning a value to itself must not release its content before reading it.
  self = self;
  EXPECT_EQ(Dump(self), dump);
}

// `v` inside a collection of the given kind, moved there (an initializer list
// would copy it).
Value Wrap(int kind, Value v) {
  if (kind == 0) {
    List l;
    l.push_back(std::move(v));
    return Value(std::move(l));
  }
  if (kind == 1) {
    TextMap m;
    m.emplace_back("k", std::move(v));
    return Value(std::move(m));
  }
  // The key is itself a list, so this kind has collections on the key side too.
  AnyMap m;
  m.emplace_back(Value(List(1)), std::move(v));
  return Value(std::move(m));
}

// A tree as deep as no reader allows: copying, comparing and destroying it
// must not use the call stack per level.
TEST(TreeValue, CopiesAndComparesDeepTreesWithoutRecursion) {
  constexpr int kDepth = 100000;
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    Value v(1.0);
    // Moving keeps each step cheap; copying the tree built so far at every level would make the
    // work grow with the square of the depth.
    for (int i = 0; i < kDepth; ++i) v = Wrap(kind, std::move(v));
    const Value copy = v;
    EXPECT_TRUE(copy == v);
    Value other = copy.Clone();
    const Value* leaf = &other;
    int levels = 0;
    // Follows the single child down to the scalar. Counting the levels shows that the clone was
    // not cut short.
    while (leaf->is_collection()) {
      leaf = kind == 0 ? &leaf->as_list()[0] : kind == 1 ? &leaf->as_text_map()[0].second : &leaf->as_any_map()[0].second;
      ++levels;
    }
    EXPECT_EQ(levels, kDepth);
    // `other` is not const, only the pointer used for the walk is, so the cast is allowed. The
    // trees now differ only at the very bottom, which the comparison must reach to tell them
    // apart.
    const_cast<Value*>(leaf)->operator=(Value(2.0));
    EXPECT_FALSE(other == v);
  }
}

}  // namespace
}  // namespace pbconv::tree
