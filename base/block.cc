#include "base/block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace base {
namespace {

constexpr std::size_t kHugePage = kMappedBlockSize;

// Larger sizes would overflow the rounding below; no machine has the memory.
constexpr std::size_t kMaxMapped = SIZE_MAX / 2;

bool Mapped(std::size_t size) { return size >= kMappedBlockSize; }

std::size_t MappedLength(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

// A private anonymous mapping of `length` bytes (a multiple of kHugePage) that
// starts on a huge-page boundary, so that the kernel can back all of it with
// huge pages and a later move keeps them whole. Where the kernel offers huge
// pages only on request, madvise asks; where it has none, it fails and the
// mapping stays on ordinary pages.
void* MapAligned(std::size_t length) {
  const std::size_t span = length + kHugePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + span;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void* ResizeMapped(void* block, std::size_t old_length, std::size_t new_length) {
  if (new_length == old_length) return block;
  if (new_length < old_length) {
    munmap(static_cast<char*>(block) + new_length, old_length - new_length);
    return block;
  }
  void* grown = mremap(block, old_length, new_length, 0);
  if (grown != MAP_FAILED) return grown;
  // Move the pages to an aligned place of the new length: mremap moves page
  // tables, not bytes, and replaces the reservation made for it.
  void* dst = MapAligned(new_length);
  if (dst == nullptr) return nullptr;
  void* moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE | MREMAP_FIXED, dst);
  if (moved == MAP_FAILED) {
    munmap(dst, new_length);
    return nullptr;
  }
  return moved;
}

}  // namespace

std::size_t BlockCapacity(std::size_t size) { return Mapped(size) ? MappedLength(size) : size; }

void* AllocateBlock(std::size_t size) {
  if (!Mapped(size)) return std::malloc(size);
  if (size > kMaxMapped) return nullptr;
  return MapAligned(MappedLength(size));
}

void* ResizeBlock(void* block, std::size_t old_size, std::size_t new_size) {
  if (block == nullptr) return AllocateBlock(new_size);
  if (!Mapped(old_size) && !Mapped(new_size)) return std::realloc(block, new_size);
  if (new_size > kMaxMapped) return nullptr;
  if (Mapped(old_size) && Mapped(new_size)) return ResizeMapped(block, MappedLength(old_size), MappedLength(new_size));
  // Crossing the threshold changes the kind of block: one copy of the part
  // kept, which is at most a huge page.
  void* moved = AllocateBlock(new_size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
  FreeBlock(block, old_size);
  return moved;
}

void FreeBlock(void* block, std::size_t size) {
  if (block == nullptr) return;
  if (Mapped(size)) {
    munmap(block, MappedLength(size));
  } else {
    std::free(block);
  }
}

}  // namespace base
