// The record back-end of the codec tests (see backends.h): a runtime message
// goes in through the runtime's serializer and our decoder, and comes out
// through our encoder and the runtime's parser; between the edges every codec
// runs over records (proto/internal/record).
#ifndef TESTS_PROTO_RECORD_BACKEND_H_
#define TESTS_PROTO_RECORD_BACKEND_H_

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/any_payload.h"
#include "proto/internal/check/required.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/json/reader.h"
#include "proto/internal/json/writer.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pbconv::proto::testing {

namespace record_edges {

using internal::RecordModel;

// `msg` replaced by what record `r` holds: our encoder's bytes through the
// runtime's parser, at any depth the decoders allow. A record a failed read
// left (not to be used, but some tests look at what it kept) comes back
// only to the runtime's own depth: the runtime's destructors recurse, and
// such a record may be as deep as the input was.
inline void ToRuntime(const record::Rec* r, schema::Context& context, google::protobuf::Message& msg,
                      bool complete) {
  base::Buffer bytes;
  internal::EncodeWire<RecordModel>(r, *record::TableOf(r), context, bytes, false, INT_MAX);
  msg.Clear();
  google::protobuf::io::CodedInputStream in(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            static_cast<int>(bytes.size()));
  if (complete) in.SetRecursionLimit(INT_MAX);
  msg.MergePartialFromCodedStream(&in);
}

// A record of what `msg` holds, on `arena`, its strings viewing `bytes`
// (the runtime's serialization, kept by the caller); fails as our decoder
// does (a string that is not UTF-8 cannot be a record's).
inline base::Result<record::Rec*> FromRuntime(const google::protobuf::Message& msg, schema::Context& context,
                                              std::string& bytes, record::Arena& arena) {
  bytes = msg.SerializePartialAsString();
  const schema::Message& table = context.Of(msg.GetDescriptor());
  record::Rec* r = record::NewRecord(arena, table);
  RecordModel::Target target = RecordModel::Open(r, arena);
  RecordModel model;
  PBCONV_RETURN_IF_ERROR(internal::DecodeWire(model, bytes, target, table, context));
  return r;
}

}  // namespace record_edges

class RecordBackend final : public CodecBackend {
 public:
  std::string Name() const override { return "Record"; }
  // Only our readers fill a record.
  bool HoldsWhatReadersRefuse() const override { return false; }
  bool EdgesThroughBytes() const override { return true; }
  bool KeepsUnknownAsRead() const override { return true; }
  base::Result<std::string> RecodeBinary(std::string_view data,
                                         const google::protobuf::Descriptor* type) const override {
    schema::Use context(type);
    base::Buffer out = base::Buffer::InString();
    PBCONV_RETURN_IF_ERROR(record::Convert(context->Of(type), *context, data, record::Form::kBinary,
                                           record::Form::kBinary, {}, out));
    return out.TakeString();
  }

  base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) const override {
    schema::Use context(msg.GetDescriptor());
    const schema::Message& table = context->Of(msg.GetDescriptor());
    record::Arena arena;
    record::Rec* r = record::NewRecord(arena, table);
    internal::RecordModel::Target target = internal::RecordModel::Open(r, arena);
    internal::RecordModel model;
    base::Result<void> done = internal::DecodeWire(model, data, target, table, *context);
    if (done) done = internal::CheckAnyPayloadsOf(model, r, table, *context);
    record_edges::ToRuntime(r, *context, msg, done.ok());
    return done;
  }
  base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) const override {
    base::Buffer out = base::Buffer::InString();
    PBCONV_RETURN_IF_ERROR(EncodeBinary(msg, out, StringsFrom::kCaller));
    return out.TakeString();
  }
  base::Result<void> EncodeBinary(const google::protobuf::Message& msg, base::Buffer& out,
                                  StringsFrom) const override {
    return Through(msg, record::Form::kBinary, out, nullptr);
  }

  base::Result<void> ReadJson(std::string_view text, google::protobuf::Message& msg,
                              const ReadJsonOptions& options) const override {
    schema::Use context(msg.GetDescriptor());
    const schema::Message& table = context->Of(msg.GetDescriptor());
    record::Arena arena;
    record::Rec* r = record::NewRecord(arena, table);
    internal::RecordModel::Target target = internal::RecordModel::Open(r, arena);
    base::Result<void> done = internal::ReadJsonInto<internal::RecordModel>(text, target, table, *context, options);
    record_edges::ToRuntime(r, *context, msg, done.ok());
    return done;
  }
  base::Result<std::string> WriteJson(const google::protobuf::Message& msg) const override {
    base::Buffer out = base::Buffer::InString();
    PBCONV_RETURN_IF_ERROR(WriteJson(msg, out));
    return out.TakeString();
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out) const override {
    return Through(msg, record::Form::kJson, out, nullptr);
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                               const JsonPieces& take) const override {
    return Through(msg, record::Form::kJson, out, &take);
  }
  base::Result<void> WriteJson(const google::protobuf::Message& msg, base::Buffer& out,
                               const WriteJsonOptions& options) const override {
    schema::Use context(msg.GetDescriptor());
    record::Arena arena;
    std::string bytes;
    base::Result<record::Rec*> r = record_edges::FromRuntime(msg, *context, bytes, arena);
    if (!r) return r.error();
    const schema::Message& table = context->Of(msg.GetDescriptor());
    return internal::WriteJsonOf<internal::RecordModel>(*r, table, *context, out, nullptr, options);
  }
  std::string MissingRequired(const google::protobuf::Message& msg) const override {
    schema::Use context(msg.GetDescriptor());
    record::Arena arena;
    std::string bytes;
    base::Result<record::Rec*> r = record_edges::FromRuntime(msg, *context, bytes, arena);
    if (!r) return "cannot be a record: " + r.error().text();
    return internal::MissingRequiredOf<internal::RecordModel>(*r, context->Of(msg.GetDescriptor()), *context);
  }

  proto::internal::EncodeFaultKind EncodeWire(const google::protobuf::Message& msg, base::Buffer& out, bool check_utf8,
                                              std::size_t max_bytes) const override {
    schema::Use context(msg.GetDescriptor());
    record::Arena arena;
    std::string bytes;
    base::Result<record::Rec*> r = record_edges::FromRuntime(msg, *context, bytes, arena);
    if (!r) return proto::internal::EncodeFaultKind::kInvalidUtf8;
    return internal::EncodeWire<internal::RecordModel>(*r, context->Of(msg.GetDescriptor()), *context, out,
                                                       check_utf8, max_bytes);
  }

 private:
  static base::Result<void> Through(const google::protobuf::Message& msg, record::Form to, base::Buffer& out,
                                    const JsonPieces* take) {
    schema::Use context(msg.GetDescriptor());
    record::Arena arena;
    std::string bytes;
    base::Result<record::Rec*> r = record_edges::FromRuntime(msg, *context, bytes, arena);
    if (!r) return r.error();
    return record::WriteRecord(*r, *context, to, out, take);
  }
};

}  // namespace pbconv::proto::testing

#endif  // TESTS_PROTO_RECORD_BACKEND_H_
