// Fuzz target of pbconv's schema side without .proto text: the first byte
// picks the target. Even: the input as a descriptor set, indexed, and every
// message the index names looked up in a pool over it (which builds the
// files each reaches). Odd: the input through --decode-raw, whose output
// on success must end each line it starts and close every brace it opens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>

#include "pbconv/cli/decode_raw.h"
#include "pbconv/cli/set_database.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

class Quiet : public google::protobuf::DescriptorPool::ErrorCollector {
 public:
  void AddError(const std::string&, const std::string&, const google::protobuf::Message*, ErrorLocation,
                const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 1) {
    std::string out;
    if (!cli::DecodeRaw(in, &out)) {
      if (!out.empty()) std::abort();  // a failure writes nothing
      return 0;
    }
    long depth = 0;
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t end = out.find('\n', at);
      if (end == std::string::npos) std::abort();
      const std::string_view line(out.data() + at, end - at);
      if (line.size() >= 2 && line.substr(line.size() - 2) == " {") ++depth;
      if (line.find_first_not_of(' ') != std::string_view::npos && line.substr(line.find_first_not_of(' ')) == "}")
        --depth;
      if (depth < 0) std::abort();
      at = end + 1;
    }
    if (depth != 0 || (out.empty() && !in.empty())) std::abort();
    return 0;
  }
  // A pool of its own over the index (LoadFiles keeps every schema for the
  // process), asked for every message the index names: each lookup builds the
  // files it reaches, or fails through the collector.
  base::Result<std::unique_ptr<cli::SetDatabase>> db = cli::SetDatabase::Index(std::string(in), "fuzz.desc");
  if (!db) return 0;
  Quiet errors;
  google::protobuf::DescriptorPool pool(db->get(), &errors);
  for (const cli::SetDatabase::File& f : (*db)->files()) {
    for (const auto& [name, top] : f.messages) {
      const google::protobuf::Descriptor* d = pool.FindMessageTypeByName(name);
      if (d != nullptr && d->full_name() != name) std::abort();
    }
  }
  return 0;
}
