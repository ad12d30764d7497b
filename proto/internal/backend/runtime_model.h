// The first back-end of the codecs' model concept: the runtime's messages,
// reached through Reflection and the generated classes' own serializer,
// never through the runtime's private layout. A codec is written once over
// a Model type that offers what it needs of a message, named by the compiled
// schema's rows: for the binary decoder, put a value, open a sub-message, keep unknown records, move
// a map entry out to unknown data, settle maps once the input is read; for
// the binary encoder, read values, lists, map entries, set extensions and
// unknown records. This file is where those operations meet the runtime; the
// record (record_model.h), our own message model, offers the same operations.
#ifndef PROTO_INTERNAL_BACKEND_RUNTIME_MODEL_H_
#define PROTO_INTERNAL_BACKEND_RUNTIME_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/unknown_field_set.h>

#include "proto/internal/backend/reflection_access.h"
#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {

class RuntimeModel {
 public:
  // A message being filled, with the container of the list last appended to:
  // records of one field mostly come in a row, and each fetch is a
  // reflection call. False when it is no message (a group of unknown data).
  struct Target {
    google::protobuf::Message* msg = nullptr;
    const google::protobuf::Reflection* r = nullptr;
    const schema::Field* list_field = nullptr;
    void* list = nullptr;
    explicit operator bool() const { return msg != nullptr; }
  };
  // Where unknown records go: a message's unknown data or a group inside it.
  // Null until first needed.
  using Unknown = google::protobuf::UnknownFieldSet*;

  static Target Open(google::protobuf::Message& m) { return Target{&m, m.GetReflection()}; }
  // Clears the message a codec is about to fill from `input`.
  static void Begin(Target& t, std::string_view) { t.msg->Clear(); }

  // A value of `f` (of the C++ type its kind is held in): a list's field
  // appends it, a singular one sets it.
  template <typename T>
  [[gnu::always_inline]] static void Put(Target& t, const schema::Field& f, T v) {
    const google::protobuf::FieldDescriptor* fd = f.cold->descriptor;
    const bool add = f.shape != schema::ShapeKind::kSingular;
    if constexpr (std::is_same_v<T, bool>) {
      add ? t.r->AddBool(t.msg, fd, v) : t.r->SetBool(t.msg, fd, v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      add ? t.r->AddInt32(t.msg, fd, v) : t.r->SetInt32(t.msg, fd, v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      add ? t.r->AddInt64(t.msg, fd, v) : t.r->SetInt64(t.msg, fd, v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      add ? t.r->AddUInt32(t.msg, fd, v) : t.r->SetUInt32(t.msg, fd, v);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      add ? t.r->AddUInt64(t.msg, fd, v) : t.r->SetUInt64(t.msg, fd, v);
    } else if constexpr (std::is_same_v<T, float>) {
      add ? t.r->AddFloat(t.msg, fd, v) : t.r->SetFloat(t.msg, fd, v);
    } else {
      static_assert(std::is_same_v<T, double>);
      add ? t.r->AddDouble(t.msg, fd, v) : t.r->SetDouble(t.msg, fd, v);
    }
  }
  static void PutEnum(Target& t, const schema::Field& f, int v) {
    f.shape != schema::ShapeKind::kSingular ? t.r->AddEnumValue(t.msg, f.cold->descriptor, v)
                                            : t.r->SetEnumValue(t.msg, f.cold->descriptor, v);
  }
  [[gnu::always_inline]] static void PutBytes(Target& t, const schema::Field& f, std::string_view s) {
    if (f.shape == schema::ShapeKind::kSingular) {
      t.r->SetString(t.msg, f.cold->descriptor, std::string(s.data(), s.size()));
    } else if (f.runtime_list) {
      ListOf<StringList>(t, f, MutableStrings)->Add()->assign(s.data(), s.size());
    } else {
      t.r->AddString(t.msg, f.cold->descriptor, std::string(s.data(), s.size()));
    }
  }

  // The message a record of message or group field `f` is read into: a
  // singular one already present is merged into, a oneof member other than
  // the one set replaces it (the runtime clears the oneof first), a list gets
  // a new element.
  [[gnu::always_inline]] Target OpenMessage(Target& holder, const schema::Field& f) {
    google::protobuf::Message* sub;
    if (f.shape == schema::ShapeKind::kSingular) {
      sub = holder.r->MutableMessage(holder.msg, f.cold->descriptor);
    } else if (f.runtime_list) {
      sub = AddMessage(ListOf<MessageList>(holder, f, MutableMessages), holder.msg, holder.r, f.cold->descriptor);
    } else {
      sub = holder.r->AddMessage(holder.msg, f.cold->descriptor);
    }
    // Every message of one type made in one tree is of one class.
    const std::uint32_t id = f.message->id;
    if (id >= reflections_.size()) reflections_.resize(id + 1, nullptr);
    const google::protobuf::Reflection*& r = reflections_[id];
    if (r == nullptr) r = sub->GetReflection();
    return Target{sub, r};
  }

  // A value of `f` as the JSON codec carries it: a list's field appends it,
  // a singular one sets it.
  static void PutValue(Target& t, const schema::Field& f, const JsonScalar& v) {
    f.shape != schema::ShapeKind::kSingular ? ReflectionAccess::Add(t.msg, t.r, f.cold->descriptor, f.row->kind, v)
                                            : ReflectionAccess::Set(t.msg, t.r, f.cold->descriptor, f.row->kind, v);
  }
  // Takes back the value of message field `f` last made through `holder`
  // (an incomplete one): a list's or map's last element goes, a singular
  // message is cleared.
  static void Undo(Target& holder, const schema::Field& f) {
    f.shape != schema::ShapeKind::kSingular ? holder.r->RemoveLast(holder.msg, f.cold->descriptor)
                                            : holder.r->ClearField(holder.msg, f.cold->descriptor);
  }
  // A message a codec makes and owns while it reads into it (an Any's
  // payload); `maker` makes it and must outlive it.
  using Made = std::unique_ptr<google::protobuf::Message>;
  static Made Make(MessageMaker& maker, schema::Tables&, const schema::Message& type) {
    return maker.New(type.descriptor);
  }
  static Target Open(const Made& m) { return Open(*m); }
  // Sets bytes field `f` of `holder` to the wire form of `payload`, its
  // maps' entries by key (as the record's), not in hash order.
  static void Pack(Target& holder, const schema::Field& f, const Target& payload, schema::Tables&);

  static Unknown UnknownOf(Target& t) { return t.r->MutableUnknownFields(t.msg); }
  // A varint record of `number` the decoder makes itself (a closed enum's
  // number the enum lacks), and a length-delimited one.
  static void AddVarint(Unknown u, std::uint32_t number, std::uint64_t v) { u->AddVarint(static_cast<int>(number), v); }
  static void AddBytes(Unknown u, std::uint32_t number, std::string_view s) {
    u->AddLengthDelimited(static_cast<int>(number))->assign(s.data(), s.size());
  }
  // A record of unknown data as read: its value bytes (a length-delimited
  // value with its length prefix, a group's body without its end marker),
  // which the decoder has checked. The set holds numbers and values, not
  // bytes, so its tags, varints and length prefixes are written back in
  // shortest form; and its tags are 32 bits, so a group may hold no number
  // above kMaxUnknownGroupNumber (the decoder refuses one as invalid).
  static void AddRecord(Unknown u, std::uint32_t number, int wire_type, std::string_view value);
  static constexpr std::uint64_t kMaxUnknownGroupNumber = (std::uint64_t{1} << 29) - 1;

  // Takes what a map entry holds beside its key and value: the runtime drops
  // it, and its serializer would never write it. Emptied when the entry ends.
  Unknown EntryUnknown() { return &discarded_; }
  void EndEntry() { discarded_.Clear(); }

  // Takes the entry just read through map field `map` of `holder` out of the
  // map into the holder's unknown data, as the runtime writes such an entry:
  // its key, then `enum_value` (a number the value's closed enum lacks).
  static void MoveEntryToUnknown(Target& holder, Unknown& holder_unknown, const schema::Field& map, Target& entry,
                                 int enum_value);

  // Once the whole input is read: a map read through reflection holds its
  // entries as a list, which keeps every entry read; a later entry with the
  // same key must replace the earlier one, as in the runtime's own parse.
  // Keeps the last entry of each key, in the first one's place, in every
  // message of the tree.
  static void SettleMaps(Target& root, const schema::Message& table, schema::Tables& context);

  // --- Reading, for the binary encoder.

  // A message to write.
  using Ref = const google::protobuf::Message*;
  // A message a codec makes and owns while it writes (an Any's payload), and
  // what makes such messages (it outlives them).
  using Owned = std::unique_ptr<google::protobuf::Message>;
  using Maker = MessageMaker;
  // A message being read, with its Reflection.
  struct Source {
    Ref m = nullptr;
    const google::protobuf::Reflection* r = nullptr;
    bool own_writer = false;  // of a generated class
  };
  // The elements of a list of messages (or a map's entries, in their order).
  using MessageItems = const google::protobuf::RepeatedPtrField<google::protobuf::Message>*;
  using StringItems = const google::protobuf::RepeatedPtrField<std::string>*;
  // One level of unknown records and one record of it.
  using UnknownSet = const google::protobuf::UnknownFieldSet*;
  struct UnknownRecord {
    std::uint32_t number;
    int wire_type;  // 0, 1, 2, 3 (a group) or 5
    std::uint64_t value;
    std::string_view bytes;
    UnknownSet group;
  };

  // Unknown data is a set of records (UnknownOf, Count, At), not bytes.
  static constexpr bool kUnknownAsBytes = false;

  // `m`, a message of `t`'s type.
  static Source Read(Ref m, const schema::Message&) {
    Source s{m, m->GetReflection(), false};
    s.own_writer = s.r->GetMessageFactory() == google::protobuf::MessageFactory::generated_factory();
    return s;
  }

  // A message whose class has a fast serializer of its own (generated code):
  // its size and its deterministic bytes, which fill its size caches.
  static bool HasOwnWriter(const Source& s) { return s.own_writer; }
  static std::size_t OwnSize(Ref m) { return m->ByteSizeLong(); }
  static void OwnWrite(Ref m, char* p, std::size_t size);

  static bool Has(const Source& s, const schema::Field& f) { return s.r->HasField(*s.m, f.cold->descriptor); }

  // A singular scalar of `f`, as the C++ type of its kind (enums: GetEnum).
  template <typename T>
  static T Get(const Source& s, const schema::Field& f) {
    const google::protobuf::FieldDescriptor* fd = f.cold->descriptor;
    if constexpr (std::is_same_v<T, bool>) {
      return s.r->GetBool(*s.m, fd);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return s.r->GetInt32(*s.m, fd);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
      return s.r->GetInt64(*s.m, fd);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      return s.r->GetUInt32(*s.m, fd);
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      return s.r->GetUInt64(*s.m, fd);
    } else if constexpr (std::is_same_v<T, float>) {
      return s.r->GetFloat(*s.m, fd);
    } else {
      static_assert(std::is_same_v<T, double>);
      return s.r->GetDouble(*s.m, fd);
    }
  }

  static int GetEnum(const Source& s, const schema::Field& f) { return s.r->GetEnumValue(*s.m, f.cold->descriptor); }

  // A singular string or bytes value; it may view `scratch`, and only then
  // is `*stable` false (a later read may change it).
  static std::string_view String(const Source& s, const schema::Field& f, std::string* scratch, bool* stable) {
    const std::string& v = s.r->GetStringReference(*s.m, f.cold->descriptor, scratch);
    *stable = &v != scratch;
    return v;
  }

  // A singular message (or a MessageSet item's), present or its default.
  static Ref SubMessage(const Source& s, const schema::Field& f) { return &s.r->GetMessage(*s.m, f.cold->descriptor); }

  // A list of scalars of `f`, as the C++ type of its kind (enums as int).
  template <typename T>
  static std::span<const T> Values(const Source& s, const schema::Field& f) {
    const google::protobuf::RepeatedField<T>& list = ListOf<google::protobuf::RepeatedField<T>>(s, f);
    return std::span<const T>(list.data(), static_cast<std::size_t>(list.size()));
  }
  static StringItems Strings(const Source& s, const schema::Field& f) {
    return &ListOf<google::protobuf::RepeatedPtrField<std::string>>(s, f);
  }
  static MessageItems Messages(const Source& s, const schema::Field& f) {
    return &ListOf<google::protobuf::RepeatedPtrField<google::protobuf::Message>>(s, f);
  }
  static int Count(StringItems l) { return l->size(); }
  static const std::string& At(StringItems l, int i) { return l->Get(i); }
  static int Count(MessageItems l) { return l->size(); }
  static Ref At(MessageItems l, int i) { return &l->Get(i); }

  // A map's entries in the order held (key order is the encoder's to make).
  static MessageItems Entries(const Source& s, const schema::Field& f) {
    return &internal::Messages(*s.m, s.r, f.cold->descriptor);
  }
  // The key of a map entry: an integer kind as its bits widened to 64, a
  // bool as 0 or 1, a string as its bytes (which may view `scratch`, then
  // with `*stable` false).
  static std::uint64_t IntegerKey(Ref entry, const schema::Field& key);
  static std::string_view TextKey(Ref entry, const schema::Field& key, std::string* scratch, bool* stable) {
    const std::string& v = entry->GetReflection()->GetStringReference(*entry, key.cold->descriptor, scratch);
    *stable = &v != scratch;
    return v;
  }

  // The rows of the fields of `s`, a message of `t`, that are set,
  // extensions (found through `context`) among them, in number order.
  static void SetFields(const Source& s, const schema::Message& t, schema::Tables& context,
                        std::vector<const schema::Field*>* out) {
    RowsOf(*s.m, s.r, t, context, out);
  }

  static UnknownSet UnknownOf(const Source& s) { return &s.r->GetUnknownFields(*s.m); }
  static int Count(UnknownSet u) { return u->field_count(); }
  static UnknownRecord At(UnknownSet u, int i);

  // The processor is asked for a message's first lines, where its fields
  // (and, on an arena, its strings) tend to lie.
  static void Prefetch(Ref m) {
    const char* c = reinterpret_cast<const char*>(m);
    __builtin_prefetch(c);
    __builtin_prefetch(c + 64);
    __builtin_prefetch(c + 128);
    __builtin_prefetch(c + 192);
  }
  static void PrefetchElement(StringItems l, int i) { __builtin_prefetch(&l->Get(i)); }

  // --- Reading, for the JSON writer: every read through the runtime's
  // accessors, no places.

  // A message being read so.
  struct Viewed {
    Ref m = nullptr;
    const google::protobuf::Reflection* r = nullptr;
  };
  static Viewed View(Ref m) { return Viewed{m, m->GetReflection()}; }
  // `m`, of the same class as `like` (an element of the same list).
  static Viewed ViewLike(Ref m, const Viewed& like) { return Viewed{m, like.r}; }

  static bool Has(const Viewed& s, const schema::Field& f) { return s.r->HasField(*s.m, f.cold->descriptor); }
  // Elements in a list (or entries in a map) of `f`.
  static int Size(const Viewed& s, const schema::Field& f) { return s.r->FieldSize(*s.m, f.cold->descriptor); }
  // A value of `f` (index < 0: the singular one) as the JSON codec carries
  // it; a string may view `scratch`.
  static JsonScalar Value(const Viewed& s, const schema::Field& f, int index, std::string* scratch) {
    return ReflectionAccess::Get(*s.m, s.r, f.cold->descriptor, f.row->kind, index, scratch);
  }
  // Singular values of the kinds held as text, as a 32-bit signed integer,
  // as a 64-bit one, as a double or as a bool.
  static std::string_view Text(const Viewed& s, const schema::Field& f, std::string* scratch) {
    return s.r->GetStringReference(*s.m, f.cold->descriptor, scratch);
  }
  static std::int32_t Int32(const Viewed& s, const schema::Field& f) { return s.r->GetInt32(*s.m, f.cold->descriptor); }
  static std::int64_t Int64(const Viewed& s, const schema::Field& f) { return s.r->GetInt64(*s.m, f.cold->descriptor); }
  static double Double(const Viewed& s, const schema::Field& f) { return s.r->GetDouble(*s.m, f.cold->descriptor); }
  static bool Bool(const Viewed& s, const schema::Field& f) { return s.r->GetBool(*s.m, f.cold->descriptor); }
  static Ref SubMessage(const Viewed& s, const schema::Field& f) { return &s.r->GetMessage(*s.m, f.cold->descriptor); }
  // The row of the member set of the oneof whose first field is `first`,
  // or null.
  static const schema::Field* SetMember(const Viewed& s, const schema::Field& first) {
    const google::protobuf::FieldDescriptor* set = ReflectionAccess::SetMember(*s.m, s.r, first.cold->descriptor);
    // A oneof's members are declared fields of the message `first` is a row of.
    return set == nullptr ? nullptr : &first - first.index + set->index();
  }
  static StringItems Strings(const Viewed& s, const schema::Field& f) {
    return &internal::Strings(*s.m, s.r, f.cold->descriptor);
  }
  static MessageItems Messages(const Viewed& s, const schema::Field& f) {
    return &internal::Messages(*s.m, s.r, f.cold->descriptor);
  }
  static MessageItems Entries(const Viewed& s, const schema::Field& f) { return Messages(s, f); }
  static void SetFields(const Viewed& s, const schema::Message& t, schema::Tables& context,
                        std::vector<const schema::Field*>* out) {
    RowsOf(*s.m, s.r, t, context, out);
  }
  // The message's unknown records, read as the encoder reads them (Count,
  // At): the text writer shows them by number.
  static UnknownSet UnknownOf(const Viewed& s) { return &s.r->GetUnknownFields(*s.m); }

  // A message of `type` the writer owns (an Any's payload), read from its
  // wire bytes; null when they do not parse. `maker` makes it and must
  // outlive it.
  static std::unique_ptr<google::protobuf::Message> Parse(MessageMaker& maker, schema::Tables&,
                                                          const schema::Message& type, std::string_view bytes) {
    std::unique_ptr<google::protobuf::Message> m = maker.New(type.descriptor);
    if (!m->ParsePartialFromArray(bytes.data(), static_cast<int>(bytes.size()))) return nullptr;
    return m;
  }
  // Frees the bytes of field `f` of a message the writer owns.
  static void Drop(const Viewed& s, const schema::Field& f) {
    s.r->ClearField(const_cast<google::protobuf::Message*>(s.m), f.cold->descriptor);
  }

 private:
  static void RowsOf(const google::protobuf::Message& m, const google::protobuf::Reflection* r,
                     const schema::Message& t, schema::Tables& context, std::vector<const schema::Field*>* out);

  template <typename List>
  static const List& ListOf(const Source& s, const schema::Field& f) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if constexpr (std::is_same_v<List, google::protobuf::RepeatedPtrField<std::string>>) {
      return s.r->GetRepeatedPtrField<std::string>(*s.m, f.cold->descriptor);
    } else if constexpr (std::is_same_v<List, google::protobuf::RepeatedPtrField<google::protobuf::Message>>) {
      return s.r->GetRepeatedPtrField<google::protobuf::Message>(*s.m, f.cold->descriptor);
    } else {
      return s.r->GetRepeatedField<typename List::value_type>(*s.m, f.cold->descriptor);
    }
#pragma GCC diagnostic pop
  }

  template <typename List, typename Fetch>
  static List* ListOf(Target& t, const schema::Field& f, Fetch fetch) {
    if (t.list_field != &f) {
      t.list = fetch(t.msg, t.r, f.cold->descriptor);
      t.list_field = &f;
    }
    return static_cast<List*>(t.list);
  }

  // By table id: the Reflection of the messages of that type.
  std::vector<const google::protobuf::Reflection*> reflections_;
  google::protobuf::UnknownFieldSet discarded_;
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BACKEND_RUNTIME_MODEL_H_
