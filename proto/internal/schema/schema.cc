#include "proto/internal/schema/schema.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/json/strings.h"

namespace pbconv::proto::schema {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using internal::PutTagBytes;


WellKnownKind WellKnownOf(const Descriptor* d) {
  static constexpr std::pair<std::string_view, WellKnownKind> kTypes[] = {
      {"google.protobuf.Any", WellKnownKind::kAny},
      {"google.protobuf.Timestamp", WellKnownKind::kTimestamp},
      {"google.protobuf.Duration", WellKnownKind::kDuration},
      {"google.protobuf.FieldMask", WellKnownKind::kFieldMask},
      {"google.protobuf.Struct", WellKnownKind::kStruct},
      {"google.protobuf.Value", WellKnownKind::kValue},
      {"google.protobuf.ListValue", WellKnownKind::kListValue},
      {"google.protobuf.DoubleValue", WellKnownKind::kWrapper},
      {"google.protobuf.FloatValue", WellKnownKind::kWrapper},
      {"google.protobuf.Int64Value", WellKnownKind::kWrapper},
      {"google.protobuf.UInt64Value", WellKnownKind::kWrapper},
      {"google.protobuf.Int32Value", WellKnownKind::kWrapper},
      {"google.protobuf.UInt32Value", WellKnownKind::kWrapper},
      {"google.protobuf.BoolValue", WellKnownKind::kWrapper},
      {"google.protobuf.StringValue", WellKnownKind::kWrapper},
      {"google.protobuf.BytesValue", WellKnownKind::kWrapper},
  };
  if (d->file()->package() != "google.protobuf") return WellKnownKind::kNone;
  for (const auto& [name, kind] : kTypes) {
    if (d->full_name() == name) return kind;
  }
  return WellKnownKind::kNone;
}

Kind KindOf(const FieldDescriptor* fd) { return static_cast<Kind>(static_cast<int>(fd->type()) - 1); }

int WireTypeOf(Kind kind) {
  switch (kind) {
    case Kind::kString:
    case Kind::kBytes:
    case Kind::kMessage: return 2;
    case Kind::kGroup: return 3;
    case Kind::kFixed32:
    case Kind::kSFixed32:
    case Kind::kFloat: return 5;
    case Kind::kFixed64:
    case Kind::kSFixed64:
    case Kind::kDouble: return 1;
    default: return 0;
  }
}

bool IsMessage(const FieldDescriptor* fd) { return fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE; }

// The lexer hint of a value of message type `d`.
internal::LexHint MessageHint(const Descriptor* d) {
  switch (WellKnownOf(d)) {
    case WellKnownKind::kTimestamp:
    case WellKnownKind::kDuration:
    case WellKnownKind::kFieldMask: return internal::kHintString;
    case WellKnownKind::kListValue: return internal::kHintArray;
    case WellKnownKind::kWrapper: return internal::KindRowFor(KindOf(d->field(0))).hint;
    case WellKnownKind::kValue: return internal::kHintNone;
    case WellKnownKind::kNone:
    case WellKnownKind::kAny:
    case WellKnownKind::kStruct: break;
  }
  return internal::kHintObject;
}

// The writer's three heads of a member `name` (alone, behind ",", behind
// ", "), each with 32 bytes of spare capacity.
void MakeHeads(std::string* out, std::string_view name) {
  std::string head;
  internal::AppendJsonString(head, name);
  head.push_back(':');
  out[0] = head;
  out[1] = "," + head;
  out[2] = ", " + head;
  for (int i = 0; i < 3; ++i) out[i].reserve(out[i].size() + 32);
}

// What an unset slot of `f` holds: the field's default, as a record keeps
// the value (a string as a view: pointer, then length).
void FillDefault(Field& f, FieldCold& cold) {
  const FieldDescriptor* fd = cold.descriptor;
  unsigned char* d = f.default_slot;
  if (fd->is_repeated() || IsMessage(fd)) return;
  auto put = [d](auto v) { std::memcpy(d, &v, sizeof(v)); };
  switch (f.kind) {
    case Kind::kInt32:
    case Kind::kSInt32:
    case Kind::kSFixed32: put(fd->default_value_int32()); break;
    case Kind::kInt64:
    case Kind::kSInt64:
    case Kind::kSFixed64: put(fd->default_value_int64()); break;
    case Kind::kUInt32:
    case Kind::kFixed32: put(fd->default_value_uint32()); break;
    case Kind::kUInt64:
    case Kind::kFixed64: put(fd->default_value_uint64()); break;
    case Kind::kFloat: put(fd->default_value_float()); break;
    case Kind::kDouble: put(fd->default_value_double()); break;
    case Kind::kBool: put(fd->default_value_bool()); break;
    case Kind::kEnum: put(static_cast<std::int32_t>(fd->default_value_enum()->number())); break;
    case Kind::kString:
    case Kind::kBytes: {
      const std::string& s = fd->default_value_string();
      record::View v;
      if (record::View::Fits(s.data(), s.size())) {
        v = record::View::Short(s.data(), s.size());
      } else {
        cold.long_default = record::LongView{s.data(), s.size()};
        v = record::View::Long(&cold.long_default);
      }
      put(v);
      break;
    }
    case Kind::kMessage:
    case Kind::kGroup: break;
  }
}

// One row: the field as the decoders read it, as the runtime's serializer
// writes it (a map entry's fields always, a MessageSet's message extensions
// as items, a list packed as its options and syntax say), and as the JSON
// codec names and writes it. `member` is its JSON member text.
void Fill(Field& f, FieldCold& cold, const FieldDescriptor* fd, const std::string& member) {
  f.cold = &cold;
  cold.descriptor = fd;
  f.number = static_cast<std::uint32_t>(fd->number());
  f.index = fd->is_extension() ? 0 : static_cast<std::uint32_t>(fd->index());
  f.kind = KindOf(fd);
  f.shape = fd->is_map() ? ShapeKind::kMap : fd->is_repeated() ? ShapeKind::kList : ShapeKind::kSingular;
  f.wire_type = static_cast<std::uint8_t>(WireTypeOf(f.kind));
  f.explicit_presence = fd->has_presence();
  f.packed = fd->is_packed();
  f.packable = fd->is_repeated() && f.wire_type != 2 && f.wire_type != 3;
  f.utf8_checked = f.kind == Kind::kString;
  f.extension = fd->is_extension();
  f.required = fd->is_required();
  f.runtime_list = internal::HasListContainer(fd);
  if (const auto* oneof = fd->real_containing_oneof()) {
    f.oneof = oneof->index();
    cold.oneof_name = oneof->full_name();
  }
  cold.full_name = fd->full_name();
  f.name = fd->name();
  f.json_name = fd->json_name();
  const FieldDescriptor* value = fd->is_map() ? fd->message_type()->map_value() : fd;
  if (IsMessage(value)) f.well_known = WellKnownOf(value->message_type());

  int wire_type = f.wire_type;
  if (fd->containing_type()->options().map_entry()) {
    f.wire_write = WireWriteKind::kAlways;
  } else if (fd->is_map()) {
    f.wire_write = WireWriteKind::kMap;
  } else if (fd->is_repeated()) {
    f.wire_write = f.packed ? WireWriteKind::kPacked : WireWriteKind::kRepeated;
    if (f.packed) wire_type = 2;
  } else if (fd->is_extension() && f.kind == Kind::kMessage &&
             fd->containing_type()->options().message_set_wire_format()) {
    f.wire_write = WireWriteKind::kSetItem;
  } else {
    f.wire_write = f.explicit_presence ? WireWriteKind::kExplicit : WireWriteKind::kImplicit;
  }
  f.tag_len = PutTagBytes(f.number << 3 | static_cast<std::uint32_t>(wire_type), f.tag);
  if (f.kind == Kind::kGroup) f.end_tag_len = PutTagBytes(f.number << 3 | 4, f.end_tag);

  FillDefault(f, cold);
  f.row = &internal::KindRowFor(KindOf(value));
  f.null_is_value = f.well_known == WellKnownKind::kValue ||
                    (value->enum_type() != nullptr && value->enum_type()->full_name() == "google.protobuf.NullValue");
  f.element_hint = IsMessage(value) ? MessageHint(value->message_type()) : f.row->hint;
  f.hint = f.shape == ShapeKind::kMap    ? internal::kHintObject
           : f.shape == ShapeKind::kList ? internal::kHintArray
                                         : f.element_hint;
  if (f.oneof >= 0) {
    f.json_write = fd->real_containing_oneof()->field(0) == fd ? JsonWriteKind::kOneof : JsonWriteKind::kOtherInOneof;
  } else if (f.shape != ShapeKind::kSingular) {
    f.json_write = JsonWriteKind::kList;
  } else if (!f.explicit_presence) {
    f.json_write = JsonWriteKind::kImplicit;
  } else {
    f.json_write = JsonWriteKind::kPresent;
  }
  f.json_default = !f.extension && f.oneof < 0 &&
                   (f.shape != ShapeKind::kSingular || (!IsMessage(fd) && fd->containing_oneof() == nullptr));
  MakeHeads(cold.head, member);
  f.head = cold.head;
}

// A record's layout for `t`: the header, a presence bit for each singular
// scalar with explicit presence outside a oneof, a case per oneof (the
// index of its set member plus one), then the 8-byte slots and the 4-byte
// ones; and the template a new record is copied from.
void LayOutRecord(Message& t) {
  std::uint32_t bits = 0;
  for (Field& f : t.fields) {
    const bool scalar = f.shape == ShapeKind::kSingular && !IsMessageKind(f.kind);
    if (scalar && f.explicit_presence && f.oneof < 0) f.has_bit = static_cast<std::int32_t>(bits++);
  }
  std::uint32_t at = kRecordHeaderBytes + (bits + 31) / 32 * 4;
  const std::uint32_t cases = at;
  at += static_cast<std::uint32_t>(t.oneof_count) * 4;
  at = (at + 7) & ~7u;
  for (Field& f : t.fields) {
    if (f.oneof >= 0) f.oneof_case = cases + static_cast<std::uint32_t>(f.oneof) * 4;
    if (SlotBytes(f) < 8) continue;
    f.slot = at;
    at += SlotBytes(f);
  }
  for (Field& f : t.fields) {
    if (SlotBytes(f) >= 8) continue;
    f.slot = at;
    at += 4;
  }
  // A record without lists or maps, whose arrays are reached in place, is
  // read and written only by copying values out and in, so 4-byte alignment
  // serves it: in a list of such records none is padded.
  bool arrays = false;
  for (const Field& f : t.fields) arrays = arrays || f.shape != ShapeKind::kSingular;
  t.record_size = arrays ? (at + 7) & ~7u : (at + 3) & ~3u;
  t.record_template.assign((t.record_size + 7) / 8, 0);
  auto* block = reinterpret_cast<unsigned char*>(t.record_template.data());
  const Message* self = &t;
  std::memcpy(block, &self, sizeof(self));
  for (const Field& f : t.fields) std::memcpy(block + f.slot, f.default_slot, SlotBytes(f));
}

// The member text of an extension: its full name in brackets, or for a
// MessageSet item the type's full name.
std::string ExtensionMember(const FieldDescriptor* fd) { return "[" + fd->PrintableNameForExtension() + "]"; }

const FieldDescriptor* FindIn(const DescriptorPool* pool, const Descriptor* d, const std::string& name) {
  if (const FieldDescriptor* fd = pool->FindExtensionByName(name); fd != nullptr && fd->containing_type() == d) {
    return fd;
  }
  // A MessageSet item goes by its type's name.
  if (d->options().message_set_wire_format()) {
    if (const Descriptor* type = pool->FindMessageTypeByName(name); type != nullptr) {
      for (int i = 0; i < type->extension_count(); ++i) {
        const FieldDescriptor* fd = type->extension(i);
        if (fd->containing_type() == d && fd->message_type() == type) return fd;
      }
    }
  }
  return nullptr;
}

// The Contexts that serve pools other than the generated one. A change
// counts up `generation`, so a thread may remember its last answer until then.
struct Registry {
  std::mutex mu;
  std::unordered_map<const DescriptorPool*, Context*> contexts;
  std::atomic<std::uint64_t> generation{1};
};

std::uint64_t NextSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: Contexts may end at exit
  return *registry;
}

}  // namespace

const Enum* Context::EnumOf(const google::protobuf::EnumDescriptor* e) {
  if (auto it = enums_.find(e); it != enums_.end()) return &it->second->type;
  auto store = std::make_unique<EnumStore>();
  for (int i = 0; i < e->value_count(); ++i) store->by_name.push_back({e->value(i)->name(), e->value(i)->number()});
  store->by_number = store->by_name;
  // A stable sort keeps the first declared of each number in front.
  std::stable_sort(store->by_number.begin(), store->by_number.end(),
                   [](const EnumValue& a, const EnumValue& b) { return a.number < b.number; });
  store->by_number.erase(std::unique(store->by_number.begin(), store->by_number.end(),
                                     [](const EnumValue& a, const EnumValue& b) { return a.number == b.number; }),
                         store->by_number.end());
  std::sort(store->by_name.begin(), store->by_name.end(),
            [](const EnumValue& a, const EnumValue& b) { return a.name < b.name; });
  Enum& t = store->type;
  t.full_name = e->full_name();
  t.closed = e->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO2;
  t.null_value = t.full_name == "google.protobuf.NullValue";
  t.by_number = store->by_number;
  t.by_name = store->by_name;
  const Enum* raw = &t;
  enums_.emplace(e, std::move(store));
  return raw;
}

void Context::SetEnum(Field& f) {
  if (f.kind != Kind::kEnum) return;
  f.enum_type = EnumOf(f.cold->descriptor->enum_type());
  if (f.enum_type->closed) f.closed_enum = f.enum_type;
}

Context::Context(const DescriptorPool* pool) : pool_(pool), serial_(NextSerial()) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  registered_ = r.contexts.try_emplace(pool, this).second;
  if (registered_) r.generation.fetch_add(1, std::memory_order_acq_rel);
}

Context::Context(Unregistered, const DescriptorPool* pool) : pool_(pool), serial_(NextSerial()) {}

Context::~Context() {
  if (!registered_) return;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.contexts.erase(pool_);
  r.generation.fetch_add(1, std::memory_order_acq_rel);
}

Context& Context::Generated() {
  static Context* generated = new Context(Unregistered{}, DescriptorPool::generated_pool());  // for the process
  return *generated;
}

const Message& Context::Of(const Descriptor* d) {
  // Threads converting a stream of one type would otherwise meet at the lock
  // once a record; a table never moves once made.
  thread_local std::uint64_t last_serial = 0;
  thread_local const Descriptor* last_descriptor = nullptr;
  thread_local const Message* last_table = nullptr;
  if (last_serial == serial_ && last_descriptor == d) return *last_table;
  const Message* t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    t = Build(d);
  }
  last_serial = serial_;
  last_descriptor = d;
  last_table = t;
  return *t;
}

// The table of `d` and of every message type reachable from it, without
// recursion: a table is registered before its fields point at sub-tables, so
// recursive schemas close their loops.
Message* Context::Build(const Descriptor* d) {
  if (auto it = tables_.find(d); it != tables_.end()) return it->second.get();
  Message* top = Create(d);
  std::vector<Message*> made{top};
  for (std::size_t k = 0; k < made.size(); ++k) {
    for (Field& f : made[k]->fields) {
      if (!IsMessage(f.cold->descriptor)) continue;
      const Descriptor* sub = f.cold->descriptor->message_type();
      if (auto it = tables_.find(sub); it != tables_.end()) {
        f.message = it->second.get();
      } else {
        Message* t = Create(sub);
        f.message = t;
        made.push_back(t);
      }
    }
  }
  for (Message* t : made) {
    for (Field& f : t->fields) Link(f);
  }
  // Whether a type can hold maps, or an Any, at any depth, to a fixed point
  // over the new tables (the older ones are settled and reach no new one).
  for (Message* t : made) {
    t->may_hold_maps = t->has_maps || t->extendable;
    t->may_hold_any = t->well_known == WellKnownKind::kAny || t->extendable;
    t->may_hold_required = t->may_hold_any;
    for (const Field& f : t->fields) t->may_hold_required = t->may_hold_required || f.required;
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (Message* t : made) {
      for (const Field& f : t->fields) {
        if (f.message == nullptr) continue;
        if (!t->may_hold_maps && f.message->may_hold_maps) t->may_hold_maps = changed = true;
        if (!t->may_hold_any && f.message->may_hold_any) t->may_hold_any = changed = true;
        if (!t->may_hold_required && f.message->may_hold_required) t->may_hold_required = changed = true;
      }
    }
  }
  return top;
}

// A map field's key and value rows, once its entry's table exists.
void Context::Link(Field& f) {
  if (f.shape != ShapeKind::kMap || f.map_key != nullptr) return;
  f.map_key = &f.message->fields[0];
  f.map_value = &f.message->fields[1];
}

Message* Context::Create(const Descriptor* d) {
  auto owned = std::make_unique<Message>();
  Message& t = *owned;
  t.descriptor = d;
  t.full_name = d->full_name();
  t.name = d->name();
  t.id = next_id_++;
  t.well_known = WellKnownOf(d);
  t.oneof_count = d->oneof_decl_count();
  t.extendable = d->extension_range_count() > 0;
  t.message_set = d->options().message_set_wire_format();
  t.map_entry = d->options().map_entry();
  const auto n = static_cast<std::size_t>(d->field_count());
  t.fields.resize(n);
  t.cold.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const FieldDescriptor* fd = d->field(static_cast<int>(i));
    Fill(t.fields[i], t.cold[i], fd, fd->json_name());
    SetEnum(t.fields[i]);
  }

  t.proto_heads.reserve(n);  // the rows point into it
  for (std::size_t i = 0; i < n; ++i) {
    const Field& f = t.fields[i];
    if (f.name == f.json_name) continue;
    MakeHeads(t.proto_heads.emplace_back().data(), f.name);
    t.cold[i].proto_head = t.proto_heads.back().data();
  }
  t.IndexNumbers();
  for (const Field& f : t.fields) t.has_maps = t.has_maps || f.shape == ShapeKind::kMap;

  t.wire_flat = !t.extendable && !t.message_set && t.strings.size() <= kWireFlatStrings;
  for (const Field* f : t.by_number) {
    const bool scalar = f->wire_write == WireWriteKind::kImplicit || f->wire_write == WireWriteKind::kExplicit ||
                        f->wire_write == WireWriteKind::kAlways;
    if (!scalar || f->kind == Kind::kMessage || f->kind == Kind::kGroup || f->oneof >= 0) t.wire_flat = false;
  }

  t.IndexNames();
  t.json_flat = t.well_known == WellKnownKind::kNone && !t.extendable;
  // The reader takes a flat message's member by its name's text: each JSON
  // name must find its own field.
  for (const Field& f : t.fields)
    t.json_flat = t.json_flat && f.json_write == JsonWriteKind::kImplicit && t.FindJson(f.json_name) == &f;

  LayOutRecord(t);
  tables_.emplace(d, std::move(owned));
  return &t;
}

const Field& Context::Extension(const FieldDescriptor* fd) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = extensions_.find(fd); it != extensions_.end()) return it->second->field;
  auto row = std::make_unique<ExtensionRow>();
  Field* f = &row->field;
  texts_.push_back(ExtensionMember(fd));
  Fill(*f, row->cold, fd, texts_.back());
  f->json_name = texts_.back();
  SetEnum(*f);
  if (IsMessage(fd)) f->message = Build(fd->message_type());
  extensions_.emplace(fd, std::move(row));
  return *f;
}

const Field* Context::Extension(const Message& m, std::uint64_t number) {
  const Descriptor* d = m.descriptor;
  const FieldDescriptor* fd = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = by_number_.find({d, number}); it != by_number_.end()) return it->second;
    const int n = static_cast<int>(number);
    fd = d->file()->pool()->FindExtensionByNumber(d, n);
    if (fd == nullptr) fd = DescriptorPool::generated_pool()->FindExtensionByNumber(d, n);
    if (fd == nullptr) {
      by_number_.emplace(std::make_pair(d, number), nullptr);
      return nullptr;
    }
  }
  const Field* f = &Extension(fd);
  std::lock_guard<std::mutex> lock(mu_);
  by_number_.emplace(std::make_pair(d, number), f);
  return f;
}

const Field* Context::FindJsonExtension(const Message& m, std::string_view name) {
  const Descriptor* d = m.descriptor;
  const std::string key(name);
  const FieldDescriptor* fd = FindIn(d->file()->pool(), d, key);
  const DescriptorPool* generated = DescriptorPool::generated_pool();
  if (fd == nullptr && d->file()->pool() != generated) fd = FindIn(generated, d, key);
  return fd == nullptr ? nullptr : &Extension(fd);
}

const Message* Context::AnyType(const Message& any, std::string_view url) {
  const std::size_t slash = url.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == url.size()) return nullptr;
  const std::string name(url.substr(slash + 1));
  const Descriptor* d = any.descriptor->file()->pool()->FindMessageTypeByName(name);
  if (d == nullptr) d = DescriptorPool::generated_pool()->FindMessageTypeByName(name);
  return d == nullptr ? nullptr : &Of(d);
}

Use::Use(const Descriptor* d) {
  const DescriptorPool* pool = d->file()->pool();
  if (pool == DescriptorPool::generated_pool()) {
    context_ = &Context::Generated();
    return;
  }
  // Threads converting a stream of one type would otherwise meet at the
  // registry's lock once a record.
  thread_local const DescriptorPool* last_pool = nullptr;
  thread_local std::uint64_t last_generation = 0;
  thread_local Context* last_context = nullptr;
  Registry& r = TheRegistry();
  const std::uint64_t generation = r.generation.load(std::memory_order_acquire);
  if (pool == last_pool && generation == last_generation) {
    context_ = last_context;
    return;
  }
  Context* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (auto it = r.contexts.find(pool); it != r.contexts.end()) found = it->second;
    last_generation = r.generation.load(std::memory_order_relaxed);
  }
  if (found != nullptr) {
    last_pool = pool;
    last_context = found;
    context_ = found;
    return;
  }
  last_pool = nullptr;
  own_ = std::unique_ptr<Context>(new Context(Context::Unregistered{}, pool));
  context_ = own_.get();
}

}  // namespace pbconv::proto::schema
