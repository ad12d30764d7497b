#include "encoding/pb/pb.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/buffer.h"
#include "base/errno_text.h"
#include "base/fill.h"
#include "base/mapped_file.h"
#include "base/out_of_memory.h"
#include "base/unique_fd.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/json.h"
#include "proto/wire.h"

namespace pbconv::pb {
namespace {

// Error texts, whole; {type} is the value in decimal.
constexpr std::string_view kUnknownSource = "Bytes2Object: Unknown source type {type}";
constexpr std::string_view kUnknownDestination = "Objet2Bytes: Unknown destination type {type}";

base::Error UnknownType(std::string_view pattern, EncodingType type) {
  return base::Error(base::Fill(pattern, {{"type", base::Decimal(static_cast<int>(type))}}));
}

// The whole input file: the page cache's own pages mapped where the file is
// regular and keeps its size, else the bytes read into uninitialised memory.
class InputFile {
 public:
  std::string_view bytes() const { return mapped_.bytes().data() != nullptr ? mapped_.bytes() : read_.view(); }

  // False when a mapped page could not be read while the bytes were in use:
  // the file shrank under the mapping, or its device failed.
  bool intact() const { return !mapped_.lost(); }

  base::Result<void> Open(const std::string& path) {
    base::UniqueFd file = base::UniqueFd::Open(path.c_str(), O_RDONLY);
    if (!file.valid()) return base::Error(base::ErrnoText("open", path, errno));
    const int fd = file.get();
    struct stat st;
    std::size_t expected = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      expected = static_cast<std::size_t>(st.st_size);
      if (mapped_.Map(fd, expected)) return {};
    }
    return ReadAll(fd, path, expected);
  }

 private:
  // Reads to the end: into one block of the expected size plus a byte, so
  // that the end of a regular file is seen with no growth, then in chunks
  // (pipes, terminals, files that grow).
  base::Result<void> ReadAll(int fd, const std::string& path, std::size_t expected) {
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    if (expected > 0) ++expected;
    for (;;) {
      const std::size_t want = read_.size() < expected ? expected - read_.size() : kChunk;
      char* dst = read_.Room(want);
      ssize_t got = read(fd, dst, want);
      if (got < 0) {
        if (errno == EINTR) continue;
        return base::Error(base::ErrnoText("read", path, errno));
      }
      if (got == 0) return {};
      read_.Commit(dst + got);
    }
  }

  base::MappedFile mapped_;
  base::Buffer read_;
};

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

// The operations below run through CatchOutOfMemory: the runtime and
// our own decoders and writers report allocation failure by std::bad_alloc.

base::Result<void> Load(const std::string& filename, google::protobuf::Message& obj) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    std::string_view ext = LastDotPiece(filename);
    InputFile file;
    if (base::Result<void> opened = file.Open(filename); !opened) return opened;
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
    switch (intype) {
      case EncodingTypeJSON:
        return proto::ReadJson(data, obj, options);
      case EncodingTypeYaml: {
        base::Result<std::string> json = yaml2json::Yaml2JSON(data);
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
        base::Buffer json;
        if (base::Result<void> written = proto::WriteJson(obj, json); !written) return written;
        base::Result<std::string> yaml = json2yaml::JSON2Yaml(json.view());
        if (!yaml) return yaml.error();
        out = base::Buffer(std::move(*yaml));
        return {};
      }
      case EncodingTypeBinaryPB:
        return proto::EncodeBinary(obj, out, strings);
    }
    return UnknownType(kUnknownDestination, outtype);
  });
}

base::Result<std::string> Objet2Bytes(const google::protobuf::Message& obj, EncodingType outtype) {
  return base::CatchOutOfMemory([&]() -> base::Result<std::string> {
    base::Buffer out;
    if (base::Result<void> r = Objet2Bytes(obj, outtype, out); !r) return r.error();
    return out.TakeString();
  });
}

}  // namespace pbconv::pb
