/*
 * Builds and searches the indexes of a message's fields and an enum's values. IndexNumbers and
 * IndexNames run once over finished rows and choose a layout by size: an array or a sorted list
 * for numbers, a plain list or hash maps for names. The Find functions depend on the order and
 * layout those two leave behind.
 */
#include "proto/internal/schema/schema.h"

#include <algorithm>

// The lookups of a table that need no descriptor, for tables from any source.
namespace pbconv::proto::schema {

// The default covers bool, enum, float and the 32-bit integers; an 8-byte kind missing from the
// list would get half its space.
std::uint32_t SlotBytes(const Field& f) {
  if (f.shape != ShapeKind::kSingular) return 16;
  switch (f.kind) {
    case Kind::kString:
    case Kind::kBytes:
    case Kind::kMessage:
    case Kind::kGroup:
    case Kind::kInt64:
    case Kind::kUInt64:
    case Kind::kSInt64:
    case Kind::kFixed64:
    case Kind::kSFixed64:
    case Kind::kDouble: return 8;
    default: return 4;
  }
}

const Field* Message::FindSparse(std::uint64_t number) const {
  auto it = std::lower_bound(sparse.begin(), sparse.end(), number,
                             [](const auto& entry, std::uint64_t n) { return entry.first < n; });
  if (it == sparse.end() || it->first != number) return nullptr;
  return &fields[it->second];
}

const Field* Message::FindJson(std::string_view name) const {
  // Both containers are empty for a message without fields; the loop then finds nothing and
  // returns null.
  if (!names.empty() || json_index.empty()) {
    for (const auto& [n, i] : names) {
      // Names are short: a plain loop beats a call to memcmp. Names of one
      // message often differ only at the end (member1, member2), so the
      // last byte is looked at first.
      if (n.size() != name.size() || (!n.empty() && n.back() != name.back())) continue;
      std::size_t k = 0;
      while (k < n.size() && n[k] == name[k]) ++k;
      if (k == n.size()) return &fields[i];
    }
    return nullptr;
  }
  if (auto it = json_index.find(name); it != json_index.end()) return &fields[it->second];
  if (auto it = name_index.find(name); it != name_index.end()) return &fields[it->second];
  return nullptr;
}

const Field* Message::FindName(std::string_view name) const {
  // An empty index means a small message. The scan goes over `fields` rather than `names`, which
  // also holds JSON names that must not match here.
  if (name_index.empty()) {
    for (const Field& f : fields) {
      if (f.name == name) return &f;
    }
    return nullptr;
  }
  auto it = name_index.find(name);
  return it == name_index.end() ? nullptr : &fields[it->second];
}

// Appends to its lists, so it must run only once, and `fields` must not move afterwards. `dense`
// holds index + 1, with 0 for no field: numbers 1 and 3 at indexes 0 and 1 give {0, 1, 0, 2}.
// Walking in number order also leaves `sparse` sorted for FindSparse.
void Message::IndexNumbers() {
  for (const Field& f : fields) by_number.push_back(&f);
  std::sort(by_number.begin(), by_number.end(), [](const Field* a, const Field* b) { return a->number < b->number; });
  std::uint64_t dense_size = 0;
  for (const Field* f : by_number) {
    if (f->number < kDenseLimit) {
      dense_size = std::max<std::uint64_t>(dense_size, f->number + 1);
    } else {
      sparse.emplace_back(f->number, f->index);
    }
    const bool text = f->kind == Kind::kString || f->kind == Kind::kBytes;
    if (text || f->kind == Kind::kMessage || f->kind == Kind::kGroup) string_or_message.push_back(f);
    if (text && f->shape == ShapeKind::kSingular && f->oneof < 0) strings.push_back(f);
  }
  dense.assign(dense_size, 0);
  for (const Field& f : fields)
    if (f.number < kDenseLimit) dense[f.number] = f.index + 1;
  // Runs parallel to `by_number`: an int32, then two plain strings, give -1, 0, 1.
  for (const Field* f : by_number) {
    auto at = std::find(strings.begin(), strings.end(), f);
    string_slot.push_back(at == strings.end() ? -1 : static_cast<int>(at - strings.begin()));
  }
}

void Message::IndexNames() {
  // The lookup tries every JSON name before any schema name.
  if (fields.size() <= kLinearLookupMax) {
    // Two loops, not one, so that a JSON name wins over another field's equal schema name.
    for (const Field& f : fields) names.emplace_back(f.json_name, f.index);
    for (const Field& f : fields) names.emplace_back(f.name, f.index);
  } else {
    for (const Field& f : fields) {
      json_index.emplace(f.json_name, f.index);
      name_index.emplace(f.name, f.index);
    }
  }
}

// Needs `by_number` ascending; among values sharing a number, the first is returned.
const EnumValue* Enum::FindNumber(std::int32_t number) const {
  auto it = std::lower_bound(by_number.begin(), by_number.end(), number,
                             [](const EnumValue& v, std::int32_t n) { return v.number < n; });
  return it == by_number.end() || it->number != number ? nullptr : &*it;
}

const EnumValue* Enum::FindName(std::string_view name) const {
  auto it = std::lower_bound(by_name.begin(), by_name.end(), name,
                             [](const EnumValue& v, std::string_view n) { return v.name < n; });
  return it == by_name.end() || it->name != name ? nullptr : &*it;
}

}  // namespace pbconv::proto::schema
