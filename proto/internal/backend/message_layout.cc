#include "proto/internal/backend/message_layout.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/stubs/common.h>

// The runtime names this class as the one outside it that may read a
// Reflection's layout; the library itself does not define it. Kept to this
// file so no other code sees the runtime's private members.
namespace google::protobuf {

// Members defined out of line: were another program to define this class
// too, the two would meet as a duplicate symbol at link time, not silently.
class MessageLayoutInspector {
 public:
  static const internal::ReflectionSchema& Schema(const Reflection& r);
  static bool IsLazy(const Reflection& r, const FieldDescriptor* fd);
};

const internal::ReflectionSchema& MessageLayoutInspector::Schema(const Reflection& r) { return r.schema_; }
bool MessageLayoutInspector::IsLazy(const Reflection& r, const FieldDescriptor* fd) { return r.IsLazyField(fd); }

}  // namespace google::protobuf

namespace pbconv::proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::FieldOptions;
using google::protobuf::MessageLayoutInspector;
using google::protobuf::Reflection;

// The layout read below (ReflectionSchema, ArenaStringPtr, InternalMetadata)
// is the one of the 3.21 series.
constexpr bool kLayoutKnown = GOOGLE_PROTOBUF_VERSION / 1000 == 3021;

}  // namespace

bool LayoutKnown() { return kLayoutKnown; }

bool FindMessagePlaces(const Reflection& r, MessagePlaces* out) {
  if (!kLayoutKnown) return false;
  const auto& schema = MessageLayoutInspector::Schema(r);
  out->default_instance = schema.default_instance_;
  out->metadata_offset = schema.GetMetadataOffset();
  return true;
}

const google::protobuf::Message* DefaultInstanceOf(const Reflection& r) {
  if (!kLayoutKnown) return nullptr;
  return MessageLayoutInspector::Schema(r).default_instance_;
}

bool FindPlace(const Reflection& r, const FieldDescriptor* fd, FieldPlace* out) {
  if (!kLayoutKnown || fd->is_extension() || fd->is_map() || fd->options().weak()) return false;
  const auto& schema = MessageLayoutInspector::Schema(r);
  switch (fd->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      if (fd->options().ctype() != FieldOptions::STRING || schema.IsFieldInlined(fd)) return false;
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      if (MessageLayoutInspector::IsLazy(r, fd)) return false;
      break;
    default: break;
  }
  FieldPlace p;
  p.offset = schema.GetFieldOffset(fd);
  if (fd->is_repeated()) {
    *out = p;
    return true;
  }
  if (schema.InRealOneof(fd)) {
    p.presence = Presence::kOneofCase;
    p.check_offset = schema.GetOneofCaseOffset(fd->containing_oneof());
    p.check_value = static_cast<std::uint32_t>(fd->number());
  } else if (const std::uint32_t bit = schema.HasBitIndex(fd); bit != static_cast<std::uint32_t>(-1)) {
    p.presence = Presence::kHasBit;
    p.check_offset = schema.HasBitsOffset() + static_cast<std::uint32_t>(sizeof(std::uint32_t)) * (bit / 32);
    p.check_value = std::uint32_t{1} << (bit % 32);
  } else if (fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    p.presence = Presence::kPointer;
  } else if (fd->has_presence()) {
    return false;  // presence kept some other way
  }
  *out = p;
  return true;
}

}  // namespace pbconv::proto::internal
