#include "base/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pbconv::base {

std::size_t DecodeUtf8(std::string_view s, std::size_t pos, char32_t* cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  if (p[0] < 0x80) {
    *cp = p[0];
    return 1;
  }
  // The ranges that make a sequence well-formed are Utf8SequenceLength's; here
  // only the value is put together.
  const std::size_t len = Utf8SequenceLength(p, p + (s.size() - pos));
  if (len == 0) {
    *cp = 0xFFFD;
    return 0;
  }
  char32_t v = p[0] & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) v = (v << 6) | (p[i] & 0x3F);
  *cp = v;
  return len;
}

bool IsValidUtf8(std::string_view s) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const unsigned char* const end = p + s.size();
  // ASCII goes eight bytes at a time, and the first byte of a word with its
  // top bit set is found at once; most strings are short, so their last bytes
  // are the word that ends the string, read once.
  if constexpr (std::endian::native != std::endian::little) {
    while (p < end) {
      const std::size_t len = *p < 0x80 ? 1 : Utf8SequenceLength(p, end);
      if (len == 0) return false;
      p += len;
    }
    return true;
  }
  while (p < end) {
#if defined(__SSE2__)
    // Sixteen bytes at a time where there are sixteen, and the sixteen that
    // end the string for its last bytes when it is that long.
    if (s.size() >= 16) {
      const std::size_t left = static_cast<std::size_t>(end - p);
      unsigned mask;
      if (left >= 16) {
        mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (mask == 0) {
          p += 16;
          continue;
        }
      } else {
        mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)))) >>
               (16 - left);
        if (mask == 0) return true;
      }
      p += std::countr_zero(mask);
      const std::size_t len = Utf8SequenceLength(p, end);
      if (len == 0) return false;
      p += len;
      continue;
    }
#endif
    std::uint64_t high;
    if (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      high = w & kHigh;
      if (high == 0) {
        p += 8;
        continue;
      }
    } else if (s.size() >= 8) {
      std::uint64_t w;
      std::memcpy(&w, end - 8, 8);
      high = (w & kHigh) >> (8 * (8 - (end - p)));
      if (high == 0) return true;
    } else {
      if (*p < 0x80) {
        ++p;
        continue;
      }
      high = 0x80;
    }
    p += static_cast<std::size_t>(std::countr_zero(high)) >> 3;
    const std::size_t len = Utf8SequenceLength(p, end);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace pbconv::base
