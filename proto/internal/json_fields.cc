/*
 * Turns protobuf descriptors into the tables the JSON code works from, and resolves bracketed
 * extension names and type URLs. A request for a message type goes through a per-thread memo to
 * one process-wide cache, which under its lock creates the tables of the type and of the message
 * types its fields lead to. Creating a table works out each field's shape, hints, write rule and
 * member text; sub-table and map pointers follow in later passes, as their targets must exist
 * first. Callers read without the lock, so a table must not change or move once handed out.
 */
#include "proto/internal/json_fields.h"

#include <memory>
#include <mutex>

#include <google/protobuf/descriptor.pb.h>

#include "proto/internal/json_access.h"
#include "proto/internal/json_string.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

// Above this many fields a hash lookup beats the linear scan.
constexpr std::size_t kLinearLookupMax = 8;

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
  // The package test turns ordinary types away with one comparison; a type inside the package but
  // not listed, such as Struct.FieldsEntry, still ends as kNone.
  if (d->file()->package() != "google.protobuf") return WellKnownKind::kNone;
  for (const auto& [name, kind] : kTypes) {
    if (d->full_name() == name) return kind;
  }
  return WellKnownKind::kNone;
}

// The lexer hint of a value of message type `d`.
LexHint MessageHint(const Descriptor* d) {
  switch (WellKnownOf(d)) {
    case WellKnownKind::kTimestamp:
    case WellKnownKind::kDuration:
    case WellKnownKind::kFieldMask: return kHintString;
    case WellKnownKind::kListValue: return kHintArray;
    // A wrapper appears as its bare value, so the hint is that of its single field's type.
    case WellKnownKind::kWrapper: return KindRowFor(d->field(0)->type()).hint;
    case WellKnownKind::kValue: return kHintNone;
    case WellKnownKind::kNone:
    case WellKnownKind::kAny:
    case WellKnownKind::kStruct: break;
  }
  return kHintObject;
}

bool IsMessage(const FieldDescriptor* fd) { return fd->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE; }

// The member text of an extension: its full name in brackets, or for a
// MessageSet item the type's full name.
std::string ExtensionMember(const FieldDescriptor* fd) { return "[" + fd->PrintableNameForExtension() + "]"; }

// One mutex guards both maps, and the private methods that touch them expect it to be held.
// Entries are heap-allocated and never erased, so references stay valid after the lock is released
// and when a map rehashes.
class Cache {
 public:
  const JsonMessage& Get(const Descriptor* d) {
    std::lock_guard<std::mutex> lock(mu_);
    return *Build(d);
  }

  const JsonField& Extension(const FieldDescriptor* fd) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = extensions_.find(fd); it != extensions_.end()) return *it->second;
    auto f = std::make_unique<JsonField>();
    Fill(*f, fd, ExtensionMember(fd));
    Link(*f);
    const JsonField* raw = f.get();
    extensions_.emplace(fd, std::move(f));
    return *raw;
  }

 private:
  // The table of `d` and of every message type reachable from it, without
  // recursion: a table is registered before its fields point at sub-tables,
  // so recursive schemas close their loops.
  JsonMessage* Build(const Descriptor* d) {
    if (auto it = tables_.find(d); it != tables_.end()) return it->second.get();
    JsonMessage* top = Create(d);
    std::vector<JsonMessage*> todo{top};
    while (!todo.empty()) {
      JsonMessage* t = todo.back();
      todo.pop_back();
      for (JsonField& f : t->fields) {
        if (!IsMessage(f.fd)) continue;
        const Descriptor* sub = f.fd->message_type();
        auto it = tables_.find(sub);
        if (it != tables_.end()) {
          f.message = it->second.get();
        } else {
          f.message = Create(sub);
          todo.push_back(const_cast<JsonMessage*>(f.message));
        }
      }
    }
    // Map fields point at their entry's key and value once every table exists.
    for (auto& [desc, t] : tables_) {
      for (JsonField& f : t->fields) {
        // The walk covers older tables too. A map linked earlier must be skipped: its message no
        // longer points at the entry table but at the value's table, or is null for a scalar
        // value.
        if (f.shape == ShapeKind::kMap && f.map_key == nullptr) Link(f);
      }
    }
    return top;
  }

  // A map field's entry table: its key and value fields, and the value's
  // message table.
  void Link(JsonField& f) {
    // Only an extension gets here without its table; Build has already set it for ordinary message
    // fields, so the walk over tables_ never inserts into the map it is iterating.
    if (IsMessage(f.fd) && f.message == nullptr) f.message = BuildLocked(f.fd->message_type());
    if (f.shape != ShapeKind::kMap) return;
    // The entry table is taken before message is overwritten below; protobuf declares an entry's
    // key first and its value second.
    const JsonMessage* entry = f.message;
    f.map_key = &entry->fields[0];
    f.map_value = &entry->fields[1];
    f.message = f.map_value->message;
  }

  // For callers that already hold mu_: the mutex is not recursive, so going through Get here would
  // lock it twice.
  JsonMessage* BuildLocked(const Descriptor* d) { return Build(d); }

  static void Fill(JsonField& f, const FieldDescriptor* fd, const std::string& member) {
    f.fd = fd;
    // A map field also counts as repeated, so the map test has to come first.
    f.shape = fd->is_map() ? ShapeKind::kMap : fd->is_repeated() ? ShapeKind::kList : ShapeKind::kSingular;
    // For a map, row, null_is_value and element_hint describe the entry's value; presence and
    // shape still come from the field itself.
    const FieldDescriptor* value = fd->is_map() ? fd->message_type()->map_value() : fd;
    f.row = &KindRowFor(value->type());
    f.presence = fd->has_presence();
    f.has_list = ReflectionAccess::HasList(fd);
    f.null_is_value = (IsMessage(value) && WellKnownOf(value->message_type()) == WellKnownKind::kValue) ||
                      (value->enum_type() != nullptr && value->enum_type()->full_name() == "google.protobuf.NullValue");
    f.element_hint = IsMessage(value) ? MessageHint(value->message_type()) : f.row->hint;
    f.hint = f.shape == ShapeKind::kMap    ? kHintObject
             : f.shape == ShapeKind::kList ? kHintArray
                                           : f.element_hint;
    // A proto3 optional field sits in a synthetic oneof, which this call leaves out: its oneof
    // stays -1 and it becomes kPresent.
    if (const auto* oneof = fd->real_containing_oneof()) f.oneof = oneof->index();
    // Oneof members have presence as well, so they are sorted out before the presence test. With a
    // oneof of a, b and c, a gets kOneof and the other two kOtherInOneof, so the set member is
    // written once, at a's place.
    if (f.oneof >= 0) {
      f.write = fd->real_containing_oneof()->field(0) == fd ? JsonWriteKind::kOneof : JsonWriteKind::kOtherInOneof;
    } else if (f.shape != ShapeKind::kSingular) {
      f.write = JsonWriteKind::kList;
    } else if (!f.presence) {
      f.write = JsonWriteKind::kImplicit;
    } else {
      f.write = JsonWriteKind::kPresent;
    }
    std::string head;
    AppendJsonString(head, member);
    head.push_back(':');
    // For the member id the three heads are "id":, then ,"id": and then , "id": with a space after
    // the comma.
    f.head[0] = head;
    f.head[1] = "," + head;
    f.head[2] = ", " + head;
    // Reserved last, on strings already in their final place: a copied string need not keep the
    // spare capacity that the fixed-size copy relies on.
    for (std::string& h : f.head) h.reserve(h.size() + 32);
  }

  JsonMessage* Create(const Descriptor* d) {
    auto t = std::make_unique<JsonMessage>();
    t->descriptor = d;
    t->well_known = WellKnownOf(d);
    t->oneof_count = d->oneof_decl_count();
    t->extendable = d->extension_range_count() > 0;
    // Sized once and never grown, because Find results, map_key and map_value point into this
    // vector.
    t->fields.resize(d->field_count());
    for (int i = 0; i < d->field_count(); ++i) Fill(t->fields[i], d->field(i), d->field(i)->json_name());
    t->flat = t->well_known == WellKnownKind::kNone && !t->extendable;
    // kImplicit alone is enough to test: lists, maps, oneof members and fields with presence,
    // messages among them, all have another write kind.
    for (const JsonField& f : t->fields) t->flat = t->flat && f.write == JsonWriteKind::kImplicit;
    // The lookup tries every JSON name before any schema name.
    if (d->field_count() <= static_cast<int>(kLinearLookupMax)) {
      // The views borrow the descriptor's own strings, so the table relies on the descriptor
      // staying alive. Eight fields give sixteen entries here; nine switch to the two hash
      // indexes.
      for (int i = 0; i < d->field_count(); ++i) t->names.emplace_back(d->field(i)->json_name(), i);
      for (int i = 0; i < d->field_count(); ++i) t->names.emplace_back(d->field(i)->name(), i);
    } else {
      for (int i = 0; i < d->field_count(); ++i) {
        // emplace keeps an existing entry, so among fields sharing a name the first declared wins,
        // just as in the linear scan.
        t->json_index.emplace(d->field(i)->json_name(), i);
        t->name_index.emplace(d->field(i)->name(), i);
      }
    }
    // The reader takes a flat message's member by its name's text: each JSON
    // name must find its own field.
    for (const JsonField& f : t->fields) t->flat = t->flat && t->Find(f.fd->json_name()) == &f;
    JsonMessage* raw = t.get();
    // Registered before any sub-table is linked, so a type that contains itself finds this table
    // instead of creating another.
    tables_.emplace(d, std::move(t));
    return raw;
  }

  std::mutex mu_;
  std::unordered_map<const Descriptor*, std::unique_ptr<JsonMessage>> tables_;
  std::unordered_map<const FieldDescriptor*, std::unique_ptr<JsonField>> extensions_;
};

Cache& TheCache() {
  static Cache* cache = new Cache;  // never destroyed: tables outlive every caller
  return *cache;
}

const FieldDescriptor* FindIn(const DescriptorPool* pool, const Descriptor* d, const std::string& name) {
  // The name may belong to an extension of some other message, so the extended type is compared as
  // well.
  if (const FieldDescriptor* fd = pool->FindExtensionByName(name); fd != nullptr && fd->containing_type() == d) {
    return fd;
  }
  // A MessageSet item goes by its type's name.
  if (d->options().message_set_wire_format()) {
    if (const Descriptor* type = pool->FindMessageTypeByName(name); type != nullptr) {
      for (int i = 0; i < type->extension_count(); ++i) {
        const FieldDescriptor* fd = type->extension(i);
        // A MessageSet item's type declares, inside itself, an extension of the set whose value is
        // that same type; other extensions nested there do not count.
        if (fd->containing_type() == d && fd->message_type() == type) return fd;
      }
    }
  }
  return nullptr;
}

}  // namespace

const JsonField* JsonMessage::Find(std::string_view name) const {
  // A message without fields has both containers empty; it takes the scan, which finds nothing and
  // returns null.
  if (!names.empty() || json_index.empty()) {
    for (const auto& [n, i] : names) {
      // Names are short: a plain loop beats a call to memcmp.
      if (n.size() != name.size()) continue;
      std::size_t k = 0;
      while (k < n.size() && n[k] == name[k]) ++k;
      if (k == n.size()) return &fields[i];
    }
    return nullptr;
  }
  // Two separate indexes keep the precedence: a JSON name wins even when another field has the
  // same text as its schema name.
  if (auto it = json_index.find(name); it != json_index.end()) return &fields[it->second];
  if (auto it = name_index.find(name); it != name_index.end()) return &fields[it->second];
  return nullptr;
}

const JsonMessage& JsonMessageFor(const Descriptor* d) {
  // Threads converting a stream of one type would otherwise meet at the
  // cache's lock once a record; tables never move, so each thread may keep
  // the last one it was given.
  thread_local const Descriptor* last_descriptor = nullptr;
  thread_local const JsonMessage* last_table = nullptr;
  if (d != last_descriptor) {
    last_table = &TheCache().Get(d);
    // Set after the table, so that an exception from Get leaves the old pair matching. A thread
    // alternating between two types takes the lock at each switch.
    last_descriptor = d;
  }
  return *last_table;
}

// There is no per-thread memo here: each call takes the cache's lock.
const JsonField& JsonExtensionFor(const FieldDescriptor* fd) { return TheCache().Extension(fd); }

const FieldDescriptor* FindJsonExtension(const Descriptor* d, std::string_view name) {
  const std::string key(name);
  if (const FieldDescriptor* fd = FindIn(d->file()->pool(), d, key)) return fd;
  const DescriptorPool* generated = DescriptorPool::generated_pool();
  // A message from the generated pool has just been searched for there, so a second pass would
  // only repeat the first.
  if (d->file()->pool() != generated) return FindIn(generated, d, key);
  return nullptr;
}

const Descriptor* ResolveAnyType(const Descriptor* any, std::string_view url) {
  const std::size_t slash = url.rfind('/');
  // The last slash counts: a/b/pkg.T gives pkg.T and /pkg.T is accepted too, while pkg.T without a
  // slash, or a/ with nothing behind it, gives null.
  if (slash == std::string_view::npos || slash + 1 == url.size()) return nullptr;
  const std::string name(url.substr(slash + 1));
  if (const Descriptor* d = any->file()->pool()->FindMessageTypeByName(name)) return d;
  return google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(name);
}

}  // namespace pbconv::proto::internal
