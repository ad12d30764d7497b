#include "base/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/errno_text.h"

namespace pbconv::base {
namespace {

// Links followed from an output's path before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// A temporary's name is "." NAME ".pbconv-" and six characters: NAME is cut
// so that the whole stays within the system's limit on a name.
constexpr std::string_view kTempTag = ".pbconv-";
constexpr std::size_t kTempExtra = 1 + kTempTag.size() + 6;

// The temporaries a signal must remove: each slot holds one, named in its
// folder, from just before it can exist until it is gone or has become the
// target. A signal handler may read only lock-free atomics and plain data
// written before them, so the slots are fixed; a run with more outputs open
// at once than slots still works, without that cleanup for the rest.
constexpr int kSlots = 64;
enum SlotState : int { kFree, kFilling, kArmed };
struct Slot {
  std::atomic<int> state{kFree};
  int dir = -1;
  char name[NAME_MAX + 1] = {};
};
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int Arm(int dir, const std::string& name) {
  if (name.size() > NAME_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    slots[i].dir = dir;
    std::memcpy(slots[i].name, name.c_str(), name.size() + 1);
    slots[i].state.store(kArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

void Disarm(int* slot) {
  if (*slot >= 0) slots[*slot].state.store(kFree, std::memory_order_release);
  *slot = -1;
}

extern "C" void RemoveTemporariesAndRaise(int sig) {
  for (Slot& s : slots) {
    if (s.state.load(std::memory_order_acquire) == kArmed) unlinkat(s.dir, s.name, 0);
  }
  // The handler was reset on entry (SA_RESETHAND) and the signal is blocked
  // until it returns: raised again, it ends the process as the caller expects.
  raise(sig);
}

// "." NAME ".pbconv-XXXXXX", NAME cut at a character's start if need be.
std::string TemporaryName(std::string_view name) {
  std::size_t keep = std::min(name.size(), std::size_t{NAME_MAX} - kTempExtra);
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No entropy yet: names only need to differ, and a clash is retried.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t v = (static_cast<std::uint64_t>(getpid()) << 32) ^ counter.fetch_add(0x9E3779B97F4A7C15);
    for (unsigned char& r : random) {
      r = static_cast<unsigned char>(v);
      v >>= 8;
    }
  }
  std::string temp = ".";
  temp.append(name.substr(0, keep)).append(kTempTag);
  for (unsigned char r : random) temp.push_back(kChars[r % (sizeof kChars - 1)]);
  return temp;
}

// Gives the anonymous file open on `fd` the name `name` in `dir`.
int Link(int fd, int dir, const std::string& name) {
  char proc[32] = "/proc/self/fd/";
  std::to_chars(proc + 14, proc + sizeof proc - 1, fd);
  return linkat(AT_FDCWD, proc, dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

// The folder part of `path` with its final "/", or "" for a bare name.
std::string_view FolderOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` into `*end`: the first name on the way
// that names a descriptor (`*named` then gets its number), else the last,
// which is no link (it may not exist). False with errno set on a fault.
bool FollowLinks(const std::string& path, int* named, std::string* end) {
  *end = path;
  for (int hops = 0;; ++hops) {
    *named = DescriptorNamed(*end);
    if (*named >= 0) return true;
    struct stat st;
    if (lstat(end->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (hops == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    for (;;) {
      const ssize_t n = readlink(end->c_str(), target.data(), target.size());
      if (n < 0) return false;
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);  // the link changed under us
    }
    *end = !target.empty() && target.front() == '/' ? target : std::string(FolderOf(*end)) + target;
  }
}

}  // namespace

int DescriptorNamed(std::string_view path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  std::string_view digits;
  for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.substr(0, folder.size()) == folder) digits = path.substr(folder.size());
  }
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return -1;
  int n = -1;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return n;
}

struct OutputFile::Temporary {
  UniqueFd dir;             // the target's folder
  bool dir_syncable = true;  // opened for reading, not only as a path
  std::string name;         // the target's name in `dir`
  bool existed = false;     // the target existed at Open
  struct stat old {};       // its status then
  bool anonymous = false;   // an O_TMPFILE, named only at Commit()
  bool sync = true;
  std::string temp;         // the temporary's name in `dir` while it has one
  int slot = -1;            // its signal slot, or -1
};

Result<OutputFile> OutputFile::Open(const std::string& path, const StandardFds& fds, const OutputOptions& options) {
  OutputFile o;
  if (path.empty()) {
    o.path_ = "/dev/stdout";
    o.fd_ = fds.out;
    return o;
  }
  o.path_ = path;
  int named = -1;
  std::string target;
  if (!FollowLinks(path, &named, &target)) return Error(ErrnoText("open", path, errno));
  if (named >= 0) {
    // Written where it stands: reopening would truncate it, and replacing
    // the file behind it would drop what it held.
    o.fd_ = named == 0 ? fds.in : named == 1 ? fds.out : named == 2 ? fds.err : named;
    if (fcntl(o.fd_, F_GETFL) < 0) return Error(ErrnoText("open", path, errno));
    return o;
  }
  auto t = std::make_unique<Temporary>();
  t->existed = stat(target.c_str(), &t->old) == 0;
  if (t->existed && S_ISDIR(t->old.st_mode)) return Error(ErrnoText("open", path, EISDIR));
  if (t->existed && !S_ISREG(t->old.st_mode)) {
    // A device, pipe or socket cannot be replaced: write it in place.
    o.file_ = UniqueFd::Open(target.c_str(), O_WRONLY);
    if (!o.file_.valid()) return Error(ErrnoText("open", path, errno));
    o.fd_ = o.file_.get();
    return o;
  }
  const std::string_view folder = FolderOf(target);
  t->name = target.substr(folder.size());
  t->sync = options.sync;
  const std::string dir = folder.empty() ? "." : std::string(folder);
  t->dir = UniqueFd::Open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (!t->dir.valid() && errno == EACCES) {
    // A folder one may write but not list still takes the file; its own
    // flush is then out of reach.
    t->dir = UniqueFd::Open(dir.c_str(), O_PATH | O_DIRECTORY);
    t->dir_syncable = false;
  }
  if (!t->dir.valid()) return Error(ErrnoText("open", path, errno));
  o.temp_ = std::move(t);
  PBCONV_RETURN_IF_ERROR(o.OpenTemporary(options));
  return o;
}

Result<void> OutputFile::OpenTemporary(const OutputOptions& options) {
  Temporary& t = *temp_;
  // A new file gets the mode the creation mask leaves of 0666, as the
  // kernel applies it; a replaced one its old mode, set below.
  const mode_t mode = t.existed ? 0600 : 0666;
  // Without /proc an anonymous file can be named only with a privilege
  // (AT_EMPTY_PATH): a named one is surer.
  static const bool can_link = access("/proc/self/fd", F_OK) == 0;
  if (options.anonymous && can_link) {
    // Anonymous until Commit(): a run killed before it leaves nothing.
    file_.Reset(openat(t.dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    t.anonymous = file_.valid();
  }
  while (!file_.valid()) {
    t.temp = TemporaryName(t.name);
    t.slot = Arm(t.dir.get(), t.temp);
    file_.Reset(openat(t.dir.get(), t.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file_.valid()) break;
    const int err = errno;
    Disarm(&t.slot);
    t.temp.clear();
    if (err != EEXIST) return Error(ErrnoText("open", path_, err));
  }
  fd_ = file_.get();
  if (t.existed) {
    // The owner first: a change of owner clears the set-user-ID bits.
    if (fchown(fd_, t.old.st_uid, t.old.st_gid) != 0) (void)fchown(fd_, static_cast<uid_t>(-1), t.old.st_gid);
    (void)fchmod(fd_, t.old.st_mode & 07777);
  }
  return {};
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : path_(std::move(o.path_)), fd_(o.fd_), file_(std::move(o.file_)), temp_(std::move(o.temp_)) {
  o.fd_ = -1;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (!temp_) return;
  if (!temp_->temp.empty()) unlinkat(temp_->dir.get(), temp_->temp.c_str(), 0);
  Disarm(&temp_->slot);
  temp_.reset();
}

Result<void> OutputFile::Write(std::string_view data) {
  if (int err = WriteAll(fd_, data); err != 0) return Error(ErrnoText("write", path_, err));
  return {};
}

bool OutputFile::TakesPlacedPieces() const { return temp_ != nullptr || IsNullDevice(fd_); }

Result<void> OutputFile::WriteAt(std::string_view data, std::uint64_t offset) {
  if (int err = WriteAllAt(fd_, data, offset); err != 0) return Error(ErrnoText("write", path_, err));
  return {};
}

Result<void> OutputFile::Commit() {
  if (!temp_) {
    file_.Reset();
    return {};
  }
  Temporary& t = *temp_;
  if (t.sync && fsync(fd_) != 0) return Error(ErrnoText("write", path_, errno));
  bool in_place = false;
  if (t.anonymous) {
    // A target that did not exist is linked as itself: no moment shows a
    // temporary name. Else (or if it appeared meanwhile) through one.
    if (!t.existed && Link(fd_, t.dir.get(), t.name) == 0) {
      in_place = true;
    } else {
      for (;;) {
        t.temp = TemporaryName(t.name);
        t.slot = Arm(t.dir.get(), t.temp);
        if (Link(fd_, t.dir.get(), t.temp) == 0) break;
        const int err = errno;
        Disarm(&t.slot);
        t.temp.clear();
        if (err != EEXIST) return Error(ErrnoText("rename", path_, err));
      }
    }
  }
  // A full disk may show only when the data is flushed at close.
  if (close(file_.Release()) != 0) return Error(ErrnoText("write", path_, errno));
  fd_ = -1;
  if (!in_place) {
    if (renameat(t.dir.get(), t.temp.c_str(), t.dir.get(), t.name.c_str()) != 0)
      return Error(ErrnoText("rename", path_, errno));
    t.temp.clear();
    Disarm(&t.slot);
  }
  // Some file systems cannot flush a folder (EINVAL): nothing more to do.
  const bool synced = !t.sync || !t.dir_syncable || fsync(t.dir.get()) == 0 || errno == EINVAL;
  const int err = errno;
  temp_.reset();
  if (!synced) return Error(ErrnoText("sync", path_, err));
  return {};
}

void RemoveTemporariesOnSignal() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = RemoveTemporariesAndRaise;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    (void)sigaction(sig, &sa, nullptr);
  }
}

}  // namespace pbconv::base
