// The error texts of the text-format reader, in one block, each whole:
// base::Fill fills the places named in braces. Every text goes behind
// ErrorPrefix() and kAt, which shows the place of the token at fault (the
// end of the input when it ends too soon). "{token}" is the token as
// written, in quotation marks, or "end of input".
#ifndef PROTO_INTERNAL_TEXT_ERRORS_H_
#define PROTO_INTERNAL_TEXT_ERRORS_H_

#include <string_view>

namespace pbconv::proto::internal {

// Messages nested deeper than this are refused rather than risking memory
// and the time of the writer's indentation.
inline constexpr int kTextMaxDepth = 10000;

namespace text_errors {

inline constexpr std::string_view kAt = "(line {line}:{column}): ";
inline constexpr std::string_view kEndOfInput = "end of input";

// Tokens.
inline constexpr std::string_view kBadCharacter = "unexpected character {character}";  // as \xNN when not printable
inline constexpr std::string_view kUnterminatedString = "string not closed before the end of its line";
inline constexpr std::string_view kBadEscape = "invalid escape {escape} in string";
inline constexpr std::string_view kBadNumber = "invalid number {token}";
inline constexpr std::string_view kSpaceAfterNumber = "a number must be followed by a space before {token}";

// Grammar. {what}: the text expected, e.g. "\":\"" or "a field name".
inline constexpr std::string_view kExpected = "expected {what}, found {token}";

// The schema. {type}: a message type's full name; {name}: a field name as
// written.
inline constexpr std::string_view kUnknownField = "message type {type} has no field named {name}";
inline constexpr std::string_view kUnknownExtension = "extension {name} is not defined or is not an extension of {type}";
inline constexpr std::string_view kUnknownAnyType = "could not find type {url} stored in google.protobuf.Any";
inline constexpr std::string_view kDuplicateField = "non-repeated field {name} is specified multiple times";
inline constexpr std::string_view kOneofSet =
    "field {name} is specified along with field {other}, another member of oneof {oneof}";
inline constexpr std::string_view kNotRepeated = "field {name} is not repeated: a list cannot be its value";

// Values. {kind}: the field's kind (int32, double, string, ...).
inline constexpr std::string_view kOutOfRange = "value out of range for {kind} field {name}: {value}";
inline constexpr std::string_view kInvalidValue = "invalid value for {kind} field {name}: {value}";
inline constexpr std::string_view kUnknownEnum = "unknown value {value} for enum field {name}";
inline constexpr std::string_view kInvalidUtf8 = "field {field} contains invalid UTF-8";  // the field's full name
inline constexpr std::string_view kTooDeep = "message nesting exceeds the limit of {limit}";

}  // namespace text_errors
}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_TEXT_ERRORS_H_
