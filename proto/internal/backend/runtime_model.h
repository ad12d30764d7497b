// The first back-end of the codecs' model concept: the runtime's messages,
// reached through Reflection. A codec is written once over a Model type that
// offers what it needs of a message (here, what the binary decoder needs:
// put a value of a field, open a sub-message, keep unknown records, move a
// map entry out to unknown data, settle maps once the input is read), named
// by the compiled schema's rows; this file is where those operations meet
// the runtime. A message model of our own offers the same operations.
#ifndef PROTO_INTERNAL_BACKEND_RUNTIME_MODEL_H_
#define PROTO_INTERNAL_BACKEND_RUNTIME_MODEL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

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
  static void Clear(Target& t) { t.msg->Clear(); }

  // A value of `f` (of the C++ type its kind is held in): a list's field
  // appends it, a singular one sets it.
  template <typename T>
  static void Put(Target& t, const schema::Field& f, T v) {
    const google::protobuf::FieldDescriptor* fd = f.descriptor;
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
    f.shape != schema::ShapeKind::kSingular ? t.r->AddEnumValue(t.msg, f.descriptor, v)
                                            : t.r->SetEnumValue(t.msg, f.descriptor, v);
  }
  static void PutBytes(Target& t, const schema::Field& f, std::string_view s) {
    if (f.runtime_list) {
      ListOf<StringList>(t, f, MutableStrings)->Add()->assign(s.data(), s.size());
    } else if (f.shape != schema::ShapeKind::kSingular) {
      t.r->AddString(t.msg, f.descriptor, std::string(s));
    } else {
      t.r->SetString(t.msg, f.descriptor, std::string(s));
    }
  }

  // The message a record of message or group field `f` is read into: a
  // singular one already present is merged into, a oneof member other than
  // the one set replaces it (the runtime clears the oneof first), a list gets
  // a new element.
  Target OpenMessage(Target& holder, const schema::Field& f) {
    google::protobuf::Message* sub;
    if (f.shape == schema::ShapeKind::kSingular) {
      sub = holder.r->MutableMessage(holder.msg, f.descriptor);
    } else if (f.runtime_list) {
      sub = AddMessage(ListOf<MessageList>(holder, f, MutableMessages), holder.msg, holder.r, f.descriptor);
    } else {
      sub = holder.r->AddMessage(holder.msg, f.descriptor);
    }
    // Every message of one type made in one tree is of one class.
    const std::uint32_t id = f.message->id;
    if (id >= reflections_.size()) reflections_.resize(id + 1, nullptr);
    const google::protobuf::Reflection*& r = reflections_[id];
    if (r == nullptr) r = sub->GetReflection();
    return Target{sub, r};
  }

  static Unknown UnknownOf(Target& t) { return t.r->MutableUnknownFields(t.msg); }
  static void AddVarint(Unknown u, std::uint32_t number, std::uint64_t v) { u->AddVarint(static_cast<int>(number), v); }
  static void AddFixed32(Unknown u, std::uint32_t number, std::uint32_t v) {
    u->AddFixed32(static_cast<int>(number), v);
  }
  static void AddFixed64(Unknown u, std::uint32_t number, std::uint64_t v) {
    u->AddFixed64(static_cast<int>(number), v);
  }
  static void AddBytes(Unknown u, std::uint32_t number, std::string_view s) {
    u->AddLengthDelimited(static_cast<int>(number))->assign(s.data(), s.size());
  }
  static Unknown AddGroup(Unknown u, std::uint32_t number) { return u->AddGroup(static_cast<int>(number)); }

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
  static void SettleMaps(Target& root, const schema::Message& table, schema::Context& context);

 private:
  template <typename List, typename Fetch>
  static List* ListOf(Target& t, const schema::Field& f, Fetch fetch) {
    if (t.list_field != &f) {
      t.list = fetch(t.msg, t.r, f.descriptor);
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
