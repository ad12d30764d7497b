// Number values of JSON texts for the proto3 JSON reader: one integer reader
// for every integer range, and the float and double readers.
#ifndef PROTO_INTERNAL_JSON_NUMBER_H_
#define PROTO_INTERNAL_JSON_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace pbconv::proto::internal {

// True when `text` is exactly one JSON number (RFC 8259 grammar, nothing
// before or after it) whose value is an integer from `min` to `max`, in any
// notation (1.0, 1e2, 100e-2); stores it in *out as its two's-complement
// bits (the caller casts to its type). -0 gives 0. Exact over the whole
// 64-bit ranges: no value goes through a double.
bool ParseJsonInteger(std::string_view text, std::int64_t min, std::uint64_t max, std::uint64_t* out);

// The int32 range, the one the demo schema uses.
inline bool ParseJsonInt32(std::string_view text, std::int32_t* out) {
  std::uint64_t bits;
  if (!ParseJsonInteger(text, INT32_MIN, INT32_MAX, &bits)) return false;
  *out = static_cast<std::int32_t>(bits);
  return true;
}

// True when `text` is exactly one JSON number whose value is finite as a
// double (as_float: within float range, after rounding to the nearest
// float); stores the nearest value in *out. Underflow gives zero.
bool ParseJsonReal(std::string_view text, bool as_float, double* out);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_NUMBER_H_
