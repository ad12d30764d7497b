// The encoder's UTF-8 check, made on the bytes the runtime's serializer wrote:
// one pass over the wire records, cheaper than walking the message through
// reflection. Internal to proto/wire.
#ifndef PROTO_INTERNAL_BINARY_UTF8_SCAN_H_
#define PROTO_INTERNAL_BINARY_UTF8_SCAN_H_

#include <string_view>

#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

// False when a record of `bytes` (the encoding of a message of `type`, whose
// extensions `context` finds) that belongs to a string field, at any depth,
// is not well-formed UTF-8.
bool EncodedStringsValid(std::string_view bytes, const schema::Message& type, schema::Tables& context);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_UTF8_SCAN_H_
