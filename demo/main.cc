// The program entry: an empty foo.bar.A handed to the object tool.
#include <unistd.h>

#include "demo/demo.pb.h"
#include "objtool/objtool.h"

int main(int argc, char** argv) {
  // The message is made on the heap: an arena would add a cleanup entry for
  // every string and keep every outgrown list array, about a sixth of a large
  // message's memory.
  auto* obj = new foo::bar::A;
  pbconv::objtool::MainObjTool(*obj, argc, argv);
  // Every byte went out through write(2), so nothing is left to flush; the
  // system frees a large message far faster than its destructor would.
  _exit(0);
}
