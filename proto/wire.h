// The Protocol Buffers binary wire form over the runtime's Reflection: a
// decoder of our own (exact acceptance rules and error texts) and an encoder
// that checks UTF-8 and then lets the runtime's serializer write the bytes.
// Works on any google::protobuf::Message.
#ifndef PROTO_WIRE_H_
#define PROTO_WIRE_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"

namespace proto {

// Clears `msg`, then reads `data` into it. On failure `msg` holds what was
// read before the fault.
base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg);

// The wire bytes of `msg`; fails with "string field contains invalid UTF-8".
base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg);

}  // namespace proto

#endif  // PROTO_WIRE_H_
