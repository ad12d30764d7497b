// The streaming path of JSON2Yaml: YAML text written as the JSON text is
// read, by the generic reader's own grammar loop (json/events.h) driving the
// YAML stream writer, with no tree in between.
#ifndef ENCODING_JSON2YAML_INTERNAL_DIRECT_H_
#define ENCODING_JSON2YAML_INTERNAL_DIRECT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "yaml/writer.h"

namespace pbconv::json2yaml::internal {

// For the one JSON text in `buf`: the YAML text that the YAML writer gives for
// the generic reader's tree, with the number of nulls it holds in *nulls; or
// the generic reader's error (the same loop reads it); or nothing when an
// object repeats a name, which the stream writer cannot take back (the tree
// route, where the last member wins, gives the answer then).
base::Result<std::optional<std::string>> DirectYaml(std::string_view buf, std::size_t* nulls,
                                                    yaml::Readers readers = yaml::Readers::kOwn);

}  // namespace pbconv::json2yaml::internal

#endif  // ENCODING_JSON2YAML_INTERNAL_DIRECT_H_
