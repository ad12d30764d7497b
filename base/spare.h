// A vector of working state (a codec's stack of open messages) that each
// thread keeps between runs, so that a run over a small message, one of a
// stream's records or one API call, does not ask the heap for it each time.
// A run takes the thread's spare and gives it back when done. A run nested
// in another on the same thread finds no spare and starts from nothing, as
// does the first run of a thread.
#ifndef BASE_SPARE_H_
#define BASE_SPARE_H_

#include <cstddef>
#include <utility>
#include <vector>

namespace pbconv::base {

// A vector holding more than this goes back to the heap: one deep message
// must not make every thread keep its stack.
inline constexpr std::size_t kMaxSpareBytes = std::size_t{64} << 10;

template <typename T>
std::vector<T>& SpareOf() {
  thread_local std::vector<T> spare;
  return spare;
}

// The thread's spare, empty unless it was kept with KeepSpare (a vector
// moved from is left empty).
template <typename T>
std::vector<T> TakeSpare() {
  return std::move(SpareOf<T>());
}

// Empties `v` and keeps its capacity as the thread's spare, unless it is
// over kMaxSpareBytes, when `v` is left as it was for its owner to free.
template <typename T>
void GiveSpare(std::vector<T>& v) {
  if (v.capacity() * sizeof(T) > kMaxSpareBytes) return;
  v.clear();
  SpareOf<T>() = std::move(v);
}

// The same, keeping the elements as they are: for elements that are set
// again before each use and hold memory worth keeping (the caller trims
// what a large message left in them), so that the next run need not make
// them again.
template <typename T>
void KeepSpare(std::vector<T>& v) {
  if (v.capacity() * sizeof(T) > kMaxSpareBytes) return;
  SpareOf<T>() = std::move(v);
}

}  // namespace pbconv::base

#endif  // BASE_SPARE_H_
