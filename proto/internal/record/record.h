// A message as a record: one block on an arena, laid out by its type's table
// (schema::Message::record_size, each schema::Field's slot, presence bit
// and oneof case; computed once when the table is built). The block holds
//   - its header (8 bytes): its table, or once it has extras a tagged
//     pointer to them, which know the table;
//   - presence bits of the singular scalars with explicit presence;
//   - a case per oneof: the index of the member set, plus one, or 0;
//   - a slot per field: 4 bytes for the 32-bit kinds, enums and bools, 8 for
//     the 64-bit ones, for a message (a pointer, null until set) and for a
//     string or bytes (a View: into the input, or into arena bytes), 16 for
//     a list or map (an array that grows without leaving copies behind; a
//     list of messages holds their records in place, a map pointers to its
//     entries).
// The extras, made on first need, hold the unknown data as its wire bytes
// and the extensions (MessageSet items among them) as (row, slot) pairs.
#ifndef PROTO_INTERNAL_RECORD_RECORD_H_
#define PROTO_INTERNAL_RECORD_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "proto/internal/record/arena.h"
#include "proto/internal/record/view.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::record {

// Opaque: a record is reached through these helpers.
struct Rec;

// An array on the arena: `size` elements of T, room for `cap`.
template <typename T>
struct Array {
  T* data;
  std::uint32_t size;
  std::uint32_t cap;
};
using StringArray = Array<View>;
// A map's entries, each a record of its own.
using RecordArray = Array<Rec*>;
// A list of messages holds its records themselves, one after another, each
// of its element type's record_size (`size` and `cap` count records): no
// pointer per element, and the list is read front to back. Its records move
// when it grows, so one is reached through its list, and a record being
// filled is never in a list that grows meanwhile.
using RecordList = Array<char>;

// An extension's value: its row and a slot laid out as a field's.
struct Extension {
  const schema::Field* row;
  alignas(8) unsigned char slot[16];
};

struct Extras {
  const schema::Message* table;
  Arena* arena;
  // Unknown records as their wire bytes, in the order read.
  char* unknown;
  std::uint32_t unknown_size;
  std::uint32_t unknown_cap;
  // Set extensions, in the order first set.
  Extension* extensions;
  std::uint32_t extension_count;
  std::uint32_t extension_cap;
  // Drops what it is given: the sink of unknown data that is not kept.
  bool discard;
};

static_assert(schema::kRecordHeaderBytes == sizeof(std::uintptr_t));

inline char* Bytes(Rec* r) { return reinterpret_cast<char*>(r); }
inline const char* Bytes(const Rec* r) { return reinterpret_cast<const char*>(r); }

// The header word: a table's address, or an Extras' address plus one (both
// are aligned to 8).
inline std::uintptr_t HeaderOf(const Rec* r) {
  std::uintptr_t w;
  std::memcpy(&w, Bytes(r), sizeof(w));
  return w;
}
inline Extras* ExtrasOf(const Rec* r) {
  const std::uintptr_t w = HeaderOf(r);
  return (w & 1) != 0 ? reinterpret_cast<Extras*>(w - 1) : nullptr;
}
inline const schema::Message* TableOf(const Rec* r) {
  const std::uintptr_t w = HeaderOf(r);
  if ((w & 1) != 0) [[unlikely]]
    return reinterpret_cast<const Extras*>(w - 1)->table;
  return reinterpret_cast<const schema::Message*>(w);
}
inline void SetExtras(Rec* r, Extras* e) {
  const std::uintptr_t w = reinterpret_cast<std::uintptr_t>(e) + 1;
  std::memcpy(Bytes(r), &w, sizeof(w));
}

// The view of (data, size); a long value's address and length go to the
// arena.
inline View MakeView(const char* data, std::size_t size, Arena& arena) {
  if (View::Fits(data, size)) [[likely]]
    return View::Short(data, size);
  auto* l = static_cast<LongView*>(arena.Allocate(sizeof(LongView)));
  // The system hands out addresses past 48 bits only when asked to.
  if (!View::Fits(reinterpret_cast<const char*>(l), 0)) throw std::bad_alloc();
  *l = LongView{data, size};
  return View::Long(l);
}

// Values in slots, read and written without aliasing concerns.
template <typename T>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
template <typename T>
inline void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof(T));
}

// A new record of `t` on `arena`: its template copied, so nothing is present
// and every field reads its default.
inline Rec* NewRecord(Arena& arena, const schema::Message& t) {
  void* p = arena.Allocate(t.record_size);
  std::memcpy(p, t.record_template.data(), t.record_size);
  return static_cast<Rec*>(p);
}

// What an unset message field of `t` reads as: the template itself.
inline const Rec* EmptyRecord(const schema::Message& t) {
  return reinterpret_cast<const Rec*>(t.record_template.data());
}

// The extension of row `f` in `r`, or null.
inline Extension* FindExtension(const Rec* r, const schema::Field& f) {
  Extras* e = ExtrasOf(r);
  if (e == nullptr) return nullptr;
  for (std::uint32_t i = 0; i < e->extension_count; ++i)
    if (e->extensions[i].row == &f) return &e->extensions[i];
  return nullptr;
}

// The slot of `f` in `r`, or null for an extension that is not set.
inline const char* SlotOf(const Rec* r, const schema::Field& f) {
  if (!f.extension) return Bytes(r) + f.slot;
  const Extension* x = FindExtension(r, f);
  return x != nullptr ? reinterpret_cast<const char*>(x->slot) : nullptr;
}

// Whether `f` is present in `r`: its bit, its oneof's case, its message
// pointer, or for an extension whether it is in the list.
inline bool Has(const Rec* r, const schema::Field& f) {
  if (f.extension) return FindExtension(r, f) != nullptr;
  const char* b = Bytes(r);
  if (f.oneof >= 0) return Load<std::uint32_t>(b + f.oneof_case) == f.index + 1;
  if (f.has_bit >= 0) {
    const auto bit = static_cast<std::uint32_t>(f.has_bit);
    return (Load<std::uint32_t>(b + schema::kRecordHeaderBytes + bit / 32 * 4) >> (bit % 32) & 1) != 0;
  }
  if (f.shape == schema::ShapeKind::kSingular && schema::IsMessageKind(f.kind))
    return Load<const Rec*>(b + f.slot) != nullptr;
  return false;
}

// The extras of `r`, made on first need.
Extras* MutableExtras(Rec* r, Arena& arena);

// The slot of extension `f` in `r` for writing, added (holding the
// extension's default) when not yet set.
char* MutableExtensionSlot(Rec* r, const schema::Field& f, Arena& arena);

// The slot of `f` in `r` for writing.
inline char* MutableSlot(Rec* r, const schema::Field& f, Arena& arena) {
  if (!f.extension) return Bytes(r) + f.slot;
  return MutableExtensionSlot(r, f, arena);
}

// Marks singular scalar `f` present in `r`: its bit, or its oneof's case
// (the value written next fills the whole slot).
inline void MarkPresent(Rec* r, const schema::Field& f) {
  char* b = Bytes(r);
  if (f.oneof >= 0) {
    Store<std::uint32_t>(b + f.oneof_case, f.index + 1);
    return;
  }
  if (f.has_bit >= 0) {
    const auto bit = static_cast<std::uint32_t>(f.has_bit);
    char* w = b + schema::kRecordHeaderBytes + bit / 32 * 4;
    Store<std::uint32_t>(w, Load<std::uint32_t>(w) | std::uint32_t{1} << (bit % 32));
  }
}

// The most elements a list holds, as the codecs count them (int); past it
// std::bad_alloc is thrown, as when memory runs out.
inline constexpr std::uint32_t kMaxElements = 0x7fffffff;

// Arrays up to this many bytes double on the arena, leaving their small
// copies behind; larger ones live in a list of the arena's (Arena::
// AllocateList), which grows without a copy left, so a list of n elements
// costs about n elements of memory touched rather than 2n.
inline constexpr std::size_t kArenaArrayBytes = 1024;

// `data`, an array of `cap` bytes holding `used`, moved to one of `want`
// bytes (want > cap): on the arena or in a list by the rule above.
void* GrowArray(void* data, std::size_t used, std::size_t cap, std::size_t want, Arena& arena);

template <typename T>
[[gnu::noinline]] void GrowList(Array<T>& a, Arena& arena) {
  if (a.cap == kMaxElements) throw std::bad_alloc();
  const std::uint32_t cap = a.cap == 0 ? 4 : a.cap > kMaxElements / 2 ? kMaxElements : a.cap * 2;
  a.data = static_cast<T*>(GrowArray(a.data, sizeof(T) * a.size, sizeof(T) * a.cap, sizeof(T) * cap, arena));
  a.cap = cap;
}

[[gnu::noinline]] inline void GrowRecords(RecordList& a, std::size_t stride, Arena& arena) {
  if (a.cap == kMaxElements) throw std::bad_alloc();
  const std::uint32_t cap = a.cap == 0 ? 4 : a.cap > kMaxElements / 2 ? kMaxElements : a.cap * 2;
  a.data = static_cast<char*>(GrowArray(a.data, stride * a.size, stride * a.cap, stride * cap, arena));
  a.cap = cap;
}

// A new record of `t` at the end of list `a`, its template copied.
inline Rec* AppendRecord(RecordList& a, const schema::Message& t, Arena& arena) {
  const std::size_t stride = t.record_size;
  if (a.size == a.cap) [[unlikely]]
    GrowRecords(a, stride, arena);
  char* p = a.data + stride * a.size++;
  std::memcpy(p, t.record_template.data(), stride);
  return reinterpret_cast<Rec*>(p);
}

// Room for one more element at the end of `a`: the array doubles when full,
// so each element is copied a constant number of times on average.
template <typename T>
inline T* Append(Array<T>& a, Arena& arena) {
  if (a.size == a.cap) [[unlikely]]
    GrowList(a, arena);
  return &a.data[a.size++];
}

// Appends `n` bytes to the unknown data of `e` and returns where they go.
char* AppendUnknown(Extras& e, std::size_t n);

}  // namespace pbconv::proto::record

#endif  // PROTO_INTERNAL_RECORD_RECORD_H_
