// Blocks of raw memory for the program's large buffers (input files, encoded
// output, the blocks of a message arena). Small blocks come from malloc; a
// block of kMappedBlockSize bytes or more is a mapping of its own, grown by
// moving its pages rather than its bytes. Contents are never zero-filled for
// the caller.
#ifndef BASE_BLOCK_H_
#define BASE_BLOCK_H_

#include <cstddef>

namespace pbconv::base {

// From this size on a block is a mapping of its own.
inline constexpr std::size_t kMappedBlockSize = std::size_t{1} << 20;

// The bytes a block asked for with `size` can hold: `size` for a small block,
// `size` rounded up to whole pages for a mapped one. Asking for that capacity
// gives a block of the same kind.
std::size_t BlockCapacity(std::size_t size);

// A block of at least `size` bytes (size > 0) with unspecified contents, or
// null when no memory is left.
void* AllocateBlock(std::size_t size);

// The block `block`, allocated with `old_size`, changed to hold `new_size`
// bytes (new_size > 0); the first min(old_size, new_size) bytes are kept and
// the rest are unspecified. A mapped block moves without copying. Returns
// null when no memory is left, and `block` is then unchanged.
void* ResizeBlock(void* block, std::size_t old_size, std::size_t new_size);

// Frees a block allocated (or last resized) with `size`; null is ignored.
void FreeBlock(void* block, std::size_t size);

}  // namespace pbconv::base

#endif  // BASE_BLOCK_H_
