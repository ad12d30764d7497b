#include "encoding/pb/pb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errno_text.h"
#include "base/out_of_memory.h"
#include "base/unique_fd.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pb {
namespace {

// Error texts; the unknown types are followed by the value in decimal.
constexpr std::string_view kUnknownSource = "Bytes2Object: Unknown source type ";
constexpr std::string_view kUnknownDestination = "Objet2Bytes: Unknown destination type ";

base::Error UnknownType(std::string_view text, EncodingType type) {
  return base::Error(std::string(text) + std::to_string(static_cast<int>(type)));
}

base::Result<std::string> ReadWholeFile(const std::string& path) {
  base::UniqueFd file = base::UniqueFd::Open(path.c_str(), O_RDONLY);
  if (!file.valid()) return base::Error(base::ErrnoText("open", path, errno));
  const int fd = file.get();
  std::string data;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.resize(static_cast<std::size_t>(st.st_size));
  }
  // Fill the size fstat gave, then read on to the end in chunks: pipes and
  // growing files have more (or less) than fstat says, and a regular file is
  // then read with no reallocation of its whole buffer.
  std::size_t filled = 0;
  char chunk[1 << 16];
  for (;;) {
    const bool in_place = filled < data.size();
    char* dst = in_place ? data.data() + filled : chunk;
    const std::size_t want = in_place ? data.size() - filled : sizeof chunk;
    ssize_t got = read(fd, dst, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::Error(base::ErrnoText("read", path, errno));
    }
    if (got == 0) break;
    if (!in_place) data.append(chunk, static_cast<std::size_t>(got));
    filled += static_cast<std::size_t>(got);
  }
  data.resize(filled);
  return data;
}

}  // namespace

EncodingType EncodingTypeFromString(std::string_view str) {
  // Only the outcome of comparing the upper-cased word with JSON, YAML and YML
  // is observable, so any character whose simple upper case is not ASCII (and
  // any invalid byte, which stands for U+FFFD) settles the answer: binary.
  char up[4];
  std::size_t n = 0;
  for (std::size_t i = 0; i < str.size();) {
    char32_t cp;
    std::size_t len = base::DecodeUtf8(str, i, &cp);
    if (len == 0) return EncodingTypeBinaryPB;
    char c = base::UpperAscii(cp);
    if (c == 0 || n == sizeof up) return EncodingTypeBinaryPB;
    up[n++] = c;
    i += len;
  }
  std::string_view word(up, n);
  if (word == "JSON") return EncodingTypeJSON;
  if (word == "YAML" || word == "YML") return EncodingTypeYaml;
  return EncodingTypeBinaryPB;
}

std::string_view LastDotPiece(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The three operations below run through CatchOutOfMemory: the runtime and
// our own decoders and writers report allocation failure by std::bad_alloc.

base::Result<void> Load(const std::string& filename, google::protobuf::Message& obj) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    std::string_view ext = LastDotPiece(filename);
    base::Result<std::string> data = ReadWholeFile(filename);
    if (!data) return data.error();
    return Bytes2Object(obj, *data, EncodingTypeFromString(ext));
  });
}

base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    switch (intype) {
      case EncodingTypeJSON:
        return proto::ReadJson(data, obj);
      case EncodingTypeYaml: {
        base::Result<std::string> json = yaml2json::Yaml2JSON(data);
        if (!json) return json.error();
        return proto::ReadJson(*json, obj);
      }
      case EncodingTypeBinaryPB:
        return proto::DecodeBinary(data, obj);
    }
    return UnknownType(kUnknownSource, intype);
  });
}

base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) {
  return base::CatchOutOfMemory([&]() -> base::Result<std::string> {
    switch (outtype) {
      case EncodingTypeJSON:
        return proto::WriteJson(obj);
      case EncodingTypeYaml: {
        base::Result<std::string> json = proto::WriteJson(obj);
        if (!json) return json.error();
        return json2yaml::JSON2Yaml(*json);
      }
      case EncodingTypeBinaryPB:
        return proto::EncodeBinary(obj);
    }
    return UnknownType(kUnknownDestination, outtype);
  });
}

}  // namespace pb
