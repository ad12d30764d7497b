#include "proto/internal/record/arena.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/block.h"

namespace pbconv::proto::record {
namespace {

// Blocks double from 64 KiB up to this; a request larger than a quarter of
// the next block gets a block of its own, so little of a block is wasted.
constexpr std::size_t kMaxBlock = std::size_t{32} << 20;
constexpr std::size_t kHeader = 16;

}  // namespace

Arena::~Arena() {
  for (Block* b = blocks_; b != nullptr;) {
    Block* prev = b->prev;
    base::FreeBlock(b, b->size);
    b = prev;
  }
}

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
  if (own) return data;
  next_block_ = std::min(next_block_ * 2, kMaxBlock);
  next_ = data + n;
  end_ = static_cast<char*>(raw) + size;
  return data;
}

const char* Arena::Copy(std::string_view s) {
  if (s.empty()) return "";
  char* p = static_cast<char*>(Allocate(s.size()));
  std::memcpy(p, s.data(), s.size());
  return p;
}

}  // namespace pbconv::proto::record
