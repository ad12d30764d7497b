// One message through the library, on a record of its type's compiled table
// (no runtime message is made): read binary, JSON, YAML or the text format,
// optionally dropping what the schema does not know, write it, optionally
// laying JSON out on several lines.
#ifndef PBCONV_CLI_CONVERT_H_
#define PBCONV_CLI_CONVERT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "base/buffer.h"
#include "base/result.h"
#include "encoding/pb/pb.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"

namespace pbconv::cli {

struct ConvertOptions {
  pb::EncodingType from = pb::EncodingTypeJSON;
  pb::EncodingType to = pb::EncodingTypeJSON;
  // Skip members the schema does not have, and drop unknown binary fields.
  bool discard_unknown = false;
  // Multi-line JSON with this many blanks a level; below 0, one line.
  int indent = -1;
  // The text format in place of `from` or `to`: a format of pbconv's own,
  // which no EncodingType names.
  bool text_from = false;
  bool text_to = false;
  // The print options of JSON output, and of YAML output, which is made
  // from JSON.
  proto::WriteJsonOptions json;
  // Refuse a message read that lacks a required field (proto::CheckRequired).
  bool check_required = false;
};

// A message type as the codecs see it: its compiled table and the Context
// that keeps it (which must outlive every use).
struct Table {
  const proto::schema::Message* message = nullptr;
  proto::schema::Context* context = nullptr;
};

// The table of a type of the generated pool.
Table GeneratedTable(const google::protobuf::Descriptor* type);

// Where the input of one conversion starts in the stream it was cut from.
struct InputStart {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;  // from 1
};

// A message read: the record, and the arena it lives on. Its strings view
// the input, which must then stay unchanged until the record is written.
// Reused, it keeps its arena's last block.
struct Reading {
  proto::record::Arena arena;
  proto::record::Rec* record = nullptr;
};

// Fills `into` from `in` (its arena reset first). Fails with the library's
// error, the record then not to be written, with one change: its positions
// (and the lines and columns its text shows) are those of the input as the
// user wrote it, counting `in` as starting at `start` of its stream. YAML is
// read by the schema (proto/yaml.h) and written so that YAML 1.1 readers
// read it back as the same values. With check_required, a message read that
// lacks a required field fails with "missing required fields: PATHS"
// (proto::CheckRequired).
base::Result<void> ReadRecord(const Table& table, std::string_view in, const ConvertOptions& options, Reading& into,
                              const InputStart& start = {});

// The record read into `from` in form options.to, replacing what `out` held.
base::Result<void> WriteRecord(const Table& table, const Reading& from, const ConvertOptions& options,
                               base::Buffer& out);

// WriteRecord for a writer that can take the output as it is made: one-line
// JSON goes to `take` in pieces, `out` keeping the rest; any other form is
// made whole in `out`. The error of a piece not taken ends the writing.
base::Result<void> WriteRecord(const Table& table, const Reading& from, const ConvertOptions& options,
                               base::Buffer& out, const proto::JsonPieces& take);

// Both halves, through `scratch`. Same errors as ReadRecord and WriteRecord.
base::Result<void> Convert(const Table& table, std::string_view in, const ConvertOptions& options, Reading& scratch,
                           base::Buffer& out, const InputStart& start = {});

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_CONVERT_H_
