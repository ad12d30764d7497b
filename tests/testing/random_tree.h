// Random generic trees for property tests: nulls, booleans, doubles, texts
// made of tricky pieces, lists, and any-keyed mappings with distinct text
// keys. A fixed seed and fixed options give the same trees on every run.
#ifndef TESTS_TESTING_RANDOM_TREE_H_
#define TESTS_TESTING_RANDOM_TREE_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "tree/value.h"

namespace pbconv::demo_testing {

struct RandomTreeOptions {
  std::span<const double> doubles;
  std::span<const std::string_view> pieces;  // a text joins fewer than max_text_pieces of them
  std::size_t max_text_pieces = 6;
  std::size_t max_map_entries = 5;  // fewer than this many tries at a new key
  std::size_t long_text_one_in = 0;  // 0: never append a 130-byte run
};

class RandomTree {
 public:
  RandomTree(std::uint32_t seed, RandomTreeOptions options) : options_(options), rng_(seed) {}

  // A tree at most `depth` collections deep.
  tree::Value Make(int depth) {
    switch (Pick(depth > 0 ? 8 : 5)) {
      case 0: return tree::Value();
      case 1: return tree::Value(Pick(2) == 0);
      case 2: return tree::Value(options_.doubles[Pick(options_.doubles.size())]);
      case 3:
      case 4: return tree::Value(MakeText());
      case 5: {
        tree::List l;
        for (std::size_t n = Pick(4); n > 0; --n) l.push_back(Make(depth - 1));
        return tree::Value(std::move(l));
      }
      default: {
        tree::AnyMap m;
        for (std::size_t n = Pick(options_.max_map_entries); n > 0; --n) {
          std::string key = MakeText();
          bool repeated = false;
          for (const auto& e : m) repeated = repeated || e.first.as_text() == key;
          if (!repeated) m.emplace_back(tree::Value(std::move(key)), Make(depth - 1));
        }
        return tree::Value(std::move(m));
      }
    }
  }

 private:
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string MakeText() {
    std::string s;
    for (std::size_t n = Pick(options_.max_text_pieces); n > 0; --n) s += options_.pieces[Pick(options_.pieces.size())];
    if (options_.long_text_one_in != 0 && Pick(options_.long_text_one_in) == 0) s += std::string(130, 'L');
    return s;
  }

  RandomTreeOptions options_;
  std::mt19937 rng_;
};

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_RANDOM_TREE_H_
