/*
 * Runs an Encoder over one message, turns the Stop it throws into a returned fault kind, and
 * instantiates this for the one back-end that PBCONV_RUNTIME_BACKEND picks.
 */
#include "proto/internal/binary/encoder.h"

#include <cstddef>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/encoder_impl.h"
#include "proto/internal/schema/schema.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

template <typename Model>
EncodeFaultKind EncodeWire(typename Model::Ref msg, const schema::Message& table, schema::Tables& context,
                           base::Buffer& out, bool check_utf8, std::size_t max_bytes) {
  try {
    binary_encoder::Encoder<Model> encoder(context, out, check_utf8, max_bytes);
    encoder.Run(msg, table);
    // Must follow Run: it makes the last check against max_bytes and drops the unwritten room in
    // front, so that `out` starts at the first wire byte.
    encoder.Finish();
  } catch (const binary_encoder::Stop& stop) {
    // Only Stop is caught; std::bad_alloc goes on to the caller.
    return stop.fault;
  }
  return EncodeFaultKind::kNone;
}

#if PBCONV_RUNTIME_BACKEND
template EncodeFaultKind EncodeWire<RuntimeModel>(RuntimeModel::Ref, const schema::Message&, schema::Tables&,
                                                  base::Buffer&, bool, std::size_t);
#else
template EncodeFaultKind EncodeWire<RecordModel>(RecordModel::Ref, const schema::Message&, schema::Tables&,
                                                 base::Buffer&, bool, std::size_t);
#endif

}  // namespace pbconv::proto::internal
