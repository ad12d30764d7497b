// The binary encoder for messages whose class the runtime did not generate
// (DynamicMessage above all), whose serializer would otherwise go field by
// field through reflection. Writes the bytes the runtime's deterministic
// serializer writes, in one pass from the end of the buffer backwards.
// Internal to proto/wire; callers use proto::EncodeBinary.
#ifndef PROTO_INTERNAL_BINARY_ENCODER_H_
#define PROTO_INTERNAL_BINARY_ENCODER_H_

#include <climits>
#include <cstddef>

#include <google/protobuf/message.h>

#include "base/buffer.h"

namespace pbconv::proto::internal {

enum class EncodeFaultKind { kNone, kTooLarge, kInvalidUtf8 };

// The wire bytes of `msg` into `out` from its start, replacing what it held:
// fields by number (extensions among them), map entries by key, then the
// unknown fields. kTooLarge once the bytes pass `max_bytes`, found while
// writing (the written bytes never pass it by more than 4 KiB);
// kInvalidUtf8 when `check_utf8` and a string field holds malformed UTF-8
// (the fields that EncodedStringsValid looks at). The contents of `out` are unspecified after
// a fault. Throws std::bad_alloc when memory runs out. A sub-message of a
// generated class is written by the runtime, which fills its size cache.
// Fields are read where the runtime keeps them when its layout is known
// (proto/internal/message_layout.h); `read_in_place` false sends every read
// through Reflection, as on a runtime whose layout is not known.
EncodeFaultKind EncodeReflected(const google::protobuf::Message& msg, base::Buffer& out, bool check_utf8,
                                std::size_t max_bytes = INT_MAX, bool read_in_place = true);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_ENCODER_H_
