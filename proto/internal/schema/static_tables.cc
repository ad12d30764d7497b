/*
 * Turns a schema held as plain data into linked message, field and enum tables, and answers
 * lookups on them. The constructor works in an order that matters: enums, empty messages, each
 * message's rows with its indexes and blank record, map links, then extension rows. Rows keep raw
 * pointers into sibling vectors, so those must not be resized afterwards. Lookups search the
 * sorted source data and use the position found there as the index of the built object.
 */
#include "proto/internal/schema/static_tables.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace pbconv::proto::schema {
namespace {

bool Bit(std::uint16_t flags, int n) { return (flags >> n & 1) != 0; }

// Fills `f` and `cold` from one data row, turning indexes into pointers. `f` ends up pointing into
// `cold`, which must therefore already sit at its final address. `enums` must be filled, since
// `closed` is read, while `messages` need only be allocated.
void MakeRow(Field& f, FieldCold& cold, const FieldData& d, const std::vector<std::unique_ptr<Message>>& messages,
             const std::vector<Enum>& enums) {
  f.cold = &cold;
  f.number = d.number;
  f.index = d.index;
  f.kind = d.kind;
  f.shape = d.shape;
  f.wire_type = d.wire_type;
  f.explicit_presence = Bit(d.flags, 0);
  f.packed = Bit(d.flags, 1);
  f.packable = Bit(d.flags, 2);
  f.utf8_checked = Bit(d.flags, 3);
  f.extension = Bit(d.flags, 4);
  f.required = Bit(d.flags, 5);
  f.runtime_list = Bit(d.flags, 6);
  f.json_default = Bit(d.flags, 7);
  f.null_is_value = Bit(d.flags, 8);
  if (d.enum_type >= 0) {
    f.enum_type = &enums[static_cast<std::size_t>(d.enum_type)];
    if (f.enum_type->closed) f.closed_enum = f.enum_type;
  }
  f.oneof = d.oneof;
  cold.oneof_name = d.oneof_name;
  cold.full_name = d.full_name;
  f.name = d.name;
  f.json_name = d.json_name;
  if (d.message >= 0) f.message = messages[static_cast<std::size_t>(d.message)].get();
  f.well_known = d.well_known;
  f.wire_write = d.wire_write;
  f.tag_len = d.tag_len;
  f.end_tag_len = d.end_tag_len;
  std::memcpy(f.tag, d.tag, sizeof f.tag);
  std::memcpy(f.end_tag, d.end_tag, sizeof f.end_tag);
  f.row = &internal::KindRowFor(d.row_kind);
  f.json_write = d.json_write;
  for (int i = 0; i < 3; ++i) {
    // Reserving first gives at least 32 bytes of capacity beyond the text, and the assignment then
    // keeps that buffer.
    cold.head[i].reserve(d.heads[i].size() + 32);
    cold.head[i] = d.heads[i];
  }
  f.head = cold.head;
  f.hint = d.hint;
  f.element_hint = d.element_hint;
  f.slot = d.slot;
  f.has_bit = d.has_bit;
  f.oneof_case = d.oneof_case;
  std::memcpy(f.default_slot, d.default_slot, sizeof f.default_slot);
  // Overwrites the bytes copied above, because the view of a long default needs the address of
  // `cold.long_default`, which is known only now.
  if (f.shape == ShapeKind::kSingular && (f.kind == Kind::kString || f.kind == Kind::kBytes)) {
    // A string's default is a view, of the row's text.
    const std::string_view s = d.default_text;
    record::View v;
    if (record::View::Fits(s.data(), s.size())) {
      v = record::View::Short(s.data(), s.size());
    } else {
      cold.long_default = record::LongView{s.data(), s.size()};
      v = record::View::Long(&cold.long_default);
    }
    std::memcpy(f.default_slot, &v, sizeof v);
  }
}

}  // namespace

StaticTables::StaticTables(const StaticTablesData& data) : data_(data) {
  enums_.resize(data.enums.size());
  for (std::size_t i = 0; i < data.enums.size(); ++i) {
    const EnumData& d = data.enums[i];
    Enum& e = enums_[i];
    e.full_name = d.full_name;
    e.closed = d.closed;
    e.null_value = d.null_value;
    e.by_number = data.values.subspan(d.first_by_number, d.by_number_count);
    e.by_name = data.values.subspan(d.first_by_name, d.by_name_count);
  }
  messages_.reserve(data.messages.size());
  // All messages exist before any row is made, so a row can point to a later message or to its
  // own.
  for (std::size_t i = 0; i < data.messages.size(); ++i) messages_.push_back(std::make_unique<Message>());
  for (std::size_t i = 0; i < data.messages.size(); ++i) {
    const MessageData& d = data.messages[i];
    Message& t = *messages_[i];
    t.full_name = d.full_name;
    t.name = d.name;
    t.id = static_cast<std::uint32_t>(i);
    t.well_known = d.well_known;
    t.oneof_count = d.oneof_count;
    t.extendable = Bit(d.flags, 0);
    t.message_set = Bit(d.flags, 1);
    t.map_entry = Bit(d.flags, 2);
    t.has_maps = Bit(d.flags, 3);
    t.may_hold_maps = Bit(d.flags, 4);
    t.may_hold_any = Bit(d.flags, 5);
    t.may_hold_required = Bit(d.flags, 6);
    t.wire_flat = Bit(d.flags, 7);
    t.json_flat = Bit(d.flags, 8);
    t.record_size = d.record_size;
    const std::span<const FieldData> rows = data.fields.subspan(d.first_field, d.field_count);
    t.fields.resize(rows.size());
    t.cold.resize(rows.size());
    t.proto_heads.reserve(rows.size());  // the rows point into it
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Field& f = t.fields[k];
      MakeRow(f, t.cold[k], rows[k], messages_, enums_);
      if (rows[k].proto_heads[0].empty()) continue;
      std::array<std::string, 3>& heads = t.proto_heads.emplace_back();
      for (int h = 0; h < 3; ++h) {
        heads[h].reserve(rows[k].proto_heads[h].size() + 32);
        heads[h] = rows[k].proto_heads[h];
      }
      t.cold[k].proto_head = heads.data();
    }

    // Both need the finished rows, and `by_number` keeps pointers into `t.fields`.
    t.IndexNumbers();
    t.IndexNames();

    // A new record: its table, no extras, every slot its default.
    t.record_template.assign((t.record_size + 7) / 8, 0);
    // The size is rounded up to whole 8-byte words: a record of 20 bytes gets (20 + 7) / 8 = 3.
    // The block begins with the address of its table.
    auto* block = reinterpret_cast<unsigned char*>(t.record_template.data());
    const Message* self = &t;
    std::memcpy(block, &self, sizeof(self));
    for (std::size_t k = 0; k < rows.size(); ++k) {
      std::memcpy(block + t.fields[k].slot, t.fields[k].default_slot, rows[k].slot_bytes);
    }
  }
  // A separate pass, since an entry message may come after the map's owner and has no fields until
  // its own turn. Its rows must hold the key first, then the value.
  for (auto& t : messages_) {
    for (Field& f : t->fields) {
      if (f.shape != ShapeKind::kMap) continue;
      f.map_key = &f.message->fields[0];
      f.map_value = &f.message->fields[1];
    }
  }
  // Sized up front because MakeRow stores addresses of the cold parts. Positions match
  // `data.extensions`, which the lookups rely on.
  extensions_.resize(data.extensions.size());
  extension_cold_.resize(data.extensions.size());
  for (std::size_t i = 0; i < data.extensions.size(); ++i) {
    MakeRow(extensions_[i], extension_cold_[i], data.fields[data.extensions[i].field], messages_, enums_);
  }
}

const Message* StaticTables::Find(std::string_view full_name) const {
  auto it = std::lower_bound(data_.messages.begin(), data_.messages.end(), full_name,
                             [](const MessageData& m, std::string_view n) { return m.full_name < n; });
  if (it == data_.messages.end() || it->full_name != full_name) return nullptr;
  return messages_[static_cast<std::size_t>(it - data_.messages.begin())].get();
}

// Searches by the pair (extendee, number). With entries (2, 100), (2, 105) and (4, 100), a search
// for (2, 103) lands on (2, 105), and the number check turns that into null.
const Field* StaticTables::Extension(const Message& m, std::uint64_t number) {
  auto it = std::lower_bound(data_.extensions.begin(), data_.extensions.end(), std::make_pair(m.id, number),
                             [this](const ExtensionData& e, const std::pair<std::uint32_t, std::uint64_t>& key) {
                               const std::uint64_t n = data_.fields[e.field].number;
                               return e.extendee != key.first ? e.extendee < key.first : n < key.second;
                             });
  if (it == data_.extensions.end() || it->extendee != m.id || data_.fields[it->field].number != number) return nullptr;
  return &extensions_[static_cast<std::size_t>(it - data_.extensions.begin())];
}

// The binary search finds the first extension of `m`. Its extensions are adjacent but sorted by
// number, not name, so both scans are linear and stop at the next extendee.
const Field* StaticTables::FindJsonExtension(const Message& m, std::string_view name) {
  auto it = std::lower_bound(data_.extensions.begin(), data_.extensions.end(), m.id,
                             [](const ExtensionData& e, std::uint32_t id) { return e.extendee < id; });
  // By the extension's full name first, then a MessageSet item by its type's.
  for (auto e = it; e != data_.extensions.end() && e->extendee == m.id; ++e) {
    if (data_.fields[e->field].full_name == name) return &extensions_[static_cast<std::size_t>(e - data_.extensions.begin())];
  }
  if (!m.message_set) return nullptr;
  for (auto e = it; e != data_.extensions.end() && e->extendee == m.id; ++e) {
    if (e->item_type == name) return &extensions_[static_cast<std::size_t>(e - data_.extensions.begin())];
  }
  return nullptr;
}

// Looks up what follows the last slash: "type.googleapis.com/a.B" finds a.B. No slash, or nothing
// after it, gives null. The part before the slash is not checked here.
const Message* StaticTables::AnyType(const Message&, std::string_view url) {
  const std::size_t slash = url.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == url.size()) return nullptr;
  return Find(url.substr(slash + 1));
}

}  // namespace pbconv::proto::schema
