// Copies and comparisons of a few bytes without a call: a small record's
// strings and member names are mostly under 16 bytes, and a call to memcpy
// or memcmp costs more than moving them. Up to 16 bytes take two loads of a
// word (or half a word) from each end, which may overlap; more go to the
// library.
#ifndef BASE_SHORT_BYTES_H_
#define BASE_SHORT_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pbconv::base {

template <typename T>
inline T LoadBytes(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void StoreBytes(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// memcpy(dst, src, n), the two not overlapping.
inline void CopyBytes(void* to, const void* from, std::size_t n) {
  auto* dst = static_cast<char*>(to);
  const auto* src = static_cast<const char*>(from);
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    const auto head = LoadBytes<std::uint64_t>(src), tail = LoadBytes<std::uint64_t>(src + n - 8);
    StoreBytes(dst, head);
    StoreBytes(dst + n - 8, tail);
  } else if (n >= 4) {
    const auto head = LoadBytes<std::uint32_t>(src), tail = LoadBytes<std::uint32_t>(src + n - 4);
    StoreBytes(dst, head);
    StoreBytes(dst + n - 4, tail);
  } else if (n > 0) {
    dst[0] = src[0];
    dst[n / 2] = src[n / 2];
    dst[n - 1] = src[n - 1];
  }
}

// memcmp(a, b, n) == 0.
inline bool SameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    return LoadBytes<std::uint64_t>(a) == LoadBytes<std::uint64_t>(b) &&
           LoadBytes<std::uint64_t>(a + n - 8) == LoadBytes<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return LoadBytes<std::uint32_t>(a) == LoadBytes<std::uint32_t>(b) &&
           LoadBytes<std::uint32_t>(a + n - 4) == LoadBytes<std::uint32_t>(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace pbconv::base

#endif  // BASE_SHORT_BYTES_H_
