// The program entry: an empty foo.bar.A handed to the object tool.
#include "demo/demo.pb.h"
#include "objtool/objtool.h"

int main(int argc, char** argv) {
  foo::bar::A obj;
  objtool::MainObjTool(obj, argc, argv);
  return 0;
}
