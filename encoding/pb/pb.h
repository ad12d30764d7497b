// The object codec: the encodings the converter knows, the mapping of words
// and file-name extensions to them, and the dispatch of decoding and encoding.
// Works on any google::protobuf::Message. Nothing here prints or exits.
#ifndef ENCODING_PB_PB_H_
#define ENCODING_PB_PB_H_

#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/runtime_fwd.h"
#include "proto/wire.h"

namespace pbconv::pb {

// A signed integer type; any int may be cast to it, and the dispatch rejects
// values other than these three.
enum EncodingType : int {
  EncodingTypeJSON = 0,
  EncodingTypeYaml = 1,
  EncodingTypeBinaryPB = 2,
};

// "JSON" gives EncodingTypeJSON, "YAML" or "YML" EncodingTypeYaml, anything
// else EncodingTypeBinaryPB, comparing after Unicode simple upper-casing.
EncodingType EncodingTypeFromString(std::string_view str);

// The extension word of a file name: the text after its last ".", the whole
// name when it has none, empty when it ends in ".". Directory parts count
// like any other text ("dir.old/data" gives "old/data").
std::string_view LastDotPiece(std::string_view name);

// Reads the whole file `filename` and decodes it into `obj` by the encoding
// its last "."-separated piece names. Fails with "open PATH: reason" or
// "read PATH: reason" (then `obj` is untouched), or with the decoder's error.
// Here and below, running out of memory fails with "out of memory".
base::Result<void> Load(const std::string& filename, google::protobuf::Message& obj);

// Clears and fills `obj` from `data`; fails with the decoder's error, or with
// "Bytes2Object: Unknown source type N", N the value in decimal (then `obj`
// is untouched).
base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype);

// The same with the JSON reader's options, which JSON and YAML input follow
// (binary input keeps its unknown fields whatever they say).
base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype,
                                const proto::ReadJsonOptions& options);

// The bytes of `obj` in `outtype`; fails with the encoder's error, or with
// "Objet2Bytes: Unknown destination type N", N the value in decimal.
base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype);

// The same bytes into `out`, replacing what it held, so that a large result
// is never copied. Pass proto::StringsFrom::kDecoder only for a message that
// Load or Bytes2Object filled and nothing changed since: the binary encoder
// then leaves out its UTF-8 check, which the decoders made as they read.
// On failure the contents of `out` are not to be used.
base::Result<void> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype, base::Buffer& out,
                               proto::StringsFrom strings = proto::StringsFrom::kCaller);

// Bytes2Object and Objet2Bytes over a record of `table` on `arena` instead of
// a runtime message, with the same acceptance, options and texts. The
// record's strings view `data` or `*text`, which the JSON text of YAML input
// is put in: both must outlive the record, unchanged. The binary encoder
// leaves out the UTF-8 check the decoders made.
base::Result<proto::record::Rec*> Bytes2Record(const proto::schema::Message& table, proto::schema::Tables& context,
                                               std::string_view data, EncodingType intype,
                                               const proto::ReadJsonOptions& options, proto::record::Arena& arena,
                                               std::string* text);
base::Result<void> Record2Bytes(const proto::record::Rec* r, proto::schema::Tables& context, EncodingType outtype,
                                base::Buffer& out);

}  // namespace pbconv::pb

#endif  // ENCODING_PB_PB_H_
