// The direct path of JSON2Yaml: YAML text written as the JSON text is read,
// with no tree in between. The tree route (json::ReadAnyKeyed, yaml::Write)
// stays the reference and handles what this path declines.
#ifndef ENCODING_JSON2YAML_INTERNAL_DIRECT_H_
#define ENCODING_JSON2YAML_INTERNAL_DIRECT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace json2yaml::internal {

// The YAML text that the tree route gives for `buf`, byte for byte, with the
// number of nulls it holds in *nulls, when `buf` is one JSON text that the
// generic reader accepts with no repeated name in any object and no number
// beyond a double's range. Nothing for every other input: the tree route then
// gives the answer, error texts included.
std::optional<std::string> DirectYaml(std::string_view buf, std::size_t* nulls);

}  // namespace json2yaml::internal

#endif  // ENCODING_JSON2YAML_INTERNAL_DIRECT_H_
