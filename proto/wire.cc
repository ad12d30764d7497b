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

base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out, StringsFrom strings) {
  // The runtime's two passes: ByteSizeLong stores every message's size in its
  // cache, and the writing pass takes the length prefixes from there, into a
  // buffer made once at its final size and not zero-filled first.
  const std::size_t size = msg.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX))
    return base::Error(std::string(ErrorPrefix()).append("message too large to encode"));
  out.Clear();
  out.Resize(size);
  if (size > 0) msg.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(out.data()));
  // The string fields are checked on the written bytes, in the order they were
  // written: by field number, at any depth. A message our decoders filled was
  // checked as it was read, and the bytes are its own strings unchanged.
  if (strings == StringsFrom::kCaller && !internal::EncodedStringsValid(out.view(), msg.GetDescriptor()))
    return base::Error(std::string(internal::kInvalidUtf8String));
  return {};
}

base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) {
  base::Buffer out;
  if (base::Result<void> r = EncodeBinary(msg, out); !r) return r.error();
  return out.ToString();
}

}  // namespace proto
