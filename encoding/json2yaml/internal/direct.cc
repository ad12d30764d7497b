#include "encoding/json2yaml/internal/direct.h"

#include "json/events.h"
#include "tree/value.h"
#include "yaml/writer.h"

namespace pbconv::json2yaml::internal {
namespace {

// The sink of json::ReadEvents that writes YAML as it comes. It declines only
// where a mapping ends with two equal keys.
class YamlSink {
 public:
  // YAML block layout takes about a third more bytes than compact JSON for
  // records; what stays unused is address space only.
  YamlSink(std::size_t in_size, yaml::Readers readers)
      : out_(in_size + in_size / 2, yaml::StreamWriter::Order::kSort, readers) {}

  bool Null() {
    ++nulls_;
    out_.Scalar(tree::Value());
    return true;
  }
  bool Bool(bool b) {
    out_.Scalar(tree::Value(b));
    return true;
  }
  bool Number(double d) {
    out_.Scalar(tree::Value(d));
    return true;
  }
  bool String(std::string_view s) {
    out_.Text(s);
    return true;
  }
  bool BeginArray() {
    out_.BeginList();
    return true;
  }
  bool BeginObject() {
    out_.BeginMap();
    return true;
  }
  bool Key(std::string_view name) {
    out_.Key(name);
    return true;
  }
  bool EndArray() { return out_.End(); }
  bool EndObject() { return out_.End(); }

  std::size_t nulls() const { return nulls_; }
  std::string Finish() { return out_.Finish(); }

 private:
  yaml::StreamWriter out_;
  std::size_t nulls_ = 0;
};

}  // namespace

base::Result<std::optional<std::string>> DirectYaml(std::string_view buf, std::size_t* nulls,
                                                    yaml::Readers readers) {
  YamlSink sink(buf.size(), readers);
  base::Result<json::ReadEnd> read = json::ReadEvents(buf, sink);
  if (!read) return read.error();
  if (*read == json::ReadEnd::kDeclined) return std::optional<std::string>();
  *nulls = sink.nulls();
  return std::optional<std::string>(sink.Finish());
}

}  // namespace pbconv::json2yaml::internal
