// Whether an executable that links base_small_heap gets its operator new and
// delete (small requests from runs of equal slots; see small_heap.cc) or, under
// the sanitizers, theirs.
#ifndef BASE_SMALL_HEAP_H_
#define BASE_SMALL_HEAP_H_

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define BASE_SMALL_HEAP_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BASE_SMALL_HEAP_OFF 1
#endif

namespace pbconv::base {

#ifdef BASE_SMALL_HEAP_OFF
inline constexpr bool kSmallHeapActive = false;
#else
inline constexpr bool kSmallHeapActive = true;
#endif

// Requests of at most this many bytes are served from slots.
inline constexpr unsigned kSmallHeapMax = 256;

}  // namespace pbconv::base

#endif  // BASE_SMALL_HEAP_H_
