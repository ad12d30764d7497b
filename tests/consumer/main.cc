// Converts a message of this project's own schema through the installed
// library: YAML text in, binary, then JSON out on standard output.
#include <cstdio>
#include <string>

#include "encoding/pb/pb.h"
#include "note.pb.h"

int main() {
  consumer::Note note;
  base::Result<void> read =
      pb::Bytes2Object(note, "title: Groceries\ntags: [milk, eggs]\nparent: {title: Home}\n", pb::EncodingTypeYaml);
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().text().c_str());
    return 1;
  }
  base::Result<std::string> bin = pb::Objet2Bytes(note, pb::EncodingTypeBinaryPB);
  consumer::Note again;
  if (!bin || !pb::Bytes2Object(again, *bin, pb::EncodingTypeBinaryPB)) return 1;
  base::Result<std::string> json = pb::Objet2Bytes(again, pb::EncodingTypeJSON);
  if (!json) return 1;
  std::printf("%s\n", json->c_str());
  return 0;
}
