// The binary encoder, written once over the model concept (see
// proto/internal/backend/runtime_model.h): writes the bytes the runtime's
// deterministic serializer writes, in one pass from the end of the buffer
// backwards. Serves messages whose class the runtime did not generate
// (DynamicMessage above all), whose serializer would otherwise go field by
// field through reflection. Internal to proto/wire; callers use
// proto::EncodeBinary.
#ifndef PROTO_INTERNAL_BINARY_ENCODER_H_
#define PROTO_INTERNAL_BINARY_ENCODER_H_

#include <climits>
#include <cstddef>

#include "base/buffer.h"
#include "proto/internal/schema/schema.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

enum class EncodeFaultKind { kNone, kTooLarge, kInvalidUtf8 };

// The wire bytes of `msg`, a message of `table`'s type whose extensions
// `context` finds, into `out` from its start, replacing what it held:
// fields by number (extensions among them), map entries by key, then the
// unknown fields. kTooLarge once the bytes pass `max_bytes`, found while
// writing (the written bytes never pass it by more than 4 KiB);
// kInvalidUtf8 when `check_utf8` and a string field holds malformed UTF-8
// (the fields that EncodedStringsValid looks at). The contents of `out` are unspecified after
// a fault. Throws std::bad_alloc when memory runs out. A sub-message whose
// class writes itself (generated code) is written so, which fills its size
// cache. Instantiated for RuntimeModel and RecordModel.
template <typename Model>
EncodeFaultKind EncodeWire(typename Model::Ref msg, const schema::Message& table, schema::Tables& context,
                           base::Buffer& out, bool check_utf8, std::size_t max_bytes);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline EncodeFaultKind EncodeReflected(const google::protobuf::Message& msg, base::Buffer& out, bool check_utf8,
                                       std::size_t max_bytes = INT_MAX) {
  schema::Use context(msg.GetDescriptor());
  return EncodeWire<RuntimeModel>(&msg, context->Of(msg.GetDescriptor()), *context, out, check_utf8, max_bytes);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_ENCODER_H_
