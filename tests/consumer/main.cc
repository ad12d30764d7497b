// Converts a message of this project's own schema through the installed
// library's API: the schema compiled from note.proto in the folder given as
// the argument, YAML text in, binary (into a workspace), then JSON out on
// standard output through a sink.
#include <pbconv/pbconv.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Hands the output to standard output as it comes.
class StdoutSink : public pbconv::Sink {
 public:
  pbconv::Expected<void> Write(std::string_view bytes) override {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
      return pbconv::Error(pbconv::Error::Kind::kIo, "write standard output");
    return {};
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pbconv::Expected<pbconv::Schema> schema = pbconv::Schema::FromProtos({"note.proto"}, {argv[1]});
  if (!schema) {
    std::fprintf(stderr, "%s\n", schema.error().text().c_str());
    return 1;
  }
  pbconv::Expected<pbconv::Converter> conv = schema->NewConverter("consumer.Note");
  if (!conv) return 1;
  pbconv::Workspace workspace;
  pbconv::Expected<std::string_view> bin = conv->Convert(
      "title: Groceries\ntags: [milk, eggs]\nparent: {title: Home}\n", pbconv::Format::kYaml, pbconv::Format::kBin,
      workspace);
  if (!bin) {
    std::fprintf(stderr, "%s\n", bin.error().text().c_str());
    return 1;
  }
  // The binary stays in the workspace until its next use: copied first.
  const std::string binary(*bin);
  StdoutSink out;
  if (pbconv::Expected<void> json = conv->Convert(binary, pbconv::Format::kBin, pbconv::Format::kJson, out); !json)
    return 1;
  std::printf("\n");
  return 0;
}
