// Files and descriptors for pbconv: whole reads, full writes, and the output
// that replaces its target only when the run succeeds.
#ifndef PBCONV_IO_H_
#define PBCONV_IO_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace pbconv {

// The whole content of `path`; fails with "open PATH: reason" or "read PATH: reason".
base::Result<std::string> ReadFile(const std::string& path);

// The rest of what `fd` holds; fails with "read NAME: reason".
base::Result<std::string> ReadAll(int fd, const std::string& name);

// Reads up to `n` bytes from `fd` to `dst`, retrying on EINTR; returns the
// count (0 at the end) or -1 with errno set.
long ReadSome(int fd, char* dst, std::size_t n);

// Writes all of `data`, continuing after short writes; returns 0 or errno.
int WriteAll(int fd, std::string_view data);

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

}  // namespace pbconv

#endif  // PBCONV_IO_H_
