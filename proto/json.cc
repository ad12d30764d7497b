/*
 * Passes each public JSON call on to the internal writer or reader, whose errors come back
 * unchanged.
 */
#include "proto/json.h"

#include "proto/internal/json/reader.h"
#include "proto/internal/json/writer.h"

namespace pbconv::proto {

base::Result<std::string> WriteJson(const google::protobuf::Message& msg) {
  // A string-backed buffer lets this overload share the buffer writer; on failure the partial text
  // is dropped with it.
  base::Buffer out = base::Buffer::InString();
  if (base::Result<void> r = internal::WriteJsonMessage(msg, out); !r) return r.error();
  return out.TakeString();
}

base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out) {
  return internal::WriteJsonMessage(msg, out);
}

base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out, const JsonPieces& take) {
  // Goes by address because the writer's taker is optional, null meaning none.
  return internal::WriteJsonMessage(msg, out, &take);
}

base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out, const WriteJsonOptions& options,
                             const JsonPieces* take) {
  // The internal writer wants `take` before `options`, the reverse of this signature.
  return internal::WriteJsonMessage(msg, out, take, options);
}

base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg) {
  return internal::ReadJsonMessage(text, msg);
}

base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg, const ReadJsonOptions& options) {
  return internal::ReadJsonMessage(text, msg, options);
}

}  // namespace pbconv::proto
