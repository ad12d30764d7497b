// InputFile: a whole input, read from a path or a descriptor. A regular
// file's pages are mapped in place (base/mapped_file.h); anything else (a
// pipe, a terminal, a file that cannot be mapped) is read into memory, with
// reads retried on EINTR. The one reader of inputs of every command.
#ifndef BASE_INPUT_FILE_H_
#define BASE_INPUT_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/mapped_file.h"
#include "base/result.h"

namespace pbconv::base {

// Where a caller writes while it still reads an input's bytes: a path
// (through links, so /dev/stdout names the file standard output writes to)
// and a descriptor, each unused when empty or -1.
struct WrittenAt {
  std::string_view path;
  int fd = -1;
};

class InputFile {
 public:
  // Reads the file at `path`; fails with "open PATH: reason" or
  // "read PATH: reason". Call once per object. A file that `written` also
  // names is read into memory rather than mapped: writing it (emptying it
  // first, or in place) then cannot change the bytes still to be read.
  Result<void> Open(const std::string& path, const WrittenAt& written = {});
  // Reads `fd` to its end; fails with "read NAME: reason".
  Result<void> ReadFd(int fd, const std::string& name);

  std::string_view bytes() const { return mapped_.bytes().data() != nullptr ? mapped_.bytes() : read_.view(); }
  // False when mapped bytes changed under the reader (the file shrank, or
  // its device failed): they are not the file's, whatever was made of them.
  bool intact() const { return !mapped_.lost(); }

 private:
  Result<void> ReadAll(int fd, const std::string& name, std::size_t expected);

  MappedFile mapped_;
  Buffer read_;
};

// The whole content of the file at `path` as a string; fails as Open does.
Result<std::string> ReadWholeFile(const std::string& path);

// Reads up to `n` bytes from `fd` to `dst`, retrying on EINTR; returns the
// count (0 at the end) or -1 with errno set.
long ReadSome(int fd, char* dst, std::size_t n);

}  // namespace pbconv::base

#endif  // BASE_INPUT_FILE_H_
