// Word-at-a-time scanning of JSON string content, shared by the lexer and
// the writers: which bytes a JSON string holds as they are, eight at a time.
#ifndef JSON_STRING_SCAN_H_
#define JSON_STRING_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace json {

// In the eight bytes of `x` (in memory order, little-endian), the high bit of
// each byte that a JSON string cannot hold as it is or that needs a closer
// look: a quotation mark, backslash, byte below 0x20 or byte from 0x80.
// Borrows run only upwards from a flagged byte, so the lowest flag is exact.
inline std::uint64_t StringSpecialBytes(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  const std::uint64_t quote = x ^ (kOnes * '"');
  const std::uint64_t backslash = x ^ (kOnes * '\\');
  return (((x - kOnes * 0x20) & ~x) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | x) & kHigh;
}

// Length of the longest prefix of [p, end) that a JSON string holds as it is
// and that needs no closer look (see StringSpecialBytes).
inline std::size_t PlainStringRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      if (const std::uint64_t flags = StringSpecialBytes(x); flags != 0) {
        return static_cast<std::size_t>(p - start) + (std::countr_zero(flags) >> 3);
      }
      p += 8;
    }
  }
  while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
  return static_cast<std::size_t>(p - start);
}

}  // namespace json

#endif  // JSON_STRING_SCAN_H_
