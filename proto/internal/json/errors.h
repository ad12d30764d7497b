// The error texts of the proto3 JSON writer and reader, in one block, each
// whole: base::Fill fills the places named in braces. Every text goes behind
// ErrorPrefix(); the reader's texts that point into the input go inside
// kSyntaxAt or kContentAt first. "as written" is the token exactly as the
// input has it.
#ifndef PROTO_INTERNAL_JSON_ERRORS_H_
#define PROTO_INTERNAL_JSON_ERRORS_H_

#include <string_view>

namespace pbconv::proto::internal {

// Messages nested deeper than this are refused, by the writer and the reader
// alike, rather than risking the stack.
inline constexpr int kJsonMaxDepth = 10000;

namespace json_errors {

// Both directions. {field}: the field's full name.
inline constexpr std::string_view kInvalidUtf8 = "field {field} contains invalid UTF-8";

// Writer. {type}: the full name of the message type; {payload}: an Any's
// payload type; {url}: an Any's type URL, quoted as a JSON string.
inline constexpr std::string_view kTooDeepAt = "message nesting exceeds the limit of {limit} at {type}";
inline constexpr std::string_view kInvalidTime = "{type}: invalid value (seconds {seconds}, nanos {nanos})";
inline constexpr std::string_view kInvalidPath = "{type}: invalid value path {path}";  // the path, quoted
inline constexpr std::string_view kInvalidNumber = "{type}: invalid value number {number}";  // NaN, Infinity, -Infinity
inline constexpr std::string_view kNoKind = "{type}: no kind is set";  // a Value with its oneof unset
inline constexpr std::string_view kUnresolvable = "unable to resolve {url}: not found";
inline constexpr std::string_view kBadPayload = "{type}: cannot parse the value of {payload}";
// What an Any's type URL or a FieldMask path shows when it is not UTF-8.
inline constexpr std::string_view kNotUtf8 = "(not UTF-8)";

// Reader: where in the input, {at} (kAt, {line} and {column} from 1), then
// {problem}, one of the texts below it.
inline constexpr std::string_view kSyntaxAt = "syntax error {at}{problem}";
inline constexpr std::string_view kContentAt = "{at}{problem}";
inline constexpr std::string_view kAt = "(line {line}:{column}): ";
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";  // alone, with no position
inline constexpr std::string_view kUnexpectedToken = "unexpected token {token}";  // as written; empty at the end
inline constexpr std::string_view kInvalidColon = "invalid value :";  // a colon begins no value
inline constexpr std::string_view kMissingColon = "unexpected character {character}, missing \":\" after field name";
inline constexpr std::string_view kTooDeep = "message nesting exceeds the limit of {limit}";
inline constexpr std::string_view kUnknownField = "unknown field {name}";      // as written
inline constexpr std::string_view kDuplicateField = "duplicate field {name}";  // as written
inline constexpr std::string_view kDuplicateKey = "duplicate map key {key}";   // as written
// {oneof}: the oneof's full name.
inline constexpr std::string_view kOneofSet = "error parsing {name}, oneof {oneof} is already set";
// {kind}: the field kind's name or the well-known type's full name.
inline constexpr std::string_view kInvalidValue = "invalid value for {kind} type: {value}";  // value as written
inline constexpr std::string_view kMissingType = "missing \"@type\" field";  // an Any with members but no type
inline constexpr std::string_view kMissingValue = "missing \"value\" field";  // an Any of a Value without one
// Anys nested with "@type" after their other members past the look-ahead's
// budget (a few times the input in tokens).
inline constexpr std::string_view kTypeTooFar = "\"@type\" field too far into nested objects";

}  // namespace json_errors
}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_ERRORS_H_
