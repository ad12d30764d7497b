// Text helpers of the YAML reader: the renderings of keys inside its error
// texts.
#ifndef YAML_INTERNAL_READER_TEXT_H_
#define YAML_INTERNAL_READER_TEXT_H_

#include <string>

#include "tree/value.h"

namespace pbconv::yaml::internal {

// A short flow rendering of a collection inside an error text (a key that is
// a collection, a collection whose tag does not fit): texts quoted as
// base::AppendQuoted does, at most a few levels and a few hundred bytes, with
// "..." for the rest.
std::string RenderCollection(const tree::Value& v);

}  // namespace pbconv::yaml::internal

#endif  // YAML_INTERNAL_READER_TEXT_H_
