// The binary decoder, written once over the model concept (see
// proto/internal/backend/runtime_model.h): reads the Protocol Buffers wire
// format into a message of any back-end with this system's acceptance rules
// and error texts. Internal to proto/wire; callers use proto::DecodeBinary.
#ifndef PROTO_INTERNAL_BINARY_DECODER_H_
#define PROTO_INTERNAL_BINARY_DECODER_H_

#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

// Most levels of messages and groups that may nest below the top-level
// message. Deeper input fails with the prefix and "exceeded maximum recursion
// depth". The decoder itself keeps its levels on the heap, so the bound is
// there for the runtime's serializer and destructors, which recurse.
inline constexpr std::size_t kMaxWireDepth = 10000;

// Clears `root`, a message of `table`'s type, then reads `data` into it; see
// proto::DecodeBinary. The back-end may keep views into `data` (a record's
// strings do), so `data` must then outlive `root`. `context` finds the
// extensions. Instantiated for RuntimeModel and RecordModel.
template <typename Model>
base::Result<void> DecodeWire(Model& model, std::string_view data, typename Model::Target& root,
                              const schema::Message& table, schema::Tables& context);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BINARY_DECODER_H_
