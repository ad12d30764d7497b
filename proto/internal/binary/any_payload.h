// The payload check of Any: the binary decoder keeps an Any's value as the
// bytes it read, so without this a binary-to-binary run would pass on a
// payload that every other direction refuses (issue 23). Internal to
// proto/wire, whose decoder calls it once per message decoded.
#ifndef PROTO_INTERNAL_BINARY_ANY_PAYLOAD_H_
#define PROTO_INTERNAL_BINARY_ANY_PAYLOAD_H_

#include "base/result.h"
#include "proto/internal/schema/schema.h"
#include "proto/runtime_fwd.h"

namespace pbconv::proto::internal {

// Nested Anys checked before the check gives up: each level decodes the
// bytes of all the levels inside it once more.
inline constexpr int kMaxAnyDepth = 100;

// Checks every Any in `msg`, a message of `table`'s type (at any depth, in
// payloads too; `context` finds extensions and payload types) whose type URL
// resolves, through the Any's pool and then the generated one: its value
// must decode as that type, by the binary decoder's rules (UTF-8 and
// structure). An Any that does not resolve is left to whoever needs its
// type. Costs nothing for a type that can hold no Any. Fails with
// ErrorPrefix() and "ANY: cannot parse the value of T: REASON", REASON being
// the decoder's text (without its prefix) for the innermost faulty payload,
// or "exceeded maximum recursion depth" past kMaxAnyDepth levels.
// `model` is the back-end the payloads are decoded with; `msg` is read
// through the viewing operations the JSON writer uses. Instantiated for
// RuntimeModel and RecordModel.
template <typename Model>
base::Result<void> CheckAnyPayloadsOf(Model& model, typename Model::Ref msg, const schema::Message& table,
                                      schema::Tables& context);

// The same for a message of the runtime.
base::Result<void> CheckAnyPayloads(const google::protobuf::Message& msg, const schema::Message& table,
                                    schema::Tables& context);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_ANY_PAYLOAD_H_
