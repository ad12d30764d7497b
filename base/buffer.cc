/*
 * Manages the storage behind a growing byte buffer, which is either a raw block or a std::string.
 * Growth first takes back the room that dropping from the front left, then enlarges the storage.
 * An adopted string gives way to a block at its first growth, unless the buffer was made to stay
 * in a string. Moving a buffer hands over the storage and leaves the source empty.
 */
#include "base/buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "base/block.h"

namespace pbconv::base {

Buffer::Buffer(std::string&& s) noexcept : string_(std::move(s)) {
  data_ = string_.data();
  // The string's own spare capacity is not counted, since bytes past its size are not the buffer's
  // to write.
  size_ = capacity_ = string_.size();
  adopted_ = true;
}

Buffer Buffer::InString() {
  Buffer b{std::string()};
  b.in_string_ = true;
  return b;
}

Buffer::Buffer(Buffer&& other) noexcept { TakeFrom(other); }

Buffer& Buffer::operator=(Buffer&& other) noexcept {
  if (this != &other) {
    Release();
    TakeFrom(other);
  }
  return *this;
}

Buffer::~Buffer() { Release(); }

void Buffer::TakeFrom(Buffer& other) noexcept {
  adopted_ = std::exchange(other.adopted_, false);
  in_string_ = std::exchange(other.in_string_, false);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  head_ = std::exchange(other.head_, 0);
  char* data = std::exchange(other.data_, nullptr);
  if (adopted_) {
    // A moved string may keep short contents inside itself, at a new address.
    string_ = std::move(other.string_);
    data = string_.data();
  }
  data_ = data;
}

void Buffer::Release() noexcept {
  if (adopted_) {
    std::string().swap(string_);
    adopted_ = false;
    in_string_ = false;
  } else if (data_ != nullptr) {
    // The block starts head_ bytes before data_, and FreeBlock needs the full size to tell a
    // mapped block from a small one.
    FreeBlock(data_ - head_, capacity_ + head_);
  }
  data_ = nullptr;
  size_ = capacity_ = head_ = 0;
}

void Buffer::DropFront(std::size_t n) {
  if (n > size_) n = size_;
  if (adopted_) {
    std::memmove(data_, data_ + n, size_ - n);
    size_ -= n;
    return;
  }
  data_ += n;
  head_ += n;
  size_ -= n;
  capacity_ -= n;
}

void Buffer::RewindSlow() {
  char* block = data_ - head_;
  if (size_ > 0) std::memmove(block, data_, size_);
  data_ = block;
  capacity_ += head_;
  head_ = 0;
}

std::string Buffer::TakeString() {
  std::string s;
  if (adopted_) {
    // A string grown in place is as long as the capacity, so the unused tail is cut off first.
    string_.resize(size_);
    s = std::move(string_);
  } else {
    s.assign(data_, size_);
  }
  Release();
  return s;
}

// Doubling keeps appends linear; a mapped block grows without copying, and
// the pages of the spare capacity cost nothing until they are written.
void Buffer::Grow(std::size_t n) {
  // Keeps size_ + n from wrapping around.
  if (n > SIZE_MAX / 2 - size_) throw std::bad_alloc();
  Rewind();
  if (capacity_ - size_ >= n) return;
  std::size_t want = size_ + n;
  if (want < capacity_ * 2) want = capacity_ * 2;
  GrowTo(want);
}

void Buffer::GrowTo(std::size_t want) {
  Rewind();
  if (want <= capacity_) return;
  if (want < 4096) want = 4096;
  if (in_string_) {
    string_.resize(want);
    data_ = string_.data();
    capacity_ = string_.size();
    return;
  }
  // The rounded size is what capacity_ records, so the spare bytes of the last page become usable:
  // 1048577 becomes 1052672.
  want = BlockCapacity(want);
  void* grown;
  if (adopted_) {
    grown = AllocateBlock(want);
    if (grown == nullptr) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::string().swap(string_);
    adopted_ = false;
  } else {
    grown = ResizeBlock(data_, capacity_, want);
  }
  // Nothing was replaced yet, so the buffer still owns its old block when this throws.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ = want;
}

}  // namespace pbconv::base
