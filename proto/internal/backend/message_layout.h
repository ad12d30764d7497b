// Where the runtime keeps a message's fields: the offsets and presence bits
// its Reflection reads them by, for code that walks many messages of one
// type and would otherwise pay a checked reflection call for every field of
// every message. Only storage whose form is known here is described (plain
// values, strings, message pointers, repeated containers); anything else
// (extensions, maps, weak, lazy or inlined fields, other string types, a
// runtime version whose layout this code does not know) is left to
// Reflection. Internal to the proto codecs.
#ifndef PROTO_INTERNAL_BACKEND_MESSAGE_LAYOUT_H_
#define PROTO_INTERNAL_BACKEND_MESSAGE_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include <google/protobuf/arenastring.h>
#include <google/protobuf/message.h>
#include <google/protobuf/metadata_lite.h>
#include <google/protobuf/unknown_field_set.h>

namespace pbconv::proto::internal {

// How a singular field with presence says it is set.
enum class Presence : std::uint8_t {
  kNone,       // no presence to read: an implicit-presence value or a list
  kHasBit,     // a bit of the has-bits words: (word & check_value) != 0
  kOneofCase,  // its oneof's case word: word == check_value (the field's number)
  kPointer,    // a message pointer that is not null
};

struct FieldPlace {
  std::uint32_t offset = 0;        // of the value, list or pointer
  std::uint32_t check_offset = 0;  // of the has-bits word or the oneof case
  std::uint32_t check_value = 0;
  Presence presence = Presence::kNone;
};

// The places shared by every field of a message type under one Reflection.
struct MessagePlaces {
  const google::protobuf::Message* default_instance = nullptr;  // never read in place
  std::uint32_t metadata_offset = 0;                            // of the unknown fields' holder
};

// False when this runtime's layout is not one this code knows.
bool LayoutKnown();

// The message-wide places of `r`'s type; false when they cannot be read.
bool FindMessagePlaces(const google::protobuf::Reflection& r, MessagePlaces* out);

// The default instance (prototype) of `r`'s type; null when the layout is
// not known.
const google::protobuf::Message* DefaultInstanceOf(const google::protobuf::Reflection& r);

// The place of declared field `fd` under `r`; false when its storage is left
// to Reflection.
bool FindPlace(const google::protobuf::Reflection& r, const google::protobuf::FieldDescriptor* fd, FieldPlace* out);

template <typename T>
const T& FieldAt(const google::protobuf::Message& m, std::uint32_t offset) {
  return *reinterpret_cast<const T*>(reinterpret_cast<const char*>(&m) + offset);
}

inline bool IsSet(const google::protobuf::Message& m, const FieldPlace& p) {
  switch (p.presence) {
    case Presence::kHasBit: return (FieldAt<std::uint32_t>(m, p.check_offset) & p.check_value) != 0;
    case Presence::kOneofCase: return FieldAt<std::uint32_t>(m, p.check_offset) == p.check_value;
    case Presence::kPointer: return FieldAt<const google::protobuf::Message*>(m, p.offset) != nullptr;
    case Presence::kNone: break;
  }
  return true;
}

// A singular string or bytes field's value, as Reflection returns it: an
// unset one reads as the field's default.
inline const std::string& StringAt(const google::protobuf::Message& m, const FieldPlace& p,
                                   const google::protobuf::FieldDescriptor* fd) {
  const auto& s = FieldAt<google::protobuf::internal::ArenaStringPtr>(m, p.offset);
  return s.IsDefault() ? fd->default_value_string() : s.Get();
}

inline const google::protobuf::UnknownFieldSet& UnknownFieldsAt(const google::protobuf::Message& m,
                                                                const MessagePlaces& places) {
  return FieldAt<google::protobuf::internal::InternalMetadata>(m, places.metadata_offset)
      .unknown_fields<google::protobuf::UnknownFieldSet>(google::protobuf::UnknownFieldSet::default_instance);
}

}  // namespace pbconv::proto::internal

namespace pbconv::proto::schema {

// The places of a message type's fields under one Reflection, made once and
// published in the type's table (Message::layouts), a list never changed
// after an element joins it.
struct RuntimeLayout {
  const google::protobuf::Reflection* reflection = nullptr;
  bool placed = false;  // false: every read goes through Reflection
  internal::MessagePlaces places;
  // By the field's index in its table; `known` false: read through Reflection.
  struct Placed {
    internal::FieldPlace place;
    bool known = false;
  };
  std::vector<Placed> fields;
  RuntimeLayout* next = nullptr;
};

}  // namespace pbconv::proto::schema

#endif  // PROTO_INTERNAL_BACKEND_MESSAGE_LAYOUT_H_
