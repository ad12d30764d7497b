// Files and descriptors for pbconv: whole reads, full writes, and the output
// that replaces its target only when the run succeeds.
#ifndef PBCONV_CLI_IO_H_
#define PBCONV_CLI_IO_H_

#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/mapped_file.h"
#include "base/result.h"
#include "base/unique_fd.h"

namespace pbconv::cli {

// The whole content of `path`; fails with "open PATH: reason" or "read PATH: reason".
base::Result<std::string> ReadFile(const std::string& path);

// A whole input, read from a file or a descriptor: a regular file's pages
// mapped in place, anything else read into memory.
class Input {
 public:
  // Fails with "open PATH: reason" or "read PATH: reason".
  base::Result<void> OpenFile(const std::string& path);
  // Reads `fd` to its end; fails with "read NAME: reason".
  base::Result<void> ReadFd(int fd, const std::string& name);

  std::string_view bytes() const { return mapped_.bytes().data() != nullptr ? mapped_.bytes() : read_.view(); }
  // False when mapped bytes changed under the reader (the file shrank, or
  // its device failed): they are not the file's, whatever was made of them.
  bool intact() const { return !mapped_.lost(); }

 private:
  base::MappedFile mapped_;
  base::Buffer read_;
};

// Reads up to `n` bytes from `fd` to `dst`, retrying on EINTR; returns the
// count (0 at the end) or -1 with errno set.
long ReadSome(int fd, char* dst, std::size_t n);

// Where the converted bytes go. Standard output, a device or a pipe is
// written in place; a regular file (or a missing one) gets a temporary file
// beside it, renamed over the target by Commit(), and removed when the output
// is dropped without a Commit(): a failed run leaves the target untouched.
class Output {
 public:
  // `path` empty means standard output (`stdout_fd`).
  static base::Result<Output> Open(const std::string& path, int stdout_fd);
  Output(Output&& o) noexcept;
  Output& operator=(Output&&) = delete;
  ~Output();

  // Fails with "write PATH: reason" ("/dev/stdout" for standard output).
  base::Result<void> Write(std::string_view data);
  // Fails with "write PATH: reason" or "rename PATH: reason".
  base::Result<void> Commit();

 private:
  Output() = default;

  std::string path_;       // the target as given, for error texts
  std::string target_;     // what the temporary file is renamed to
  std::string temp_;       // empty when writing in place
  base::UniqueFd file_;    // what the output opened (none for standard output)
  int fd_ = -1;            // where the bytes go
};

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_IO_H_
