#include "proto/wire.h"

// Interim: the runtime's own parser and serializer, until our decoder lands.
namespace proto {

base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) {
  if (!msg.ParseFromArray(data.data(), static_cast<int>(data.size()))) return base::Error("cannot parse invalid wire-format data");
  return {};
}

base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) {
  std::string out;
  if (!msg.SerializeToString(&out)) return base::Error("string field contains invalid UTF-8");
  return out;
}

}  // namespace proto
