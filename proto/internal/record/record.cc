/*
 * Makes and grows the parts of a record that do not fit its fixed block: its extras, the
 * extensions and unknown bytes they hold, and arrays. Growth may move the data, so a pointer into
 * it holds only until the next growth.
 */
#include "proto/internal/record/record.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pbconv::proto::record {

Extras* MutableExtras(Rec* r, Arena& arena) {
  Extras* e = ExtrasOf(r);
  if (e != nullptr) return e;
  e = static_cast<Extras*>(arena.Allocate(sizeof(Extras)));
  *e = Extras{TableOf(r), &arena, nullptr, 0, 0, nullptr, 0, 0, false};
  // Overwrites the table's address in the header, so it must follow the TableOf call above, which
  // saves that address in the extras.
  SetExtras(r, e);
  return e;
}

char* MutableExtensionSlot(Rec* r, const schema::Field& f, Arena& arena) {
  if (Extension* x = FindExtension(r, f)) return reinterpret_cast<char*>(x->slot);
  Extras& e = *MutableExtras(r, arena);
  if (e.extension_count == e.extension_cap) {
    const std::uint32_t cap = e.extension_cap == 0 ? 4 : e.extension_cap * 2;
    auto* list = static_cast<Extension*>(arena.Allocate(sizeof(Extension) * cap));
    if (e.extension_count != 0) std::memcpy(list, e.extensions, sizeof(Extension) * e.extension_count);
    e.extensions = list;
    e.extension_cap = cap;
  }
  Extension& x = e.extensions[e.extension_count++];
  x.row = &f;
  std::memcpy(x.slot, f.default_slot, sizeof(x.slot));
  return reinterpret_cast<char*>(x.slot);
}

void* GrowArray(void* data, std::size_t used, std::size_t cap, std::size_t want, Arena& arena) {
  // `cap` tells where the array lives now. Growing from 1,024 to 2,048 bytes copies it off the
  // arena into a list; from 2,048 on, the list itself is resized.
  if (cap > kArenaArrayBytes) return arena.ResizeList(data, want);
  void* grown = want > kArenaArrayBytes ? arena.AllocateList(want) : arena.Allocate(want);
  if (used != 0) std::memcpy(grown, data, used);
  return grown;
}

char* AppendUnknown(Extras& e, std::size_t n) {
  if (e.unknown_cap - e.unknown_size < n) {
    // Held in 32 bits: a message's unknown data past 4 GiB is refused as
    // memory running out would be.
    if (n > 0xffffffffu - e.unknown_size) throw std::bad_alloc();
    // With 60 bytes used of 64 and 100 more wanted, 128 leaves only 68 free, so the capacity
    // becomes 256.
    std::size_t cap = std::max<std::size_t>(64, std::size_t{e.unknown_cap} * 2);
    while (cap - e.unknown_size < n) cap *= 2;
    cap = std::min<std::size_t>(cap, 0xffffffffu);
    e.unknown = static_cast<char*>(GrowArray(e.unknown, e.unknown_size, e.unknown_cap, cap, *e.arena));
    e.unknown_cap = static_cast<std::uint32_t>(cap);
  }
  char* at = e.unknown + e.unknown_size;
  e.unknown_size += static_cast<std::uint32_t>(n);
  return at;
}

}  // namespace pbconv::proto::record
