// The proto3 JSON writer's maps: an object whose members are the entries in
// key order.
#include <algorithm>
#include <vector>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/backend/runtime_model.h"
#include "proto/internal/json/writer_impl.h"

namespace pbconv::proto::internal::json_writer {

// Collects a map's entries sorted by key (numbers by value, false before
// true, strings by bytes) and opens the object.
template <typename Model>
bool Writer<Model>::BeginMap(WriteFrame& f, const JsonField& field, int n) {
  const typename Model::MessageItems items = Model::Entries(f.src, field);
  const JsonField& key = *field.map_key;
  const schema::Kind kind = key.row->kind;
  const schema::KeyOrderKind order = schema::KeyOrderOf(kind);
  std::vector<MapEntry<Model>>& entries = f.Extra().entries;
  entries.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    MapEntry<Model>& e = entries[static_cast<std::size_t>(i)];
    e.entry = Model::At(items, i);
    e.key = Model::Value(Model::View(e.entry), key, -1, &scratch_);
    if (order == schema::KeyOrderKind::kText) e.text.assign(e.key.s);
  }
  std::sort(entries.begin(), entries.end(), [order](const MapEntry<Model>& a, const MapEntry<Model>& b) {
    switch (order) {
      case schema::KeyOrderKind::kUnsigned: return a.key.u < b.key.u;
      case schema::KeyOrderKind::kBool: return a.key.b < b.key.b;
      case schema::KeyOrderKind::kText: return a.text < b.text;
      case schema::KeyOrderKind::kSigned: break;
    }
    return a.key.i < b.key.i;
  });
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

template bool Writer<RuntimeModel>::BeginMap(WriteFrame&, const JsonField&, int);
template bool Writer<RecordModel>::BeginMap(WriteFrame&, const JsonField&, int);

}  // namespace pbconv::proto::internal::json_writer
