// The proto3 JSON form over the runtime's Reflection: the one-line writer and
// the strict reader, with the error texts behind the build bit's prefix.
// Works on any google::protobuf::Message.
#ifndef PROTO_JSON_H_
#define PROTO_JSON_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/buffer.h"
#include "base/result.h"

namespace proto {

// One line of JSON text for `msg`; fails with "field NAME contains invalid
// UTF-8", NAME being the field's full name.
base::Result<std::string> WriteJson(const google::protobuf::Message& msg);

// The same text into `out`, replacing what it held. On failure the contents
// of `out` are unspecified.
base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out);

// Clears `msg`, then reads exactly one JSON object from `text` into it.
base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg);

}  // namespace proto

#endif  // PROTO_JSON_H_
