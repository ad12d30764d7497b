/*
 * Serves small requests by moving a pointer through large chained blocks, and keeps growable lists
 * in separate blocks of their own. Chained blocks carry a header linking to the previous one,
 * while lists are tracked in a table so that they can move when resized. Memory goes back in bulk,
 * on reset or destruction.
 */
#include "proto/internal/record/arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/block.h"

namespace pbconv::proto::record {
namespace {

// Blocks double from 64 KiB up to this; a request larger than a quarter of
// the next block gets a block of its own, so little of a block is wasted.
constexpr std::size_t kMaxBlock = std::size_t{32} << 20;
// Data starts this far into a block, so the link and size stored at its front must fit in it.
constexpr std::size_t kHeader = 16;

}  // namespace

Arena::~Arena() {
  FreeLists();
  for (Block* b = blocks_; b != nullptr;) {
    Block* prev = b->prev;
    base::FreeBlock(b, b->size);
    b = prev;
  }
}

// With next_block_ at 64 KiB, a 20 KiB request gets its own block, while one of exactly 16 KiB
// starts a new shared block.
void* Arena::AllocateSlow(std::size_t n) {
  const bool own = n > next_block_ / 4;
  const std::size_t size = base::BlockCapacity(own ? n + kHeader : next_block_);
  void* raw = base::AllocateBlock(size);
  if (raw == nullptr) throw std::bad_alloc();
  auto* b = static_cast<Block*>(raw);
  b->prev = blocks_;
  b->size = size;
  blocks_ = b;
  reserved_ += size;
  char* data = static_cast<char*>(raw) + kHeader;
  // Returning here leaves next_ and end_ alone, so the current shared block goes on being filled.
  if (own) return data;
  next_block_ = std::min(next_block_ * 2, kMaxBlock);
  next_ = data + n;
  end_ = static_cast<char*>(raw) + size;
  return data;
}

void* Arena::AllocateList(std::size_t n) {
  if (n > SIZE_MAX - sizeof(ListHead)) throw std::bad_alloc();
  // Growing the table first means push_back cannot throw and leak the new block.
  lists_.reserve(lists_.size() + 1);
  const std::size_t size = n + sizeof(ListHead);
  auto* head = static_cast<ListHead*>(base::AllocateBlock(size));
  if (head == nullptr) throw std::bad_alloc();
  *head = ListHead{lists_.size(), size};
  lists_.push_back(head);
  return head + 1;
}

void* Arena::ResizeList(void* list, std::size_t n) {
  if (n > SIZE_MAX - sizeof(ListHead)) throw std::bad_alloc();
  auto* head = static_cast<ListHead*>(list) - 1;
  const std::size_t size = n + sizeof(ListHead);
  auto* moved = static_cast<ListHead*>(base::ResizeBlock(head, head->size, size));
  if (moved == nullptr) throw std::bad_alloc();
  moved->size = size;
  // The block may have moved, so its table slot is updated through the stored index; callers must
  // switch to the returned pointer.
  lists_[moved->index] = moved;
  return moved + 1;
}

void Arena::FreeLists() {
  for (ListHead* head : lists_) base::FreeBlock(head, head->size);
  lists_.clear();
}

void Arena::Reset() {
  FreeLists();
  Block* keep = nullptr;
  for (Block* b = blocks_; b != nullptr;) {
    Block* prev = b->prev;
    // Only the current shared block ends at end_; it need not be first in the chain, since own
    // blocks are linked in front of it.
    if (keep == nullptr && reinterpret_cast<char*>(b) + b->size == end_) {
      keep = b;
    } else {
      base::FreeBlock(b, b->size);
    }
    b = prev;
  }
  blocks_ = keep;
  reserved_ = 0;
  next_ = end_ = nullptr;
  if (keep != nullptr) {
    keep->prev = nullptr;
    reserved_ = keep->size;
    next_ = reinterpret_cast<char*>(keep) + kHeader;
    end_ = reinterpret_cast<char*>(keep) + keep->size;
  }
  input_ = {};
}

// The copy has no terminating NUL, so callers must keep the length.
const char* Arena::Copy(std::string_view s) {
  if (s.empty()) return "";
  char* p = static_cast<char*>(Allocate(s.size()));
  std::memcpy(p, s.data(), s.size());
  return p;
}

}  // namespace pbconv::proto::record
