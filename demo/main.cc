// The program entry: an empty foo.bar.A, a record of the schema's tables
// compiled into the program, handed to the object tool.
#include <unistd.h>

#include "objtool/objtool.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/static_tables.h"

namespace pbconv::demo {
extern const proto::schema::StaticTablesData kTables;  // demo/demo.proto, made by the build
}  // namespace pbconv::demo

int main(int argc, char** argv) {
  // Loading makes a few small tables: no descriptor pool, no runtime. The
  // empty record only names the type: the tool converts on a record of its
  // own, on an arena of its own.
  auto* tables = new pbconv::proto::schema::StaticTables(pbconv::demo::kTables);
  const pbconv::proto::record::Rec* obj = pbconv::proto::record::EmptyRecord(*tables->Find("foo.bar.A"));
  pbconv::objtool::MainObjTool(obj, *tables, argc, argv);
  // Every byte went out through write(2), so nothing is left to flush.
  _exit(0);
}
