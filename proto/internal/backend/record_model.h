// The second back-end of the codecs' model concept (see runtime_model.h for
// what each operation means): messages as records of our own
// (proto/internal/record/record.h), laid out by the compiled schema, on an
// arena. Every operation has the runtime back-end's meaning, so the codecs
// give the same bytes and texts over either, but for unknown data: it is
// kept as the wire bytes of its records (each record's tag in shortest form,
// its value bytes as read), and written back as one block.
#ifndef PROTO_INTERNAL_BACKEND_RECORD_MODEL_H_
#define PROTO_INTERNAL_BACKEND_RECORD_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "proto/internal/json/kinds.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

class RecordModel {
 public:
  using Rec = record::Rec;

  // --- Filling, for the binary decoder and the JSON reader.

  // A record being filled and the arena its parts go to. False when it is
  // no record (a group of unknown data).
  struct Target {
    Rec* rec = nullptr;
    record::Arena* arena = nullptr;
    explicit operator bool() const { return rec != nullptr; }
  };
  // Where unknown records go: a record's extras (or the sink that drops
  // them). Null until first needed.
  using Unknown = record::Extras*;

  // A record to fill on `arena`; strings may view the arena's input.
  static Target Open(Rec* r, record::Arena& arena) { return Target{r, &arena}; }
  // Clears the record a codec is about to fill from `input`, whose bytes its
  // strings may then view: `input` must outlive the record.
  static void Begin(Target& t, std::string_view input) {
    const schema::Message& table = *record::TableOf(t.rec);
    std::memcpy(t.rec, table.record_template.data(), table.record_size);
    t.arena->set_input(input);
  }

  template <typename T>
  [[gnu::always_inline]] static void Put(Target& t, const schema::Field& f, T v) {
    using Element = std::conditional_t<std::is_same_v<T, bool>, bool, T>;
    char* slot = record::MutableSlot(t.rec, f, *t.arena);
    if (f.shape != schema::ShapeKind::kSingular) {
      *record::Append(*reinterpret_cast<record::Array<Element>*>(slot), *t.arena) = v;
      return;
    }
    if constexpr (std::is_same_v<T, bool>) {
      record::Store<std::uint32_t>(slot, v ? 1 : 0);
    } else {
      record::Store<T>(slot, v);
    }
    if (!f.extension) record::MarkPresent(t.rec, f);
  }
  static void PutEnum(Target& t, const schema::Field& f, int v) { Put<std::int32_t>(t, f, v); }
  // Bytes inside the arena's input are viewed; any others copied.
  [[gnu::always_inline]] static void PutBytes(Target& t, const schema::Field& f, std::string_view s) {
    const record::View v{t.arena->InInput(s) ? s.data() : t.arena->Copy(s), s.size()};
    char* slot = record::MutableSlot(t.rec, f, *t.arena);
    if (f.shape != schema::ShapeKind::kSingular) {
      *record::Append(*reinterpret_cast<record::StringArray*>(slot), *t.arena) = v;
      return;
    }
    record::Store(slot, v);
    if (!f.extension) record::MarkPresent(t.rec, f);
  }

  // The record a value of message field `f` is read into: a singular one
  // present is merged into, a oneof member other than the one set starts
  // afresh, a list or map gets a new element.
  Target OpenMessage(Target& holder, const schema::Field& f) {
    char* slot = record::MutableSlot(holder.rec, f, *holder.arena);
    if (f.shape != schema::ShapeKind::kSingular) {
      Rec* e = record::NewRecord(*holder.arena, *f.message);
      *record::Append(*reinterpret_cast<record::RecordArray*>(slot), *holder.arena) = e;
      return Target{e, holder.arena};
    }
    if (f.oneof >= 0) {
      char* c = record::Bytes(holder.rec) + f.oneof_case;
      if (record::Load<std::uint32_t>(c) != f.index + 1) {
        record::Store<std::uint32_t>(c, f.index + 1);
        record::Store<Rec*>(slot, nullptr);
      }
    }
    Rec* sub = record::Load<Rec*>(slot);
    if (sub == nullptr) {
      sub = record::NewRecord(*holder.arena, *f.message);
      record::Store(slot, sub);
    }
    return Target{sub, holder.arena};
  }

  static void PutValue(Target& t, const schema::Field& f, const JsonScalar& v);
  static void Undo(Target& holder, const schema::Field& f);

  // A record a codec makes while it reads or writes (an Any's payload), on
  // the maker's arena; the maker must outlive it.
  struct Made {
    Rec* rec = nullptr;
    record::Arena* arena = nullptr;
    Rec* get() const { return rec; }
    explicit operator bool() const { return rec != nullptr; }
  };
  struct Maker {
    record::Arena& arena() {
      if (!own) own = std::make_unique<record::Arena>();
      return *own;
    }
    std::unique_ptr<record::Arena> own;
  };
  static Made Make(Maker& maker, schema::Tables&, const schema::Message& type) {
    record::Arena& arena = maker.arena();
    return Made{record::NewRecord(arena, type), &arena};
  }
  static Target Open(const Made& m) { return Target{m.rec, m.arena}; }
  // Sets bytes field `f` of `holder` to the wire form of `payload`.
  static void Pack(Target& holder, const schema::Field& f, const Target& payload, schema::Tables& context);

  static Unknown UnknownOf(Target& t) {
    if (t.arena->discard_unknown()) return &Discard();
    return record::MutableExtras(t.rec, *t.arena);
  }
  static void AddVarint(Unknown u, std::uint32_t number, std::uint64_t v);
  static void AddBytes(Unknown u, std::uint32_t number, std::string_view s);
  // A record of unknown data as the binary form keeps it: its tag in
  // shortest form, then its value bytes as read (a padded varint stays
  // padded, a group's body stays byte for byte, then the group's end marker
  // in shortest form). A group may hold every number the wire allows there.
  static void AddRecord(Unknown u, std::uint32_t number, int wire_type, std::string_view value);
  static constexpr std::uint64_t kMaxUnknownGroupNumber = (std::uint64_t{1} << 31) - 1;

  Unknown EntryUnknown() { return &Discard(); }
  void EndEntry() {}

  static void MoveEntryToUnknown(Target& holder, Unknown& holder_unknown, const schema::Field& map, Target& entry,
                                 int enum_value);
  static void SettleMaps(Target& root, const schema::Message& table, schema::Tables& context);

  // --- Reading, for the binary encoder and the JSON writer alike: a record
  // knows its table, so a reference is all a reader needs.

  using Ref = const Rec*;
  using Source = Ref;
  using Viewed = Ref;
  using Owned = Made;
  using MessageItems = const record::RecordArray*;
  using StringItems = const record::StringArray*;
  // Unknown data is bytes (kUnknownAsBytes): no records to walk.
  static constexpr bool kUnknownAsBytes = true;
  using UnknownSet = const record::Extras*;
  struct UnknownRecord {};
  static Source Read(Ref m, const schema::Message&) { return m; }
  // Records are written by the encoder itself.
  static bool HasOwnWriter(Source) { return false; }
  static std::size_t OwnSize(Ref) { return 0; }
  static void OwnWrite(Ref, char*, std::size_t) {}

  static bool Has(Source s, const schema::Field& f) { return record::Has(s, f); }

  template <typename T>
  static T Get(Source s, const schema::Field& f) {
    const char* slot = record::SlotOf(s, f);
    if (slot == nullptr) slot = reinterpret_cast<const char*>(f.default_slot);
    if constexpr (std::is_same_v<T, bool>) {
      return record::Load<std::uint32_t>(slot) != 0;
    } else {
      return record::Load<T>(slot);
    }
  }
  static int GetEnum(Source s, const schema::Field& f) { return Get<std::int32_t>(s, f); }
  static std::string_view String(Source s, const schema::Field& f, std::string*, bool* stable) {
    *stable = true;
    return Text(s, f, nullptr);
  }
  static Ref SubMessage(Source s, const schema::Field& f) {
    const char* slot = record::SlotOf(s, f);
    const Rec* sub = slot != nullptr ? record::Load<const Rec*>(slot) : nullptr;
    if (f.oneof >= 0 && !record::Has(s, f)) sub = nullptr;
    return sub != nullptr ? sub : record::EmptyRecord(*f.value_message());
  }

  template <typename T>
  static std::span<const T> Values(Source s, const schema::Field& f) {
    const char* slot = record::SlotOf(s, f);
    if (slot == nullptr) return {};
    const auto* a = reinterpret_cast<const record::Array<T>*>(slot);
    return std::span<const T>(a->data, a->size);
  }
  static StringItems Strings(Source s, const schema::Field& f) { return ArrayOf<record::View>(s, f); }
  static MessageItems Messages(Source s, const schema::Field& f) { return ArrayOf<Rec*>(s, f); }
  static MessageItems Entries(Source s, const schema::Field& f) { return ArrayOf<Rec*>(s, f); }
  static int Count(StringItems l) { return l != nullptr ? static_cast<int>(l->size) : 0; }
  static std::string_view At(StringItems l, int i) { return l->data[i].view(); }
  static int Count(MessageItems l) { return l != nullptr ? static_cast<int>(l->size) : 0; }
  static Ref At(MessageItems l, int i) { return l->data[i]; }

  static std::uint64_t IntegerKey(Ref entry, const schema::Field& key);
  static std::string_view TextKey(Ref entry, const schema::Field& key, std::string*, bool* stable) {
    *stable = true;
    return Text(entry, key, nullptr);
  }

  // The fields of `s` that are set (non-default for implicit presence, not
  // empty for lists), extensions among them, in number order.
  static void SetFields(Source s, const schema::Message&, schema::Tables&, std::vector<const schema::Field*>* out);

  // The unknown data of `s` as its wire bytes.
  static std::string_view UnknownBytes(Source s) {
    const record::Extras* e = record::ExtrasOf(s);
    return e != nullptr ? std::string_view(e->unknown, e->unknown_size) : std::string_view();
  }

  static void Prefetch(Ref m) {
    const char* c = record::Bytes(m);
    __builtin_prefetch(c);
    __builtin_prefetch(c + 64);
  }
  static void PrefetchElement(StringItems l, int i) { __builtin_prefetch(&l->data[i]); }

  // --- The JSON writer's reading operations.

  static Viewed View(Ref m) { return m; }
  static Viewed ViewLike(Ref m, Viewed) { return m; }
  static int Size(Viewed s, const schema::Field& f) {
    const char* slot = record::SlotOf(s, f);
    return slot != nullptr ? static_cast<int>(reinterpret_cast<const record::Array<char>*>(slot)->size) : 0;
  }
  static JsonScalar Value(Viewed s, const schema::Field& f, int index, std::string* scratch);
  static std::string_view Text(Viewed s, const schema::Field& f, std::string*) {
    const char* slot = record::SlotOf(s, f);
    if (slot == nullptr) slot = reinterpret_cast<const char*>(f.default_slot);
    return record::Load<record::View>(slot).view();
  }
  static std::int32_t Int32(Viewed s, const schema::Field& f) { return Get<std::int32_t>(s, f); }
  static std::int64_t Int64(Viewed s, const schema::Field& f) { return Get<std::int64_t>(s, f); }
  static double Double(Viewed s, const schema::Field& f) { return Get<double>(s, f); }
  static bool Bool(Viewed s, const schema::Field& f) { return Get<bool>(s, f); }
  static const schema::Field* SetMember(Viewed s, const schema::Field& first) {
    const auto c = record::Load<std::uint32_t>(record::Bytes(s) + first.oneof_case);
    return c == 0 ? nullptr : &record::TableOf(s)->fields[c - 1];
  }

  // A record of `type` read from its wire bytes; none when they do not
  // decode.
  static Owned Parse(Maker& maker, schema::Tables& context, const schema::Message& type, std::string_view bytes);
  // Lets go of the bytes of field `f` (the arena keeps them until it ends).
  static void Drop(Viewed s, const schema::Field& f) {
    char* slot = const_cast<char*>(record::SlotOf(s, f));
    if (slot != nullptr) record::Store(slot, record::View{"", 0});
  }

 private:
  template <typename T>
  static const record::Array<T>* ArrayOf(Source s, const schema::Field& f) {
    return reinterpret_cast<const record::Array<T>*>(record::SlotOf(s, f));
  }
  static record::Extras& Discard() {
    static record::Extras sink{nullptr, nullptr, 0, 0, nullptr, 0, 0, true};
    return sink;
  }
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BACKEND_RECORD_MODEL_H_
