// Multi-line JSON from the one-line JSON text the codec writes.
#ifndef PBCONV_CLI_INDENT_H_
#define PBCONV_CLI_INDENT_H_

#include <string>
#include <string_view>

namespace pbconv::cli {

// Lays `compact` (a valid JSON text, as the proto3 JSON writer gives it) out
// with one member or element a line, `width` blanks a level, ": " between
// name and value; empty objects and lists stay "{}" and "[]". Strings and
// numbers are copied as they are. Linear in the text, no recursion.
std::string IndentJson(std::string_view compact, int width);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_INDENT_H_
