// The proto3 JSON writer's maps: an object whose members are the entries in
// key order.
#include <algorithm>
#include <vector>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/writer_impl.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::json_writer {

// Collects a map's entries sorted by key (numbers by value, false before
// true, strings by bytes) and opens the object.
template <typename Model>
bool Writer<Model>::BeginMap(WriteFrame& f, const JsonField& field, int n) {
  const schema::KeyOrderKind order = schema::KeyOrderOf(field.map_key->row->kind);
  std::vector<MapEntry<Model>>& entries = f.Extra().entries;
  KeyMapEntries<Model>(f.src, field, n, &scratch_, entries);
  std::sort(entries.begin(), entries.end(), MapKeyLess<Model>{order});
  // Views into the texts only once they have stopped moving.
  if (order == schema::KeyOrderKind::kText) {
    for (MapEntry<Model>& e : entries) e.key.s = e.text;
  }
  out_.Push('{');
  f.list = &field;
  f.index = 0;
  f.size = n;
  return true;
}

#if PBCONV_RUNTIME_BACKEND
template bool Writer<RuntimeModel>::BeginMap(WriteFrame&, const JsonField&, int);
#else
template bool Writer<RecordModel>::BeginMap(WriteFrame&, const JsonField&, int);
#endif

}  // namespace pbconv::proto::internal::json_writer
