// `pbconv --decode-raw`: binary input shown without a schema, by field
// numbers, in the form `protoc --decode_raw` prints: varints in decimal,
// fixed widths in hex, a length-delimited field as a nested message when its
// bytes read as one (ten levels at most) and as an escaped string otherwise,
// groups as nested messages.
#ifndef PBCONV_CLI_DECODE_RAW_H_
#define PBCONV_CLI_DECODE_RAW_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace pbconv::cli {

// Appends the text of `input` to `*out`. Fails, leaving `*out` as it was, on
// bytes that are not a message: "BYTES at byte OFFSET" (a truncated field, a
// tag of field number 0 or wire type 6 or 7, a varint of more than 64 bits, a
// tag of more than 32, an end of group that does not close its group, groups
// nested more than 100 levels deep). Time and memory are linear in the input.
base::Result<void> DecodeRaw(std::string_view input, std::string* out);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_DECODE_RAW_H_
