// The program entry: an empty foo.bar.A handed to the object tool.
#include <unistd.h>

#include <cstddef>
#include <new>

#include <google/protobuf/arena.h>

#include "base/block.h"
#include "demo/demo.pb.h"
#include "objtool/objtool.h"

namespace {

// The arena asks for blocks as it would of malloc; running out of memory is
// reported the way operator new reports it.
void* ArenaBlock(std::size_t size) {
  void* block = base::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  // The message lives on an arena of large blocks: a decoded message is made
  // of millions of small objects, and taking them from a few mapped blocks
  // saves the heap's bookkeeping for each and the memory it costs.
  google::protobuf::ArenaOptions options;
  options.start_block_size = std::size_t{64} << 10;
  options.max_block_size = std::size_t{32} << 20;
  options.block_alloc = ArenaBlock;
  options.block_dealloc = base::FreeBlock;
  google::protobuf::Arena arena(options);
  auto* obj = google::protobuf::Arena::CreateMessage<foo::bar::A>(&arena);
  objtool::MainObjTool(*obj, argc, argv);
  // Every byte went out through write(2), so nothing is left to flush; the
  // system frees a large message far faster than its destructor would.
  _exit(0);
}
