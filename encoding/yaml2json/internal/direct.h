// The direct path of Yaml2JSON: JSON text written straight from libyaml's
// events (through yaml::ReadEvents, the reader's own event loop and rules),
// with no tree in between, for documents of the common shape. The tree route
// (yaml::Read, y2jConvert, json::Write) stays the reference and handles
// everything else.
#ifndef ENCODING_YAML2JSON_INTERNAL_DIRECT_H_
#define ENCODING_YAML2JSON_INTERNAL_DIRECT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/yaml2json/yaml2json.h"

namespace pbconv::yaml2json::internal {

// The JSON text that the tree route gives for `buf`, byte for byte, when the
// first document of `buf` reads without any error and holds no anchor, alias,
// scalar tag, collection tag that does not fit (yaml::CollectionTagFits),
// merge key, or mapping key that does not read as text, and no number that
// JSON cannot hold. Nothing for every other input: the tree route then gives
// the answer, error texts included. With `places`, the YAML place of each
// key, scalar value and collection is added to it (see Yaml2JSON).
std::optional<std::string> DirectJSON(std::string_view buf, std::vector<Place>* places = nullptr);

}  // namespace pbconv::yaml2json::internal

#endif  // ENCODING_YAML2JSON_INTERNAL_DIRECT_H_
