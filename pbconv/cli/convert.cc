/*
 * Converts one message between encodings by way of a schema-driven record. Reading picks the input
 * form, builds the record on the arena of the caller's Reading and optionally checks required
 * fields; writing encodes that record into a buffer. The Reading carries the state between the
 * halves, so it must stay alive, and not be read into again, until writing is done.
 */
#include "pbconv/cli/convert.h"

#include <new>
#include <string>

#include "base/out_of_memory.h"
#include "encoding/json2yaml/json2yaml.h"
#include "pbconv/cli/indent.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/check/required.h"
#include "proto/internal/record/convert.h"

namespace pbconv::cli {
namespace {

namespace record = proto::record;

// `at`, a position in an input that starts at `start` of its stream, as a
// position in the stream.
void MoveToStream(base::Position& at, const InputStart& start) {
  at.offset += start.offset;
  if (at.line != 0) at.line += start.line - 1;
}

base::Error MovedToStream(base::Error e, const InputStart& start) {
  // An input at the very start of its stream needs no shift, so its error passes through
  // unchanged.
  if (start.offset != 0 || start.line != 1) {
    e.MovePositions([&](base::Position& at) {
      MoveToStream(at, start);
      return true;
    });
  }
  return e;
}

base::Result<void> Read(const Table& table, std::string_view in, record::Form from, const ConvertOptions& options,
                        Reading& into) {
  record::ReadOptions read;
  read.discard_unknown = options.discard_unknown;
  // The record is allocated on the Reading's arena and lives only until that arena is reset.
  base::Result<record::Rec*> r = record::ReadRecord(*table.message, *table.context, in, from, read, into.arena);
  if (!r) return r.error();
  into.record = *r;
  return {};
}

// Fails as proto::CheckRequired does when the record lacks a required field.
base::Result<void> CheckRequired(const Table& table, const Reading& r) {
  const std::string missing =
      proto::internal::MissingRequiredOf<proto::internal::RecordModel>(r.record, *table.message, *table.context);
  if (missing.empty()) return {};
  return base::Error("missing required fields: " + missing);
}

base::Result<void> WriteWhole(const Table& table, const Reading& from, const ConvertOptions& options,
                              base::Buffer& out) {
  // Tested before `to`, so text output wins whatever encoding `to` names.
  if (options.text_to) return record::WriteRecord(from.record, *table.context, record::Form::kText, out);
  if (options.to == pb::EncodingTypeBinaryPB)
    return record::WriteRecord(from.record, *table.context, record::Form::kBinary, out);
  if (options.to == pb::EncodingTypeYaml) {
    // YAML is made from the JSON text, print options and all, so that YAML
    // 1.1 readers read it back as the same values.
    base::Buffer json;
    // The JSON goes to a buffer of its own, so `out` is replaced only once both steps have
    // succeeded.
    PBCONV_RETURN_IF_ERROR(
        record::WriteRecord(from.record, *table.context, record::Form::kJson, json, nullptr, options.json));
    base::Result<std::string> yaml = json2yaml::JSON2YamlForAnyReader(json.view());
    if (!yaml) return yaml.error();
    out = base::Buffer(std::move(*yaml));
    return {};
  }
  PBCONV_RETURN_IF_ERROR(
      record::WriteRecord(from.record, *table.context, record::Form::kJson, out, nullptr, options.json));
  // Zero also selects the multi-line layout; only a negative indent keeps one line.
  if (options.indent >= 0) {
    // The layout is built in a separate string because it reads a view of `out`; clearing `out`
    // first would take away its source.
    const std::string laid_out = IndentJson(out.view(), options.indent);
    out.Clear();
    out.Append(laid_out);
  }
  return {};
}

}  // namespace

Table GeneratedTable(const google::protobuf::Descriptor* type) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  return Table{&context.Of(type), &context};
}

base::Result<void> ReadRecord(const Table& table, std::string_view in, const ConvertOptions& options, Reading& into,
                              const InputStart& start) {
  // The old record lies on the arena about to be reset, so its pointer is dropped first. After a
  // failed decode it stays null, but a message that fails only the required-field check leaves it
  // set.
  into.record = nullptr;
  into.arena.Reset();
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    // Any encoding other than JSON and YAML is read as binary, and text_from then overrides the
    // choice.
    record::Form form = options.from == pb::EncodingTypeJSON   ? record::Form::kJson
                        : options.from == pb::EncodingTypeYaml ? record::Form::kYaml
                                                               : record::Form::kBinary;
    if (options.text_from) form = record::Form::kText;
    // Only decoding errors are moved to stream positions; the required-field error is built from
    // field paths and is returned as it is.
    if (base::Result<void> done = Read(table, in, form, options, into); !done)
      return MovedToStream(done.error(), start);
    if (options.check_required) return CheckRequired(table, into);
    return {};
  });
}

base::Result<void> WriteRecord(const Table& table, const Reading& from, const ConvertOptions& options,
                               base::Buffer& out) {
  return base::CatchOutOfMemory([&] { return WriteWhole(table, from, options, out); });
}

base::Result<void> WriteRecord(const Table& table, const Reading& from, const ConvertOptions& options,
                               base::Buffer& out, const proto::JsonPieces& take) {
  // Indenting and YAML both start from the complete JSON text, so pieces are handed out for
  // one-line JSON alone; otherwise `take` is never used.
  if (options.to != pb::EncodingTypeJSON || options.indent >= 0 || options.text_to) {
    return WriteRecord(table, from, options, out);
  }
  return base::CatchOutOfMemory([&] {
    return record::WriteRecord(from.record, *table.context, record::Form::kJson, out, &take, options.json);
  });
}

base::Result<void> Convert(const Table& table, std::string_view in, const ConvertOptions& options, Reading& scratch,
                           base::Buffer& out, const InputStart& start) {
  // A failed read returns before `out` is touched. Reusing `scratch` for the next message discards
  // the record of this one.
  PBCONV_RETURN_IF_ERROR(ReadRecord(table, in, options, scratch, start));
  return WriteRecord(table, scratch, options, out);
}

}  // namespace pbconv::cli
