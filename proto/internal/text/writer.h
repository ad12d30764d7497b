// The text-format writer, written once over the model concept (see
// proto/internal/backend/runtime_model.h): a message in the text form the
// runtime's printer gives it, byte for byte.
#ifndef PROTO_INTERNAL_TEXT_WRITER_H_
#define PROTO_INTERNAL_TEXT_WRITER_H_

#include <string>

#include "proto/internal/schema/schema.h"
#include "proto/runtime_fwd.h"
#if PBCONV_WITH_RUNTIME
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

// Appends the text of `msg` to `*out`: one field a line, two blanks a level,
// the set fields and extensions in number order, then the unknown fields by
// number. A scalar is "name: value" (a list one line per element), a message
// "name {", its fields and "}"; a group is named by its type's name, an
// extension by its bracketed full name (a MessageSet item's by its type's);
// a map entry always shows its key and value, entries in key order. Strings
// and bytes are C-escaped, every byte outside printable ASCII in octal; an
// enum shows its name, or its number when it has none; floating-point values
// as AppendTextDouble and AppendTextFloat write them. An Any is its two
// fields. Cannot fail. `msg` is a message of `table`'s type whose
// extensions `context` finds. Instantiated for RuntimeModel and RecordModel.
template <typename Model>
void WriteTextOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context, std::string* out);

#if PBCONV_WITH_RUNTIME
// The same for a message of the runtime, through the Context of its pool.
inline void WriteTextMessage(const google::protobuf::Message& msg, std::string* out) {
  schema::Use context(msg.GetDescriptor());
  WriteTextOf<RuntimeModel>(&msg, context->Of(msg.GetDescriptor()), *context, out);
}
#endif

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_TEXT_WRITER_H_
