// Runs test work in a forked child under a limit on its address space, so a
// test can make an allocation fail where it means to.
#ifndef TESTS_TESTING_ADDRESS_LIMIT_H_
#define TESTS_TESTING_ADDRESS_LIMIT_H_

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>

namespace pbconv::demo_testing {

// Sanitizers reserve terabytes of shadow address space and end the process
// on a failed allocation: there a limit tests nothing.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressLimitApplies = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressLimitApplies = false;
#else
inline constexpr bool kAddressLimitApplies = true;
#endif
#else
inline constexpr bool kAddressLimitApplies = true;
#endif

// The address space this process holds now, in bytes.
inline std::size_t AddressSpace() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `work` in a child whose address space may reach `limit` bytes, or grow
// by `headroom` bytes beyond what it holds when `limit` is 0; `work`'s result
// is the child's exit status (100 when the limit could not be set). Gives the
// child's wait status.
inline int RunUnderAddressLimit(std::size_t limit, std::size_t headroom, const std::function<int()>& work) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit rl{};
    getrlimit(RLIMIT_AS, &rl);
    rl.rlim_cur = limit != 0 ? limit : AddressSpace() + headroom;
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(100);
    _exit(work());
  }
  int wait_status = -1;
  if (pid < 0 || waitpid(pid, &wait_status, 0) != pid) return -1;
  return wait_status;
}

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_ADDRESS_LIMIT_H_
