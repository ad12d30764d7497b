// The text-format reader, written once over the model concept (see
// proto/internal/backend/runtime_model.h): clears a message and reads the
// text form of it, as the runtime's parser takes it, into it.
#ifndef PROTO_INTERNAL_TEXT_READER_H_
#define PROTO_INTERNAL_TEXT_READER_H_

#include <string_view>

#include "base/result.h"
#include "proto/internal/schema/schema.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

struct ReadTextOptions {
  // Skip fields and extensions the schema lacks (value and all, checking its
  // grammar) and enum names the enum lacks, instead of refusing them.
  bool discard_unknown = false;
};

// Clears `msg`, then reads the fields in `text` into it: "name: value" for a
// scalar (a list as one field a value or as "name: [v, ...]"), "name {...}"
// or "name <...>" for a message (the colon optional), a group by its type's
// name, "[full.name]" for an extension, "[type.googleapis.com/T] {...}" for
// an Any's payload of type T; fields separated by blanks, "," or ";";
// comments from "#" to the end of the line. Numbers in decimal, hex ("0x")
// or octal ("0"), floating-point values also "inf", "infinity" and "nan";
// enums by name or number; strings and bytes in single or double quotation
// marks with C escapes (and \u, \U), adjacent ones joined. A map entry given
// twice keeps the last. Fails with ErrorPrefix(), kAt with the place of the
// token at fault, and one of the texts of text/errors.h; on failure `msg`
// is not to be used. Required fields are not checked. `msg` is a message of
// `table`'s type whose extensions and Any payload types `context` finds.
// Instantiated for RuntimeModel and RecordModel.
template <typename Model>
base::Result<void> ReadTextInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadTextOptions& options);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline base::Result<void> ReadTextMessage(std::string_view text, google::protobuf::Message& msg,
                                          const ReadTextOptions& options = {}) {
  schema::Use context(msg.GetDescriptor());
  RuntimeModel::Target target = RuntimeModel::Open(msg);
  return ReadTextInto<RuntimeModel>(text, target, context->Of(msg.GetDescriptor()), *context, options);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_TEXT_READER_H_
