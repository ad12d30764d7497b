// JSON text to YAML text through the generic tree: the generic JSON reader,
// j2yConvert, the YAML writer.
#ifndef ENCODING_JSON2YAML_JSON2YAML_H_
#define ENCODING_JSON2YAML_JSON2YAML_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace json2yaml {

// YAML text for the one JSON text in `buf` (white space around it allowed),
// or the generic JSON reader's error (json/reader.h) and no text; "out of
// memory" when an allocation fails.
base::Result<std::string> JSON2Yaml(std::string_view buf);

// Rebuilds every text-keyed mapping as an any-keyed one, visiting lists and
// mapping values; booleans, doubles and texts stay as they are. Every other
// kind stays too, after the line "j2yConvert : Unmatched type %v\n" on fd 2,
// %v being "<nil>" for null (the only such kind the JSON reader gives), else
// "std::int64_t", "std::uint64_t", "tree::Time" or "tree::AnyMap".
tree::Value j2yConvert(tree::Value i);

}  // namespace json2yaml

#endif  // ENCODING_JSON2YAML_JSON2YAML_H_
