// MappedFile: a regular file's bytes read in place, through a read-only
// mapping of the page cache, with no copy. A file that shrinks (or whose
// device fails) while it is mapped would kill the process with SIGBUS on the
// next read of a lost page; while a MappedFile lives, such a page reads as
// zeros instead, and lost() tells the reader that the bytes are not the file's.
#ifndef BASE_MAPPED_FILE_H_
#define BASE_MAPPED_FILE_H_

#include <csignal>
#include <cstddef>
#include <string_view>

namespace pbconv::base {

class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the first `size` bytes (size > 0) of the regular file open on `fd`,
  // with its pages entered up front. False, and nothing mapped, when the
  // system cannot map it or the file no longer has exactly `size` bytes.
  // Call once per object.
  bool Map(int fd, std::size_t size);

  std::string_view bytes() const { return {begin_, size_}; }

  // True when a page could not be read (the file shrank or its device
  // failed): from that page on the bytes read as zeros.
  bool lost() const { return lost_ != 0; }

 private:
  friend struct MappedFileGuard;

  const char* begin_ = nullptr;
  std::size_t size_ = 0;
  std::size_t length_ = 0;  // of the mapping, in whole pages
  std::size_t page_ = 0;    // the page size, taken before any signal needs it
  volatile std::sig_atomic_t lost_ = 0;
  MappedFile* outer_ = nullptr;  // the mapping registered before this one on this thread
};

}  // namespace pbconv::base

#endif  // BASE_MAPPED_FILE_H_
