// The proto3 JSON reader, written once over the model concept (see
// proto/internal/backend/runtime_model.h): clears a message and reads one
// JSON object into it, strictly, with the error texts of the converter's JSON
// form.
#ifndef PROTO_INTERNAL_JSON_READER_H_
#define PROTO_INTERNAL_JSON_READER_H_

#include <string_view>

#include "base/result.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

// Clears `msg`, then reads exactly one JSON object from `text` into it (a
// well-known type at the top takes its own JSON form); only white space may
// follow. Every error text starts with ErrorPrefix() and is one of the
// reader's texts of json_errors.h, nesting beyond kJsonMaxDepth messages
// among them. On failure `msg` holds what was read before the fault and is
// not to be used.
// `msg` is a message of `table`'s type, whose extensions and Any payload
// types `context` finds. The back-end may keep views into `text` (a
// record's unescaped strings do), so `text` must then outlive `msg`.
// Instantiated for RuntimeModel and RecordModel.
template <typename Model>
base::Result<void> ReadJsonInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadJsonOptions& options);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline base::Result<void> ReadJsonMessage(std::string_view text, google::protobuf::Message& msg,
                                          const ReadJsonOptions& options = {}) {
  schema::Use context(msg.GetDescriptor());
  RuntimeModel::Target target = RuntimeModel::Open(msg);
  return ReadJsonInto<RuntimeModel>(text, target, context->Of(msg.GetDescriptor()), *context, options);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_READER_H_
