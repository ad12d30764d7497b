#include "base/mapped_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace pbconv::base {

// The SIGBUS handler and the list of the live mappings of each thread: a
// fault is raised on the thread that read the page, so the list needs no lock.
struct MappedFileGuard {
  static thread_local MappedFile* innermost;
  static struct sigaction previous;

  static void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
      struct sigaction action = {};
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      sigaction(SIGBUS, &action, &previous);
    });
  }

  static void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto* addr = static_cast<const char*>(info->si_addr);
    if (info->si_code > 0) {  // a fault, not a signal sent by a process
      for (MappedFile* m = innermost; m != nullptr; m = m->outer_) {
        if (addr < m->begin_ || addr >= m->begin_ + m->length_) continue;
        // Zero pages over the rest of the mapping: the read that faulted is
        // retried and goes on, and so does every later one.
        const auto at = reinterpret_cast<std::uintptr_t>(addr) & ~(std::uintptr_t{m->page_} - 1);
        const std::size_t rest = reinterpret_cast<std::uintptr_t>(m->begin_) + m->length_ - at;
        if (mmap(reinterpret_cast<void*>(at), rest, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED) {
          break;
        }
        m->lost_ = 1;
        return;
      }
    }
    // Not ours: whatever was there before handles it.
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(sig, info, context);
      return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
      previous.sa_handler(sig);
      return;
    }
    // The default action: a fault recurs when the instruction is retried, a
    // sent signal is sent again.
    signal(SIGBUS, SIG_DFL);
    if (info->si_code <= 0) raise(SIGBUS);
  }
};

thread_local MappedFile* MappedFileGuard::innermost = nullptr;
struct sigaction MappedFileGuard::previous = {};

bool MappedFile::Map(int fd, std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return false;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = (size + page - 1) / page * page;
  // A file that changed size since the caller measured it is not mapped:
  // bytes past a shrunk end could not be read, and those past `size` would
  // be missed.
  struct stat st;
  char more;
  if (fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != size ||
      pread(fd, &more, 1, static_cast<off_t>(size)) != 0) {
    munmap(p, length);
    return false;
  }
  MappedFileGuard::Install();
  begin_ = static_cast<const char*>(p);
  size_ = size;
  length_ = length;
  page_ = page;
  outer_ = MappedFileGuard::innermost;
  MappedFileGuard::innermost = this;
  return true;
}

MappedFile::~MappedFile() {
  if (begin_ == nullptr) return;
  // Usually the innermost; the walk allows any order.
  for (MappedFile** link = &MappedFileGuard::innermost; *link != nullptr; link = &(*link)->outer_) {
    if (*link == this) {
      *link = outer_;
      break;
    }
  }
  munmap(const_cast<char*>(begin_), length_);
}

}  // namespace pbconv::base
