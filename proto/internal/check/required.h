// The check of proto2 required fields, written once over the model concept
// (see proto/internal/backend/runtime_model.h): which required fields a
// message lacks, at any depth, named by their paths.
#ifndef PROTO_INTERNAL_CHECK_REQUIRED_H_
#define PROTO_INTERNAL_CHECK_REQUIRED_H_

#include <cstddef>
#include <string>

#include "proto/internal/schema/schema.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

// The paths of the required fields `msg` (a message of `table`'s type) lacks,
// in the order the runtime's InitializationErrorString() gives them and
// spelled as it spells them, joined by ", ": in each message its own
// missing fields in declaration order, then those of its set message fields
// by number, extensions among them ("parts[0].sku, (pkg.ext).id, id"). The
// payload of an Any whose type resolves (through `context`) is checked as
// the message it holds, under the Any's "value." ("detail.value.id"). Empty
// when nothing is missing. Past 1 MiB of text the rest are counted, not
// named ("..., and N more"). Instantiated for RuntimeModel and RecordModel.
template <typename Model>
std::string MissingRequiredOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline std::string MissingRequired(const google::protobuf::Message& msg) {
  schema::Use context(msg.GetDescriptor());
  return MissingRequiredOf<RuntimeModel>(&msg, context->Of(msg.GetDescriptor()), *context);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_CHECK_REQUIRED_H_
