// The proto3 JSON writer: one line of JSON text for any message whose fields
// are of the supported kinds (string, bool, int32, message; repeated; oneof).
#ifndef PROTO_INTERNAL_JSON_WRITER_H_
#define PROTO_INTERNAL_JSON_WRITER_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"

namespace proto::internal {

// Populated fields in declaration order (a oneof's set member at the place of
// its first field), JSON names, ", " or "," between members and elements by
// the build bit. Fails with "field %v contains invalid UTF-8" (full name), or
// on a populated field of an unsupported kind.
base::Result<std::string> WriteJsonMessage(const google::protobuf::Message& msg);

// Appends `s` as a JSON string: quotation mark and backslash escaped, \b \t
// \n \f \r, other controls as \u00xx, everything else unchanged. Returns false
// (having appended part of it) when `s` is not valid UTF-8.
bool AppendJsonString(std::string& out, std::string_view s);

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_WRITER_H_
