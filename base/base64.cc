/*
 * Encodes bytes as Base64 text and decodes such text through lookup tables built at compile time.
 * Both decoders run the same loop and differ in the table they pass and in whether padding is
 * required. The loop gathers six bits per digit and writes bytes each time four places are full. A
 * group still short when the text ends is settled after the loop.
 */
#include "base/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace pbconv::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// What a character is to a decoder: a digit's value (0 to 63), or one of these.
enum : std::uint8_t { kBad = 64, kPad, kSkip };

using Table = std::array<std::uint8_t, 256>;

constexpr Table MakeTable(bool url_safe, bool skip_line_breaks) {
  Table t{};
  // Whatever the lines below do not overwrite stays an error.
  for (auto& v : t) v = kBad;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  if (url_safe) {
    t['-'] = 62;
    t['_'] = 63;
  }
  t['='] = kPad;
  if (skip_line_breaks) t['\n'] = t['\r'] = kSkip;
  return t;
}

constexpr Table kJsonTable = MakeTable(true, false);
constexpr Table kLinesTable = MakeTable(false, true);

void Emit(std::string* out, std::uint32_t group, int bytes) {
  out->push_back(static_cast<char>(group >> 16));
  if (bytes > 1) out->push_back(static_cast<char>(group >> 8));
  if (bytes > 2) out->push_back(static_cast<char>(group));
}

bool Decode(std::string_view in, std::string* out, const Table& table, bool padding_required) {
  out->clear();
  out->reserve(in.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int have = 0;     // characters in the current group of four
  int padding = 0;  // '=' seen; only more '=' may follow
  // Unsigned, so that a byte above 127 indexes the table's upper half and not memory before it.
  for (unsigned char c : in) {
    const std::uint8_t d = table[c];
    if (d == kSkip) continue;
    if (d == kPad) {
      // Padding fills the third and fourth places of the last group.
      if (have < 2) return false;
      ++padding;
      // Zero bits take the place of the missing digit, which puts the bytes where Emit looks for
      // them. "QQ==" gives 16 and 16, then two such shifts; the top byte is 65, 'A', and 3 - 2 = 1
      // byte is written.
      group <<= 6;
      if (++have == 4) {
        Emit(out, group, 3 - padding);
        have = 0;
        group = 0;
      }
      continue;
    }
    if (d == kBad || padding > 0) return false;
    group = group << 6 | d;
    if (++have == 4) {
      Emit(out, group, 3);
      have = 0;
      group = 0;
    }
  }
  if (have == 0) return true;
  // An unpadded last group of two or three digits holds one or two bytes.
  if (padding_required || padding > 0 || have == 1) return false;
  // "QUI" has three digits, so one shift by 6 fills the open place and two bytes, "AB", come out.
  Emit(out, group << (6 * (4 - have)), have - 1);
  return true;
}

}  // namespace

void AppendBase64(std::string& out, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  const std::size_t start = out.size();
  // Every started group of three takes four characters: n = 4 gives 6 / 3 * 4 = 8.
  out.resize(start + (n + 2) / 3 * 4);
  char* o = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | p[i + 1] << 8 | p[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  if (i < n) {
    const bool two = i + 1 < n;
    const std::uint32_t v = static_cast<std::uint32_t>(p[i]) << 16 | (two ? p[i + 1] << 8 : 0);
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = two ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

bool DecodeBase64(std::string_view in, std::string* out) { return Decode(in, out, kJsonTable, false); }

bool DecodeBase64Lines(std::string_view in, std::string* out) { return Decode(in, out, kLinesTable, true); }

}  // namespace pbconv::base
