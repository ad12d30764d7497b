#include "base/buffer.h"

#include <cstdint>
#include <new>
#include <utility>

#include "base/block.h"

namespace base {

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    FreeBlock(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

Buffer::~Buffer() { FreeBlock(data_, capacity_); }

// Doubling keeps appends linear; a mapped block grows without copying, and
// the pages of the spare capacity cost nothing until they are written.
void Buffer::Grow(std::size_t n) {
  if (n > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  std::size_t want = size_ + n;
  if (want < capacity_ * 2) want = capacity_ * 2;
  if (want < 4096) want = 4096;
  want = BlockCapacity(want);
  void* grown = ResizeBlock(data_, capacity_, want);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = want;
}

}  // namespace base
