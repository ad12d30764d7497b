// UniqueFd: the one owner of a file descriptor. Every descriptor the program
// opens lives in one, so no early return can leak it; the descriptor is closed
// when its owner goes, and a failed close is not reported.
#ifndef BASE_UNIQUE_FD_H_
#define BASE_UNIQUE_FD_H_

#include <sys/types.h>

#include <cstdint>
#include <string_view>

namespace pbconv::base {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // open(2) with O_CLOEXEC added, retried on EINTR. On failure the result
  // holds no descriptor and errno tells why.
  static UniqueFd Open(const char* path, int flags, mode_t mode = 0);

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

  // Gives the descriptor up without closing it.
  int Release();
  // Closes the held descriptor, if any, and holds `fd` instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `data` to `fd`, continuing after short writes and EINTR;
// returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view data);

// WriteAll at `offset` of the file (pwrite), leaving the file offset as it
// is. Returns 0 or the errno.
int WriteAllAt(int fd, std::string_view data, std::uint64_t offset);

// Whether `fd` is the null device, which keeps nothing written to it.
bool IsNullDevice(int fd);

}  // namespace pbconv::base

#endif  // BASE_UNIQUE_FD_H_
