// YAML text to JSON text through the generic tree: the YAML reader,
// y2jConvert, the generic JSON writer.
#ifndef ENCODING_YAML2JSON_YAML2JSON_H_
#define ENCODING_YAML2JSON_YAML2JSON_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace yaml2json {

// One JSON text for the first YAML document in `buf`, or the reader's or the
// writer's error.
base::Result<std::string> Yaml2JSON(std::string_view buf);

// Turns any-keyed mappings reached through lists and any-keyed mappings into
// text-keyed ones; text-keyed mappings are left as they are.
tree::Value y2jConvert(tree::Value i);

}  // namespace yaml2json

#endif  // ENCODING_YAML2JSON_YAML2JSON_H_
