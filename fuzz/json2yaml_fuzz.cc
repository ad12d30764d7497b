// JSON text through the generic JSON reader and JSON2Yaml: no input may crash
// them, and JSON2Yaml (streamed from the reader's grammar loop, or through the
// tree where an object repeats a name) must give what reading, j2yConvert and
// the YAML writer give one after the other, error texts included. Where the
// input is a JSON object that loads as foo.bar.A, the YAML route must keep the
// message: the input's own YAML read back, and the message written as YAML
// and read back, both give the same A.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/util/message_differencer.h>

#include "demo/demo.pb.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/pb/pb.h"
#include "encoding/yaml2json/yaml2json.h"
#include "json/reader.h"
#include "proto/json.h"
#include "yaml/writer.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

void Check(bool ok, const char* what, std::string_view detail) {
  if (ok) return;
  std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  base::Result<std::string> yaml = json2yaml::JSON2Yaml(in);
  base::Result<tree::Value> tree = json::Read(in);
  Check(yaml.ok() == tree.ok(), "JSON2Yaml and json::Read disagree", in);
  if (!tree) {
    Check(yaml.error().text() == tree.error().text(), "JSON2Yaml and json::Read fail differently", in);
    return 0;
  }
  Check(*yaml == yaml::Write(json2yaml::j2yConvert(std::move(*tree))), "JSON2Yaml differs from its steps", in);

  foo::bar::A want;
  if (!proto::ReadJson(in, want)) return 0;

  foo::bar::A got;
  base::Result<void> back = pb::Bytes2Object(got, *yaml, pb::EncodingTypeYaml);
  Check(back.ok(), "the YAML of the input does not load", *yaml);
  Check(google::protobuf::util::MessageDifferencer::Equals(want, got), "the YAML of the input loads another A", *yaml);

  base::Result<std::string> written = pb::Objet2Bytes(want, pb::EncodingTypeYaml);
  Check(written.ok(), "writing A as YAML failed", in);
  foo::bar::A again;
  back = pb::Bytes2Object(again, *written, pb::EncodingTypeYaml);
  Check(back.ok(), "the YAML written for A does not load", *written);
  Check(google::protobuf::util::MessageDifferencer::Equals(want, again), "the YAML written for A loads another A",
        *written);
  return 0;
}
