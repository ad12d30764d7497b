#include "pbconv/cli/convert.h"

#include <cstddef>
#include <new>

#include <string>
#include <vector>

#include "base/block.h"
#include "base/out_of_memory.h"
#include "encoding/json2yaml/json2yaml.h"
#include "pbconv/cli/indent.h"
#include "proto/required.h"
#include "proto/text.h"
#include "proto/yaml.h"

namespace pbconv::cli {
namespace {

void* ArenaBlock(std::size_t size) {
  void* block = base::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// `at`, a position in an input that starts at `start` of its stream, as a
// position in the stream.
void MoveToStream(base::Position& at, const InputStart& start) {
  at.offset += start.offset;
  if (at.line != 0) at.line += start.line - 1;
}

base::Error MovedToStream(base::Error e, const InputStart& start) {
  if (start.offset != 0 || start.line != 1) {
    e.MovePositions([&](base::Position& at) {
      MoveToStream(at, start);
      return true;
    });
  }
  return e;
}

// YAML by the schema (proto/yaml.h), its positions moved into the stream.
base::Result<void> ReadYaml(google::protobuf::Message& msg, std::string_view in, const proto::ReadJsonOptions& read,
                            const InputStart& start) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    base::Result<void> done = proto::ReadYaml(in, msg, read);
    if (!done) return MovedToStream(done.error(), start);
    return {};
  });
}

bool HasPrintOptions(const ConvertOptions& options) {
  return options.json.proto_names || options.json.emit_defaults || options.json.enum_numbers;
}

// Objet2Bytes for JSON output with the print options, and for YAML output,
// which YAML 1.1 readers read back as the same values too.
base::Result<void> WriteJsonOrYaml(const google::protobuf::Message& msg, const ConvertOptions& options,
                                   base::Buffer& out) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    if (options.to == pb::EncodingTypeJSON) return proto::WriteJson(msg, out, options.json);
    base::Buffer json;
    PBCONV_RETURN_IF_ERROR(proto::WriteJson(msg, json, options.json));
    base::Result<std::string> yaml = json2yaml::JSON2YamlForAnyReader(json.view());
    if (!yaml) return yaml.error();
    out = base::Buffer(std::move(*yaml));
    return {};
  });
}

}  // namespace

base::Result<void> ReadMessage(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                               const InputStart& start) {
  proto::ReadJsonOptions read;
  read.discard_unknown = options.discard_unknown;
  if (options.text_from) {
    proto::ReadTextOptions text;
    text.discard_unknown = options.discard_unknown;
    base::Result<void> done = base::CatchOutOfMemory([&] { return proto::ReadText(in, msg, text); });
    if (!done) return MovedToStream(done.error(), start);
  } else if (options.from == pb::EncodingTypeYaml) {
    PBCONV_RETURN_IF_ERROR(ReadYaml(msg, in, read, start));
  } else if (base::Result<void> done = pb::Bytes2Object(msg, in, options.from, read); !done) {
    return MovedToStream(done.error(), start);
  }
  if (options.discard_unknown) msg.DiscardUnknownFields();
  if (options.check_required) return base::CatchOutOfMemory([&] { return proto::CheckRequired(msg); });
  return {};
}

base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options,
                                base::Buffer& out) {
  if (options.text_to) {
    return base::CatchOutOfMemory([&]() -> base::Result<void> {
      std::string text;
      proto::WriteText(msg, &text);
      out = base::Buffer(std::move(text));
      return {};
    });
  }
  if (options.to == pb::EncodingTypeYaml || (options.to != pb::EncodingTypeBinaryPB && HasPrintOptions(options))) {
    PBCONV_RETURN_IF_ERROR(WriteJsonOrYaml(msg, options, out));
  } else {
    // Dropping unknown fields leaves every string as the decoder checked it.
    PBCONV_RETURN_IF_ERROR(pb::Objet2Bytes(msg, options.to, out, proto::StringsFrom::kDecoder));
  }
  if (options.indent >= 0 && options.to == pb::EncodingTypeJSON) {
    const std::string laid_out = IndentJson(out.view(), options.indent);
    out.Clear();
    out.Append(laid_out);
  }
  return {};
}

base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options, base::Buffer& out,
                                const proto::JsonPieces& take) {
  if (options.to != pb::EncodingTypeJSON || options.indent >= 0 || options.text_to) {
    return WriteMessage(msg, options, out);
  }
  return base::CatchOutOfMemory([&] { return proto::WriteJson(msg, out, options.json, &take); });
}

base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           base::Buffer& out, const InputStart& start) {
  PBCONV_RETURN_IF_ERROR(ReadMessage(msg, in, options, start));
  return WriteMessage(msg, options, out);
}

google::protobuf::ArenaOptions MessageArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = std::size_t{64} << 10;
  options.max_block_size = std::size_t{32} << 20;
  options.block_alloc = ArenaBlock;
  options.block_dealloc = base::FreeBlock;
  return options;
}

}  // namespace pbconv::cli
