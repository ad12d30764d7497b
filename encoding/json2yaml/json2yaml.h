// JSON text to YAML text. JSON2Yaml gives what its defining steps give one
// after the other: the generic JSON reader's tree, j2yConvert, the YAML
// writer. Most texts never become a tree: the reader's grammar loop drives
// the YAML stream writer directly (internal/direct.h), and only a text whose
// objects repeat a name goes through the steps themselves.
#ifndef ENCODING_JSON2YAML_JSON2YAML_H_
#define ENCODING_JSON2YAML_JSON2YAML_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace pbconv::json2yaml {

// YAML text for the one JSON text in `buf` (white space around it allowed),
// or the generic JSON reader's error (json/reader.h) and no text; "out of
// memory" when an allocation fails. One line "j2yConvert : Unmatched type
// <nil>" goes to fd 2 for each null of the tree, before the text is returned.
base::Result<std::string> JSON2Yaml(std::string_view buf);

// `pbconv`'s YAML: the same text but that every text a YAML 1.1 reader would
// take for another kind is quoted too (yaml::Readers::kYaml11Too), and no
// j2yConvert line is written: a null is just a null.
base::Result<std::string> JSON2YamlForAnyReader(std::string_view buf);

// Rebuilds every text-keyed mapping as an any-keyed one, visiting lists and
// mapping values; booleans, doubles and texts stay as they are. Every other
// kind stays too, after the line "j2yConvert : Unmatched type NAME" and a
// line feed on fd 2, NAME being "<nil>" for null (the only such kind the JSON
// reader gives), else "std::int64_t", "std::uint64_t", "tree::Time" or
// "tree::AnyMap".
tree::Value j2yConvert(tree::Value i);

}  // namespace pbconv::json2yaml

#endif  // ENCODING_JSON2YAML_JSON2YAML_H_
