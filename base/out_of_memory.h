// Allocation failure as an error: the library's entry points run their work
// through CatchOutOfMemory, so std::bad_alloc never crosses a module boundary
// and a run that exhausts memory ends in its step's failure line, not abort().
#ifndef BASE_OUT_OF_MEMORY_H_
#define BASE_OUT_OF_MEMORY_H_

#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace pbconv::base {

// The text of an allocation failure. Short enough for the string's own
// buffer, so making the error needs no allocation of its own.
inline constexpr char kOutOfMemory[] = "out of memory";

// Runs `work`, which returns a Result, and returns what it returns; an
// allocation failure inside it gives the error "out of memory" instead. The
// work's own objects are released by unwinding before the error is made.
template <typename Work>
std::invoke_result_t<Work> CatchOutOfMemory(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const std::bad_alloc&) {
    return Error(std::string(kOutOfMemory));
  }
}

}  // namespace pbconv::base

#endif  // BASE_OUT_OF_MEMORY_H_
