// One message through the library: decode, optionally drop what the schema
// does not know, encode, optionally lay JSON out on several lines.
#ifndef PBCONV_CONVERT_H_
#define PBCONV_CONVERT_H_

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "base/result.h"
#include "encoding/pb/pb.h"

namespace pbconv {

struct ConvertOptions {
  pb::EncodingType from = pb::EncodingTypeJSON;
  pb::EncodingType to = pb::EncodingTypeJSON;
  // Skip members the schema does not have, and drop unknown binary fields.
  bool discard_unknown = false;
  // Multi-line JSON with this many blanks a level; below 0, one line.
  int indent = -1;
};

// Clears `msg`, fills it from `in` and appends its encoding to `*out`. On
// failure `*out` is as it was and the error is the library's.
base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           std::string* out);

}  // namespace pbconv

#endif  // PBCONV_CONVERT_H_
