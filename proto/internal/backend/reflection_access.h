// The one seam between the proto3 JSON codec and the message it reads or
// writes: get, set, add, has, size, clear per kind, and the sub-message
// operations. This one runs over the runtime's Reflection; another in-memory
// message model plugs in by offering the same operations.
#ifndef PROTO_INTERNAL_BACKEND_REFLECTION_ACCESS_H_
#define PROTO_INTERNAL_BACKEND_REFLECTION_ACCESS_H_

#include <string>

#include <google/protobuf/message.h>

#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/json/kinds.h"
#include "proto/internal/schema/kind.h"

namespace pbconv::proto::internal {

// Routes each scalar kind to the matching typed Reflection call, with a JsonScalar as the common
// carrier: signed integers and enum numbers travel in `i`, unsigned ones in `u`, both floating
// kinds in `d`, bools in `b`, text and bytes in `s`. Get fills the same member that Set and Add
// read, so a value read under one kind must be written under a kind that shares its member.
// Messages and groups have no scalar form and go through the message operations instead. Nothing
// is held between calls: the caller passes the message, its own Reflection and a kind that agrees
// with the descriptor.
struct ReflectionAccess {
  using Message = google::protobuf::Message;
  using Reflection = google::protobuf::Reflection;
  using FieldDescriptor = google::protobuf::FieldDescriptor;
  using Kind = schema::Kind;

  // The value of a singular field (index < 0) or of one element. A string
  // value may view `scratch`.
  static JsonScalar Get(const Message& m, const Reflection* r, const FieldDescriptor* fd, Kind kind, int index,
                        std::string* scratch) {
    // Just the member belonging to `kind` is assigned below, and none for a message or group, so
    // the reader must choose the member by the same kind.
    JsonScalar v;
    // Reflection keeps separate getters for singular and repeated fields and aborts on the wrong
    // one: -1 must go with a singular field, 0 with the first element of a list.
    const bool one = index < 0;
    switch (kind) {
      case Kind::kInt32:
      case Kind::kSInt32:
      case Kind::kSFixed32: v.i = one ? r->GetInt32(m, fd) : r->GetRepeatedInt32(m, fd, index); break;
      case Kind::kInt64:
      case Kind::kSInt64:
      case Kind::kSFixed64: v.i = one ? r->GetInt64(m, fd) : r->GetRepeatedInt64(m, fd, index); break;
      case Kind::kUInt32:
      case Kind::kFixed32: v.u = one ? r->GetUInt32(m, fd) : r->GetRepeatedUInt32(m, fd, index); break;
      case Kind::kUInt64:
      case Kind::kFixed64: v.u = one ? r->GetUInt64(m, fd) : r->GetRepeatedUInt64(m, fd, index); break;
      case Kind::kFloat: v.d = one ? r->GetFloat(m, fd) : r->GetRepeatedFloat(m, fd, index); break;
      case Kind::kDouble: v.d = one ? r->GetDouble(m, fd) : r->GetRepeatedDouble(m, fd, index); break;
      case Kind::kBool: v.b = one ? r->GetBool(m, fd) : r->GetRepeatedBool(m, fd, index); break;
      // The number, not its descriptor, so that a value the enum does not declare can still be
      // carried.
      case Kind::kEnum: v.i = one ? r->GetEnumValue(m, fd) : r->GetRepeatedEnumValue(m, fd, index); break;
      case Kind::kString:
      case Kind::kBytes:
        // Reflection uses `scratch` just where it has no stored string to refer to. Either way the
        // view ends when the message's field changes or `scratch` is reused.
        v.s = one ? r->GetStringReference(m, fd, scratch) : r->GetRepeatedStringReference(m, fd, index, scratch);
        break;
      case Kind::kMessage:
      case Kind::kGroup: break;
    }
    return v;
  }

  // The 32-bit casts keep the low bits alone, so the value must already be in range: an `i` of
  // 4294967301 would be stored as 5.
  static void Set(Message* m, const Reflection* r, const FieldDescriptor* fd, Kind kind, const JsonScalar& v) {
    switch (kind) {
      case Kind::kInt32:
      case Kind::kSInt32:
      case Kind::kSFixed32: r->SetInt32(m, fd, static_cast<std::int32_t>(v.i)); break;
      case Kind::kInt64:
      case Kind::kSInt64:
      case Kind::kSFixed64: r->SetInt64(m, fd, v.i); break;
      case Kind::kUInt32:
      case Kind::kFixed32: r->SetUInt32(m, fd, static_cast<std::uint32_t>(v.u)); break;
      case Kind::kUInt64:
      case Kind::kFixed64: r->SetUInt64(m, fd, v.u); break;
      // A float that Get widened to double comes back exactly; any other double is rounded to
      // float here.
      case Kind::kFloat: r->SetFloat(m, fd, static_cast<float>(v.d)); break;
      case Kind::kDouble: r->SetDouble(m, fd, v.d); break;
      case Kind::kBool: r->SetBool(m, fd, v.b); break;
      case Kind::kEnum: r->SetEnumValue(m, fd, static_cast<int>(v.i)); break;
      case Kind::kString:
      // Copied, so the message does not depend on the buffer `s` views.
      case Kind::kBytes: r->SetString(m, fd, std::string(v.s)); break;
      case Kind::kMessage:
      case Kind::kGroup: break;
    }
  }

  // Takes repeated fields only, with the same range rule for 32-bit kinds as Set.
  static void Add(Message* m, const Reflection* r, const FieldDescriptor* fd, Kind kind, const JsonScalar& v) {
    switch (kind) {
      case Kind::kInt32:
      case Kind::kSInt32:
      case Kind::kSFixed32: r->AddInt32(m, fd, static_cast<std::int32_t>(v.i)); break;
      case Kind::kInt64:
      case Kind::kSInt64:
      case Kind::kSFixed64: r->AddInt64(m, fd, v.i); break;
      case Kind::kUInt32:
      case Kind::kFixed32: r->AddUInt32(m, fd, static_cast<std::uint32_t>(v.u)); break;
      case Kind::kUInt64:
      case Kind::kFixed64: r->AddUInt64(m, fd, v.u); break;
      case Kind::kFloat: r->AddFloat(m, fd, static_cast<float>(v.d)); break;
      case Kind::kDouble: r->AddDouble(m, fd, v.d); break;
      case Kind::kBool: r->AddBool(m, fd, v.b); break;
      case Kind::kEnum: r->AddEnumValue(m, fd, static_cast<int>(v.i)); break;
      case Kind::kString:
      case Kind::kBytes: r->AddString(m, fd, std::string(v.s)); break;
      case Kind::kMessage:
      case Kind::kGroup: break;
    }
  }

  static bool Has(const Message& m, const Reflection* r, const FieldDescriptor* fd) { return r->HasField(m, fd); }
  static int Size(const Message& m, const Reflection* r, const FieldDescriptor* fd) { return r->FieldSize(m, fd); }
  static void Clear(Message* m, const Reflection* r, const FieldDescriptor* fd) { r->ClearField(m, fd); }
  // The list must hold at least one element.
  static void RemoveLast(Message* m, const Reflection* r, const FieldDescriptor* fd) { r->RemoveLast(m, fd); }
  // The member of a oneof that is set, or null.
  static const FieldDescriptor* SetMember(const Message& m, const Reflection* r, const FieldDescriptor* fd) {
    // `fd` may be whichever member of the oneof is at hand, but it must belong to one.
    return r->GetOneofFieldDescriptor(m, fd->containing_oneof());
  }

  static const Message& GetMessage(const Message& m, const Reflection* r, const FieldDescriptor* fd, int index) {
    // An unset singular message yields its default instance, so presence has to be asked through
    // Has.
    return index < 0 ? r->GetMessage(m, fd) : r->GetRepeatedMessage(m, fd, index);
  }
  static Message* MutableMessage(Message* m, const Reflection* r, const FieldDescriptor* fd) {
    // Creates the message when absent, which makes the field present even if nothing is then
    // written to it.
    return r->MutableMessage(m, fd);
  }
  static Message* AddMessage(Message* m, const Reflection* r, const FieldDescriptor* fd) {
    return r->AddMessage(m, fd);
  }

  // A list read or appended to element after element, through its container
  // fetched once: only for a field where HasList holds; the operations above
  // serve every other.
  using StringList = internal::StringList;
  using MessageList = internal::MessageList;
  static bool HasList(const FieldDescriptor* fd) { return HasListContainer(fd); }
  static const StringList& Strings(const Message& m, const Reflection* r, const FieldDescriptor* fd) {
    return internal::Strings(m, r, fd);
  }
  static StringList* MutableStrings(Message* m, const Reflection* r, const FieldDescriptor* fd) {
    return internal::MutableStrings(m, r, fd);
  }
  static MessageList* MutableMessages(Message* m, const Reflection* r, const FieldDescriptor* fd) {
    return internal::MutableMessages(m, r, fd);
  }
  // A new last element of `list`, the container of `fd` in `m`.
  static Message* AddMessage(MessageList* list, Message* m, const Reflection* r, const FieldDescriptor* fd) {
    // `list` must be this very field's container: an empty list, or one with cleared elements, is
    // appended to through `m` and `fd` instead.
    return internal::AddMessage(list, m, r, fd);
  }
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BACKEND_REFLECTION_ACCESS_H_
