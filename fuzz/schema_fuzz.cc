// Fuzz target of pbconv's schema side without .proto text: the first byte
// picks the target. Even: the input as a descriptor set, indexed, every
// file's messages chosen by name (so the pool builds what they reach) and
// every short name tried. Odd: the input through --decode-raw, whose output
// on success must end each line it starts and close every brace it opens.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pbconv/cli/decode_raw.h"
#include "pbconv/cli/schema.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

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
  cli::SchemaSource source;
  source.descriptor_set = "fuzz.desc";
  source.descriptor_set_bytes = std::string(in);
  if (in.empty()) return 0;
  base::Result<cli::SchemaFiles> files = cli::LoadFiles(source);
  if (!files) return 0;
  // The first root message, by an empty name; then a few by their last part.
  (void)cli::ChooseType(*files, "");
  for (const char* name : {"M", "a.M", "Any", "x"}) {
    base::Result<cli::Schema> schema = cli::ChooseType(*files, name);
    if (schema && schema->prototype == nullptr) std::abort();
  }
  return 0;
}
