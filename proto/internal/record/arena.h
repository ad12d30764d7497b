// Where records live: an arena of large blocks, handed out front to back and
// freed all at once. Nothing it hands out is zeroed (a record's own block is
// filled from its type's template; arrays and copied strings are written
// before they are read), so the pages of a large input's values are touched
// only when written.
#ifndef PROTO_INTERNAL_RECORD_ARENA_H_
#define PROTO_INTERNAL_RECORD_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pbconv::proto::record {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // `n` bytes aligned to 8, uninitialised. Throws std::bad_alloc when memory
  // runs out.
  void* Allocate(std::size_t n) {
    n = (n + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - next_) < n) return AllocateSlow(n);
    char* p = next_;
    next_ += n;
    return p;
  }
  // A copy of `s` on the arena (no terminator).
  const char* Copy(std::string_view s);

  // A list of `n` bytes (n > 0) in a block of its own, uninitialised, for an
  // array too large to be copied as it grows: ResizeList grows it by moving
  // its pages (or by the C library's realloc while it is small), so no copy
  // is left behind. Freed with the arena. Throw std::bad_alloc when memory
  // runs out.
  void* AllocateList(std::size_t n);
  // The list `list` (from AllocateList or ResizeList) with room for `n`
  // bytes, the first ones kept; `list` is no longer valid.
  void* ResizeList(void* list, std::size_t n);

  // The text strings may view instead of being copied: the codecs' input,
  // which must outlive every record made from it. A string outside it (a
  // decoded escape, a key built by a reader) is copied.
  void set_input(std::string_view input) { input_ = input; }
  bool InInput(std::string_view s) const {
    const auto b = reinterpret_cast<std::uintptr_t>(input_.data());
    const auto p = reinterpret_cast<std::uintptr_t>(s.data());
    return p >= b && p - b <= input_.size() && s.size() <= input_.size() - (p - b);
  }

  // Unknown data is dropped as it is read instead of kept.
  void set_discard_unknown(bool discard) { discard_unknown_ = discard; }
  bool discard_unknown() const { return discard_unknown_; }

  // Frees every block but the one being handed out from, which serves again
  // from its start, and every list, and forgets the input: what was made
  // before is gone. An arena reused for many messages so holds one block
  // between them.
  void Reset();

  // The bytes of the blocks taken so far.
  std::size_t reserved() const { return reserved_; }

 private:
  struct Block {
    Block* prev;
    std::size_t size;
  };
  void* AllocateSlow(std::size_t n);
  // The head of a list's block: its place in lists_ and its size.
  struct ListHead {
    std::size_t index;
    std::size_t size;
  };
  void FreeLists();

  char* next_ = nullptr;
  char* end_ = nullptr;
  Block* blocks_ = nullptr;
  std::size_t next_block_ = std::size_t{64} << 10;
  std::size_t reserved_ = 0;
  std::vector<ListHead*> lists_;
  std::string_view input_;
  bool discard_unknown_ = false;
};

}  // namespace pbconv::proto::record

#endif  // PROTO_INTERNAL_RECORD_ARENA_H_
