#include "proto/wire.h"

#include <climits>
#include <cstdint>

#include "proto/build_bit.h"
#include "proto/internal/wire_decoder.h"
#include "proto/internal/wire_format.h"
#include "proto/internal/wire_scan.h"

namespace proto {

base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) {
  return internal::DecodeWire(data, msg);
}

base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) {
  // The runtime's two passes: ByteSizeLong stores every message's size in its
  // cache, and the writing pass takes the length prefixes from there, into a
  // buffer made once at its final size.
  const std::size_t size = msg.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX))
    return base::Error(std::string(ErrorPrefix()).append("message too large to encode"));
  std::string out(size, '\0');
  if (size > 0) msg.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(out.data()));
  // The string fields are checked on the written bytes, in the order they were
  // written: by field number, at any depth.
  if (!internal::EncodedStringsValid(out, msg.GetDescriptor()))
    return base::Error(std::string(internal::kInvalidUtf8String));
  return out;
}

}  // namespace proto
