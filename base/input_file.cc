/*
 * Loads a whole input, by mapping a regular file where it can and by reading into a buffer
 * otherwise. Opening a path decides between the two, while a descriptor handed in is read
 * directly. Failures come back as errors that name the operation and the input.
 */
#include "base/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_text.h"
#include "base/unique_fd.h"

namespace pbconv::base {

long ReadSome(int fd, char* dst, std::size_t n) {
  for (;;) {
    const ssize_t got = read(fd, dst, n);
    // A signal that interrupts the read before any data arrives is no failure, so the call is
    // repeated.
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

namespace {

// An inode number is unique within one device, so both must match; this sees through links and
// different spellings of a path.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `written` names the file of `st`.
bool Written(const struct stat& st, const WrittenAt& written) {
  struct stat other;
  // A path that cannot be examined, such as one that does not exist yet, counts as no match, and
  // the descriptor is tried next.
  if (!written.path.empty() && stat(std::string(written.path).c_str(), &other) == 0 && SameFile(st, other))
    return true;
  return written.fd >= 0 && fstat(written.fd, &other) == 0 && SameFile(st, other);
}

}  // namespace

Result<void> InputFile::Open(const std::string& path, const WrittenAt& written) {
  UniqueFd file = UniqueFd::Open(path.c_str(), O_RDONLY);
  if (!file.valid()) return Error(ErrnoText("open", path, errno));
  struct stat st;
  std::size_t expected = 0;
  // Size 0 is not taken as empty: some special files report it and still yield data, so they go to
  // ReadAll.
  if (fstat(file.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size);
    // A mapping could change under the reader while the same file is written, so that case is read
    // into memory, as is a file that cannot be mapped.
    if (!Written(st, written) && mapped_.Map(file.get(), expected)) return {};
  }
  return ReadAll(file.get(), path, expected);
}

Result<void> InputFile::ReadFd(int fd, const std::string& name) { return ReadAll(fd, name, 0); }

// Into one block of the expected size plus a byte, so that the end of a
// regular file is seen with no growth, then in chunks (pipes, terminals,
// files that grow).
Result<void> InputFile::ReadAll(int fd, const std::string& name, std::size_t expected) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  if (expected > 0) ++expected;
  for (;;) {
    // For 100 bytes expected is 101: the first read can take all 100, and the next asks for 1 byte
    // and gets 0, the end.
    const std::size_t want = read_.size() < expected ? expected - read_.size() : kChunk;
    char* dst = read_.Room(want);
    const long got = ReadSome(fd, dst, want);
    if (got < 0) return Error(ErrnoText("read", name, errno));
    if (got == 0) return {};
    read_.Commit(dst + got);
  }
}

Result<std::string> ReadWholeFile(const std::string& path) {
  InputFile input;
  PBCONV_RETURN_IF_ERROR(input.Open(path));
  if (!input.intact()) return Error(ErrnoText("read", path, EIO));
  return std::string(input.bytes());
}

}  // namespace pbconv::base
