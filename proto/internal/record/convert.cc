#include "proto/internal/record/convert.h"

#include <climits>
#include <string>

#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/any_payload.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/encoded_size.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/json/reader.h"
#include "proto/internal/json/writer.h"
#include "proto/internal/text/reader.h"
#include "proto/internal/text/writer.h"
#include "proto/internal/yaml/reader.h"

namespace pbconv::proto::record {

using internal::RecordModel;

base::Result<Rec*> ReadRecord(const schema::Message& table, schema::Tables& context, std::string_view in, Form from,
                              const ReadOptions& options, Arena& arena) {
  Rec* r = NewRecord(arena, table);
  RecordModel::Target target = RecordModel::Open(r, arena);
  if (from == Form::kJson) {
    ReadJsonOptions read;
    read.discard_unknown = options.discard_unknown;
    PBCONV_RETURN_IF_ERROR(internal::ReadJsonInto<RecordModel>(in, target, table, context, read));
    return r;
  }
  if (from == Form::kYaml) {
    ReadJsonOptions read;
    read.discard_unknown = options.discard_unknown;
    PBCONV_RETURN_IF_ERROR(internal::ReadYamlInto<RecordModel>(in, target, table, context, read));
    return r;
  }
  if (from == Form::kText) {
    internal::ReadTextOptions read;
    read.discard_unknown = options.discard_unknown;
    PBCONV_RETURN_IF_ERROR(internal::ReadTextInto<RecordModel>(in, target, table, context, read));
    return r;
  }
  arena.set_discard_unknown(options.discard_unknown);
  RecordModel model;
  base::Result<void> decoded = internal::DecodeWire(model, in, target, table, context);
  arena.set_discard_unknown(false);
  PBCONV_RETURN_IF_ERROR(std::move(decoded));
  PBCONV_RETURN_IF_ERROR(internal::CheckAnyPayloadsOf(model, r, table, context));
  return r;
}

namespace {

base::Result<void> EncodeFault(internal::EncodeFaultKind fault) {
  if (fault == internal::EncodeFaultKind::kTooLarge)
    return base::Error(std::string(ErrorPrefix()).append(internal::wire_errors::kTooLarge));
  return base::Error(std::string(internal::wire_errors::kInvalidUtf8String));
}

}  // namespace

base::Result<void> WriteBinaryInPieces(const Rec* r, schema::Tables& context, const PlacedPieces& take,
                                       std::size_t piece_bytes) {
  const std::size_t total = internal::EncodedSizeOf(r, context);
  if (total > INT_MAX) return EncodeFault(internal::EncodeFaultKind::kTooLarge);
  base::Result<void> taken;
  std::size_t handed = 0;
  bool misplaced = false;
  internal::WirePieces pieces;
  pieces.bytes = piece_bytes;
  pieces.take = [&](std::string_view piece, std::size_t after) {
    misplaced = after + piece.size() > total;
    if (misplaced) return false;
    handed += piece.size();
    taken = take(piece, total - after - piece.size());
    return static_cast<bool>(taken);
  };
  base::Buffer head;
  const internal::EncodeFaultKind fault =
      internal::EncodeWire<RecordModel>(r, *TableOf(r), context, head, false, INT_MAX, &pieces);
  if (fault == internal::EncodeFaultKind::kNotTaken && !misplaced) return taken;
  // The length found first and the bytes written must agree, or no piece
  // stands where it belongs.
  if (misplaced || (fault == internal::EncodeFaultKind::kNone && handed + head.size() != total))
    return base::Error(std::string(ErrorPrefix()).append("encoded length differs from the length found first"));
  if (fault != internal::EncodeFaultKind::kNone) return EncodeFault(fault);
  return take(head.view(), 0);
}

base::Result<void> WriteRecord(const Rec* r, schema::Tables& context, Form to, base::Buffer& out,
                               const JsonPieces* take, const WriteJsonOptions& json) {
  const schema::Message& table = *TableOf(r);
  if (to == Form::kJson) return internal::WriteJsonOf<RecordModel>(r, table, context, out, take, json);
  if (to == Form::kText) {
    std::string text;
    internal::WriteTextOf<RecordModel>(r, table, context, &text);
    out = base::Buffer(std::move(text));
    return {};
  }
  const internal::EncodeFaultKind fault = internal::EncodeWire<RecordModel>(r, table, context, out, false, INT_MAX);
  if (fault == internal::EncodeFaultKind::kNone) return {};
  return EncodeFault(fault);
}

base::Result<void> Convert(const schema::Message& table, schema::Tables& context, std::string_view in, Form from,
                           Form to, const ReadOptions& options, base::Buffer& out, const JsonPieces* take) {
  Arena arena;
  base::Result<Rec*> r = ReadRecord(table, context, in, from, options, arena);
  if (!r) return r.error();
  return WriteRecord(*r, context, to, out, take);
}

}  // namespace pbconv::proto::record
