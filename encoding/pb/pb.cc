/*
 * Turns protobuf messages, or arena records, into JSON, YAML or binary bytes and back by switching
 * on an encoding number. YAML always passes through JSON text: input is converted to JSON before
 * it is parsed, and output is written as JSON before it is converted. PBCONV_RUNTIME_BACKEND picks
 * the half that is compiled: the message functions when set, the record functions and the two word
 * helpers when not. Load, in the message half, calls both helpers, so it links only with their
 * definitions from the other half.
 */
#include "encoding/pb/pb.h"

#include <cerrno>

#include "base/buffer.h"
#include "base/errno_text.h"
#include "base/fill.h"
#include "base/input_file.h"
#include "base/out_of_memory.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/internal/record/convert.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pbconv::pb {
namespace {

// Error texts, whole; {type} is the value in decimal.
constexpr std::string_view kUnknownSource = "Bytes2Object: Unknown source type {type}";
constexpr std::string_view kUnknownDestination = "Objet2Bytes: Unknown destination type {type}";

// The record functions use the same two patterns, so their errors also begin with Bytes2Object or
// Objet2Bytes. A value cast from 7 gives "Bytes2Object: Unknown source type 7".
base::Error UnknownType(std::string_view pattern, EncodingType type) {
  return base::Error(base::Fill(pattern, {{"type", base::Decimal(static_cast<int>(type))}}));
}

}  // namespace

#if !PBCONV_RUNTIME_BACKEND
EncodingType EncodingTypeFromString(std::string_view str) {
  // Only the outcome of comparing the upper-cased word with JSON, YAML and YML
  // is observable, so any character whose simple upper case is not ASCII (and
  // any invalid byte, which stands for U+FFFD) settles the answer: binary.
  char up[4];
  // Counts characters kept in `up`, while `i` counts bytes of `str`. For "yml" it ends at 3; for
  // an empty word it stays 0, which matches no name and gives binary.
  std::size_t n = 0;
  for (std::size_t i = 0; i < str.size();) {
    char32_t cp;
    std::size_t len = base::DecodeUtf8(str, i, &cp);
    if (len == 0) return EncodingTypeBinaryPB;
    char c = base::UpperAscii(cp);
    // The length test must come before the store below: a fifth character, as in "jsonl", would
    // land past the end of `up`, and no known word is that long.
    if (c == 0 || n == sizeof up) return EncodingTypeBinaryPB;
    up[n++] = c;
    i += len;
  }
  // The length is passed because `up` has no terminator and its tail is unset for words under four
  // characters.
  std::string_view word(up, n);
  if (word == "JSON") return EncodingTypeJSON;
  if (word == "YAML" || word == "YML") return EncodingTypeYaml;
  return EncodingTypeBinaryPB;
}

// The result views `name` and lives no longer than its characters. A file called just "json" has
// no dot, so the whole name is the word and it reads as JSON.
std::string_view LastDotPiece(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

#endif

// The operations below run through CatchOutOfMemory: the runtime and
// our own decoders and writers report allocation failure by std::bad_alloc.

#if PBCONV_RUNTIME_BACKEND
base::Result<void> Load(const std::string& filename, google::protobuf::Message& obj) {
  // The return type is spelled out because the branches return both base::Error and base::Result,
  // which a lambda cannot deduce together.
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    std::string_view ext = LastDotPiece(filename);
    base::InputFile file;
    if (base::Result<void> opened = file.Open(filename); !opened) return opened;
    // The result is held, not returned, because intact() can only answer for the bytes once
    // decoding has finished. A failed check replaces the decoder's own error too.
    base::Result<void> decoded = Bytes2Object(obj, file.bytes(), EncodingTypeFromString(ext));
    // Bytes that changed under the decoder are no reading of the file, and
    // whatever it made of them is not the file's message.
    if (!file.intact()) return base::Error(base::ErrnoText("read", filename, EIO));
    return decoded;
  });
}

base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype) {
  return Bytes2Object(obj, data, intype, proto::ReadJsonOptions());
}

base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype,
                                const proto::ReadJsonOptions& options) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    // There is no default case: any other int leaves the switch and reaches the error after it,
    // with `obj` untouched.
    switch (intype) {
      case EncodingTypeJSON:
        return proto::ReadJson(data, obj, options);
      case EncodingTypeYaml: {
        base::Result<std::string> json = yaml2json::Yaml2JSON(data);
        // Invalid YAML returns here, before ReadJson is called, so `obj` keeps its contents.
        if (!json) return json.error();
        return proto::ReadJson(*json, obj, options);
      }
      case EncodingTypeBinaryPB:
        return proto::DecodeBinary(data, obj);
    }
    return UnknownType(kUnknownSource, intype);
  });
}

base::Result<void> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype, base::Buffer& out,
                               proto::StringsFrom strings) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    switch (outtype) {
      case EncodingTypeJSON:
        return proto::WriteJson(obj, out);
      case EncodingTypeYaml: {
        // The intermediate JSON stays out of `out`, which is assigned only after both the writing
        // and the conversion succeed.
        base::Buffer json;
        if (base::Result<void> written = proto::WriteJson(obj, json); !written) return written;
        base::Result<std::string> yaml = json2yaml::JSON2Yaml(json.view());
        if (!yaml) return yaml.error();
        out = base::Buffer(std::move(*yaml));
        return {};
      }
      case EncodingTypeBinaryPB:
        // Only this case uses `strings`; the JSON and YAML cases ignore it.
        return proto::EncodeBinary(obj, out, strings);
    }
    return UnknownType(kUnknownDestination, outtype);
  });
}

base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) {
  return base::CatchOutOfMemory([&]() -> base::Result<std::string> {
    base::Buffer out;
    // `strings` is left at its default, kCaller, so the binary encoder keeps its UTF-8 check for a
    // message of unknown origin.
    if (base::Result<void> r = Objet2Bytes(obj, outtype, out); !r) return r.error();
    return out.TakeString();
  });
}

#else
base::Result<proto::record::Rec*> Bytes2Record(const proto::schema::Message& table, proto::schema::Tables& context,
                                               std::string_view data, EncodingType intype,
                                               const proto::ReadJsonOptions& options, proto::record::Arena& arena,
                                               std::string* text) {
  namespace record = proto::record;
  return base::CatchOutOfMemory([&]() -> base::Result<record::Rec*> {
    record::ReadOptions read;
    // This is the only option carried over from the JSON reader's options to the record reader.
    read.discard_unknown = options.discard_unknown;
    switch (intype) {
      case EncodingTypeJSON:
        return record::ReadRecord(table, context, data, record::Form::kJson, read, arena);
      case EncodingTypeYaml: {
        base::Result<std::string> json = yaml2json::Yaml2JSON(data);
        if (!json) return json.error();
        *text = std::move(*json);
        // Reads from `*text`, not the local `json`: the record's strings view these bytes, and a
        // local string would be gone on return.
        return record::ReadRecord(table, context, *text, record::Form::kJson, read, arena);
      }
      case EncodingTypeBinaryPB:
        // Binary input keeps its unknown fields, as in Bytes2Object.
        return record::ReadRecord(table, context, data, record::Form::kBinary, record::ReadOptions(), arena);
    }
    return UnknownType(kUnknownSource, intype);
  });
}

base::Result<void> Record2Bytes(const proto::record::Rec* r, proto::schema::Tables& context, EncodingType outtype,
                                base::Buffer& out) {
  namespace record = proto::record;
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    switch (outtype) {
      case EncodingTypeJSON:
        return record::WriteRecord(r, context, record::Form::kJson, out);
      case EncodingTypeYaml: {
        base::Buffer json;
        // Returns the writer's error at once, leaving `out` as it was.
        PBCONV_RETURN_IF_ERROR(record::WriteRecord(r, context, record::Form::kJson, json));
        base::Result<std::string> yaml = json2yaml::JSON2Yaml(json.view());
        if (!yaml) return yaml.error();
        out = base::Buffer(std::move(*yaml));
        return {};
      }
      case EncodingTypeBinaryPB:
        return record::WriteRecord(r, context, record::Form::kBinary, out);
    }
    return UnknownType(kUnknownDestination, outtype);
  });
}

#endif

}  // namespace pbconv::pb
