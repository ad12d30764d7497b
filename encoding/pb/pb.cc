#include "encoding/pb/pb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/buffer.h"
#include "base/errno_text.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pb {
namespace {

// Text after the last ".", the whole text without one, empty after a final ".".
std::string_view LastDotPiece(std::string_view s) {
  std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

// Reads the whole file into uninitialised memory. A regular file is read into
// one block of the size fstat gives plus a byte, so that its end is seen with
// no growth; past that (pipes, terminals, files that grow) in chunks.
base::Result<base::Buffer> ReadWholeFile(const std::string& path) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error(base::ErrnoText("open", path, errno));
  std::size_t expected = 0;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size) + 1;
  }
  base::Buffer data;
  for (;;) {
    const std::size_t want = data.size() < expected ? expected - data.size() : kChunk;
    char* dst = data.Room(want);
    ssize_t got = read(fd, dst, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      return base::Error(base::ErrnoText("read", path, err));
    }
    if (got == 0) break;
    data.Commit(dst + got);
  }
  close(fd);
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

base::Result<void> Load(const std::string& filename, google::protobuf::Message& obj) {
  std::string_view ext = LastDotPiece(filename);
  base::Result<base::Buffer> data = ReadWholeFile(filename);
  if (!data) return data.error();
  return Bytes2Object(obj, data->view(), EncodingTypeFromString(ext));
}

base::Result<void> Bytes2Object(google::protobuf::Message& obj, std::string_view data, EncodingType intype) {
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
  return base::Error("Bytes2Object: Unknown source type " + std::to_string(static_cast<int>(intype)));
}

base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) {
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
  return base::Error("Objet2Bytes: Unknown destination type " + std::to_string(static_cast<int>(outtype)));
}

}  // namespace pb
