// The check of proto2 required fields over the runtime's messages: the
// option of the conversions that refuse a message lacking one.
#ifndef PROTO_REQUIRED_H_
#define PROTO_REQUIRED_H_

#include <google/protobuf/message.h>

#include "base/result.h"

namespace pbconv::proto {

// Fails with "missing required fields: PATHS" when `msg` lacks a required
// field at any depth: in lists, map values, extensions and the payloads of
// Anys whose types resolve. PATHS are as the runtime's
// InitializationErrorString() writes them ("parts[0].sku, id"), an Any's
// payload under its "value." (proto/internal/check/required.h). The codecs
// themselves never check: a message read or written without this check may
// be partial, as the runtime's ParsePartial and SerializePartial allow.
base::Result<void> CheckRequired(const google::protobuf::Message& msg);

}  // namespace pbconv::proto

#endif  // PROTO_REQUIRED_H_
