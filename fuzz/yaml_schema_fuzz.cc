// Fuzz target for YAML read by the schema (proto/yaml.h): no input may crash
// it or run past its bounds; an error is the codecs' or YAML's; and what it
// reads, written as pbconv writes YAML, reads back to an equal message.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include "data/all_kinds.pb.h"
#include "encoding/json2yaml/json2yaml.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "proto/yaml.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Same(const google::protobuf::Message& a, const google::protobuf::Message& b) {
  google::protobuf::util::DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  return differencer.Compare(a, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  demo::kinds::AllKinds3 msg;
  base::Result<void> read = proto::ReadYaml(text, msg);
  if (!read) {
    const std::string& e = read.error().text();
    Check(e.starts_with(proto::ErrorPrefix()) || e.starts_with("yaml: "));
    return 0;
  }
  // The writer may refuse what the reader takes (a FieldMask path with no
  // lowerCamel form), with its own error.
  base::Result<std::string> json = proto::WriteJson(msg);
  if (!json) {
    Check(json.error().text().starts_with(proto::ErrorPrefix()));
    return 0;
  }
  base::Result<std::string> yaml = json2yaml::JSON2YamlForAnyReader(*json);
  Check(yaml.ok());
  demo::kinds::AllKinds3 back;
  Check(proto::ReadYaml(*yaml, back).ok());
  Check(Same(msg, back));
  return 0;
}
