// A conversion through a record, for a message type of a compiled schema:
// bytes in (binary, proto3 JSON, the text format or YAML by the schema),
// bytes out, with no runtime message built.
// Same acceptance rules, options and error texts as the library's functions
// over a google::protobuf::Message (proto/wire.h, proto/json.h): the binary
// decoder with the Any payload check, the JSON reader, the encoder, the
// one-line JSON writer. Running out of memory throws std::bad_alloc.
#ifndef PROTO_INTERNAL_RECORD_CONVERT_H_
#define PROTO_INTERNAL_RECORD_CONVERT_H_

#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"

namespace pbconv::proto::record {

// kYaml is YAML by the schema (proto/yaml.h), pbconv's rules.
enum class Form { kBinary, kJson, kText, kYaml };

struct ReadOptions {
  // Skip JSON members, text fields and enum names the schema does not have,
  // and drop the unknown data of binary input.
  bool discard_unknown = false;
};

// Reads `in` in form `from` as a message of `table` into a new record on
// `arena`. The record's strings view `in` where they can: `in` must stay
// unchanged and alive as long as the record is read, so a caller whose
// output may be its input (the same file) must write only after the last
// read, or copy `in` first. On failure the record holds what was read
// before the fault and is not to be written.
base::Result<Rec*> ReadRecord(const schema::Message& table, schema::Tables& context, std::string_view in, Form from,
                              const ReadOptions& options, Arena& arena);

// The record `r` in form `to` into `out`, replacing what it held: binary as
// proto::EncodeBinary writes it (its strings were checked as they were
// read), JSON as proto::WriteJson does with the print options `json`, in
// pieces to `take` when given, the text format as proto::WriteText does.
base::Result<void> WriteRecord(const Rec* r, schema::Tables& context, Form to, base::Buffer& out,
                               const JsonPieces* take = nullptr, const WriteJsonOptions& json = {});

// Both halves, the record on an arena of its own.
base::Result<void> Convert(const schema::Message& table, schema::Tables& context, std::string_view in, Form from,
                           Form to, const ReadOptions& options, base::Buffer& out, const JsonPieces* take = nullptr);

}  // namespace pbconv::proto::record

#endif  // PROTO_INTERNAL_RECORD_CONVERT_H_
