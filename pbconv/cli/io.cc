/*
 * Reads inputs and writes outputs over plain POSIX descriptors. Input maps a non-empty regular
 * file and otherwise falls back to a read loop, so bytes() gives one view either way. Output::Open
 * chooses between writing in place and writing to a temporary file beside the target; Write sends
 * bytes to the chosen descriptor, and Commit closes and renames. The choice is kept in temp_:
 * while it is non-empty, the destructor has a file to remove.
 */
#include "pbconv/cli/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/errno_text.h"
#include "base/unique_fd.h"

namespace pbconv::cli {
namespace {

// The file-creation mask, read once before any thread starts.
mode_t CreationMask() {
  // umask can be read only by setting it, so it is put back at once; the static runs this a single
  // time.
  static const mode_t mask = [] {
    mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

}  // namespace

long ReadSome(int fd, char* dst, std::size_t n) {
  for (;;) {
    ssize_t got = read(fd, dst, n);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

base::Result<std::string> ReadFile(const std::string& path) {
  Input input;
  PBCONV_RETURN_IF_ERROR(input.OpenFile(path));
  if (!input.intact()) return base::Error(base::ErrnoText("read", path, EIO));
  return std::string(input.bytes());
}

base::Result<void> Input::OpenFile(const std::string& path) {
  base::UniqueFd fd = base::UniqueFd::Open(path.c_str(), O_RDONLY);
  if (!fd.valid()) return base::Error(base::ErrnoText("open", path, errno));
  struct stat st;
  // A size of 0 goes to the read loop as well, since files under /proc report 0 and still have
  // content.
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      mapped_.Map(fd.get(), static_cast<std::size_t>(st.st_size)))
    return {};
  return ReadFd(fd.get(), path);
}

base::Result<void> Input::ReadFd(int fd, const std::string& name) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    char* dst = read_.Room(kChunk);
    long got = ReadSome(fd, dst, kChunk);
    if (got < 0) return base::Error(base::ErrnoText("read", name, errno));
    if (got == 0) return {};
    read_.Commit(dst + got);
  }
}

base::Result<Output> Output::Open(const std::string& path, int stdout_fd) {
  Output o;
  if (path.empty()) {
    o.path_ = "/dev/stdout";
    o.fd_ = stdout_fd;
    return o;
  }
  o.path_ = path;
  o.target_ = path;
  const mode_t mask = CreationMask();
  struct stat st;
  // The mode a plain create would give, such as 0644 under mask 022; mkostemp makes its file 0600,
  // so fchmod sets this afterwards.
  mode_t mode = 0666 & ~mask;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Error(base::ErrnoText("open", path, EISDIR));
    if (!S_ISREG(st.st_mode)) {
      // A device, pipe or socket cannot be replaced: write it in place.
      o.file_ = base::UniqueFd::Open(path.c_str(), O_WRONLY);
      if (!o.file_.valid()) return base::Error(base::ErrnoText("open", path, errno));
      o.fd_ = o.file_.get();
      return o;
    }
    mode = st.st_mode & 07777;
    // A link keeps pointing at the file it names; the file is what is replaced.
    if (char* real = realpath(path.c_str(), nullptr)) {
      o.target_ = real;
      std::free(real);
    }
  }
  // The temporary file shares the target's folder because rename cannot cross file systems:
  // "a/b.json" gives "a/.b.json.pbconv-XXXXXX".
  const std::size_t slash = o.target_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : o.target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? o.target_ : o.target_.substr(slash + 1);
  std::string temp = dir + "." + base + ".pbconv-XXXXXX";
  o.file_.Reset(mkostemp(temp.data(), O_CLOEXEC));
  if (!o.file_.valid()) return base::Error(base::ErrnoText("open", path, errno));
  o.fd_ = o.file_.get();
  // Set only once the file exists, so a failed creation leaves the destructor nothing to unlink.
  o.temp_ = std::move(temp);
  (void)fchmod(o.fd_, mode);
  return o;
}

Output::Output(Output&& o) noexcept
    : path_(std::move(o.path_)), target_(std::move(o.target_)), temp_(std::move(o.temp_)),
      file_(std::move(o.file_)), fd_(o.fd_) {
  o.fd_ = -1;
  o.temp_.clear();
}

Output::~Output() {
  if (!temp_.empty()) unlink(temp_.c_str());
}

base::Result<void> Output::Write(std::string_view data) {
  if (int err = base::WriteAll(fd_, data); err != 0) return base::Error(base::ErrnoText("write", path_, err));
  return {};
}

base::Result<void> Output::Commit() {
  if (file_.valid()) {
    // A full disk may show only when the data is flushed at close.
    if (close(file_.Release()) != 0 && !temp_.empty()) return base::Error(base::ErrnoText("write", path_, errno));
  }
  if (temp_.empty()) return {};
  if (rename(temp_.c_str(), target_.c_str()) != 0) return base::Error(base::ErrnoText("rename", path_, errno));
  temp_.clear();
  return {};
}

}  // namespace pbconv::cli
