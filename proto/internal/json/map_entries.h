// A map's entries as the JSON and text-format writers show them: in key
// order (numbers by value, false before true, strings by their bytes).
#ifndef PROTO_INTERNAL_JSON_MAP_ENTRIES_H_
#define PROTO_INTERNAL_JSON_MAP_ENTRIES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "proto/internal/json/kinds.h"
#include "proto/internal/schema/kind.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

// One map entry, keyed for sorting.
template <typename Model>
struct MapEntry {
  JsonScalar key;
  std::string text;  // a string key's bytes (key.s views them once sorted)
  typename Model::Ref entry;
};

// `entries` holds the `n` entries of map `field` of `src`, each with its key.
template <typename Model>
void KeyMapEntries(const typename Model::Viewed& src, const schema::Field& field, int n, std::string* scratch,
                   std::vector<MapEntry<Model>>& entries) {
  const typename Model::MessageItems items = Model::Entries(src, field);
  const schema::Field& key = *field.map_key;
  const bool text = schema::KeyOrderOf(key.kind) == schema::KeyOrderKind::kText;
  entries.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    MapEntry<Model>& e = entries[static_cast<std::size_t>(i)];
    e.entry = Model::At(items, i);
    e.key = Model::Value(Model::View(e.entry), key, -1, scratch);
    if (text) e.text.assign(e.key.s);
  }
}

// The order of entries keyed by KeyMapEntries.
template <typename Model>
struct MapKeyLess {
  schema::KeyOrderKind order;
  bool operator()(const MapEntry<Model>& a, const MapEntry<Model>& b) const {
    switch (order) {
      case schema::KeyOrderKind::kUnsigned: return a.key.u < b.key.u;
      case schema::KeyOrderKind::kBool: return a.key.b < b.key.b;
      case schema::KeyOrderKind::kText: return a.text < b.text;
      case schema::KeyOrderKind::kSigned: break;
    }
    return a.key.i < b.key.i;
  }
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_MAP_ENTRIES_H_
