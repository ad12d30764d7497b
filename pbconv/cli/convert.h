// One message through the library: decode, optionally drop what the schema
// does not know, encode, optionally lay JSON out on several lines; and the
// arena such messages live on.
#ifndef PBCONV_CLI_CONVERT_H_
#define PBCONV_CLI_CONVERT_H_

#include <cstdint>
#include <string_view>

#include <google/protobuf/arena.h>
#include <google/protobuf/message.h>

#include "base/buffer.h"
#include "base/result.h"
#include "encoding/pb/pb.h"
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

// Where the input of one conversion starts in the stream it was cut from.
struct InputStart {
  std::uint64_t offset = 0;
  std::uint64_t line = 1;  // from 1
};

// Clears `msg`, fills it from `in` and replaces the contents of `out` with its
// encoding. Fails with the library's error, `out` then not to be used, with
// one change: its positions (and the lines and columns its text shows) are
// those of the input as the user wrote it, counting `in` as starting at
// `start` of its stream. YAML is read by the schema (proto/yaml.h) and
// written so that YAML 1.1 readers read it back as the same values.
base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           base::Buffer& out, const InputStart& start = {});

// Convert's two halves, for a caller that frees the input between them:
// ReadMessage clears and fills `msg` (and drops what the schema does not know
// when asked; then, with check_required, fails with "missing required
// fields: PATHS" for a partial message), WriteMessage encodes it. Same errors
// as Convert.
base::Result<void> ReadMessage(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                               const InputStart& start = {});
base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options,
                                base::Buffer& out);

// WriteMessage for a writer that can take the output as it is made: one-line
// JSON goes to `take` in pieces, `out` keeping the rest (proto::WriteJson);
// any other form is made whole in `out`. The error of a piece not taken ends
// the writing.
base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options, base::Buffer& out,
                                const proto::JsonPieces& take);

// Options for an arena of large blocks: a decoded message is made of many
// small objects, and taking them from a few blocks saves the heap's
// bookkeeping for each. Running out of memory throws std::bad_alloc, which
// the library's entry points report as "out of memory".
google::protobuf::ArenaOptions MessageArenaOptions();

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_CONVERT_H_
