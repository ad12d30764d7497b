// Base64 (RFC 4648): the encoder every writer uses, and the two decoders its
// readers need, which differ in the alphabets, padding and line breaks they
// accept.
#ifndef BASE_BASE64_H_
#define BASE_BASE64_H_

#include <string>
#include <string_view>

namespace pbconv::base {

// Appends `bytes` in the standard alphabet, '=' padded to whole groups of four.
void AppendBase64(std::string& out, std::string_view bytes);

// Decodes the form a proto3 JSON bytes value takes: standard ('+', '/') or
// URL-safe ('-', '_') digits, either may stand anywhere, with or without '='
// padding; padding, when present, completes the last group of four. No other
// character (no space, no line break) is accepted. Stores the bytes in *out and
// returns false when `in` is not such a text (*out is then unspecified).
bool DecodeBase64(std::string_view in, std::string* out);

// Decodes YAML !!binary data: standard alphabet, '=' padding to a multiple of
// four characters required. Line feeds and carriage returns are skipped
// wherever they stand, since such data is commonly wrapped over the lines of a
// literal block; spaces and every other character are errors.
bool DecodeBase64Lines(std::string_view in, std::string* out);

}  // namespace pbconv::base

#endif  // BASE_BASE64_H_
