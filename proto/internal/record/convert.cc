/*
 * Reads bytes in one of four forms into a record on an arena, and writes a record back out as
 * bytes. The parsing and printing are done by codecs bound here to RecordModel; this code picks
 * the codec by form, hands it the options and turns its failures into errors. Convert runs both
 * halves on one arena that lives until the output is written.
 */
#include "proto/internal/record/convert.h"

#include <climits>
#include <string>

#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/any_payload.h"
#include "proto/internal/binary/decoder.h"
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
  // All four readers fill this one record through `target`. JSON, YAML and text return from their
  // own branch, so what gets past them is binary.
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
  // The decoder is given no options, so the wish to drop unknown data travels on the arena. The
  // flag is cleared before the error check, so a failed decode does not leave it set for the
  // arena's next use.
  arena.set_discard_unknown(options.discard_unknown);
  RecordModel model;
  base::Result<void> decoded = internal::DecodeWire(model, in, target, table, context);
  arena.set_discard_unknown(false);
  PBCONV_RETURN_IF_ERROR(std::move(decoded));
  // Needs the finished record, so it runs only once decoding has succeeded; a fault found here
  // still fails the read.
  PBCONV_RETURN_IF_ERROR(internal::CheckAnyPayloadsOf(model, r, table, context));
  return r;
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
  switch (internal::EncodeWire<RecordModel>(r, table, context, out, false, INT_MAX)) {
    case internal::EncodeFaultKind::kNone: return {};
    case internal::EncodeFaultKind::kTooLarge:
      return base::Error(std::string(ErrorPrefix()).append(internal::wire_errors::kTooLarge));
    case internal::EncodeFaultKind::kInvalidUtf8: break;
  }
  return base::Error(std::string(internal::wire_errors::kInvalidUtf8String));
}

base::Result<void> Convert(const schema::Message& table, schema::Tables& context, std::string_view in, Form from,
                           Form to, const ReadOptions& options, base::Buffer& out, const JsonPieces* take) {
  Arena arena;
  base::Result<Rec*> r = ReadRecord(table, context, in, from, options, arena);
  // A failed read leaves a partly filled record, so the error returns before anything is written
  // to `out`.
  if (!r) return r.error();
  return WriteRecord(*r, context, to, out, take);
}

}  // namespace pbconv::proto::record
