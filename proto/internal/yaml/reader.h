// The YAML reader by the schema, written once over the model concept (see
// proto/internal/backend/runtime_model.h), as the proto3 JSON reader is: the
// first document's nodes are composed from libyaml's events (yaml::ReadEvents)
// with their places, then read into a message, the target field's kind
// deciding what each scalar means and the JSON reader's per-kind rules
// (kinds.h, well_known.h) reading it. `demo`'s YAML goes the other way (the
// generic tree, then JSON text); this reader is `pbconv`'s.
#ifndef PROTO_INTERNAL_YAML_READER_H_
#define PROTO_INTERNAL_YAML_READER_H_

#include <string_view>

#include "base/result.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

// Clears `msg`, then reads the first YAML document of `text` into it (see
// proto/yaml.h for the rules and the error texts). On failure `msg` holds
// what was read before the fault and is not to be used. `msg` is a message
// of `table`'s type, whose extensions and Any payload types `context` finds.
// Instantiated for RuntimeModel and RecordModel. The texts it hands to
// PutBytes live only while it runs (they are the scalars' texts, escapes
// undone, not views into `text`), so a back-end that keeps views into its
// input must copy them (the record does: they lie outside its input).
template <typename Model>
base::Result<void> ReadYamlInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadJsonOptions& options);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline base::Result<void> ReadYamlMessage(std::string_view text, google::protobuf::Message& msg,
                                          const ReadJsonOptions& options = {}) {
  schema::Use context(msg.GetDescriptor());
  RuntimeModel::Target target = RuntimeModel::Open(msg);
  return ReadYamlInto<RuntimeModel>(text, target, context->Of(msg.GetDescriptor()), *context, options);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_YAML_READER_H_
