#include "proto/internal/json_fields.h"

#include <memory>
#include <mutex>

#include "proto/internal/json_writer.h"

namespace proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Above this many fields a hash lookup beats the linear scan.
constexpr std::size_t kLinearLookupMax = 8;

// Message types whose proto3 JSON form is not an object of their fields.
bool HasSpecialJsonForm(const Descriptor* d) {
  static constexpr std::string_view kSpecial[] = {
      "google.protobuf.Any",        "google.protobuf.Timestamp",   "google.protobuf.Duration",
      "google.protobuf.FieldMask",  "google.protobuf.Struct",      "google.protobuf.Value",
      "google.protobuf.ListValue",  "google.protobuf.DoubleValue", "google.protobuf.FloatValue",
      "google.protobuf.Int64Value", "google.protobuf.UInt64Value", "google.protobuf.Int32Value",
      "google.protobuf.UInt32Value", "google.protobuf.BoolValue",  "google.protobuf.StringValue",
      "google.protobuf.BytesValue",
  };
  for (std::string_view name : kSpecial) {
    if (d->full_name() == name) return true;
  }
  return false;
}

JsonFieldKind KindOf(const FieldDescriptor* fd, std::string* unsupported) {
  if (fd->is_map()) {
    *unsupported = "map";
    return JsonFieldKind::kUnsupported;
  }
  switch (fd->type()) {
    case FieldDescriptor::TYPE_STRING: return JsonFieldKind::kString;
    case FieldDescriptor::TYPE_BOOL: return JsonFieldKind::kBool;
    case FieldDescriptor::TYPE_INT32: return JsonFieldKind::kInt32;
    case FieldDescriptor::TYPE_MESSAGE:
      if (!HasSpecialJsonForm(fd->message_type())) return JsonFieldKind::kMessage;
      *unsupported = fd->message_type()->full_name();
      return JsonFieldKind::kUnsupported;
    default:
      *unsupported = FieldDescriptor::TypeName(fd->type());
      return JsonFieldKind::kUnsupported;
  }
}

class Cache {
 public:
  const JsonMessage& Get(const Descriptor* d) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = tables_.find(d); it != tables_.end()) return *it->second;
    // Builds `d` and every message type reachable from it, without recursion:
    // a table is registered before its fields point at sub-tables, so
    // recursive schemas close their loops.
    std::vector<JsonMessage*> todo{Create(d)};
    while (!todo.empty()) {
      JsonMessage* t = todo.back();
      todo.pop_back();
      for (JsonField& f : t->fields) {
        if (f.kind != JsonFieldKind::kMessage) continue;
        const Descriptor* sub = f.fd->message_type();
        if (auto it = tables_.find(sub); it != tables_.end()) {
          f.message = it->second.get();
        } else {
          JsonMessage* s = Create(sub);
          f.message = s;
          todo.push_back(s);
        }
      }
    }
    return *tables_.at(d);
  }

 private:
  JsonMessage* Create(const Descriptor* d) {
    auto t = std::make_unique<JsonMessage>();
    t->descriptor = d;
    t->oneof_count = d->oneof_decl_count();
    t->special_form = HasSpecialJsonForm(d);
    t->fields.resize(d->field_count());
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* fd = d->field(i);
      JsonField& f = t->fields[i];
      f.fd = fd;
      f.kind = KindOf(fd, &f.unsupported);
      f.repeated = fd->is_repeated();
      f.presence = fd->has_presence();
      f.hint = f.kind == JsonFieldKind::kString    ? json::Hint::kString
               : f.kind == JsonFieldKind::kInt32   ? json::Hint::kNumber
               : f.kind == JsonFieldKind::kMessage ? json::Hint::kBeginObject
                                                   : json::Hint::kNone;
      if (const auto* oneof = fd->real_containing_oneof()) {
        f.oneof = oneof->index();
        f.first_in_oneof = oneof->field(0) == fd;
      }
      if (f.oneof >= 0) {
        f.write = f.first_in_oneof ? JsonWriteKind::kOneof : JsonWriteKind::kOtherInOneof;
      } else if (f.repeated) {
        f.write = JsonWriteKind::kList;
      } else if (!f.presence && f.kind == JsonFieldKind::kString) {
        f.write = JsonWriteKind::kImplicitString;
      } else if (!f.presence && f.kind == JsonFieldKind::kBool) {
        f.write = JsonWriteKind::kImplicitBool;
      } else if (!f.presence && f.kind == JsonFieldKind::kInt32) {
        f.write = JsonWriteKind::kImplicitInt32;
      } else {
        f.write = JsonWriteKind::kPresent;
      }
      std::string head;
      AppendJsonString(head, fd->json_name());
      head.push_back(':');
      f.head[0] = head;
      f.head[1] = "," + head;
      f.head[2] = ", " + head;
      for (std::string& h : f.head) h.reserve(h.size() + 32);
    }
    // The lookup tries every JSON name before any schema name.
    if (d->field_count() <= static_cast<int>(kLinearLookupMax)) {
      for (int i = 0; i < d->field_count(); ++i) t->names.emplace_back(d->field(i)->json_name(), i);
      for (int i = 0; i < d->field_count(); ++i) t->names.emplace_back(d->field(i)->name(), i);
    } else {
      for (int i = 0; i < d->field_count(); ++i) {
        t->json_index.emplace(d->field(i)->json_name(), i);
        t->name_index.emplace(d->field(i)->name(), i);
      }
    }
    JsonMessage* raw = t.get();
    tables_.emplace(d, std::move(t));
    return raw;
  }

  std::mutex mu_;
  std::unordered_map<const Descriptor*, std::unique_ptr<JsonMessage>> tables_;
};

}  // namespace

const JsonField* JsonMessage::Find(std::string_view name) const {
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
  if (auto it = json_index.find(name); it != json_index.end()) return &fields[it->second];
  if (auto it = name_index.find(name); it != name_index.end()) return &fields[it->second];
  return nullptr;
}

const JsonMessage& JsonMessageFor(const Descriptor* d) {
  static Cache* cache = new Cache;  // never destroyed: tables outlive every caller
  // Threads converting a stream of one type would otherwise meet at the
  // cache's lock once a record; tables never move, so each thread may keep
  // the last one it was given.
  thread_local const Descriptor* last_descriptor = nullptr;
  thread_local const JsonMessage* last_table = nullptr;
  if (d != last_descriptor) {
    last_table = &cache->Get(d);
    last_descriptor = d;
  }
  return *last_table;
}

}  // namespace proto::internal
