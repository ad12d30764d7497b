#include "proto/wire.h"

#include <climits>
#include <cstdint>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include "proto/build_bit.h"
#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/backend/runtime_model.h"
#include "proto/internal/binary/any_payload.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/binary/utf8_scan.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto {

base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) {
  schema::Use context(msg.GetDescriptor());
  internal::RuntimeModel model;
  internal::RuntimeModel::Target root = internal::RuntimeModel::Open(msg);
  const schema::Message& table = context->Of(msg.GetDescriptor());
  PBCONV_RETURN_IF_ERROR(internal::DecodeWire(model, data, root, table, *context));
  return internal::CheckAnyPayloads(msg, table, *context);
}

namespace {

// Sizes `out` for the encoding; a std::string can only grow zero-filled.
void SetSize(std::string& out, std::size_t size) { out.resize(size); }
void SetSize(base::Buffer& out, std::size_t size) {
  out.Clear();
  out.Resize(size);
}

template <typename Out>
base::Result<void> Encode(const google::protobuf::Message& msg, Out& out, StringsFrom strings) {
  // The runtime's two passes: ByteSizeLong stores every message's size in its
  // cache, and the writing pass takes the length prefixes from there, into a
  // buffer made once at its final size.
  const std::size_t size = msg.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX))
    return base::Error(std::string(ErrorPrefix()).append(internal::wire_errors::kTooLarge));
  SetSize(out, size);
  if (size > 0) {
    // Deterministic: a map's entries go out by key, not in the runtime's hash
    // order, so equal messages give equal bytes.
    google::protobuf::io::ArrayOutputStream array(out.data(), static_cast<int>(size));
    google::protobuf::io::CodedOutputStream coded(&array);
    coded.SetSerializationDeterministic(true);
    msg.SerializeWithCachedSizes(&coded);
  }
  // The string fields are checked on the written bytes, in the order they were
  // written: by field number, at any depth. A message our decoders filled was
  // checked as it was read, and the bytes are its own strings unchanged.
  schema::Context& generated = schema::Context::Generated();
  if (strings == StringsFrom::kCaller &&
      !internal::EncodedStringsValid(std::string_view(out.data(), size), generated.Of(msg.GetDescriptor()), generated))
    return base::Error(std::string(internal::wire_errors::kInvalidUtf8String));
  return {};
}

base::Result<void> EncodeOwn(const google::protobuf::Message& msg, base::Buffer& out, StringsFrom strings) {
  switch (internal::EncodeReflected(msg, out, strings == StringsFrom::kCaller)) {
    case internal::EncodeFaultKind::kNone: return {};
    case internal::EncodeFaultKind::kTooLarge:
      return base::Error(std::string(ErrorPrefix()).append(internal::wire_errors::kTooLarge));
    case internal::EncodeFaultKind::kInvalidUtf8:
      return base::Error(std::string(internal::wire_errors::kInvalidUtf8String));
    case internal::EncodeFaultKind::kNotTaken: break;  // no taker here
  }
  return base::Error(std::string(internal::wire_errors::kInvalidUtf8String));
}

}  // namespace

base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out, StringsFrom strings) {
  if (!internal::IsGeneratedClass(msg)) return EncodeOwn(msg, out, strings);
  return Encode(msg, out, strings);
}

base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) {
  if (!internal::IsGeneratedClass(msg)) {
    base::Buffer out = base::Buffer::InString();
    if (base::Result<void> r = EncodeOwn(msg, out, StringsFrom::kCaller); !r) return r.error();
    return out.TakeString();
  }
  std::string out;
  if (base::Result<void> r = Encode(msg, out, StringsFrom::kCaller); !r) return r.error();
  return out;
}

}  // namespace pbconv::proto
