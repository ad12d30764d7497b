// The compiled schema: each message type turned once into a table of field
// rows holding what every codec needs (number, wire type, kind, names, oneof,
// the sub-message's table, a map's key and value rows, the well-known type,
// the field's resolved features), so that no codec asks the descriptors
// again while it runs. Tables are kept per descriptor pool in a Context: the
// generated pool's for the process, another pool's for as long as the
// Context its owner holds; or they come from data compiled into a program
// (static_tables.h). Internal to the proto codecs.
#ifndef PROTO_INTERNAL_SCHEMA_SCHEMA_H_
#define PROTO_INTERNAL_SCHEMA_SCHEMA_H_

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "proto/internal/json/kinds.h"
#include "proto/internal/record/view.h"
#include "proto/internal/schema/kind.h"
#include "proto/runtime_fwd.h"

namespace pbconv::proto::schema {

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

// How the binary encoder writes a field.
enum class WireWriteKind : std::uint8_t {
  kImplicit,  // singular without presence: written unless zero (bit pattern) or empty
  kExplicit,  // singular with presence: written when set
  kAlways,    // a map entry's key or value: always written
  kRepeated,  // a record per element
  kPacked,    // one record holding every element
  kMap,       // a record per entry, by key
  kSetItem,   // a message extension of a MessageSet: an item group
};

// What the JSON writer does with a field.
enum class JsonWriteKind : std::uint8_t {
  kOneof,         // the first field of a oneof: the set member, if any, goes here
  kOtherInOneof,  // a later field of a oneof: nothing here
  kImplicit,      // implicit presence: written when not zero or empty
  kPresent,       // explicit presence (messages, proto2, proto3 optional): written when set
  kList,          // a repeated field or a map: written when not empty
};

// The most strings a message may have for the binary encoder to write a list
// of such messages in one loop (Message::wire_flat).
inline constexpr std::size_t kWireFlatStrings = 4;

// A record's header (proto/internal/record): its table, or its extras, which
// know the table.
inline constexpr std::uint32_t kRecordHeaderBytes = 8;

// Field numbers below this are looked up by index; typical schemas number
// their fields densely from 1.
inline constexpr std::uint64_t kDenseLimit = 256;
// Above this many fields a hash lookup of JSON names beats the linear scan.
inline constexpr std::size_t kLinearLookupMax = 8;

struct Message;

// One value of an enum.
struct EnumValue {
  std::string_view name;
  std::int32_t number = 0;
};

// An enum type: its values by number and by name, so that no codec asks the
// descriptors for them.
struct Enum {
  std::string_view full_name;
  bool closed = false;      // numbers it does not name are no values (proto2)
  bool null_value = false;  // google.protobuf.NullValue: null in JSON
  // Ascending number, one value per number: the first declared, the name the
  // writers show for it.
  std::span<const EnumValue> by_number;
  // Every value (aliases too), ascending name.
  std::span<const EnumValue> by_name;

  // The value of `number` or `name`; null when none.
  const EnumValue* FindNumber(std::int32_t number) const;
  const EnumValue* FindName(std::string_view name) const;
};

// What only set-up, error texts, the text format, the writer's option of
// schema names and the runtime's back-end read of a field: kept out of the
// row, so that the codecs' loops load fewer lines per field.
struct FieldCold {
  // For the runtime's back-end alone; null in tables compiled into a program.
  const google::protobuf::FieldDescriptor* descriptor = nullptr;
  std::string_view full_name;   // for error texts (an extension's: its own)
  std::string_view oneof_name;  // the full name of the oneof holding the field
  // The same heads as Field::head with the name as declared, for the
  // writer's option of schema names, where that differs from the JSON name
  // (three heads in the message's proto_heads); null where `head` serves
  // (extensions too).
  const std::string* proto_head = nullptr;
  // The writer's member heads (Field::head points here): the JSON name as a
  // JSON string and a colon, alone, behind ",", and behind ", ". Each has 32
  // bytes of spare capacity, so the writer may copy a short head with one
  // fixed-size copy.
  std::string head[3];
  // A string default too long for a view's word: the slot's view points here.
  record::LongView long_default = {};
};

// The cold part of a row made for a codec's own use (no field of a schema):
// empty names, no descriptor.
inline const FieldCold kNoFieldCold;

struct Field {
  std::uint32_t number = 0;
  // Place in its message's `fields` (declaration order); 0 for an extension.
  std::uint32_t index = 0;
  Kind kind = Kind::kString;
  ShapeKind shape = ShapeKind::kSingular;
  // The wire type of one value (a group's start; a packed list still reads
  // and writes its elements with this type inside its record).
  std::uint8_t wire_type = 0;
  // Resolved features: they say what the file's syntax and options mean for
  // this field, so no codec tests the syntax.
  bool explicit_presence = false;  // set or not, whatever the value
  bool packed = false;             // a list written as one record
  bool packable = false;           // a list of scalars: packed records are read too
  bool utf8_checked = false;       // a string whose values must be UTF-8
  bool extension = false;
  bool required = false;  // a proto2 required field: a message lacking it is not initialized
  // A list whose elements sit in a container of the runtime's message that
  // the container calls reach (strings of the plain kind, and messages).
  bool runtime_list = false;
  // What a value of the field usually starts with, for the lexer, and what an
  // element of a list or a value of a map does.
  internal::LexHint hint = internal::kHintNone;
  internal::LexHint element_hint = internal::kHintNone;
  // A null value is a value here (google.protobuf.Value, NullValue), not the
  // absence of one; for a list or map, of its elements.
  bool null_is_value = false;
  // Of the value's message type (a map's: of its value's).
  WellKnownKind well_known = WellKnownKind::kNone;
  JsonWriteKind json_write = JsonWriteKind::kPresent;
  // Written at its default when unset, under the writer's option of default
  // values: a field without presence, a list, a map, and a proto2 scalar
  // outside oneofs; never a message, a oneof member, a proto3 `optional`
  // field or an extension.
  bool json_default = false;
  // The index of the (non-synthetic) oneof holding the field, or -1.
  int oneof = -1;

  // Where a record (proto/internal/record) holds the field: the offset of
  // its slot in its message's record (0 for an extension, whose value sits
  // in the record's extension list), its presence bit (-1 when presence is
  // not a bit: a message's pointer, a oneof's case, a list's size, none),
  // the offset of its oneof's case, and the bytes an unset slot holds (its
  // default: proto2 declared defaults too; a string's views the descriptor,
  // through the cold part's `long_default` when the view's word cannot hold
  // it).
  std::uint32_t slot = 0;
  std::int32_t has_bit = -1;
  std::uint32_t oneof_case = 0;

  // JSON form. The row of the value's kind (a map's: of its value's).
  const internal::KindRow* row = nullptr;
  // A message or group: its type's table (a map's: the entry's).
  const Message* message = nullptr;
  // The enum of an enum field (a map's: null); the same for a closed enum
  // only, whose numbers it lacks are kept as unknown data.
  const Enum* enum_type = nullptr;
  const Enum* closed_enum = nullptr;
  // The writer's member heads (three, in `cold`).
  const std::string* head = nullptr;
  std::string_view json_name;  // the JSON name (an extension's: its bracketed name)

  // Binary form: the tag of each record (a packed list's is length-delimited)
  // and a group's end tag, ready to copy.
  WireWriteKind wire_write = WireWriteKind::kImplicit;
  std::uint8_t tag_len = 0;
  std::uint8_t end_tag_len = 0;
  char tag[5] = {};
  char end_tag[5] = {};

  // A map: the entry's key and value rows.
  const Field* map_key = nullptr;
  const Field* map_value = nullptr;
  // What an unset slot holds (above): read when a record is laid out, so it
  // sits behind what reading and writing a value load (the JSON reader's
  // members fill the row's first 64 bytes).
  alignas(8) unsigned char default_slot[16] = {};
  std::string_view name;  // as declared
  // What set-up, error texts and the runtime's back-end read.
  const FieldCold* cold = &kNoFieldCold;

  // The message table of a value: a map's value's, or the field's own.
  const Message* value_message() const { return shape == ShapeKind::kMap ? map_value->message : message; }
};

// The bytes a record's slot of a singular field or list `f` takes: a list's
// 16 (data, then size and room), a string's view, a message pointer's or a
// 64-bit value's 8, any other 4.
std::uint32_t SlotBytes(const Field& f);

struct Message {
  Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  const google::protobuf::Descriptor* descriptor = nullptr;  // as FieldCold::descriptor
  std::string_view full_name;
  std::string_view name;  // the last part of full_name
  // Dense among the tables of one Context, for per-type state of a codec.
  std::uint32_t id = 0;
  WellKnownKind well_known = WellKnownKind::kNone;
  // Declaration order (as the descriptor's fields).
  std::vector<Field> fields;
  // Their cold parts, in the same order (Field::cold points here).
  std::vector<FieldCold> cold;
  // The heads of fields' declared names that differ from their JSON names
  // (FieldCold::proto_head), kept apart so that the rows stay small.
  std::vector<std::array<std::string, 3>> proto_heads;
  // The same, in ascending number.
  std::vector<const Field*> by_number;
  // The string, bytes, message and group fields, ascending number.
  std::vector<const Field*> string_or_message;
  int oneof_count = 0;
  bool extendable = false;   // declares extension ranges
  bool message_set = false;  // takes its extensions as MessageSet items
  bool map_entry = false;    // a map's entry: a key and a value, nothing else
  bool has_maps = false;     // a field is a map
  // A message of this type, at any depth, can hold a map (through fields, or
  // through extensions where it has extension ranges).
  bool may_hold_maps = false;
  // The same for an Any (a type with extension ranges may get one).
  bool may_hold_any = false;
  // The same for a required field (through an Any's payload too).
  bool may_hold_required = false;

  // Binary form: only singular scalar and string fields outside oneofs, few
  // strings, no extensions: a list of such messages is written in one loop.
  bool wire_flat = false;
  // Its singular string and bytes fields outside oneofs, ascending number,
  // and for each of by_number its place among them or -1.
  std::vector<const Field*> strings;
  std::vector<int> string_slot;

  // A record of this type (proto/internal/record): its size in bytes, and
  // the block a new one starts as (its table, no extras, nothing present,
  // every slot its default), also what an unset message field reads as.
  std::uint32_t record_size = 0;
  std::vector<std::uint64_t> record_template;

  // JSON form: an object of implicit-presence scalars only, each JSON name
  // finding its own field: written and read in one loop, without a frame.
  bool json_flat = false;

  // The field of `number`, or null.
  const Field* Find(std::uint64_t number) const {
    if (number < dense.size()) {
      const std::uint32_t i = dense[number];
      return i == 0 ? nullptr : &fields[i - 1];
    }
    return FindSparse(number);
  }

  // The field that a JSON member name (decoded) denotes, JSON names before
  // schema names; null when none.
  const Field* FindJson(std::string_view name) const;
  // The field declared with `name`, or null.
  const Field* FindName(std::string_view name) const;

 private:
  friend class Context;
  friend class StaticTables;
  const Field* FindSparse(std::uint64_t number) const;
  // Fills the number lookups (by_number, dense, sparse) and the lists by
  // number (string_or_message, strings, string_slot) from `fields`, once
  // they are final.
  void IndexNumbers();
  // Fills the name lookups from `fields`, once they are final.
  void IndexNames();

  // dense[n] is 1 + the index in `fields` of field n, or 0; numbers at or
  // beyond dense.size() are found in `sparse`, (number, index) by number.
  std::vector<std::uint32_t> dense;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sparse;
  // Few fields: a linear scan over JSON names, then schema names; many: the
  // same by hash.
  std::vector<std::pair<std::string_view, std::uint32_t>> names;
  std::unordered_map<std::string_view, std::uint32_t> json_index;
  std::unordered_map<std::string_view, std::uint32_t> name_index;
};

// The tables a conversion reads beyond its root's (extensions, Any payloads),
// found by table, number and name alone: no codec needs to know where the
// tables come from (a descriptor pool, or data compiled into the program).
// Safe to use from many threads at once; a table never moves or changes once
// handed out.
class Tables {
 public:
  virtual ~Tables() = default;
  // The extension of `m`'s type with `number`; null when there is none.
  virtual const Field* Extension(const Message& m, std::uint64_t number) = 0;
  // The extension of `m`'s type that a bracketed JSON member name denotes:
  // the extension's full name, or for a MessageSet item its message type's
  // full name; null when none.
  virtual const Field* FindJsonExtension(const Message& m, std::string_view name) = 0;
  // The table of the message type an Any's type URL names (the part after
  // its last "/"); null when none.
  virtual const Message* AnyType(const Message& any, std::string_view url) = 0;
};

// The tables of the message types of one descriptor pool (and of the types
// they reach in the pools under it), built on first use and kept until the
// Context ends. Safe to use from many threads at once; a table never moves
// or changes once handed out.
class Context : public Tables {
 public:
  // Serves `pool`, and is what For() finds for it while it lives (unless
  // another Context serves the pool already). It must end before the pool.
  explicit Context(const google::protobuf::DescriptorPool* pool);
  ~Context() override;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The generated pool's, for the process.
  static Context& Generated();

  // The table of `d` and of every type it reaches.
  const Message& Of(const google::protobuf::Descriptor* d);

  // The row of extension `fd`.
  const Field& Extension(const google::protobuf::FieldDescriptor* fd);
  // The lookups of Tables, in m's pool (the Any's), then in the generated
  // one.
  const Field* Extension(const Message& m, std::uint64_t number) override;
  const Field* FindJsonExtension(const Message& m, std::string_view name) override;
  const Message* AnyType(const Message& any, std::string_view url) override;

  const google::protobuf::DescriptorPool* pool() const { return pool_; }

 private:
  friend class Use;
  struct Unregistered {};
  explicit Context(Unregistered, const google::protobuf::DescriptorPool* pool);

  Message* Build(const google::protobuf::Descriptor* d);
  Message* Create(const google::protobuf::Descriptor* d);
  void Link(Field& f);
  // The enum table of `e`, made on first use (under mu_).
  const Enum* EnumOf(const google::protobuf::EnumDescriptor* e);
  void SetEnum(Field& f);

  const google::protobuf::DescriptorPool* pool_;
  // Never the same for two Contexts of the process, so a thread may remember
  // its last table by it (an address may come back for another Context).
  const std::uint64_t serial_;
  bool registered_ = false;
  std::mutex mu_;
  std::unordered_map<const google::protobuf::Descriptor*, std::unique_ptr<Message>> tables_;
  struct ExtensionRow {
    Field field;
    FieldCold cold;
  };
  std::unordered_map<const google::protobuf::FieldDescriptor*, std::unique_ptr<ExtensionRow>> extensions_;
  std::map<std::pair<const google::protobuf::Descriptor*, std::uint64_t>, const Field*> by_number_;
  std::deque<std::string> texts_;  // extension member names the rows view
  struct EnumStore {
    Enum type;
    std::vector<EnumValue> by_number, by_name;
  };
  std::unordered_map<const google::protobuf::EnumDescriptor*, std::unique_ptr<EnumStore>> enums_;
  std::uint32_t next_id_ = 0;
};

// The Context that serves messages of `d`: the one registered for its pool,
// the generated pool's, or else one made for this Use alone (so a pool freed
// and another made never meets a stale table).
class Use {
 public:
  explicit Use(const google::protobuf::Descriptor* d);
  Context& operator*() const { return *context_; }
  Context* operator->() const { return context_; }

 private:
  Context* context_;
  std::unique_ptr<Context> own_;
};

}  // namespace pbconv::proto::schema

#endif  // PROTO_INTERNAL_SCHEMA_SCHEMA_H_
