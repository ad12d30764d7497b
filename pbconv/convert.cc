#include "pbconv/convert.h"

#include "pbconv/indent.h"

namespace pbconv {

base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           std::string* out) {
  RETURN_IF_ERROR(pb::Bytes2Object(msg, in, options.from));
  if (options.discard_unknown) msg.DiscardUnknownFields();
  base::Result<std::string> bytes = pb::Objet2Bytes(msg, options.to);
  if (!bytes) return bytes.error();
  if (options.indent >= 0 && options.to == pb::EncodingTypeJSON) {
    out->append(IndentJson(*bytes, options.indent));
  } else if (out->empty()) {
    *out = std::move(*bytes);
  } else {
    out->append(*bytes);
  }
  return {};
}

}  // namespace pbconv
