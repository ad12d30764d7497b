// The proto3 JSON writer, written once over the model concept (see
// proto/internal/backend/runtime_model.h): one line of JSON text for any
// message, every field kind and well-known type in the form the proto3 JSON
// mapping gives it.
#ifndef PROTO_INTERNAL_JSON_WRITER_H_
#define PROTO_INTERNAL_JSON_WRITER_H_

#include <string>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

// Populated fields in declaration order (a oneof's set member at the place of
// its first field), then the set extensions by number as "[full.name]"; JSON
// names; ", " or "," between members and elements by the build bit. Fails,
// behind ErrorPrefix(), with the writer's texts of json_errors.h: a string
// that is not UTF-8 ("field FULL.NAME contains invalid UTF-8"), nesting
// beyond kJsonMaxDepth messages, or a well-known value its JSON form cannot
// carry.
// The text replaces what `out` held; on failure its contents are unspecified.
// With `take`, the text goes to it in pieces as it is written and `out`
// keeps the rest. `msg` is a message of `table`'s type, whose extensions and
// Any payload types `context` finds. `options` change the names, the enum
// values and which fields are written, as WriteJsonOptions says.
// Instantiated for RuntimeModel and RecordModel.
template <typename Model>
base::Result<void> WriteJsonOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context,
                               base::Buffer& out, const JsonPieces* take, const WriteJsonOptions& options = {});

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline base::Result<void> WriteJsonMessage(const google::protobuf::Message& msg, base::Buffer& out,
                                           const JsonPieces* take = nullptr, const WriteJsonOptions& options = {}) {
  schema::Use context(msg.GetDescriptor());
  return WriteJsonOf<RuntimeModel>(&msg, context->Of(msg.GetDescriptor()), *context, out, take, options);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_WRITER_H_
