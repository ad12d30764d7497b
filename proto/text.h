// The Protocol Buffers text format over the runtime's Reflection: the writer
// (the runtime's printer's text, byte for byte) and the reader (what the
// runtime's parser takes), with the error texts behind the build bit's prefix.
// Works on any google::protobuf::Message: every field kind, maps, oneofs,
// groups, extensions, an Any's expanded payload and unknown fields.
//
// Reader error texts, each behind ErrorPrefix() and "(line L:C): " (the
// place of the token at fault, also carried as the error's position):
// "unexpected character <\xNN>", "string not closed before the end of its
// line", "invalid escape <"escape"> in string", "invalid number <"token">",
// "a number must be followed by a space before <"token">", "expected <what>,
// found <token>", "message type <type> has no field named <name>",
// "extension <name> is not defined or is not an extension of <type>",
// "could not find type <url> stored in google.protobuf.Any", "non-repeated
// field <name> is specified multiple times", "field <name> is specified along
// with field <other>, another member of oneof <oneof>", "field <name> is not
// repeated: a list cannot be its value", "value out of range for <kind> field
// <name>: <value>", "invalid value for <kind> field <name>: <value>",
// "unknown value <value> for enum field <name>", "field <full name> contains
// invalid UTF-8", "message nesting exceeds the limit of 10000". A token shows
// in quotation marks as written, a string as "a string", the end as "end of
// input".
#ifndef PROTO_TEXT_H_
#define PROTO_TEXT_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"
#include "proto/internal/text/reader.h"

namespace pbconv::proto {

using internal::ReadTextOptions;

// The text of `msg`, appended to `*out`; it cannot fail.
void WriteText(const google::protobuf::Message& msg, std::string* out);

// Clears `msg`, then reads the text form of a message of its type from
// `text` into it. Required fields of proto2 messages are not checked.
base::Result<void> ReadText(std::string_view text, google::protobuf::Message& msg,
                            const ReadTextOptions& options = {});

}  // namespace pbconv::proto

#endif  // PROTO_TEXT_H_
