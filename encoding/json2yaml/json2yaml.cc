#include "encoding/json2yaml/json2yaml.h"

namespace json2yaml {

// Interim: the YAML route is not built yet.
base::Result<std::string> JSON2Yaml(std::string_view) { return base::Error("yaml output is not supported yet"); }

tree::Value j2yConvert(tree::Value i) { return i; }

}  // namespace json2yaml
