// The binary decoder over the runtime's Reflection: reads the Protocol Buffers
// wire format into any message with this system's acceptance rules and error
// texts. Internal to proto/wire; callers use proto::DecodeBinary.
#ifndef PROTO_INTERNAL_BINARY_DECODER_H_
#define PROTO_INTERNAL_BINARY_DECODER_H_

#include <cstddef>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"

namespace pbconv::proto::internal {

// Most levels of messages and groups that may nest below the top-level
// message. Deeper input fails with the prefix and "exceeded maximum recursion
// depth". The decoder itself keeps its levels on the heap, so the bound is
// there for the runtime's serializer and destructors, which recurse.
inline constexpr std::size_t kMaxWireDepth = 10000;

// Clears `msg`, then reads `data` into it; see proto::DecodeBinary.
base::Result<void> DecodeWire(std::string_view data, google::protobuf::Message& msg);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_DECODER_H_
