#include "json/string_scan.h"

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace pbconv::json {
namespace {

// The word-at-a-time scan stops exactly at the first byte that needs a look,
// wherever it sits in a word.
TEST(JsonStringScan, FindsThePlainRunOfEveryByteAtEveryPlace) {
  for (int b = 0; b < 256; ++b) {
    const bool special = b < 0x20 || b == '"' || b == '\\' || b >= 0x80;
    for (std::size_t at = 0; at < 20; ++at) {
      std::string s(20, 'a');
      s[at] = static_cast<char>(b);
      if (at + 1 < s.size()) s[at + 1] = '"';  // a later stop must not hide it
      const auto* p = reinterpret_cast<const unsigned char*>(s.data());
      const std::size_t want = special ? at : (at + 1 < s.size() ? at + 1 : s.size());
      ASSERT_EQ(PlainStringRun(p, p + s.size()), want) << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace pbconv::json
