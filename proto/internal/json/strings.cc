/*
 * Escapes strings for JSON output by copying plain bytes in blocks and stopping at each byte that
 * needs care. EscapeJsonRun does the work on raw memory, and the two AppendJsonString overloads
 * add the quotation marks and provide the room. One sizes a std::string for the worst case at
 * once, the other asks the writer's output for room chunk by chunk. Invalid UTF-8 comes back as
 * null and ends the string.
 */
#include "proto/internal/json/strings.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "json/string_scan.h"

namespace pbconv::proto::internal {

char* EscapeJsonRun(const unsigned char*& p, const unsigned char* limit, const unsigned char* end, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned char* const begin = p;
  while (p < limit) {
    // Plain bytes go over a word at a time; the room covers the overshoot.
    const std::size_t left = static_cast<std::size_t>(limit - p);
    std::size_t plain;
    if (left >= 16) {
      // The block is copied before it is examined; `out` then advances only over the plain part,
      // and later writes cover the rest.
      std::memcpy(out, p, 16);
      const unsigned mask = json::StringSpecialMask16(p);
      plain = mask == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(mask));
    } else if (std::endian::native == std::endian::little && left >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      std::memcpy(out, &x, 8);
      const std::uint64_t flags = json::StringSpecialBytes(x);
      plain = flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
    } else if (std::endian::native == std::endian::little && limit - begin >= 8) {
      // The last bytes: the word that ends at limit, shifted so that they
      // come first.
      std::uint64_t x;
      std::memcpy(&x, limit - 8, 8);
      // With 3 bytes left the word is shifted right by 40 bits, leaving them lowest. The zeros
      // shifted in would look like control characters, so the flags are masked to those 3 bytes.
      x >>= 8 * (8 - left);
      std::memcpy(out, &x, 8);
      const std::uint64_t flags = json::StringSpecialBytes(x) & ((std::uint64_t{1} << (8 * left)) - 1);
      plain = flags == 0 ? left : static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
    } else {
      plain = json::PlainStringRun(p, limit);
      std::memcpy(out, p, plain);
    }
    out += plain;
    p += plain;
    if (p == limit) break;
    // A full block was plain. A 16-byte block whose special byte is at index 8 also lands here;
    // the next pass then finds it at index 0.
    if (plain == 8 || plain == 16) continue;
    const unsigned char c = *p;
    if (c >= 0x80) {
      // Measured against `end`, not `limit`, so a sequence cut by a chunk boundary is taken whole
      // and p may finish up to 3 bytes past limit.
      const std::size_t len = base::Utf8SequenceLength(p, end);
      if (len == 0) return nullptr;
      // A fixed-size copy where four bytes are there to read; the room allows it.
      if (end - p >= 4) {
        std::memcpy(out, p, 4);
      } else {
        // Fewer than four bytes remain, so the sequence is 2 or 3 long.
        out[0] = static_cast<char>(p[0]);
        out[1] = static_cast<char>(p[1]);
        if (len == 3) out[2] = static_cast<char>(p[2]);
      }
      out += len;
      p += len;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\t': *out++ = 't'; break;
      case '\n': *out++ = 'n'; break;
      case '\f': *out++ = 'f'; break;
      case '\r': *out++ = 'r'; break;
      default:
        out[0] = 'u';
        out[1] = '0';
        out[2] = '0';
        out[3] = kHex[c >> 4];
        out[4] = kHex[c & 0xF];
        out += 5;
    }
    ++p;
  }
  return out;
}

bool AppendJsonString(std::string& out, std::string_view s) {
  const std::size_t old = out.size();
  out.resize(old + 6 * s.size() + 10);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  char* w = out.data() + old;
  *w++ = '"';
  w = EscapeJsonRun(p, p + s.size(), p + s.size(), w);
  if (w == nullptr) {
    out.resize(old);
    return false;
  }
  *w++ = '"';
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

// Strings are escaped in chunks, so the room asked for stays small.
constexpr std::size_t kEscapeChunk = 4096;

bool AppendJsonString(JsonOutput& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  out.Push('"');
  while (p < end) {
    // The next chunk starts wherever p stopped, which may be past this limit.
    const auto* limit = end - p > static_cast<std::ptrdiff_t>(kEscapeChunk) ? p + kEscapeChunk : end;
    char* w = out.Room(JsonEscapeRoom(static_cast<std::size_t>(limit - p)));
    w = EscapeJsonRun(p, limit, end, w);
    if (w == nullptr) return false;
    out.Commit(w);
  }
  out.Push('"');
  return true;
}

}  // namespace pbconv::proto::internal
