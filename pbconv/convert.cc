/*
 * Takes one message from input bytes to output bytes through the pb layer, and supplies arena
 * options that draw blocks from base's allocator.
 */
#include "pbconv/convert.h"

#include <cstddef>
#include <new>

#include "base/block.h"
#include "pbconv/indent.h"

namespace pbconv {
namespace {

// Turns a null block into std::bad_alloc, so the arena is never handed null.
void* ArenaBlock(std::size_t size) {
  void* block = base::AllocateBlock(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

base::Result<void> Convert(google::protobuf::Message& msg, std::string_view in, const ConvertOptions& options,
                           base::Buffer& out) {
  proto::ReadJsonOptions read;
  read.discard_unknown = options.discard_unknown;
  RETURN_IF_ERROR(pb::Bytes2Object(msg, in, options.from, read));
  // Dropping unknown fields leaves every string as the decoder checked it.
  if (options.discard_unknown) msg.DiscardUnknownFields();
  // kDecoder relies on no string in `msg` having changed since the decode above.
  RETURN_IF_ERROR(pb::Objet2Bytes(msg, options.to, out, proto::StringsFrom::kDecoder));
  if (options.indent >= 0 && options.to == pb::EncodingTypeJSON) {
    // The view points into `out`, so the new text is built before `out` is cleared.
    const std::string laid_out = IndentJson(out.view(), options.indent);
    out.Clear();
    out.Append(laid_out);
  }
  return {};
}

google::protobuf::ArenaOptions MessageArenaOptions() {
  google::protobuf::ArenaOptions options;
  options.start_block_size = std::size_t{64} << 10;
  options.max_block_size = std::size_t{32} << 20;
  // Set as a pair: FreeBlock must release what AllocateBlock gave.
  options.block_alloc = ArenaBlock;
  options.block_dealloc = base::FreeBlock;
  return options;
}

}  // namespace pbconv
