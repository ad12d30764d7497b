// Per-message-type field tables for the binary codec: what the decoder needs
// to act on a tag (the field, its kind and wire type) without searching the
// descriptor by number, and the string and message fields in number order for
// the encoder's UTF-8 walk. Internal to proto/wire.
#ifndef PROTO_INTERNAL_WIRE_TABLE_H_
#define PROTO_INTERNAL_WIRE_TABLE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

namespace pbconv::proto::internal {

// How the decoder stores a value of the field: one per (type, cardinality).
enum class FieldKind : std::uint8_t {
  kString,
  kBytes,
  kMessage,
  kGroup,
  kInt32,
  kInt64,
  kUInt32,
  kUInt64,
  kSInt32,
  kSInt64,
  kBool,
  kEnum,
  kFixed32,
  kSFixed32,
  kFloat,
  kFixed64,
  kSFixed64,
  kDouble,
};

struct FieldTable;

struct FieldInfo {
  const google::protobuf::FieldDescriptor* field = nullptr;
  FieldKind kind = FieldKind::kString;
  std::uint8_t wire_type = 0;  // the wire type the field is written with
  bool repeated = false;
  bool packable = false;        // repeated scalar: also accepts a packed record
  bool is_map = false;
  // A repeated string or message field whose container the decoder may
  // append to directly (see HasListContainer).
  bool has_container = false;
  // The enum of a proto2 enum field, which keeps a number it lacks among the
  // unknown fields; null for other fields and open enums.
  const google::protobuf::EnumDescriptor* closed_enum = nullptr;
  // Table of the field's message type, filled on first use by TableCache.
  mutable const FieldTable* sub = nullptr;
  // Reflection of the messages the decoder made through this field.
  mutable const google::protobuf::Reflection* sub_reflection = nullptr;
};

struct FieldTable {
  const google::protobuf::Descriptor* descriptor = nullptr;
  // Every field, in ascending number.
  std::vector<FieldInfo> fields;
  // Indices into `fields` of the string and message fields, ascending number.
  std::vector<std::uint32_t> string_or_message;
  // dense[n] is 1 + the index of field n in `fields`, or 0; numbers at or
  // beyond dense.size() are found in `sparse` by binary search.
  std::vector<std::uint32_t> dense;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sparse;  // (number, index)
  bool has_maps = false;
  // Whether the message declares extension ranges, and whether it takes its
  // extensions as MessageSet items.
  bool extendable = false;
  bool message_set = false;
  // A map's entry: holds a key and a value and nothing else.
  bool map_entry = false;

  const FieldInfo* Find(std::uint64_t number) const {
    if (number < dense.size()) {
      std::uint32_t i = dense[number];
      return i == 0 ? nullptr : &fields[i - 1];
    }
    return FindSparse(number);
  }

 private:
  const FieldInfo* FindSparse(std::uint64_t number) const;
};

// Builds each message type's table once and keeps it for the cache's life.
// One cache serves one encoding or decoding call, so it never outlives the
// descriptors it points to.
class TableCache {
 public:
  const FieldTable& Get(const google::protobuf::Descriptor* descriptor);
  // The table of `info`'s message type, remembered in `info`.
  const FieldTable& Sub(const FieldInfo& info) {
    if (info.sub == nullptr) info.sub = &Get(info.field->message_type());
    return *info.sub;
  }
  // The extension of `table`'s message with `number`, found in the message's
  // pool or the generated one, or null.
  const FieldInfo* Extension(const FieldTable& table, std::uint64_t number);

 private:
  std::vector<std::unique_ptr<FieldTable>> tables_;
  std::map<std::pair<const google::protobuf::Descriptor*, std::uint64_t>, std::unique_ptr<FieldInfo>> extensions_;
};

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_WIRE_TABLE_H_
