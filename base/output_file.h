// OutputFile: where a conversion's bytes go, written so that no run loses
// what was there before. A regular file (or a missing one) is written to a
// temporary file in its folder and put in its place only when the run
// succeeds; a descriptor named by path (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N) is written itself, and a device, pipe or socket in place.
// The command, the API and everything over it write their files through it.
#ifndef BASE_OUTPUT_FILE_H_
#define BASE_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/unique_fd.h"

namespace pbconv::base {

struct OutputOptions {
  // The data is flushed to the disk before the temporary file takes the
  // target's place, and the folder after it, so that a crash of the system
  // leaves the old file or the whole new one.
  bool sync = true;
  // An anonymous temporary file (Linux O_TMPFILE) where the file system has
  // them, else a named one; false always names it (for tests).
  bool anonymous = true;
};

// The descriptors a run calls 0, 1 and 2: /dev/stdout, /dev/fd/1 and
// /proc/self/fd/1 name `out`, and so on.
struct StandardFds {
  int in = 0, out = 1, err = 2;
};

// The descriptor number `path` names as written (/dev/stdin, /dev/stdout,
// /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1. Looks at the text only.
int DescriptorNamed(std::string_view path);

class OutputFile {
 public:
  // Opens the output. `path` empty means standard output. A descriptor
  // named by path, directly or through symbolic links, is written from where
  // it stands (an append stays an append), never reopened or truncated. A
  // symbolic link to a regular file keeps the link, the file it names being
  // replaced; a dangling one gets the file it names created. A replaced file
  // keeps its mode and, where the system allows, its owner and group; one
  // with several hard links becomes a new file under this name. Fails with
  // "open PATH: reason".
  static Result<OutputFile> Open(const std::string& path, const StandardFds& fds,
                                 const OutputOptions& options = {});
  OutputFile(OutputFile&& o) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  // Without a Commit(), a temporary file is removed and the target stays
  // as it was.
  ~OutputFile();

  // Fails with "write PATH: reason" ("/dev/stdout" for standard output).
  Result<void> Write(std::string_view data);
  // Whether the output takes bytes in any order, each at its offset from
  // the output's start (WriteAt): the temporary file that replaces the
  // target, or the null device, which keeps nothing.
  bool TakesPlacedPieces() const;
  // Writes `data` at `offset` of an output that TakesPlacedPieces(); fails
  // as Write does.
  Result<void> WriteAt(std::string_view data, std::uint64_t offset);
  // Puts the temporary file in the target's place (nothing to do for an
  // output written in place). Fails with "write PATH: reason",
  // "rename PATH: reason" or "sync PATH: reason" (the folder's flush, after
  // the file took its place).
  Result<void> Commit();

  // True when a temporary file stands in for the target until Commit().
  bool replaces() const { return temp_ != nullptr; }

 private:
  struct Temporary;
  OutputFile() = default;
  Result<void> OpenTemporary(const OutputOptions& options);
  void Discard();

  std::string path_;   // as given, for error texts
  int fd_ = -1;        // where the bytes go
  UniqueFd file_;      // what the output opened (none for a named descriptor)
  std::unique_ptr<Temporary> temp_;
};

// From this call on, SIGINT, SIGTERM and SIGHUP remove the temporary files
// of the outputs not yet committed, then end the process by the same signal.
// For a program's main(); a library leaves its caller's handlers alone. A
// signal ignored at the call stays ignored.
void RemoveTemporariesOnSignal();

}  // namespace pbconv::base

#endif  // BASE_OUTPUT_FILE_H_
