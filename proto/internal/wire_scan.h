// The encoder's UTF-8 check, made on the bytes the runtime's serializer wrote:
// one pass over the wire records, cheaper than walking the message through
// reflection. Internal to proto/wire.
#ifndef PROTO_INTERNAL_WIRE_SCAN_H_
#define PROTO_INTERNAL_WIRE_SCAN_H_

#include <string_view>

#include <google/protobuf/descriptor.h>

namespace pbconv::proto::internal {

// False when a record of `bytes` (the encoding of a message of `type`) that
// belongs to a string field, at any depth, is not well-formed UTF-8.
bool EncodedStringsValid(std::string_view bytes, const google::protobuf::Descriptor* type);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_WIRE_SCAN_H_
