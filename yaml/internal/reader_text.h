// Text helpers of the YAML reader: the renderings of keys inside its error
// texts.
#ifndef YAML_INTERNAL_READER_TEXT_H_
#define YAML_INTERNAL_READER_TEXT_H_

#include <string>
#include <string_view>

#include "tree/value.h"

namespace yaml::internal {

// Appends `s` between double quotes with backslash escapes: \" \\ \a \b \f
// \n \r \t \v; other non-printable characters as \xhh (below U+0080 and for
// bytes that are not valid UTF-8), \uhhhh or \Uhhhhhhhh. Printable characters
// stay as they are.
void AppendQuoted(std::string& out, std::string_view s);

// A short flow rendering of a key that is a collection, for "invalid map key":
// texts quoted as above, at most a few levels and a few hundred bytes, with
// "..." for the rest.
std::string RenderKey(const tree::Value& v);

}  // namespace yaml::internal

#endif  // YAML_INTERNAL_READER_TEXT_H_
