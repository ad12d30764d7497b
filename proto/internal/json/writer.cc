/*
 * Runs one Writer over a message and turns its two ways of failing, a false return with an error
 * text and a thrown PieceRefused, into one base::Result; the template is instantiated here for the
 * one back-end the build selects.
 */
#include "proto/internal/json/writer.h"

#include <string>
#include <utility>

#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/output.h"
#include "proto/internal/json/writer_impl.h"
#include "proto/internal/schema/schema.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

template <typename Model>
base::Result<void> WriteJsonOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context,
                               base::Buffer& out, const JsonPieces* take, const WriteJsonOptions& options) {
  try {
    // A build bit of 1 puts a space after each comma, so a list reads [1, 2] instead of [1,2].
    json_writer::Writer<Model> w(context, BuildBit() == 1, out, take, options);
    if (!w.Write(table, msg)) return base::Error(w.error());
    w.Finish();
  } catch (JsonOutput::PieceRefused& refused) {
    // The throw bypasses the writer's bool returns, so error() plays no part here; the refusal's
    // own error is the result.
    return std::move(refused.error);
  }
  return {};
}

#if PBCONV_RUNTIME_BACKEND
template base::Result<void> WriteJsonOf<RuntimeModel>(RuntimeModel::Ref, const schema::Message&, schema::Tables&,
                                                      base::Buffer&, const JsonPieces*, const WriteJsonOptions&);
#else
template base::Result<void> WriteJsonOf<RecordModel>(RecordModel::Ref, const schema::Message&, schema::Tables&,
                                                     base::Buffer&, const JsonPieces*, const WriteJsonOptions&);
#endif

}  // namespace pbconv::proto::internal
