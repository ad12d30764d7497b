// SeenSet: which of n fields (or oneofs) a reader has met in one message, so
// that it can refuse a second value of one. Up to 64 in a word of its own,
// without an allocation: most messages have few fields.
#ifndef BASE_SEEN_SET_H_
#define BASE_SEEN_SET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pbconv::base {

class SeenSet {
 public:
  // Inlined by force: one is made per object read, in several files, which
  // keeps the compiler from doing it on its own.
  [[gnu::always_inline]] explicit SeenSet(std::size_t n) {
    if (n > 64) big_.resize((n + 63) / 64);
  }
  // Marks `i`; returns whether it was marked before.
  bool TestAndSet(std::size_t i) {
    std::uint64_t& word = big_.empty() ? small_ : big_[i / 64];
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    const bool seen = (word & bit) != 0;
    word |= bit;
    return seen;
  }
  bool Test(std::size_t i) const {
    const std::uint64_t word = big_.empty() ? small_ : big_[i / 64];
    return (word & (std::uint64_t{1} << (i % 64))) != 0;
  }

 private:
  std::uint64_t small_ = 0;
  std::vector<std::uint64_t> big_;
};

}  // namespace pbconv::base

#endif  // BASE_SEEN_SET_H_
