#include "pbconv/cli/convert.h"

#include <cstddef>
#include <new>

#include <charconv>
#include <string>
#include <vector>

#include "base/block.h"
#include "base/out_of_memory.h"
#include "base/utf8.h"
#include "encoding/yaml2json/yaml2json.h"
#include "pbconv/cli/indent.h"

namespace pbconv::cli {
namespace {

void* ArenaBlock(std::size_t size) {
  void* block = base::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// A number at `text[*at]`, which moves past it.
bool ReadNumber(std::string_view text, std::size_t* at, std::size_t* out) {
  auto [end, ec] = std::from_chars(text.data() + *at, text.data() + text.size(), *out);
  if (ec != std::errc() || end == text.data() + *at) return false;
  *at = static_cast<std::size_t>(end - text.data());
  return true;
}

// The byte offset of line `line`, column `column` (from 1, in characters) of
// `text`, as the JSON reader counts them.
std::size_t OffsetOf(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t at = 0;
  for (std::size_t l = 1; l < line && at < text.size(); ++at)
    if (text[at] == '\n') ++l;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  for (std::size_t c = 1; c < column && p < end; ++c) {
    const std::size_t n = *p < 0x80 ? 1 : base::Utf8SequenceLength(p, end);
    p += n == 0 ? 1 : n;
  }
  return static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(text.data()));
}

// The JSON reader's error with its "(line L:C)" moved: to the YAML place
// `places` give for it when `json` came from YAML (dropped when there is
// none), and down by `first_line` - 1 lines.
std::string MovePosition(const std::string& error, std::string_view json, const std::vector<yaml2json::Place>* places,
                         std::size_t first_line) {
  constexpr std::string_view kOpen = "(line ";
  const std::size_t open = error.find(kOpen);
  if (open == std::string::npos) return error;
  std::size_t at = open + kOpen.size(), line = 0, column = 0;
  if (!ReadNumber(error, &at, &line) || at >= error.size() || error[at++] != ':' || !ReadNumber(error, &at, &column) ||
      error.compare(at, 3, "): ") != 0)
    return error;
  at += 3;
  if (places != nullptr) {
    yaml2json::Place place;
    if (!yaml2json::FindPlace(*places, OffsetOf(json, line, column), &place)) return error.substr(0, open) + error.substr(at);
    line = place.line;
    column = place.column;
  }
  return error.substr(0, open) + std::string(kOpen) + std::to_string(line + first_line - 1) + ":" +
         std::to_string(column) + "): " + error.substr(at);
}

// A YAML reader's error with every "line N" it names moved down by
// `first_line` - 1 lines: "yaml: line N: ...", "\n  line N: ..." of its list
// of unmarshal errors, and "... already defined at line N".
std::string MoveYamlLines(const std::string& error, std::size_t first_line) {
  if (first_line == 1) return error;
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t next = std::string::npos, skip = 0;
    for (std::string_view head : {"yaml: line ", "\n  line ", " at line "}) {
      const std::size_t found = error.find(head, at);
      if (found < next) {
        next = found;
        skip = head.size();
      }
    }
    if (next == std::string::npos) break;
    std::size_t num_at = next + skip, line = 0;
    out.append(error, at, num_at - at);
    at = num_at;
    if (ReadNumber(error, &num_at, &line)) {
      out += std::to_string(line + first_line - 1);
      at = num_at;
    }
  }
  out.append(error, at, std::string::npos);
  return out;
}

// Bytes2Object for YAML, with the JSON reader's errors placed in the YAML.
base::Result<void> ReadYaml(google::protobuf::Message& msg, std::string_view in, const proto::ReadJsonOptions& read,
                            std::size_t first_line) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    base::Result<std::string> json = yaml2json::Yaml2JSON(in);
    if (!json) return base::Error(MoveYamlLines(json.error().text(), first_line));
    base::Result<void> done = proto::ReadJson(*json, msg, read);
    if (done) return {};
    // The places cost memory for every node, so only a failed reading pays
    // for them: the route runs again, to the same text, keeping them.
    std::vector<yaml2json::Place> places;
    base::Result<std::string> again = yaml2json::Yaml2JSON(in, &places);
    if (!again || *again != *json) places.clear();
    return base::Error(MovePosition(done.error().text(), *json, &places, first_line));
  });
}

}  // namespace

base::Result<void> ReadMessage(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                               std::size_t first_line) {
  proto::ReadJsonOptions read;
  read.discard_unknown = options.discard_unknown;
  if (options.from == pb::EncodingTypeYaml) {
    PBCONV_RETURN_IF_ERROR(ReadYaml(msg, in, read, first_line));
  } else if (base::Result<void> done = pb::Bytes2Object(msg, in, options.from, read); !done) {
    if (options.from != pb::EncodingTypeJSON) return done.error();
    return base::Error(MovePosition(done.error().text(), in, nullptr, first_line));
  }
  if (options.discard_unknown) msg.DiscardUnknownFields();
  return {};
}

base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options,
                                base::Buffer& out) {
  // Dropping unknown fields leaves every string as the decoder checked it.
  PBCONV_RETURN_IF_ERROR(pb::Objet2Bytes(msg, options.to, out, proto::StringsFrom::kDecoder));
  if (options.indent >= 0 && options.to == pb::EncodingTypeJSON) {
    const std::string laid_out = IndentJson(out.view(), options.indent);
    out.Clear();
    out.Append(laid_out);
  }
  return {};
}

base::Result<void> WriteMessage(const google::protobuf::Message& msg, const ConvertOptions& options, base::Buffer& out,
                                const proto::JsonPieces& take) {
  if (options.to != pb::EncodingTypeJSON || options.indent >= 0) return WriteMessage(msg, options, out);
  return base::CatchOutOfMemory([&] { return proto::WriteJson(msg, out, take); });
}

base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           base::Buffer& out, std::size_t first_line) {
  PBCONV_RETURN_IF_ERROR(ReadMessage(msg, in, options, first_line));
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
