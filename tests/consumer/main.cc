// Converts a message of this project's own schema through the installed
// library: YAML text in, binary, then JSON out on standard output.
#include <cstdio>
#include <string>

#include "encoding/pb/pb.h"
#include "note.pb.h"

int main() {
  consumer::Note note;
  pbconv::base::Result<void> read =
      pbconv::pb::Bytes2Object(note, "title: Groceries\ntags: [milk, eggs]\nparent: {title: Home}\n", pbconv::pb::EncodingTypeYaml);
  if (!read) {
    std::fprintf(stderr, "%s\n", read.error().text().c_str());
    return 1;
  }
  pbconv::base::Result<std::string> bin = pbconv::pb::Objet2Bytes(note, pbconv::pb::EncodingTypeBinaryPB);
  consumer::Note again;
  if (!bin || !pbconv::pb::Bytes2Object(again, *bin, pbconv::pb::EncodingTypeBinaryPB)) return 1;
  pbconv::base::Result<std::string> json = pbconv::pb::Objet2Bytes(again, pbconv::pb::EncodingTypeJSON);
  if (!json) return 1;
  std::printf("%s\n", json->c_str());
  return 0;
}
