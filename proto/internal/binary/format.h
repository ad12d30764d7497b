// The low-level pieces of the Protocol Buffers wire format that the decoder,
// the encoder and the command's stream framing share: wire types, field
// number limits, the varint writer and the bounded readers of varints,
// fixed-width values and length prefixes. Internal to the library.
#ifndef PROTO_INTERNAL_BINARY_FORMAT_H_
#define PROTO_INTERNAL_BINARY_FORMAT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pbconv::proto::internal {

// The error texts of the binary decoder and encoder, in one block. The first
// two stand alone; the others go behind ErrorPrefix().
namespace wire_errors {
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";
inline constexpr std::string_view kInvalidUtf8String = "string field contains invalid UTF-8";
inline constexpr std::string_view kVarintOverflow = "variable length integer overflow";
inline constexpr std::string_view kInvalidFieldNumber = "invalid field number";
inline constexpr std::string_view kReservedWireType = "cannot parse reserved wire type";
inline constexpr std::string_view kMismatchedEndGroup = "mismatching end group marker";
inline constexpr std::string_view kTooDeep = "exceeded maximum recursion depth";
inline constexpr std::string_view kTooLarge = "message too large to encode";  // the encoder's, past 2 GiB
}  // namespace wire_errors

// What stopped a reader; the decoder turns these into its error texts.
enum class Fault {
  kNone,
  kEof,
  kInvalidUtf8,
  kVarintOverflow,
  kInvalidFieldNumber,
  kReservedWireType,
  kMismatchedEndGroup,
  kTooDeep,
};

inline constexpr int kVarint = 0;
inline constexpr int kFixed64 = 1;
inline constexpr int kLengthDelimited = 2;
inline constexpr int kStartGroup = 3;
inline constexpr int kEndGroup = 4;
inline constexpr int kFixed32 = 5;

// Field numbers: a message's fields go up to 2^29 - 1; inside a group the
// wire format allows up to 2^31 - 1.
inline constexpr std::uint64_t kMaxFieldNumber = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kMaxGroupFieldNumber = (std::uint64_t{1} << 31) - 1;

// A MessageSet item: group 1 holding the type id (field 2, a varint) and the
// payload (field 3, length-delimited).
inline constexpr std::uint64_t kItemGroupNumber = 1;
inline constexpr std::uint64_t kTypeIdNumber = 2;
inline constexpr std::uint64_t kPayloadNumber = 3;

// A varint of at most 10 bytes, ending before `limit`. Longer forms than
// needed are accepted; the tenth byte may only be 0 or 1 (bit 63).
inline Fault ReadVarint(const std::uint8_t*& p, const std::uint8_t* limit, std::uint64_t* out) {
  if (p != limit && *p < 0x80) {
    *out = *p++;
    return Fault::kNone;
  }
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (p == limit) return Fault::kEof;
    std::uint8_t b = *p++;
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (b < 0x80) {
      *out = value;
      return Fault::kNone;
    }
  }
  if (p == limit) return Fault::kEof;
  std::uint8_t last = *p++;
  if (last > 1) return Fault::kVarintOverflow;
  *out = value | (static_cast<std::uint64_t>(last) << 63);
  return Fault::kNone;
}

// Writes `v` as a varint of the fewest bytes ending at `p` (at most 10 bytes
// before it); returns its first byte. Writers that fill from the end use it
// as it is; others give it a small array.
inline char* PutVarint(char* p, std::uint64_t v) {
  if (v < 0x80) {
    *--p = static_cast<char>(v);
    return p;
  }
  const int n = (std::bit_width(v) + 6) / 7;
  p -= n;
  char* q = p;
  for (int i = 1; i < n; ++i) {
    *q++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *q = static_cast<char>(v);
  return p;
}

// Writes a tag (at most 5 bytes) from `out` forward; returns its length.
inline std::uint8_t PutTagBytes(std::uint32_t tag, char* out) {
  std::uint8_t n = 0;
  while (tag >= 0x80) {
    out[n++] = static_cast<char>(tag | 0x80);
    tag >>= 7;
  }
  out[n++] = static_cast<char>(tag);
  return n;
}

// A little-endian value of 4 or 8 bytes, ending before `limit`.
template <typename T>
  requires(sizeof(T) == 4 || sizeof(T) == 8)
inline Fault ReadFixed(const std::uint8_t*& p, const std::uint8_t* limit, T* out) {
  if (limit - p < static_cast<std::ptrdiff_t>(sizeof(T))) return Fault::kEof;
  std::memcpy(out, p, sizeof(T));
  if constexpr (std::endian::native == std::endian::big) {
    if constexpr (sizeof(T) == 4) {
      *out = __builtin_bswap32(*out);
    } else {
      *out = __builtin_bswap64(*out);
    }
  }
  p += sizeof(T);
  return Fault::kNone;
}

// A length prefix, whose bytes must all lie before `limit`.
inline Fault ReadLength(const std::uint8_t*& p, const std::uint8_t* limit, std::size_t* len) {
  std::uint64_t n;
  if (Fault f = ReadVarint(p, limit, &n); f != Fault::kNone) return f;
  if (n > static_cast<std::uint64_t>(limit - p)) return Fault::kEof;
  *len = static_cast<std::size_t>(n);
  return Fault::kNone;
}

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_FORMAT_H_
