// Converts a message of this project's own schema through the installed
// library's API: the schema compiled from note.proto in the folder given as
// the argument, YAML text in, binary, then JSON out on standard output.
#include <pbconv/pbconv.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pbconv::Expected<pbconv::Schema> schema = pbconv::Schema::FromProtos({"note.proto"}, {argv[1]});
  if (!schema) {
    std::fprintf(stderr, "%s\n", schema.error().text().c_str());
    return 1;
  }
  pbconv::Expected<pbconv::Converter> conv = schema->NewConverter("consumer.Note");
  if (!conv) return 1;
  pbconv::Expected<std::string> bin = conv->Convert("title: Groceries\ntags: [milk, eggs]\nparent: {title: Home}\n",
                                                    pbconv::Format::kYaml, pbconv::Format::kBin);
  if (!bin) {
    std::fprintf(stderr, "%s\n", bin.error().text().c_str());
    return 1;
  }
  pbconv::Expected<std::string> json = conv->Convert(*bin, pbconv::Format::kBin, pbconv::Format::kJson);
  if (!json) return 1;
  std::printf("%s\n", json->c_str());
  return 0;
}
