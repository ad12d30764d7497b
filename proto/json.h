// The proto3 JSON form over the runtime's Reflection: the one-line writer and
// the strict reader, with the error texts behind the build bit's prefix.
// Works on any google::protobuf::Message: every field kind, maps, oneofs,
// proto2 fields, groups and extensions, and the well-known types in their
// own JSON forms.
//
// Error texts, each behind ErrorPrefix():
//   writer: "field <full name> contains invalid UTF-8"; "message nesting
//     exceeds the limit of 10000 at <type>"; "<type>: invalid value (seconds
//     <s>, nanos <n>)" for a Timestamp or Duration out of range; "<type>:
//     invalid value path <quoted path>" for a FieldMask path that would not
//     read back; "<type>: invalid value number NaN" (or Infinity, -Infinity)
//     and "<type>: no kind is set" for a google.protobuf.Value; "unable to
//     resolve <quoted type URL>: not found" and "<type>: cannot parse the
//     value of <payload type>" for an Any.
//   reader: "unexpected EOF", or "syntax error (line L:C): " and one of
//     "unexpected token <token>", "invalid value <text>", "unexpected
//     character <c>, missing \":\" after field name", "invalid UTF-8 in
//     string", "invalid character <'c'> in string", "invalid escape code
//     <\"escape\"> in string"; or "(line L:C): " and one of "unknown field
//     <name>", "duplicate field <name>", "duplicate map key <key>", "error
//     parsing <name>, oneof <full name> is already set", "invalid value for
//     <kind> type: <value>" (kind: int32, int64, uint32, uint64, sint32,
//     sint64, fixed32, fixed64, sfixed32, sfixed64, float, double, bool,
//     string, bytes, enum, or a well-known type's full name), "missing
//     \"@type\" field", "missing \"value\" field" (an Any of a
//     google.protobuf.Value, which has no JSON form without its kind),
//     "\"@type\" field too far into nested objects" (Anys
//     nested with their types last, beyond a look-ahead of a few times the
//     input), "unable to resolve <type URL>: not found", "message
//     nesting exceeds the limit of 10000". Names, keys and values are shown
//     as written. An error with "(line L:C)" carries that place as its
//     position (the byte offset of the token, L and C).
#ifndef PROTO_JSON_H_
#define PROTO_JSON_H_

#include <functional>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/runtime_fwd.h"

namespace pbconv::proto {

// One line of JSON text for `msg`.
base::Result<std::string> WriteJson(const google::protobuf::Message& msg);

// The same text into `out`, replacing what it held. On failure the contents
// of `out` are unspecified.
base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out);

// Takes each piece of a text as it is written, in order.
using JsonPieces = std::function<base::Result<void>(std::string_view piece)>;

// The same text, handed to `take` in pieces as it is written (half a
// mebibyte to a mebibyte each, more where one value is longer); `out` keeps
// the rest. For output that goes out as it is made: the writer's memory then
// stays at a piece, whatever the message's size. A failure of `take` ends the
// writing with its error; on any failure the pieces taken are no whole text.
base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out, const JsonPieces& take);

// The print options of the proto3 JSON mapping; all off by default, as the
// demo command needs.
struct WriteJsonOptions {
  // Members named as the fields are declared, not by their JSON names.
  bool proto_names = false;
  // Fields left unset are written at their default values: every field
  // without presence (a proto3 scalar, string, bytes or enum), every list
  // (as []) and map (as {}), and every proto2 scalar, string, bytes or enum
  // field outside a oneof (at its declared default); in every message written
  // as an object, Any payloads included. Never an unset message or group, a
  // oneof member, a proto3 `optional` field or an extension.
  bool emit_defaults = false;
  // Enum values as numbers, not names (google.protobuf.NullValue stays null).
  bool enum_numbers = false;
};

// WriteJson with `options`; `take`, when not null, as above.
base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out, const WriteJsonOptions& options,
                             const JsonPieces* take = nullptr);

struct ReadJsonOptions {
  // Skip members that name no field, whole value and all, and enum names that
  // the enum lacks (the field stays unset, the element or entry is left out),
  // instead of refusing them. Off by default, as the demo command needs.
  bool discard_unknown = false;
};

// Clears `msg`, then reads exactly one JSON object from `text` into it.
// Required fields of proto2 messages are not checked.
base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg);
base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg, const ReadJsonOptions& options);

}  // namespace pbconv::proto

#endif  // PROTO_JSON_H_
