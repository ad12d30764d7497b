// Repeated fields reached through their containers: fetched with one
// reflection call, then read or appended to element by element, where the
// per-element reflection calls would each look the field up again. Shared
// by the binary decoder and the JSON codec's reflection access.
#ifndef PROTO_INTERNAL_BACKEND_REFLECTION_LISTS_H_
#define PROTO_INTERNAL_BACKEND_REFLECTION_LISTS_H_

#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/repeated_ptr_field.h>

namespace pbconv::proto::internal {

using StringList = google::protobuf::RepeatedPtrField<std::string>;
using MessageList = google::protobuf::RepeatedPtrField<google::protobuf::Message>;

// Whether `m` is of a class the runtime's compiler generated (its own
// serializer is fast), not a DynamicMessage or another reflective one.
inline bool IsGeneratedClass(const google::protobuf::Message& m) {
  return m.GetReflection()->GetMessageFactory() == google::protobuf::MessageFactory::generated_factory();
}

// Makes messages of any type: of a generated pool's type, its generated
// class; of any other, a DynamicMessage of a factory made on first need, which
// lives as long as this maker (so the maker must outlive what it made).
class MessageMaker {
 public:
  const google::protobuf::Message* Prototype(const google::protobuf::Descriptor* type) {
    if (type->file()->pool() == google::protobuf::DescriptorPool::generated_pool())
      return google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
    if (!factory_) factory_ = std::make_unique<google::protobuf::DynamicMessageFactory>();
    return factory_->GetPrototype(type);
  }
  std::unique_ptr<google::protobuf::Message> New(const google::protobuf::Descriptor* type) {
    return std::unique_ptr<google::protobuf::Message>(Prototype(type)->New());
  }

 private:
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory_;
};

// Whether the elements of `fd` sit in a container of the message itself that
// the container calls reach: not an extension's (in the extension set), not a
// map's (behind the map), and for strings only the plain std::string kind
// (the runtime refuses the container of any other ctype).
inline bool HasListContainer(const google::protobuf::FieldDescriptor* fd) {
  using google::protobuf::FieldDescriptor;
  if (!fd->is_repeated() || fd->is_extension() || fd->is_map()) return false;
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING: return fd->options().ctype() == google::protobuf::FieldOptions::STRING;
    case FieldDescriptor::CPPTYPE_MESSAGE: return true;
    default: return false;
  }
}

// The containers of a field that HasListContainer accepts. The templated
// container calls are deprecated for reflection's users in general, not for
// such fields.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
inline const StringList& Strings(const google::protobuf::Message& m, const google::protobuf::Reflection* r,
                                 const google::protobuf::FieldDescriptor* fd) {
  return r->GetRepeatedPtrField<std::string>(m, fd);
}
inline StringList* MutableStrings(google::protobuf::Message* m, const google::protobuf::Reflection* r,
                                  const google::protobuf::FieldDescriptor* fd) {
  return r->MutableRepeatedPtrField<std::string>(m, fd);
}
inline const MessageList& Messages(const google::protobuf::Message& m, const google::protobuf::Reflection* r,
                                   const google::protobuf::FieldDescriptor* fd) {
  return r->GetRepeatedPtrField<google::protobuf::Message>(m, fd);
}
inline MessageList* MutableMessages(google::protobuf::Message* m, const google::protobuf::Reflection* r,
                                    const google::protobuf::FieldDescriptor* fd) {
  return r->MutableRepeatedPtrField<google::protobuf::Message>(m, fd);
}
#pragma GCC diagnostic pop

// Appends a new element to `list`, the container of field `fd` of `m`, as
// AddMessage would: a cleared element is reused (AddMessage knows how), and
// otherwise the new one is made like the first, on the list's arena.
[[gnu::always_inline]] inline google::protobuf::Message* AddMessage(MessageList* list,
                                                                   google::protobuf::Message* m,
                                                                   const google::protobuf::Reflection* r,
                                                                   const google::protobuf::FieldDescriptor* fd) {
  if (list->empty() || list->ClearedCount() > 0) return r->AddMessage(m, fd);
  google::protobuf::Message* e = list->Get(0).New(list->GetArena());
  // Same arena as the list's, or both on the heap: the list takes it as is.
  list->UnsafeArenaAddAllocated(e);
  return e;
}

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_BACKEND_REFLECTION_LISTS_H_
