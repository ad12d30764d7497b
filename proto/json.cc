#include "proto/json.h"

#include <google/protobuf/util/json_util.h>

// Interim: the runtime's JSON utilities, until our writer and reader land.
namespace proto {

base::Result<std::string> WriteJson(const google::protobuf::Message& msg) {
  std::string out;
  auto st = google::protobuf::util::MessageToJsonString(msg, &out);
  if (!st.ok()) return base::Error(std::string(st.message()));
  return out;
}

base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg) {
  msg.Clear();
  auto st = google::protobuf::util::JsonStringToMessage(google::protobuf::StringPiece(text.data(), text.size()), &msg);
  if (!st.ok()) return base::Error(std::string(st.message()));
  return {};
}

}  // namespace proto
