// The proto3 JSON reader: clears a message and reads one JSON object into it,
// strictly, with the error texts of the converter's JSON form.
#ifndef PROTO_INTERNAL_JSON_READER_H_
#define PROTO_INTERNAL_JSON_READER_H_

#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"

namespace proto::internal {

// Messages nested deeper than this are refused with a clear error.
inline constexpr int kJsonMaxDepth = 10000;

// Clears `msg`, then reads exactly one JSON object from `text` into it; only
// white space may follow. Every error text starts with ErrorPrefix(). On
// failure `msg` holds what was read before the fault and is not to be used.
base::Result<void> ReadJsonMessage(std::string_view text, google::protobuf::Message& msg);

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_READER_H_
