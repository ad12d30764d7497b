/*
 * Forwards the text format calls to the internal writer and reader; only reading reports errors,
 * so WriteText returns nothing.
 */
#include "proto/text.h"

#include "proto/internal/text/writer.h"

namespace pbconv::proto {

void WriteText(const google::protobuf::Message& msg, std::string* out) { internal::WriteTextMessage(msg, out); }

base::Result<void> ReadText(std::string_view text, google::protobuf::Message& msg, const ReadTextOptions& options) {
  return internal::ReadTextMessage(text, msg, options);
}

}  // namespace pbconv::proto
