// JSON text to YAML text through the generic tree: the generic JSON reader,
// j2yConvert, the YAML writer.
#ifndef ENCODING_JSON2YAML_JSON2YAML_H_
#define ENCODING_JSON2YAML_JSON2YAML_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace json2yaml {

// YAML text for the one JSON text in `buf`, or the reader's error.
base::Result<std::string> JSON2Yaml(std::string_view buf);

// Rebuilds text-keyed mappings as any-keyed ones and visits lists; writes
// "j2yConvert : Unmatched type <nil>" to standard error for each null.
tree::Value j2yConvert(tree::Value i);

}  // namespace json2yaml

#endif  // ENCODING_JSON2YAML_JSON2YAML_H_
