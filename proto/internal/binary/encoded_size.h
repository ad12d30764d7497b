// The length of the wire bytes the encoder writes for a record, found
// without writing them, so that the encoder can hand its bytes out in pieces
// at their final offsets (it writes from the end). Follows the encoder's
// rules: fields by number with extensions among them, map entries, packed
// lists, groups, MessageSet items, and the unknown data as kept.
#ifndef PROTO_INTERNAL_BINARY_ENCODED_SIZE_H_
#define PROTO_INTERNAL_BINARY_ENCODED_SIZE_H_

#include <cstddef>

#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

// The bytes EncodeWire<RecordModel> writes for `r`. Recurses once per
// message level (the readers bound the depth of what they make).
std::size_t EncodedSizeOf(const record::Rec* r, schema::Tables& context);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_ENCODED_SIZE_H_
