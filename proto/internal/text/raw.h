// Wire data shown by field numbers, in the text form the runtime's printer
// gives fields it does not know: varints in decimal, fixed widths in hex, a
// length-delimited field as a nested message when its bytes read as one
// (within a budget of levels) and as a C-escaped string otherwise, groups as
// nested messages. Used for a message's unknown fields by the text writer
// and for a whole input by `pbconv --decode-raw`.
#ifndef PROTO_INTERNAL_TEXT_RAW_H_
#define PROTO_INTERNAL_TEXT_RAW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pbconv::proto::internal {

// A length-delimited value reads as a message this many levels deep at most,
// as the runtime's printer shows unknown data (deeper ones are strings).
inline constexpr int kRawMessageLevels = 10;

// Why wire data is not a message, and the offset of the field at fault.
struct RawFault {
  std::string text;
  std::size_t at = 0;
};

// Whether `data` reads as a message whose groups nest `max_depth` deep at
// most, each closed by its own end; when not and `fault` is given, why
// ("truncated field", "field number 0", "invalid wire type N", "varint of
// more than 64 bits", "tag of more than 32 bits", "length of 2 GiB or more",
// "end of group without a start", "end of group N in group M", "group not
// closed: N", "groups nested more than 100 levels deep" for a depth of 100).
// One pass, no recursion.
bool ReadsAsMessage(std::string_view data, int max_depth, RawFault* fault = nullptr);

// Appends the fields of `data`, which ReadsAsMessage takes, one a line at
// `indent` levels of two blanks; a length-delimited field is a nested message
// while `levels` remain and its bytes read as one with as many levels of
// groups.
void AppendRawFields(std::string_view data, int levels, int indent, std::string* out);

// A length-delimited field `number` at `indent`: " {", its fields and "}"
// when its bytes read as a message within `levels`, else ": " and its bytes
// C-escaped in quotation marks; then a line break.
void AppendRawBytes(std::uint32_t number, std::string_view bytes, int levels, int indent, std::string* out);

// `bytes` C-escaped as the runtime's printer writes strings and bytes: \n,
// \r, \t, \", \', \\, every other byte outside printable ASCII as three
// octal digits.
void AppendCEscaped(std::string_view bytes, std::string* out);

// `v` as "0x" and `digits` lower-case hex digits.
void AppendHex(std::uint64_t v, int digits, std::string* out);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_TEXT_RAW_H_
