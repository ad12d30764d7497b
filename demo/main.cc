// The program entry: an empty foo.bar.A handed to the object tool.
#include <unistd.h>

#include "demo/demo.pb.h"
#include "objtool/objtool.h"

int main(int argc, char** argv) {
  // The empty message only names the type: the tool converts on a record of
  // its compiled table, on an arena of its own.
  auto* obj = new foo::bar::A;
  pbconv::objtool::MainObjTool(*obj, argc, argv);
  // Every byte went out through write(2), so nothing is left to flush.
  _exit(0);
}
