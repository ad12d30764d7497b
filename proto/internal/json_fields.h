// Per-message field tables for the proto3 JSON writer and reader: each
// field's kind row, shape (singular, list, map), presence, JSON member text,
// oneof and sub-table, and the member-name lookup (JSON name first, then
// schema name). Built once per Descriptor and every message reachable from
// it, then shared read-only. Extensions get their entries on first use.
#ifndef PROTO_INTERNAL_JSON_FIELDS_H_
#define PROTO_INTERNAL_JSON_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "proto/internal/json_kinds.h"

namespace pbconv::proto::internal {

// Message types whose JSON form is not an object of their fields.
enum class WellKnownKind : std::uint8_t {
  kNone,
  kAny,
  kTimestamp,
  kDuration,
  kFieldMask,
  kStruct,
  kValue,
  kListValue,
  kWrapper,  // the nine wrappers: the bare value of their one field
};

enum class ShapeKind : std::uint8_t { kSingular, kList, kMap };

// What the writer does with a field, decided once per field.
enum class JsonWriteKind : std::uint8_t {
  kOneof,         // the first field of a oneof: the set member, if any, goes here
  kOtherInOneof,  // a later field of a oneof: nothing here
  kImplicit,      // implicit presence: written when not zero or empty
  kPresent,       // explicit presence (messages, proto2, proto3 optional): written when set
  kList,          // a repeated field or a map: written when not empty
};

struct JsonMessage;

struct JsonField {
  const google::protobuf::FieldDescriptor* fd = nullptr;
  // The row of the field's type (of the value's type, for a map).
  const KindRow* row = nullptr;
  ShapeKind shape = ShapeKind::kSingular;
  // Explicit presence: HasField decides, not the value.
  bool presence = false;
  // A list the access reaches through its container (Access::HasList).
  bool has_list = false;
  // Index of the (non-synthetic) oneof holding the field, or -1.
  int oneof = -1;
  JsonWriteKind write = JsonWriteKind::kPresent;
  // The writer's member heads: the JSON name (or "[extension]") as a JSON
  // string and a colon, alone, behind ",", and behind ", ". Each has 32 bytes
  // of spare capacity, so the writer may copy a short head with one
  // fixed-size copy.
  std::string head[3];
  // What a value of the field usually starts with, for the lexer, and what
  // an element of a list or a value of a map does.
  LexHint hint = kHintNone;
  LexHint element_hint = kHintNone;
  // A message value: its table (for a map, the value's).
  const JsonMessage* message = nullptr;
  // A map: the entry's key and value fields.
  const JsonField* map_key = nullptr;
  const JsonField* map_value = nullptr;
  // A null value is a value here (google.protobuf.Value, NullValue), not the
  // absence of one; for a list or map, of its elements.
  bool null_is_value = false;
};

struct JsonMessage {
  const google::protobuf::Descriptor* descriptor = nullptr;
  WellKnownKind well_known = WellKnownKind::kNone;
  // Indexed like the descriptor's fields: declaration order.
  std::vector<JsonField> fields;
  int oneof_count = 0;
  // Whether the message declares extension ranges.
  bool extendable = false;
  // An object of implicit-presence scalars only (no message, list, oneof or
  // extension): the writer writes it in one loop, without a frame.
  bool flat = false;

  // The field that a member name (decoded) denotes, or null.
  const JsonField* Find(std::string_view name) const;

  // Few fields: a linear scan over JSON names, then schema names.
  std::vector<std::pair<std::string_view, int>> names;
  // Many fields: the same by hash.
  std::unordered_map<std::string_view, int> json_index;
  std::unordered_map<std::string_view, int> name_index;
};

// The table of `d`, built on first use (thread-safe); lives for the process.
const JsonMessage& JsonMessageFor(const google::protobuf::Descriptor* d);

// The entry of extension `fd`, built on first use; lives for the process.
const JsonField& JsonExtensionFor(const google::protobuf::FieldDescriptor* fd);

// The extension of `d` that a bracketed member name denotes: the extension's
// full name, or for a MessageSet item its message type's full name. Looked up
// in d's pool, then in the generated pool; null when there is none.
const google::protobuf::FieldDescriptor* FindJsonExtension(const google::protobuf::Descriptor* d,
                                                           std::string_view name);

// The message type an Any's type URL names (the part after its last "/"),
// looked up in the Any's pool, then in the generated pool; null when none.
const google::protobuf::Descriptor* ResolveAnyType(const google::protobuf::Descriptor* any, std::string_view url);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_FIELDS_H_
