// The program entry: an empty foo.bar.A handed to the object tool.
#include <unistd.h>

#include "demo/demo.pb.h"
#include "objtool/objtool.h"

int main(int argc, char** argv) {
  foo::bar::A obj;
  objtool::MainObjTool(obj, argc, argv);
  // Every byte went out through write(2), so nothing is left to flush; the
  // system frees a large message far faster than its destructor would.
  _exit(0);
}
