#include "proto/internal/binary/decoder.h"

#include <bit>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "base/utf8.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using google::protobuf::UnknownFieldSet;
using schema::Kind;
using schema::ShapeKind;
namespace err = wire_errors;

base::Error ToError(Fault fault) {
  auto prefixed = [](std::string_view text) { return base::Error(std::string(ErrorPrefix()).append(text)); };
  switch (fault) {
    case Fault::kNone:
    case Fault::kEof: break;
    case Fault::kInvalidUtf8: return base::Error(std::string(err::kInvalidUtf8String));
    case Fault::kVarintOverflow: return prefixed(err::kVarintOverflow);
    case Fault::kInvalidFieldNumber: return prefixed(err::kInvalidFieldNumber);
    case Fault::kReservedWireType: return prefixed(err::kReservedWireType);
    case Fault::kMismatchedEndGroup: return prefixed(err::kMismatchedEndGroup);
    case Fault::kTooDeep: return prefixed(err::kTooDeep);
  }
  return base::Error(std::string(err::kUnexpectedEof));
}

inline std::int32_t ZigZagDecode32(std::uint32_t v) {
  return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
inline std::int64_t ZigZagDecode64(std::uint64_t v) {
  return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// Stores a varint-typed value. int32, uint32, sint32 and enums take the low
// 32 bits, as the wire format's two's-complement rule says; bool is any
// non-zero value. False, storing nothing, for a number a closed enum lacks:
// the caller keeps the record as read.
bool StoreVarint(const schema::Field& fi, Message* msg, const Reflection* r, std::uint64_t v) {
  const FieldDescriptor* fd = fi.descriptor;
  const auto low = static_cast<std::uint32_t>(v);
  if (fi.closed_enum != nullptr && fi.closed_enum->FindValueByNumber(static_cast<int>(low)) == nullptr) return false;
  if (fi.shape != ShapeKind::kSingular) {
    switch (fi.kind) {
      case Kind::kInt32: r->AddInt32(msg, fd, static_cast<std::int32_t>(low)); break;
      case Kind::kInt64: r->AddInt64(msg, fd, static_cast<std::int64_t>(v)); break;
      case Kind::kUInt32: r->AddUInt32(msg, fd, low); break;
      case Kind::kUInt64: r->AddUInt64(msg, fd, v); break;
      case Kind::kSInt32: r->AddInt32(msg, fd, ZigZagDecode32(low)); break;
      case Kind::kSInt64: r->AddInt64(msg, fd, ZigZagDecode64(v)); break;
      case Kind::kBool: r->AddBool(msg, fd, v != 0); break;
      case Kind::kEnum: r->AddEnumValue(msg, fd, static_cast<int>(low)); break;
      default: break;
    }
    return true;
  }
  switch (fi.kind) {
    case Kind::kInt32: r->SetInt32(msg, fd, static_cast<std::int32_t>(low)); break;
    case Kind::kInt64: r->SetInt64(msg, fd, static_cast<std::int64_t>(v)); break;
    case Kind::kUInt32: r->SetUInt32(msg, fd, low); break;
    case Kind::kUInt64: r->SetUInt64(msg, fd, v); break;
    case Kind::kSInt32: r->SetInt32(msg, fd, ZigZagDecode32(low)); break;
    case Kind::kSInt64: r->SetInt64(msg, fd, ZigZagDecode64(v)); break;
    case Kind::kBool: r->SetBool(msg, fd, v != 0); break;
    case Kind::kEnum: r->SetEnumValue(msg, fd, static_cast<int>(low)); break;
    default: break;
  }
  return true;
}

void StoreFixed32(const schema::Field& fi, Message* msg, const Reflection* r, std::uint32_t v) {
  const FieldDescriptor* fd = fi.descriptor;
  switch (fi.kind) {
    case Kind::kFixed32:
      fi.shape != ShapeKind::kSingular ? r->AddUInt32(msg, fd, v) : r->SetUInt32(msg, fd, v);
      break;
    case Kind::kSFixed32:
      fi.shape != ShapeKind::kSingular ? r->AddInt32(msg, fd, static_cast<std::int32_t>(v))
                  : r->SetInt32(msg, fd, static_cast<std::int32_t>(v));
      break;
    case Kind::kFloat:
      fi.shape != ShapeKind::kSingular ? r->AddFloat(msg, fd, std::bit_cast<float>(v)) : r->SetFloat(msg, fd, std::bit_cast<float>(v));
      break;
    default: break;
  }
}

void StoreFixed64(const schema::Field& fi, Message* msg, const Reflection* r, std::uint64_t v) {
  const FieldDescriptor* fd = fi.descriptor;
  switch (fi.kind) {
    case Kind::kFixed64:
      fi.shape != ShapeKind::kSingular ? r->AddUInt64(msg, fd, v) : r->SetUInt64(msg, fd, v);
      break;
    case Kind::kSFixed64:
      fi.shape != ShapeKind::kSingular ? r->AddInt64(msg, fd, static_cast<std::int64_t>(v))
                  : r->SetInt64(msg, fd, static_cast<std::int64_t>(v));
      break;
    case Kind::kDouble:
      fi.shape != ShapeKind::kSingular ? r->AddDouble(msg, fd, std::bit_cast<double>(v))
                  : r->SetDouble(msg, fd, std::bit_cast<double>(v));
      break;
    default: break;
  }
}

// Reads past the value of a record whose tag was just read; a group with
// whatever it nests, its end markers matched without recursion.
Fault SkipField(std::uint64_t number, int wire_type, const std::uint8_t*& p, const std::uint8_t* limit) {
  std::vector<std::uint64_t> open;
  for (;;) {
    switch (wire_type) {
      case kVarint: {
        std::uint64_t v;
        if (Fault e = ReadVarint(p, limit, &v); e != Fault::kNone) return e;
        break;
      }
      case kFixed64: {
        std::uint64_t v;
        if (Fault e = ReadFixed(p, limit, &v); e != Fault::kNone) return e;
        break;
      }
      case kFixed32: {
        std::uint32_t v;
        if (Fault e = ReadFixed(p, limit, &v); e != Fault::kNone) return e;
        break;
      }
      case kLengthDelimited: {
        std::size_t len;
        if (Fault e = ReadLength(p, limit, &len); e != Fault::kNone) return e;
        p += len;
        break;
      }
      case kStartGroup:
        if (open.size() > kMaxWireDepth) return Fault::kTooDeep;
        open.push_back(number);
        break;
      case kEndGroup:
        if (open.empty() || open.back() != number) return Fault::kMismatchedEndGroup;
        open.pop_back();
        break;
      default: return Fault::kReservedWireType;
    }
    if (open.empty()) return Fault::kNone;
    std::uint64_t tag;
    if (Fault e = ReadVarint(p, limit, &tag); e != Fault::kNone) return e;
    number = tag >> 3;
    wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
  }
}

// One level being read: a message (ended by its length, or by the end marker
// of a known group field) or a group inside unknown data.
struct Frame {
  const std::uint8_t* limit;     // end of the enclosing length-delimited bytes
  Message* msg;                  // null inside an unknown group
  const Reflection* reflection;  // of msg
  const schema::Message* table;       // of msg
  UnknownFieldSet* unknown;      // a group's set; a message's, fetched on first need
  std::uint32_t end_group;       // number of the open group, 0 for a length-delimited message
  // Where reading goes on once this level ends, when not at its end: after
  // the MessageSet item that held the message.
  const std::uint8_t* resume = nullptr;
  // For a map entry, the field holding it. An entry whose closed enum value
  // is a number the enum lacks leaves the map and is kept among the holder's
  // unknown fields, as the runtime writes it: key, then that number.
  const schema::Field* entry_field = nullptr;
  bool entry_unknown = false;
  int entry_value = 0;
  // The container of the repeated field last appended to: records of one
  // field mostly come in a row, and each fetch is a reflection call.
  const schema::Field* list_field = nullptr;
  void* list = nullptr;

  template <typename List, typename Fetch>
  List* ListOf(const schema::Field& fi, Fetch fetch) {
    if (list_field != &fi) {
      list = fetch(msg, reflection, fi.descriptor);
      list_field = &fi;
    }
    return static_cast<List*>(list);
  }
};

// The key of a map entry as a text, for telling equal keys apart.
std::string MapKey(const Message& entry, const FieldDescriptor* key) {
  const Reflection* r = entry.GetReflection();
  switch (key->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING: return r->GetString(entry, key);
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(r->GetInt32(entry, key));
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(r->GetInt64(entry, key));
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(r->GetUInt32(entry, key));
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(r->GetUInt64(entry, key));
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(entry, key) ? "1" : "0";
    default: return {};
  }
}

// A map read through reflection holds its entries as a list until it is next
// used as a map, and the list keeps every entry read; a later entry with the
// same key must replace the earlier one, as in the runtime's own parse. This
// keeps the last entry of each key, in the first one's place.
void DropReplacedMapEntries(Message* msg, const Reflection* r, const schema::Message& table) {
  for (const schema::Field& fi : table.fields) {
    if (fi.shape != ShapeKind::kMap) continue;
    const int n = r->FieldSize(*msg, fi.descriptor);
    if (n < 2) continue;
    const FieldDescriptor* key = fi.descriptor->message_type()->map_key();
    std::unordered_map<std::string, int> slot;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      auto [it, fresh] = slot.try_emplace(MapKey(r->GetRepeatedMessage(*msg, fi.descriptor, i), key), kept);
      if (fresh) {
        if (i != kept) r->SwapElements(msg, fi.descriptor, i, kept);
        ++kept;
      } else {
        r->SwapElements(msg, fi.descriptor, i, it->second);
      }
    }
    for (int i = kept; i < n; ++i) r->RemoveLast(msg, fi.descriptor);
  }
}

// Runs DropReplacedMapEntries over every message of the tree once, after the
// whole input is read: doing it as each message ends would cost a pass over
// a map for every record merged into its message.
void DropReplacedMapEntriesEverywhere(Message& root, const schema::Message& root_table, schema::Context& context) {
  std::vector<std::pair<Message*, const schema::Message*>> todo{{&root, &root_table}};
  while (!todo.empty()) {
    auto [msg, t] = todo.back();
    todo.pop_back();
    const schema::Message& table = *t;
    const Reflection* r = msg->GetReflection();
    if (table.has_maps) DropReplacedMapEntries(msg, r, table);
    if (table.extendable) {
      std::vector<const FieldDescriptor*> set;
      r->ListFields(*msg, &set);
      for (const FieldDescriptor* fd : set) {
        if (!fd->is_extension() || fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
        const schema::Message* sub = context.Extension(fd).message;
        if (!fd->is_repeated()) {
          todo.emplace_back(r->MutableMessage(msg, fd), sub);
          continue;
        }
        const int n = r->FieldSize(*msg, fd);
        for (int k = 0; k < n; ++k) todo.emplace_back(r->MutableRepeatedMessage(msg, fd, k), sub);
      }
    }
    for (const schema::Field* field : table.string_or_message) {
      const schema::Field& fi = *field;
      if (fi.kind != Kind::kMessage && fi.kind != Kind::kGroup) continue;
      if (fi.shape == ShapeKind::kSingular) {
        if (r->HasField(*msg, fi.descriptor)) todo.emplace_back(r->MutableMessage(msg, fi.descriptor), fi.message);
        continue;
      }
      const int n = r->FieldSize(*msg, fi.descriptor);
      for (int k = 0; k < n; ++k) todo.emplace_back(r->MutableRepeatedMessage(msg, fi.descriptor, k), fi.message);
    }
  }
}

class Decoder {
 public:
  explicit Decoder(schema::Context& context) : ctx_(&context) {}
  Fault Run(const std::uint8_t* p, const std::uint8_t* end, Message& root);

 private:
  Fault ReadField(const schema::Field& fi, const std::uint8_t*& p);
  Fault ReadPacked(const schema::Field& fi, const std::uint8_t*& p);
  Fault ReadUnknown(std::uint64_t number, int wire_type, const std::uint8_t*& p);
  Fault PushMessage(const schema::Field& fi, const std::uint8_t* limit, std::uint32_t end_group);
  Fault ReadMessageSetItem(const std::uint8_t*& p);
  void StoreVarintOrKeep(const schema::Field& fi, std::uint64_t v);
  void EndMapEntry(const Frame& entry);

  schema::Context* ctx_ = nullptr;
  // Per message type (by table id): the Reflection of the messages made
  // through its fields, all of one class.
  std::vector<const Reflection*> reflections_;
  // Takes what a map entry holds beside its key and value: the runtime drops
  // it, and its serializer would never write it.
  UnknownFieldSet discarded_;
  std::vector<Frame> stack_;
};

Fault Decoder::Run(const std::uint8_t* p, const std::uint8_t* end, Message& root) {
  stack_.reserve(16);
  stack_.push_back(Frame{end, &root, root.GetReflection(), &ctx_->Of(root.GetDescriptor()), nullptr, 0});
  for (;;) {
    Frame& f = stack_.back();
    if (p == f.limit) {
      if (f.end_group != 0) return Fault::kEof;  // the bytes end before the group's end marker
      if (stack_.size() == 1) {
        if (f.table->may_hold_maps) DropReplacedMapEntriesEverywhere(root, *f.table, *ctx_);
        return Fault::kNone;
      }
      const std::uint8_t* resume = f.resume;
      if (f.entry_field != nullptr) EndMapEntry(f);
      stack_.pop_back();
      if (resume != nullptr) p = resume;
      continue;
    }

    std::uint64_t tag;
    if (Fault e = ReadVarint(p, f.limit, &tag); e != Fault::kNone) return e;
    const std::uint64_t number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > (f.msg != nullptr ? kMaxFieldNumber : kMaxGroupFieldNumber))
      return Fault::kInvalidFieldNumber;
    if (wire_type == kEndGroup) {
      if (number != f.end_group) return Fault::kMismatchedEndGroup;
      stack_.pop_back();
      continue;
    }

    if (f.msg != nullptr) {
      if (f.table->message_set && number == kItemGroupNumber && wire_type == kStartGroup) {
        if (Fault e = ReadMessageSetItem(p); e != Fault::kNone) return e;
        continue;
      }
      const schema::Field* fi = f.table->Find(number);
      if (fi == nullptr && f.table->extendable) fi = ctx_->Extension(*f.table, number);
      if (fi != nullptr) {
        if (wire_type == fi->wire_type) {
          if (Fault e = ReadField(*fi, p); e != Fault::kNone) return e;
          continue;
        }
        if (wire_type == kLengthDelimited && fi->packable) {
          if (Fault e = ReadPacked(*fi, p); e != Fault::kNone) return e;
          continue;
        }
      }
    }
    if (Fault e = ReadUnknown(number, wire_type, p); e != Fault::kNone) return e;
  }
}

Fault Decoder::PushMessage(const schema::Field& fi, const std::uint8_t* limit, std::uint32_t end_group) {
  if (stack_.size() > kMaxWireDepth) return Fault::kTooDeep;
  Frame& f = stack_.back();
  // A singular message already present is merged into; a oneof member other
  // than the one set replaces it (the runtime clears the oneof first).
  Message* sub;
  if (fi.shape == ShapeKind::kSingular) {
    sub = f.reflection->MutableMessage(f.msg, fi.descriptor);
  } else if (fi.runtime_list) {
    sub = AddMessage(f.ListOf<MessageList>(fi, MutableMessages), f.msg, f.reflection, fi.descriptor);
  } else {
    sub = f.reflection->AddMessage(f.msg, fi.descriptor);
  }
  const schema::Message* table = fi.message;
  // Every message of one type made through the fields of one holder is of
  // one class.
  if (table->id >= reflections_.size()) reflections_.resize(table->id + 1, nullptr);
  const Reflection*& r = reflections_[table->id];
  if (r == nullptr) r = sub->GetReflection();
  stack_.push_back(Frame{limit, sub, r, table, nullptr, end_group});
  if (table->map_entry) {
    Frame& entry = stack_.back();
    entry.unknown = &discarded_;
    entry.entry_field = &fi;
  }
  return Fault::kNone;
}

void Decoder::EndMapEntry(const Frame& entry) {
  discarded_.Clear();
  if (!entry.entry_unknown) return;
  Frame& holder = stack_[stack_.size() - 2];
  if (holder.unknown == nullptr) holder.unknown = holder.reflection->MutableUnknownFields(holder.msg);
  std::string* bytes = holder.unknown->AddLengthDelimited(entry.entry_field->number);
  google::protobuf::io::StringOutputStream stream(bytes);
  google::protobuf::io::CodedOutputStream out(&stream);
  const google::protobuf::Descriptor* type = entry.entry_field->descriptor->message_type();
  google::protobuf::internal::WireFormat::SerializeFieldWithCachedSizes(type->map_key(), *entry.msg, &out);
  google::protobuf::internal::WireFormatLite::WriteEnum(type->map_value()->number(), entry.entry_value, &out);
  out.Trim();
  // Last: removing the entry clears it.
  holder.reflection->RemoveLast(holder.msg, entry.entry_field->descriptor);
}

// A closed enum's number it lacks stays a varint record as read (all 64
// bits); in a map entry, it takes the whole entry out of the map.
void Decoder::StoreVarintOrKeep(const schema::Field& fi, std::uint64_t v) {
  Frame& f = stack_.back();
  const bool stored = StoreVarint(fi, f.msg, f.reflection, v);
  if (f.entry_field != nullptr && fi.kind == Kind::kEnum) {
    // The last value read decides, as for any singular field.
    f.entry_unknown = !stored;
    f.entry_value = static_cast<int>(v);
    return;
  }
  if (stored) return;
  if (f.unknown == nullptr) f.unknown = f.reflection->MutableUnknownFields(f.msg);
  f.unknown->AddVarint(fi.number, v);
}

// A MessageSet item: group 1 holding the type id (field 2) and the message
// bytes (field 3), in either order. A known extension takes the message, read
// in place, reading going on after the item; an unknown one is kept among the
// unknown fields as the runtime keeps it, a length-delimited record numbered
// by the type id, which its serializer writes back as an item.
Fault Decoder::ReadMessageSetItem(const std::uint8_t*& p) {
  const Frame& f = stack_.back();
  std::uint64_t type_id = 0;
  const std::uint8_t* message = nullptr;
  std::size_t message_len = 0;
  for (;;) {
    std::uint64_t tag;
    if (Fault e = ReadVarint(p, f.limit, &tag); e != Fault::kNone) return e;
    const std::uint64_t number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
    if (wire_type == kEndGroup) {
      if (number != kItemGroupNumber) return Fault::kMismatchedEndGroup;
      break;
    }
    if (number == kTypeIdNumber && wire_type == kVarint) {
      if (Fault e = ReadVarint(p, f.limit, &type_id); e != Fault::kNone) return e;
      continue;
    }
    if (number == kPayloadNumber && wire_type == kLengthDelimited) {
      if (Fault e = ReadLength(p, f.limit, &message_len); e != Fault::kNone) return e;
      message = p;
      p += message_len;
      continue;
    }
    // Any other record the runtime keeps among the holder's unknown fields
    // (which its serializer, writing items only, never writes back); a group
    // or a known extension's number is skipped.
    if (wire_type != kStartGroup && (!f.table->extendable || ctx_->Extension(*f.table, number) == nullptr)) {
      if (Fault e = ReadUnknown(number, wire_type, p); e != Fault::kNone) return e;
      continue;
    }
    if (Fault e = SkipField(number, wire_type, p, f.limit); e != Fault::kNone) return e;
  }
  if (type_id == 0 || type_id > kMaxFieldNumber || message == nullptr) return Fault::kNone;
  const schema::Field* fi = f.table->extendable ? ctx_->Extension(*f.table, type_id) : nullptr;
  if (fi == nullptr || fi->kind != Kind::kMessage || fi->shape != ShapeKind::kSingular) {
    Frame& g = stack_.back();
    if (g.unknown == nullptr) g.unknown = g.reflection->MutableUnknownFields(g.msg);
    g.unknown->AddLengthDelimited(static_cast<int>(type_id))->assign(reinterpret_cast<const char*>(message), message_len);
    return Fault::kNone;
  }
  const std::uint8_t* after = p;
  if (Fault e = PushMessage(*fi, message + message_len, 0); e != Fault::kNone) return e;
  stack_.back().resume = after;
  p = message;
  return Fault::kNone;
}

Fault Decoder::ReadField(const schema::Field& fi, const std::uint8_t*& p) {
  Frame& f = stack_.back();
  switch (fi.kind) {
    case Kind::kString:
    case Kind::kBytes: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      const auto* s = reinterpret_cast<const char*>(p);
      p += len;
      if (fi.kind == Kind::kString && !base::IsValidUtf8(std::string_view(s, len))) return Fault::kInvalidUtf8;
      if (fi.runtime_list) {
        f.ListOf<StringList>(fi, MutableStrings)->Add()->assign(s, len);
      } else if (fi.shape != ShapeKind::kSingular) {
        f.reflection->AddString(f.msg, fi.descriptor, std::string(s, len));
      } else {
        f.reflection->SetString(f.msg, fi.descriptor, std::string(s, len));
      }
      return Fault::kNone;
    }
    case Kind::kMessage: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      const std::uint8_t* limit = p + len;
      return PushMessage(fi, limit, 0);
    }
    case Kind::kGroup:
      return PushMessage(fi, f.limit, static_cast<std::uint32_t>(fi.number));
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUInt32:
    case Kind::kUInt64:
    case Kind::kSInt32:
    case Kind::kSInt64:
    case Kind::kBool:
    case Kind::kEnum: {
      std::uint64_t v;
      if (Fault e = ReadVarint(p, f.limit, &v); e != Fault::kNone) return e;
      StoreVarintOrKeep(fi, v);
      return Fault::kNone;
    }
    case Kind::kFixed32:
    case Kind::kSFixed32:
    case Kind::kFloat: {
      std::uint32_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      StoreFixed32(fi, f.msg, f.reflection, v);
      return Fault::kNone;
    }
    case Kind::kFixed64:
    case Kind::kSFixed64:
    case Kind::kDouble: {
      std::uint64_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      StoreFixed64(fi, f.msg, f.reflection, v);
      return Fault::kNone;
    }
  }
  return Fault::kNone;
}

// A packed record of a repeated scalar: its elements back to back, each of
// which must end inside the record.
Fault Decoder::ReadPacked(const schema::Field& fi, const std::uint8_t*& p) {
  const Frame& f = stack_.back();
  std::size_t len;
  if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
  const std::uint8_t* end = p + len;
  while (p != end) {
    switch (fi.wire_type) {
      case kVarint: {
        std::uint64_t v;
        if (Fault e = ReadVarint(p, end, &v); e != Fault::kNone) return e;
        StoreVarintOrKeep(fi, v);
        break;
      }
      case kFixed32: {
        std::uint32_t v;
        if (Fault e = ReadFixed(p, end, &v); e != Fault::kNone) return e;
        StoreFixed32(fi, f.msg, f.reflection, v);
        break;
      }
      default: {
        std::uint64_t v;
        if (Fault e = ReadFixed(p, end, &v); e != Fault::kNone) return e;
        StoreFixed64(fi, f.msg, f.reflection, v);
        break;
      }
    }
  }
  return Fault::kNone;
}

// Skips one record by its wire type into the unknown fields of the level
// being read. The runtime's UnknownFieldSet holds numbers and values, not
// bytes, so three things differ from copying the bytes unchanged:
//  - the tag is written back in its shortest form, at message level and
//    inside groups alike;
//  - a varint value (and a length prefix) is written back in shortest form;
//  - a number above 2^29 - 1 inside a group cannot be held (its tag would not
//    fit the runtime's 32-bit tag arithmetic), so it fails as an invalid
//    field number instead of being written back wrong.
Fault Decoder::ReadUnknown(std::uint64_t number, int wire_type, const std::uint8_t*& p) {
  Frame& f = stack_.back();
  if (wire_type > kFixed32) return Fault::kReservedWireType;
  if (number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
  if (f.unknown == nullptr) f.unknown = f.reflection->MutableUnknownFields(f.msg);
  UnknownFieldSet* unknown = f.unknown;
  const int n = static_cast<int>(number);
  switch (wire_type) {
    case kVarint: {
      std::uint64_t v;
      if (Fault e = ReadVarint(p, f.limit, &v); e != Fault::kNone) return e;
      unknown->AddVarint(n, v);
      return Fault::kNone;
    }
    case kFixed64: {
      std::uint64_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      unknown->AddFixed64(n, v);
      return Fault::kNone;
    }
    case kLengthDelimited: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      unknown->AddLengthDelimited(n)->assign(reinterpret_cast<const char*>(p), len);
      p += len;
      return Fault::kNone;
    }
    case kStartGroup: {
      if (stack_.size() > kMaxWireDepth) return Fault::kTooDeep;
      const std::uint8_t* limit = f.limit;
      UnknownFieldSet* group = unknown->AddGroup(n);
      stack_.push_back(Frame{limit, nullptr, nullptr, nullptr, group, static_cast<std::uint32_t>(n)});
      return Fault::kNone;
    }
    case kFixed32: {
      std::uint32_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      unknown->AddFixed32(n, v);
      return Fault::kNone;
    }
  }
  return Fault::kReservedWireType;
}

}  // namespace

base::Result<void> DecodeWire(std::string_view data, google::protobuf::Message& msg) {
  msg.Clear();
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  schema::Use context(msg.GetDescriptor());
  Decoder decoder(*context);
  if (Fault fault = decoder.Run(p, p + data.size(), msg); fault != Fault::kNone) return ToError(fault);
  return {};
}

}  // namespace pbconv::proto::internal
