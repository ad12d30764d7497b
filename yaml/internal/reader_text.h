// Text helpers of the YAML reader: the renderings of keys inside its error
// texts.
#ifndef YAML_INTERNAL_READER_TEXT_H_
#define YAML_INTERNAL_READER_TEXT_H_

#include <string>
#include <string_view>

#include "tree/value.h"

namespace yaml::internal {

// A short flow rendering of a key that is a collection, for "invalid map key":
// texts quoted as base::AppendQuoted does, at most a few levels and a few hundred bytes, with
// "..." for the rest.
std::string RenderKey(const tree::Value& v);

}  // namespace yaml::internal

#endif  // YAML_INTERNAL_READER_TEXT_H_
