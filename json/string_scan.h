// Word-at-a-time scanning of JSON string content, shared by the lexer and
// the writers: which bytes a JSON string holds as they are, eight at a time.
#ifndef JSON_STRING_SCAN_H_
#define JSON_STRING_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pbconv::json {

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

// Bit i set for each byte p[i] of the sixteen at p that StringSpecialBytes
// would flag.
inline unsigned StringSpecialMask16(const unsigned char* p) {
#if defined(__SSE2__)
  // As signed bytes, those from 0x80 and those below 0x20 are exactly the
  // ones less than 0x20.
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
  const __m128i low_or_high = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low_or_high)));
#else
  unsigned mask = 0;
  for (int i = 0; i < 16; ++i) {
    if (p[i] < 0x20 || p[i] >= 0x80 || p[i] == '"' || p[i] == '\\') mask |= 1u << i;
  }
  return mask;
#endif
}

// Length of the longest prefix of [p, end) that a JSON string holds as it is
// and that needs no closer look (see StringSpecialBytes).
inline std::size_t PlainStringRun(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
  while (end - p >= 16) {
    if (const unsigned mask = StringSpecialMask16(p); mask != 0) {
      return static_cast<std::size_t>(p - start) + static_cast<std::size_t>(std::countr_zero(mask));
    }
    p += 16;
  }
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

}  // namespace pbconv::json

#endif  // JSON_STRING_SCAN_H_
