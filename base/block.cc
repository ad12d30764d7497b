#include "base/block.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace pbconv::base {
namespace {

// Larger sizes would overflow the rounding below; no machine has the memory.
constexpr std::size_t kMaxMapped = SIZE_MAX / 2;
constexpr std::size_t kPage = 4096;

bool Mapped(std::size_t size) { return size >= kMappedBlockSize; }

std::size_t MappedLength(std::size_t size) { return (size + kPage - 1) & ~(kPage - 1); }

// Huge pages are not asked for (madvise MADV_HUGEPAGE): where the kernel
// takes them from memory its host has reclaimed, as in the virtual machines
// this was measured on, a first touch costs several times that of small pages,
// and a whole-program run came out slower and far less steady with them.
void* Map(std::size_t length) {
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* ResizeMapped(void* block, std::size_t old_length, std::size_t new_length) {
  if (new_length == old_length) return block;
  if (new_length < old_length) {
    munmap(static_cast<char*>(block) + new_length, old_length - new_length);
    return block;
  }
  // mremap moves page tables, not bytes.
  void* moved = mremap(block, old_length, new_length, MREMAP_MAYMOVE);
  return moved == MAP_FAILED ? nullptr : moved;
}

}  // namespace

std::size_t BlockCapacity(std::size_t size) { return Mapped(size) && size <= kMaxMapped ? MappedLength(size) : size; }

void* AllocateBlock(std::size_t size) {
  if (!Mapped(size)) return std::malloc(size);
  if (size > kMaxMapped) return nullptr;
  return Map(MappedLength(size));
}

void* ResizeBlock(void* block, std::size_t old_size, std::size_t new_size) {
  if (block == nullptr) return AllocateBlock(new_size);
  if (!Mapped(old_size) && !Mapped(new_size)) return std::realloc(block, new_size);
  if (new_size > kMaxMapped) return nullptr;
  if (Mapped(old_size) && Mapped(new_size)) return ResizeMapped(block, MappedLength(old_size), MappedLength(new_size));
  // Crossing the threshold changes the kind of block: one copy of the part
  // kept, which is under kMappedBlockSize.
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

}  // namespace pbconv::base
