/*
 * Implements the record back-end's larger operations, which store, undo, encode and read back
 * field values of arena records whose layout comes from their schema table. While input is read,
 * values go into slots, and records without a declared place go as wire bytes to a record's
 * extras. Map entries are simply appended at first, so SettleMaps has to run after the whole input
 * is read to leave one entry per key. Reading falls back to the schema's default slot when a field
 * has no slot of its own. SetFields and MoveEntryToUnknown share one test of whether a field
 * counts as set.
 */
#include "proto/internal/backend/record_model.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/buffer.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/format.h"

namespace pbconv::proto::internal {
namespace {

using record::Extras;
using record::Load;
using record::Rec;
using schema::Kind;
using schema::ShapeKind;

// Appends a varint to the unknown bytes of `e`.
void AppendVarint(Extras& e, std::uint64_t v) {
  // Ten bytes hold the longest 64-bit varint, at seven bits a byte. PutVarint fills backwards from
  // the end it is given and returns the first byte written, so the length is end minus start.
  char tmp[10];
  char* start = PutVarint(tmp + sizeof(tmp), v);
  const auto n = static_cast<std::size_t>(tmp + sizeof(tmp) - start);
  std::memcpy(record::AppendUnknown(e, n), start, n);
}

// A tag in shortest form; inside a group its number may need 34 bits.
std::uint64_t TagOf(std::uint32_t number, int wire_type) {
  // Widened before the shift: number 2^29 shifted by 3 is 2^32, which 32 bits would cut to 0.
  return std::uint64_t{number} << 3 | static_cast<std::uint64_t>(wire_type);
}
void AppendTag(Extras& e, std::uint32_t number, int wire_type) { AppendVarint(e, TagOf(number, wire_type)); }

// Whether `f` counts as set in `r` as the runtime lists fields: present, or
// for implicit presence not zero (by its bits) or empty; a list not empty.
bool IsSet(const Rec* r, const schema::Field& f) {
  if (f.shape != ShapeKind::kSingular) return RecordModel::Size(r, f) > 0;
  // These fields have recorded presence, so one explicitly set to zero still counts as set. What
  // falls through has implicit presence and is judged by its value.
  if (f.extension || f.oneof >= 0 || f.has_bit >= 0 || schema::IsMessageKind(f.kind)) return record::Has(r, f);
  const char* slot = record::Bytes(r) + f.slot;
  if (f.kind == Kind::kString || f.kind == Kind::kBytes) return Load<record::View>(slot).size() != 0;
  // Comparing bits rather than numbers makes a float or double of -0.0 count as set, since its
  // sign bit is on. A bool is kept as a 32-bit word, so the four-byte load fits it too.
  return schema::SlotBytes(f) == 8 ? Load<std::uint64_t>(slot) != 0 : Load<std::uint32_t>(slot) != 0;
}

// The wire bytes of singular field `f` of `r` (a map entry's key).
void AppendKeyRecord(std::string& out, const Rec* r, const schema::Field& f) {
  // Varints are built backwards from `end`, so the finished bytes are [p, end). Kinds that leave
  // the switch by `break` share the append at the bottom; strings and fixed-width kinds append
  // their own bytes and return.
  char buf[32];
  char* end = buf + sizeof(buf);
  char* p = end;
  switch (f.kind) {
    case Kind::kString:
    case Kind::kBytes: {
      const std::string_view s = RecordModel::Text(r, f, nullptr);
      p = PutVarint(p, s.size());
      out.append(f.tag, f.tag_len).append(p, end).append(s);
      return;
    }
    case Kind::kFixed32:
    case Kind::kSFixed32: {
      const auto v = RecordModel::Get<std::uint32_t>(r, f);
      char le[4];
      // Shifting puts the lowest byte first whatever the host's byte order, as the wire form
      // requires.
      for (int i = 0; i < 4; ++i) le[i] = static_cast<char>(v >> (8 * i));
      out.append(f.tag, f.tag_len).append(le, 4);
      return;
    }
    case Kind::kFixed64:
    case Kind::kSFixed64: {
      const auto v = RecordModel::Get<std::uint64_t>(r, f);
      char le[8];
      for (int i = 0; i < 8; ++i) le[i] = static_cast<char>(v >> (8 * i));
      out.append(f.tag, f.tag_len).append(le, 8);
      return;
    }
    case Kind::kSInt32: {
      const auto v = RecordModel::Get<std::int32_t>(r, f);
      // Zigzag keeps small negatives short: -1 becomes 0xFFFFFFFE ^ 0xFFFFFFFF = 1, 1 becomes 2
      // and -2 becomes 3.
      p = PutVarint(p, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
      break;
    }
    case Kind::kSInt64: {
      const auto v = RecordModel::Get<std::int64_t>(r, f);
      p = PutVarint(p, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
      break;
    }
    case Kind::kInt32:
    case Kind::kEnum:
      // Sign-extended to 64 bits first, as the wire form wants for int32 and enum: -1 takes ten
      // bytes, not five.
      p = PutVarint(p, static_cast<std::uint64_t>(std::int64_t{RecordModel::Get<std::int32_t>(r, f)}));
      break;
    case Kind::kUInt32: p = PutVarint(p, RecordModel::Get<std::uint32_t>(r, f)); break;
    case Kind::kBool: p = PutVarint(p, RecordModel::Get<bool>(r, f) ? 1 : 0); break;
    default: p = PutVarint(p, RecordModel::Get<std::uint64_t>(r, f)); break;
  }
  out.append(f.tag, f.tag_len).append(p, end);
}

// Maps of up to this many entries settle by comparing keys pairwise.
constexpr std::uint32_t kSmallMap = 16;

// Keeps the last entry of each key of map field `f` of `r`, in the first
// one's place.
void DropReplacedEntries(Rec* r, const schema::Field& f) {
  auto* a = reinterpret_cast<record::RecordArray*>(record::Bytes(r) + f.slot);
  if (a->size < 2) return;
  const schema::Field& key = *f.map_key;
  std::uint32_t kept = 0;
  // Compacts the array of entry pointers in place. `kept` never passes `i`, so no entry is
  // overwritten before it is read. With entries e0, e1, e2 under keys a, b, a, the result is e2,
  // e1 and `kept` is 2.
  auto settle = [&](auto key_of) {
    if (a->size <= kSmallMap) {
      // Few entries: compared with each other, with no table to build.
      for (std::uint32_t i = 0; i < a->size; ++i) {
        const auto k = key_of(a->data[i]);
        std::uint32_t j = 0;
        while (j < kept && key_of(a->data[j]) != k) ++j;
        // `j` is either the place of an earlier entry with this key, which is replaced, or `kept`,
        // which adds a new one.
        a->data[j] = a->data[i];
        if (j == kept) ++kept;
      }
      return;
    }
    // Text keys are views into the entries' own bytes. They stay valid when a later entry takes
    // the place, because just the pointer in the array changes, not the record it pointed to.
    std::unordered_map<decltype(key_of(a->data[0])), std::uint32_t> first;
    first.reserve(a->size);
    for (std::uint32_t i = 0; i < a->size; ++i) {
      // A new key is stored with the place it is about to get; a known key leaves the table alone
      // and yields the place of its first entry.
      auto [it, fresh] = first.try_emplace(key_of(a->data[i]), kept);
      if (fresh) {
        a->data[kept++] = a->data[i];
      } else {
        a->data[it->second] = a->data[i];
      }
    }
  };
  if (schema::KeyOrderOf(key.kind) == schema::KeyOrderKind::kText) {
    settle([&](const Rec* e) { return RecordModel::Text(e, key, nullptr); });
  } else {
    settle([&](const Rec* e) { return RecordModel::IntegerKey(e, key); });
  }
  a->size = kept;
}

}  // namespace

// Picks the member of `v` that matches the field's kind. The narrowing casts check no range, so a
// 32-bit value must already fit. Message and group kinds store nothing here, as their records are
// filled through OpenMessage.
void RecordModel::PutValue(Target& t, const schema::Field& f, const JsonScalar& v) {
  switch (f.kind) {
    case Kind::kInt32:
    case Kind::kSInt32:
    case Kind::kSFixed32: Put(t, f, static_cast<std::int32_t>(v.i)); break;
    case Kind::kInt64:
    case Kind::kSInt64:
    case Kind::kSFixed64: Put(t, f, v.i); break;
    case Kind::kUInt32:
    case Kind::kFixed32: Put(t, f, static_cast<std::uint32_t>(v.u)); break;
    case Kind::kUInt64:
    case Kind::kFixed64: Put(t, f, v.u); break;
    case Kind::kFloat: Put(t, f, static_cast<float>(v.d)); break;
    case Kind::kDouble: Put(t, f, v.d); break;
    case Kind::kBool: Put(t, f, v.b); break;
    case Kind::kEnum: PutEnum(t, f, static_cast<int>(v.i)); break;
    case Kind::kString:
    case Kind::kBytes: PutBytes(t, f, v.s); break;
    case Kind::kMessage:
    case Kind::kGroup: break;
  }
}

// Takes back the latest OpenMessage of `f`. A list or map loses its last element, so nothing may
// be appended to it in between. A singular field becomes null and its oneof is left with no member
// set; a member that was set earlier does not come back.
void RecordModel::Undo(Target& holder, const schema::Field& f) {
  char* slot = record::MutableSlot(holder.rec, f, *holder.arena);
  if (f.shape != ShapeKind::kSingular) {
    auto* a = reinterpret_cast<record::RecordArray*>(slot);
    if (a->size > 0) --a->size;
    return;
  }
  record::Store<Rec*>(slot, nullptr);
  if (f.oneof >= 0) record::Store<std::uint32_t>(record::Bytes(holder.rec) + f.oneof_case, 0);
  if (f.extension) {
    // An extension cleared is no longer set: it leaves the list.
    Extras& e = *record::ExtrasOf(holder.rec);
    // The slot lies inside its Extension, so stepping back by the slot's offset gives the element,
    // and from that its index.
    auto* x = reinterpret_cast<record::Extension*>(slot - offsetof(record::Extension, slot));
    const auto i = static_cast<std::size_t>(x - e.extensions);
    // Closes the gap: with four extensions and i = 1, the two after it move down. Slot pointers
    // taken earlier for this extension or later ones no longer point at the same field.
    std::memmove(x, x + 1, sizeof(record::Extension) * (e.extension_count - i - 1));
    --e.extension_count;
  }
}

void RecordModel::Pack(Target& holder, const schema::Field& f, const Target& payload, schema::Tables& context) {
  base::Buffer bytes;
  // The encoded bytes lie in a local buffer, outside the arena's input, so PutBytes copies them to
  // the arena before the buffer goes away.
  EncodeWire<RecordModel>(payload.rec, *record::TableOf(payload.rec), context, bytes, false, INT_MAX);
  PutBytes(holder, f, bytes.view());
}

void RecordModel::AddVarint(Unknown u, std::uint32_t number, std::uint64_t v) {
  // The discarding sink is one static object shared by all callers; returning here keeps it
  // unwritten.
  if (u->discard) return;
  AppendTag(*u, number, kVarint);
  AppendVarint(*u, v);
}

void RecordModel::AddBytes(Unknown u, std::uint32_t number, std::string_view s) {
  if (u->discard) return;
  AppendTag(*u, number, kLengthDelimited);
  AppendVarint(*u, s.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!s.empty()) std::memcpy(record::AppendUnknown(*u, s.size()), s.data(), s.size());
}

// Adds no length of its own, unlike AddBytes: a length-delimited `value` must already start with
// its length. For a group, `value` is the body without its end marker, so number 5 gives the tag
// 43, the body, then 44.
void RecordModel::AddRecord(Unknown u, std::uint32_t number, int wire_type, std::string_view value) {
  if (u->discard) return;
  char head[10];
  char* head_start = PutVarint(head + sizeof(head), TagOf(number, wire_type));
  const auto head_size = static_cast<std::size_t>(head + sizeof(head) - head_start);
  char tail[10];
  char* tail_start = tail + sizeof(tail);
  if (wire_type == kStartGroup) tail_start = PutVarint(tail_start, TagOf(number, kEndGroup));
  const auto tail_size = static_cast<std::size_t>(tail + sizeof(tail) - tail_start);
  // The full size is asked for at once, so the three parts land in one contiguous stretch.
  char* out = record::AppendUnknown(*u, head_size + value.size() + tail_size);
  std::memcpy(out, head_start, head_size);
  if (!value.empty()) std::memcpy(out + head_size, value.data(), value.size());
  std::memcpy(out + head_size + value.size(), tail_start, tail_size);
}

// Rebuilds the entry as wire bytes under the map's field number, then removes it from the map.
// `entry` must be the element added last, since Undo drops that one. `holder_unknown` is filled in
// on first need and handed back for the caller to reuse.
void RecordModel::MoveEntryToUnknown(Target& holder, Unknown& holder_unknown, const schema::Field& map, Target& entry,
                                     int enum_value) {
  if (holder_unknown == nullptr) holder_unknown = UnknownOf(holder);
  std::string bytes;
  if (IsSet(entry.rec, *map.map_key)) AppendKeyRecord(bytes, entry.rec, *map.map_key);
  char buf[16];
  char* end = buf + sizeof(buf);
  // Written back to front, the value before its tag: for value 7 in field 2 the buffer ends in 10
  // 07 (hex).
  char* p = PutVarint(end, static_cast<std::uint64_t>(std::int64_t{enum_value}));
  p = PutVarint(p, std::uint32_t{map.map_value->number << 3 | kVarint});
  bytes.append(p, end);
  AddBytes(holder_unknown, map.number, bytes);
  Undo(holder, map);
}

// Once, after the whole input is read, over every record that can hold a map.
void RecordModel::SettleMaps(Target& root, const schema::Message&, schema::Tables&) {
  // An explicit stack instead of recursion, so deeply nested input does not use up the call stack.
  std::vector<Rec*> todo{root.rec};
  while (!todo.empty()) {
    Rec* r = todo.back();
    todo.pop_back();
    const schema::Message& t = *record::TableOf(r);
    auto visit = [&](const schema::Field& f, const char* slot) {
      // Subtrees whose type cannot contain a map are skipped, which keeps the walk short.
      if (!schema::IsMessageKind(f.kind) || !f.message->may_hold_maps) return;
      if (f.shape == ShapeKind::kSingular) {
        // Members of a oneof can share a slot, so it may be read as a record pointer only when
        // this member is the one set.
        if (f.oneof >= 0 && !record::Has(r, f)) return;
        if (Rec* sub = Load<Rec*>(slot)) todo.push_back(sub);
        return;
      }
      if (f.shape == ShapeKind::kMap) {
        const auto* a = reinterpret_cast<const record::RecordArray*>(slot);
        for (std::uint32_t i = 0; i < a->size; ++i) todo.push_back(a->data[i]);
        return;
      }
      const auto* a = reinterpret_cast<const record::RecordList*>(slot);
      for (std::uint32_t i = 0; i < a->size; ++i)
        todo.push_back(reinterpret_cast<Rec*>(a->data + std::size_t{f.message->record_size} * i));
    };
    // A map is a message field: its entries are settled on the way.
    for (const schema::Field* f : t.string_or_message) {
      // Settled before the visit, so replaced entries are no longer in the array and are not
      // walked.
      if (f->shape == ShapeKind::kMap) DropReplacedEntries(r, *f);
      visit(*f, record::Bytes(r) + f->slot);
    }
    // Extensions are kept apart from the table's own fields, so their messages need a second pass.
    if (const Extras* e = record::ExtrasOf(r)) {
      for (std::uint32_t i = 0; i < e->extension_count; ++i)
        visit(*e->extensions[i].row, reinterpret_cast<const char*>(e->extensions[i].slot));
    }
  }
}

// Widens integer, bool and enum keys to one type, so a single comparison or hash table serves
// them. Signed 32-bit keys are sign-extended: -1 becomes 2^64 - 1. The 64-bit kinds keep their
// bits.
std::uint64_t RecordModel::IntegerKey(Ref entry, const schema::Field& key) {
  switch (key.kind) {
    case Kind::kInt32:
    case Kind::kSInt32:
    case Kind::kSFixed32:
    case Kind::kEnum: return static_cast<std::uint64_t>(std::int64_t{Get<std::int32_t>(entry, key)});
    case Kind::kUInt32:
    case Kind::kFixed32: return Get<std::uint32_t>(entry, key);
    case Kind::kBool: return Get<bool>(entry, key) ? 1 : 0;
    default: return Get<std::uint64_t>(entry, key);
  }
}

void RecordModel::SetFields(Source s, const schema::Message&, schema::Tables&,
                            std::vector<const schema::Field*>* out) {
  out->clear();
  const schema::Message& t = *record::TableOf(s);
  const Extras* e = record::ExtrasOf(s);
  if (e == nullptr || e->extension_count == 0) {
    for (const schema::Field* f : t.by_number)
      if (IsSet(s, *f)) out->push_back(f);
    return;
  }
  std::vector<const schema::Field*> extensions;
  for (std::uint32_t i = 0; i < e->extension_count; ++i) {
    const schema::Field& f = *e->extensions[i].row;
    if (IsSet(s, f)) extensions.push_back(&f);
  }
  // The record's extension list is not relied on to be in number order, so the set ones are sorted
  // before the merge.
  std::sort(extensions.begin(), extensions.end(),
            [](const schema::Field* a, const schema::Field* b) { return a->number < b->number; });
  std::size_t x = 0;
  for (const schema::Field* f : t.by_number) {
    if (!IsSet(s, *f)) continue;
    // Extensions numbered below this field go out first: declared 1 and 5 with extensions 3 and 9
    // give 1, 3, 5, 9. The loop after this one adds those above the last declared field.
    for (; x < extensions.size() && extensions[x]->number < f->number; ++x) out->push_back(extensions[x]);
    out->push_back(f);
  }
  for (; x < extensions.size(); ++x) out->push_back(extensions[x]);
}

// A negative `index` reads a singular field, any other a list element, with no bounds check: it
// must be below Size. Just the member of the result that matches the kind is filled, and text is a
// view of the stored bytes, not a copy.
JsonScalar RecordModel::Value(Viewed s, const schema::Field& f, int index, std::string*) {
  JsonScalar v;
  const char* p = record::SlotOf(s, f);
  if (p == nullptr) p = reinterpret_cast<const char*>(f.default_slot);
  const bool one = index < 0;
  // The argument serves to name the element type; its value is not used.
  auto element = [&](auto type) -> const char* {
    using T = decltype(type);
    return reinterpret_cast<const char*>(reinterpret_cast<const record::Array<T>*>(p)->data + index);
  };
  switch (f.kind) {
    case Kind::kInt32:
    case Kind::kSInt32:
    case Kind::kSFixed32:
    case Kind::kEnum: v.i = Load<std::int32_t>(one ? p : element(std::int32_t{})); break;
    case Kind::kInt64:
    case Kind::kSInt64:
    case Kind::kSFixed64: v.i = Load<std::int64_t>(one ? p : element(std::int64_t{})); break;
    case Kind::kUInt32:
    case Kind::kFixed32: v.u = Load<std::uint32_t>(one ? p : element(std::uint32_t{})); break;
    case Kind::kUInt64:
    case Kind::kFixed64: v.u = Load<std::uint64_t>(one ? p : element(std::uint64_t{})); break;
    case Kind::kFloat: v.d = Load<float>(one ? p : element(float{})); break;
    case Kind::kDouble: v.d = Load<double>(one ? p : element(double{})); break;
    // A singular bool fills a 32-bit slot, while a list packs bools as single elements, hence the
    // two loads.
    case Kind::kBool: v.b = one ? Load<std::uint32_t>(p) != 0 : Load<bool>(element(bool{})); break;
    case Kind::kString:
    case Kind::kBytes: v.s = Load<record::View>(one ? p : element(record::View{})).view(); break;
    case Kind::kMessage:
    case Kind::kGroup: break;
  }
  return v;
}

RecordModel::Owned RecordModel::Parse(Maker& maker, schema::Tables& context, const schema::Message& type,
                                      std::string_view bytes) {
  Made made = Make(maker, context, type);
  Target target = Open(made);
  RecordModel model;
  // On failure the caller gets an empty Made. The partly filled record stays on the maker's arena
  // until that arena ends.
  if (!DecodeWire(model, bytes, target, type, context)) return Made{};
  return made;
}

}  // namespace pbconv::proto::internal
