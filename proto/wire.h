// The Protocol Buffers binary wire form over the runtime's Reflection: a
// decoder of our own (exact acceptance rules and error texts) and an encoder
// that checks UTF-8 and writes the runtime's deterministic bytes: through the
// runtime's serializer for a generated class, through our own for any other
// (a DynamicMessage), which the runtime would walk field by field.
// Works on any google::protobuf::Message.
#ifndef PROTO_WIRE_H_
#define PROTO_WIRE_H_

#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/runtime_fwd.h"

namespace pbconv::proto {

// Where the strings of a message to encode come from. kCaller: anything may
// have set them, so every string field is checked. kDecoder: the message was
// filled by DecodeBinary or ReadJson and nothing changed it since; they
// checked every string as they read it, so the encoder does not look again.
enum class StringsFrom { kCaller, kDecoder };

// Clears `msg`, then reads `data` into it: a singular field takes the last
// value, a list grows, a message read twice is merged, a oneof member other
// than the one set replaces it; extensions known to the message's pool or the
// generated one are read as fields, MessageSet items into their extensions;
// records the message does not take as fields (an unknown MessageSet item as
// a length-delimited record of its type id) go to its unknown fields. Those
// hold numbers and values, not bytes, so three limits apply that the
// library's own message record does not have: a padded varint value or
// length prefix is written back in shortest form, so are the tags inside an
// unknown group, and a field number above 536,870,911 inside an unknown
// group is refused as an invalid field number. Fails
// with "unexpected EOF", "string field contains invalid UTF-8", or
// ErrorPrefix() followed by "variable length integer overflow", "invalid
// field number", "cannot parse reserved wire type", "mismatching end group
// marker" or "exceeded maximum recursion depth"
// (more than 10,000 levels of messages and groups). The value of an Any
// whose type resolves must decode as that type too, or the decoding fails
// with ErrorPrefix() and "google.protobuf.Any: cannot parse the value of T:
// REASON" (proto/internal/binary/any_payload.h). The error's one position,
// shown by no text, is the byte offset of the field being read at the fault
// (where the group's bytes end when its end marker is missing). On failure
// `msg` holds what was read before the fault.
base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg);

// The wire bytes of `msg` (fields by number, map entries by key, then its
// unknown fields); fails with "string field contains invalid UTF-8", or with
// ErrorPrefix() and "message too large to encode" at 2 GiB and beyond. Fills
// the size caches of the messages of generated classes in the tree (all of
// it when `msg` is one); a DynamicMessage's own cache is left as it was.
base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg);

// The same bytes into `out`, replacing what it held; with kDecoder the UTF-8
// check is left out. On failure the contents of `out` are unspecified.
base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out,
                                StringsFrom strings = StringsFrom::kCaller);

}  // namespace pbconv::proto

#endif  // PROTO_WIRE_H_
