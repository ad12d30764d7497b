// The int32 value of a JSON number text, for the proto3 JSON reader.
#ifndef PROTO_INTERNAL_JSON_NUMBER_H_
#define PROTO_INTERNAL_JSON_NUMBER_H_

#include <cstdint>
#include <string_view>

namespace proto::internal {

// True when `text` is exactly one JSON number (RFC 8259 grammar, nothing
// before or after it) whose value is an integer in the int32 range, in any
// notation (1.0, 1e2, 100e-2); stores it in *out. -0 gives 0.
bool ParseJsonInt32(std::string_view text, std::int32_t* out);

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_NUMBER_H_
