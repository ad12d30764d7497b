/*
 * Runs one whole JSON read: the model prepares the message, a Reader local to the call fills it
 * from the text, and the outcome becomes the result, for the one back-end the build selects.
 */
#include "proto/internal/json/reader.h"

#include <string_view>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/reader_impl.h"
#include "proto/internal/schema/schema.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {

template <typename Model>
base::Result<void> ReadJsonInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadJsonOptions& options) {
  Model::Begin(msg, text);
  json_reader::Reader<Model> reader(context, text, options);
  // False also when the object itself was fine but more follows: `{} {}` fails at the second
  // brace, with msg already filled.
  if (!reader.ReadTop(table, msg)) return reader.error();
  return {};
}

#if PBCONV_RUNTIME_BACKEND
// The template's body is visible only here, so callers elsewhere link against this instantiation;
// another model needs its own.
template base::Result<void> ReadJsonInto<RuntimeModel>(std::string_view, RuntimeModel::Target&, const schema::Message&,
                                                       schema::Tables&, const ReadJsonOptions&);
#else
template base::Result<void> ReadJsonInto<RecordModel>(std::string_view, RecordModel::Target&, const schema::Message&,
                                                      schema::Tables&, const ReadJsonOptions&);
#endif

}  // namespace pbconv::proto::internal
