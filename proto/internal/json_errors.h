// The error texts of the proto3 JSON writer and reader, in one block. Each
// goes behind ErrorPrefix(); a positioned one of the reader behind "syntax
// error " or nothing, then "(line L:C): ". A comment names what fills the
// text in, in order; "as written" is the token exactly as the input has it.
#ifndef PROTO_INTERNAL_JSON_ERRORS_H_
#define PROTO_INTERNAL_JSON_ERRORS_H_

#include <string_view>

namespace proto::internal::json_errors {

// Both directions.
inline constexpr std::string_view kField = "field ";                          // full name, then kContainsInvalidUtf8
inline constexpr std::string_view kContainsInvalidUtf8 = " contains invalid UTF-8";
inline constexpr std::string_view kTooDeep = "message nesting exceeds the limit of ";  // the limit
inline constexpr std::string_view kAt = " at ";                              // writer: then the full name

// Writer: a well-known value the JSON form cannot carry.
inline constexpr std::string_view kInvalidWellKnown = ": invalid value";     // behind the type's full name
inline constexpr std::string_view kSeconds = " (seconds ";                   // seconds, kNanos, nanos, ")"
inline constexpr std::string_view kNanos = ", nanos ";
inline constexpr std::string_view kPath = " path ";                          // FieldMask: the path, quoted
inline constexpr std::string_view kNumber = " number ";                      // Value: NaN, Infinity, -Infinity
inline constexpr std::string_view kNoKind = ": no kind is set";              // Value with its oneof unset
inline constexpr std::string_view kUnresolvable = "unable to resolve ";      // type URL as written, then kNotFound
inline constexpr std::string_view kNotFound = ": not found";
inline constexpr std::string_view kBadPayload = ": cannot parse the value of ";  // Any, then the type's full name

// Reader.
inline constexpr std::string_view kSyntaxForm = "syntax error ";
inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";
inline constexpr std::string_view kUnexpectedToken = "unexpected token ";   // the token as written
inline constexpr std::string_view kInvalidColon = "invalid value :";        // a colon begins no value
inline constexpr std::string_view kUnexpectedCharacter = "unexpected character ";  // the character, kMissingColon
inline constexpr std::string_view kMissingColon = ", missing \":\" after field name";
inline constexpr std::string_view kUnknownField = "unknown field ";         // the name as written
inline constexpr std::string_view kDuplicateField = "duplicate field ";     // the name as written
inline constexpr std::string_view kDuplicateKey = "duplicate map key ";     // the key as written
inline constexpr std::string_view kErrorParsing = "error parsing ";         // name, kOneof, oneof, kAlreadySet
inline constexpr std::string_view kOneof = ", oneof ";
inline constexpr std::string_view kAlreadySet = " is already set";
inline constexpr std::string_view kInvalidValueFor = "invalid value for ";  // kind or type, kType, value as written
inline constexpr std::string_view kType = " type: ";
inline constexpr std::string_view kMissingType = "missing \"@type\" field";  // an Any with members but no type
// Anys nested with "@type" after their other members past the look-ahead's
// budget (a few times the input in tokens).
inline constexpr std::string_view kTypeTooFar = "\"@type\" field too far into nested objects";

}  // namespace proto::internal::json_errors

#endif  // PROTO_INTERNAL_JSON_ERRORS_H_
