#include "encoding/yaml2json/yaml2json.h"

namespace yaml2json {

// Interim: the YAML route is not built yet.
base::Result<std::string> Yaml2JSON(std::string_view) { return base::Error("yaml input is not supported yet"); }

tree::Value y2jConvert(tree::Value i) { return i; }

}  // namespace yaml2json
