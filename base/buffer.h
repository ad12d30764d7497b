// Buffer: the growing byte buffer every writer of the converter fills, and
// the whole input file while it is decoded. Unlike std::string it never
// zero-fills: growth leaves the new bytes unspecified until written, and a
// large buffer grows by moving its pages (base/block.h), never its bytes.
#ifndef BASE_BUFFER_H_
#define BASE_BUFFER_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace pbconv::base {

class Buffer {
 public:
  Buffer() = default;
  // Takes over the bytes of `s` without copying them, for a writer that
  // still builds a std::string; a later growth moves them to a block.
  explicit Buffer(std::string&& s) noexcept;
  // A buffer that keeps its bytes in a std::string as it grows (growth then
  // zero-fills, as a string's does), for a caller that wants the string
  // itself: TakeString hands it over without copying the bytes.
  static Buffer InString();
  Buffer(Buffer&& other) noexcept;
  Buffer& operator=(Buffer&& other) noexcept;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: read like a string
  std::string ToString() const { return std::string(view()); }
  // The bytes as a string, leaving the buffer empty: a copy, unless they are
  // a string the buffer took over.
  std::string TakeString();

  // Room for at least `n` more bytes after the end, which stays where it is;
  // returns the end. Throws std::bad_alloc when no memory is left.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_ + size_;
  }
  // Grows the capacity to at least `capacity` bytes, no further: for a
  // reader that sets its own pace of growth (Room doubles).
  void Reserve(std::size_t capacity) {
    if (capacity > capacity_) GrowTo(capacity);
  }
  // Moves the end to `end`, which lies within the room last asked for.
  void Commit(char* end) { size_ = static_cast<std::size_t>(end - data_); }
  // Sets the size; bytes beyond the old size are unspecified until written.
  void Resize(std::size_t n) {
    if (n > capacity_) Grow(n - size_);
    size_ = n;
  }
  void Append(std::string_view s) {
    char* p = Room(s.size());
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    size_ += s.size();
  }
  void Push(char c) {
    Room(1)[0] = c;
    ++size_;
  }
  // Empties the buffer; bytes dropped from the front come back as room.
  void Clear() {
    Rewind();
    size_ = 0;
  }
  // Drops the first `n` bytes (at most size()). A block's bytes stay where
  // they are, the buffer starting `n` bytes later, for a writer that fills
  // its block from the end; a string's are moved down.
  void DropFront(std::size_t n);

  friend bool operator==(const Buffer& a, std::string_view b) { return a.view() == b; }

 private:
  void Grow(std::size_t n);
  void GrowTo(std::size_t want);
  // Makes the start of the block the start of the buffer again.
  void Rewind() {
    if (head_ > 0) RewindSlow();
  }
  void RewindSlow();

  void TakeFrom(Buffer& other) noexcept;
  void Release() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // from data_ to the end of the block
  std::size_t head_ = 0;  // bytes of the block before data_ (DropFront)
  bool adopted_ = false;  // the bytes are those of string_, not of a block
  bool in_string_ = false;  // growth stays in string_
  std::string string_;
};

}  // namespace pbconv::base

#endif  // BASE_BUFFER_H_
