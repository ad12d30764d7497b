// Per-message field tables for the proto3 JSON writer and reader: each
// field's kind, JSON member text, oneof and sub-table, and the member-name
// lookup (JSON name first, then schema name). Built once per Descriptor and
// every message reachable from it, then shared read-only.
#ifndef PROTO_INTERNAL_JSON_FIELDS_H_
#define PROTO_INTERNAL_JSON_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "json/lexer.h"

namespace proto::internal {

enum class JsonFieldKind : std::uint8_t { kString, kBool, kInt32, kMessage, kUnsupported };

// What the writer does with a field, decided once per field.
enum class JsonWriteKind : std::uint8_t {
  kOneof,          // the first field of a oneof: the set member, if any, goes here
  kOtherInOneof,   // a later field of a oneof: nothing here
  kImplicitString, // implicit presence: written when not empty
  kImplicitBool,   // written when true
  kImplicitInt32,  // written when not zero
  kPresent,        // explicit presence (a message, proto3 optional): written when set
  kList,           // a repeated field: written when not empty
};

struct JsonMessage;

struct JsonField {
  const google::protobuf::FieldDescriptor* fd = nullptr;
  JsonFieldKind kind = JsonFieldKind::kUnsupported;
  bool repeated = false;
  // Explicit presence: HasField decides, not the value (messages, oneof
  // members, proto3 optional).
  bool presence = false;
  // Index of the (non-synthetic) oneof holding the field, or -1.
  int oneof = -1;
  // The writer puts a oneof's set member at the place of its first field.
  bool first_in_oneof = false;
  JsonWriteKind write = JsonWriteKind::kPresent;
  // The writer's member heads: the JSON name as a JSON string and a colon,
  // alone, behind ",", and behind ", ". Each has 32 bytes of spare capacity,
  // so the writer may copy a short head with one fixed-size copy.
  std::string head[3];
  // The token a value (or element) of the field usually is, as a hint for
  // the lexer.
  json::Hint hint = json::Hint::kNone;
  // kMessage: the sub-message's table.
  const JsonMessage* message = nullptr;
  // kUnsupported: the type's name, for the error text.
  std::string unsupported;
};

struct JsonMessage {
  const google::protobuf::Descriptor* descriptor = nullptr;
  // Indexed like the descriptor's fields: declaration order.
  std::vector<JsonField> fields;
  int oneof_count = 0;
  // A well-known type whose JSON form is not an object of its fields (not
  // supported yet).
  bool special_form = false;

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

}  // namespace proto::internal

#endif  // PROTO_INTERNAL_JSON_FIELDS_H_
