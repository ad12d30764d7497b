// The short copies and comparisons against memcpy and memcmp at every length
// around their word sizes, so that an end load off by one shows.
#include "base/short_bytes.h"

#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

constexpr std::size_t kMaxLength = 40;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

TEST(ShortBytes, CopiesEveryLengthAndNothingAround) {
  for (std::size_t n = 0; n <= kMaxLength; ++n) {
    const std::string from = Pattern(n);
    std::string to(n + 2, '#');
    CopyBytes(to.data() + 1, from.data(), n);
    EXPECT_EQ(to, "#" + from + "#") << "length " << n;
  }
}

TEST(ShortBytes, ComparesEveryLengthAtEveryPlace) {
  for (std::size_t n = 0; n <= kMaxLength; ++n) {
    const std::string a = Pattern(n);
    std::string b = a;
    EXPECT_TRUE(SameBytes(a.data(), b.data(), n)) << "length " << n;
    for (std::size_t i = 0; i < n; ++i) {
      b[i] ^= 0x20;
      EXPECT_FALSE(SameBytes(a.data(), b.data(), n)) << "length " << n << ", byte " << i;
      b[i] ^= 0x20;
    }
  }
}

}  // namespace
}  // namespace pbconv::base
