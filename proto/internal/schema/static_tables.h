// Tables compiled into a program: a schema's message tables as plain data,
// written by the table generator (tools/table_gen) at build time from the
// tables a descriptor pool gives, and loaded at start-up with no descriptor
// pool, no runtime and no hashing beyond what the tables use themselves.
// Internal to the proto codecs.
#ifndef PROTO_INTERNAL_SCHEMA_STATIC_TABLES_H_
#define PROTO_INTERNAL_SCHEMA_STATIC_TABLES_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "proto/internal/schema/schema.h"

namespace pbconv::proto::schema {

// One row as data: what the pool-built row holds, with its sub-table and
// enum as indexes into the set (-1 for none).
struct FieldData {
  std::string_view name, json_name, full_name, oneof_name;
  std::string_view heads[3];        // Field::head
  std::string_view proto_heads[3];  // empty when `head` serves
  std::string_view default_text;    // a string or bytes field's default
  std::uint32_t number, index, slot, oneof_case;
  std::int32_t has_bit, oneof, message, enum_type;
  Kind kind, row_kind;
  ShapeKind shape;
  WireWriteKind wire_write;
  JsonWriteKind json_write;
  WellKnownKind well_known;
  internal::LexHint hint, element_hint;
  std::uint8_t wire_type, tag_len, end_tag_len, slot_bytes;
  // explicit_presence, packed, packable, utf8_checked, extension, required,
  // runtime_list, json_default, null_is_value: one bit each, in that order.
  std::uint16_t flags;
  unsigned char tag[5], end_tag[5];
  unsigned char default_slot[16];
};

struct MessageData {
  std::string_view full_name, name;
  std::uint32_t first_field, field_count;  // in StaticTablesData::fields
  std::uint32_t record_size;
  std::int32_t oneof_count;
  WellKnownKind well_known;
  // extendable, message_set, map_entry, has_maps, may_hold_maps,
  // may_hold_any, may_hold_required, wire_flat, json_flat: one bit each.
  std::uint16_t flags;
};

struct EnumData {
  std::string_view full_name;
  bool closed, null_value;
  std::uint32_t first_by_number, by_number_count;  // in StaticTablesData::values
  std::uint32_t first_by_name, by_name_count;
};

// An extension: its row, the table it extends, and for a MessageSet item
// the full name of the message type it is declared in and carries (empty
// for other extensions).
struct ExtensionData {
  std::uint32_t field;  // in StaticTablesData::fields
  std::uint32_t extendee;
  std::string_view item_type;
};

struct StaticTablesData {
  std::span<const MessageData> messages;  // ascending full name
  std::span<const FieldData> fields;
  std::span<const EnumData> enums;
  std::span<const EnumValue> values;
  std::span<const ExtensionData> extensions;  // ascending (extendee, number)
};

// The tables of a StaticTablesData, all made when it is loaded (a few
// allocations per message type); the data must outlive them.
class StaticTables : public Tables {
 public:
  explicit StaticTables(const StaticTablesData& data);
  StaticTables(const StaticTables&) = delete;
  StaticTables& operator=(const StaticTables&) = delete;

  // The table of the message type `full_name`; null when the set lacks it.
  const Message* Find(std::string_view full_name) const;

  const Field* Extension(const Message& m, std::uint64_t number) override;
  const Field* FindJsonExtension(const Message& m, std::string_view name) override;
  const Message* AnyType(const Message& any, std::string_view url) override;

 private:
  const StaticTablesData& data_;
  std::vector<std::unique_ptr<Message>> messages_;
  std::vector<Enum> enums_;
  std::vector<Field> extensions_;  // as data_.extensions
  std::vector<FieldCold> extension_cold_;  // their cold parts
};

}  // namespace pbconv::proto::schema

#endif  // PROTO_INTERNAL_SCHEMA_STATIC_TABLES_H_
