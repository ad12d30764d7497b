// Hex helpers for the binary codec's tests: inputs and expected bytes are
// written as two-digit hexadecimal bytes separated by blanks.
#ifndef TESTS_TESTING_WIRE_HEX_H_
#define TESTS_TESTING_WIRE_HEX_H_

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace pbconv::demo_testing {

// "0A 00" -> the two bytes; aborts on a malformed literal.
inline std::string FromHex(std::string_view hex) {
  std::string out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    std::abort();
  };
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= hex.size()) std::abort();
    out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    i += 2;
  }
  return out;
}

inline std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The shortest varint of `v`.
inline std::string Varint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_WIRE_HEX_H_
