// The JSON string escaper of the proto3 JSON writer: quotation mark and
// backslash escaped, \b \t \n \f \r, other controls as \u00xx, everything
// else (the solidus, U+007F, U+2028, all non-ASCII) unchanged as UTF-8.
#ifndef PROTO_INTERNAL_JSON_STRINGS_H_
#define PROTO_INTERNAL_JSON_STRINGS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "proto/internal/json/output.h"

namespace pbconv::proto::internal {

// Room EscapeJsonRun may write for `n` input bytes.
constexpr std::size_t JsonEscapeRoom(std::size_t n) { return 6 * n + 8; }

// Escapes bytes [p, limit) of a string whose bytes end at `end` (a UTF-8
// sequence that starts before limit is taken whole) to `out`, which has
// JsonEscapeRoom(limit - p) bytes of room. Advances p; returns the output
// end, or null when the bytes are not valid UTF-8.
char* EscapeJsonRun(const unsigned char*& p, const unsigned char* limit, const unsigned char* end, char* out);

// Appends `s` in quotation marks, escaped as above. Returns false, leaving
// `out` as it was, when `s` is not valid UTF-8.
bool AppendJsonString(std::string& out, std::string_view s);
// The same into the writer's output; on invalid UTF-8 part of it is written.
bool AppendJsonString(JsonOutput& out, std::string_view s);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_STRINGS_H_
