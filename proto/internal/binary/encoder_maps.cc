// The wire encoder's maps: their entries in key order.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/encoder_impl.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::binary_encoder {

// A map's entries go out by key, as the runtime's deterministic mode writes
// them: a stable sort of its entry list, so entries with equal keys (a list
// that was never made a map) keep their order.
template <typename Model>
void Encoder<Model>::Map(Frame& f, const Field& field) {
  const typename Model::MessageItems entries = Model::Entries(f.src, field);
  const int n = Model::Count(entries);
  if (n == 0) return;
  const Field& key = *field.map_key;
  const schema::KeyOrderKind order = schema::KeyOrderOf(key.kind);
  const bool text = order == schema::KeyOrderKind::kText;
  // Signed keys in an unsigned order: the sign bit flipped.
  const std::uint64_t flip = order == schema::KeyOrderKind::kSigned ? std::uint64_t{1} << 63 : 0;
  keyed_.clear();
  key_copies_.clear();
  for (int i = 0; i < n; ++i) {
    const Ref e = Model::At(entries, i);
    KeyedEntry<Model> k{0, {}, e};
    if (text) {
      bool stable;
      const std::string_view s = Model::TextKey(e, key, &scratch_, &stable);
      k.text = stable ? s : std::string_view(key_copies_.emplace_front(s));
    } else {
      k.number = Model::IntegerKey(e, key) ^ flip;
    }
    keyed_.push_back(k);
  }
  if (text) {
    std::stable_sort(keyed_.begin(), keyed_.end(),
                     [](const KeyedEntry<Model>& a, const KeyedEntry<Model>& b) { return a.text < b.text; });
  } else {
    std::stable_sort(keyed_.begin(), keyed_.end(),
                     [](const KeyedEntry<Model>& a, const KeyedEntry<Model>& b) { return a.number < b.number; });
  }
  f.sorted.clear();
  for (const KeyedEntry<Model>& k : keyed_) f.sorted.push_back(k.entry);
  f.list = &field;
  f.items = nullptr;
  f.left = n;
}

#if PBCONV_RUNTIME_BACKEND
template void Encoder<RuntimeModel>::Map(Frame&, const Field&);
#else
template void Encoder<RecordModel>::Map(Frame&, const Field&);
#endif

}  // namespace pbconv::proto::internal::binary_encoder
