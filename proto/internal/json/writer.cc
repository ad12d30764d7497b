#include "proto/internal/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "base/fill.h"
#include "base/number_text.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/reflection_access.h"
#include "proto/internal/json/errors.h"
#include "proto/internal/json/output.h"
#include "proto/internal/json/strings.h"
#include "proto/internal/json/well_known.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using Access = ReflectionAccess;
using schema::JsonWriteKind;
using schema::ShapeKind;
using schema::WellKnownKind;
using JsonField = schema::Field;
using JsonMessage = schema::Message;
using base::Decimal;
using base::Fill;
namespace err = json_errors;

// The elements of a repeated message field, read in place: one reflection
// call for the whole list instead of one per element.
const google::protobuf::RepeatedPtrField<Message>& MessageList(const Reflection* r, const Message& m,
                                                              const FieldDescriptor* fd) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return r->GetRepeatedPtrField<Message>(m, fd);
#pragma GCC diagnostic pop
}

// One map entry, keyed for sorting.
struct MapEntry {
  JsonScalar key;
  std::string text;  // a string key's bytes (key.s views them)
  const Message* entry;
};

// What few frames need: a map's sorted entries, the extensions set on the
// message, an Any's payload.
struct FrameExtra {
  std::vector<MapEntry> entries;
  std::vector<const FieldDescriptor*> extensions;  // written after the declared fields
  std::size_t next_extension = 0;
  std::unique_ptr<Message> owned;  // an Any's payload, which msg points into
};

// One message being written, and where its member loop stands.
struct WriteFrame {
  WriteFrame(const JsonMessage* t, const Message* m, const Reflection* r) : table(t), msg(m), refl(r) {}

  const JsonMessage* table;
  const Message* msg;
  const Reflection* refl;
  std::size_t next = 0;  // the next field to look at
  bool first = true;     // no member written yet
  bool extensions_listed = false;
  // A repeated message field or a map being written: its field, elements,
  // the next element and the count.
  const JsonField* list = nullptr;
  const google::protobuf::RepeatedPtrField<Message>* items = nullptr;
  int index = 0;
  int size = 0;
  std::unique_ptr<FrameExtra> extra;

  FrameExtra& Extra() {
    if (!extra) extra = std::make_unique<FrameExtra>();
    return *extra;
  }
};

// A frame that only closes an object: it has no fields.
const JsonMessage& Closer() {
  static const JsonMessage* closer = new JsonMessage;
  return *closer;
}

const FieldDescriptor* FieldNumbered(const Descriptor* d, int number) { return d->FindFieldByNumber(number); }

// The writer keeps the open messages on an explicit stack, so nesting costs
// heap, not call stack.
class Writer {
 public:
  Writer(schema::Context& context, bool comma_space, base::Buffer& out, const JsonPieces* take)
      : head_(comma_space ? 2 : 1), ctx_(&context), out_(out, take) {}

  bool Write(const JsonMessage& t, const Message& m) {
    stack_.reserve(16);
    if (!WriteMessageValue(t, m)) return false;
    while (!stack_.empty()) {
      WriteFrame& f = stack_.back();
      if (f.list != nullptr) {
        if (!StepList(f)) return false;
        continue;
      }
      if (f.next < f.table->fields.size()) {
        if (!Step(f, f.table->fields[f.next++])) return false;
        continue;
      }
      if (f.table->extendable) {
        if (!f.extensions_listed) ListExtensions(f);
        if (f.extra && f.extra->next_extension < f.extra->extensions.size()) {
          if (!Step(f, ctx_->Extension(f.extra->extensions[f.extra->next_extension++]))) return false;
          continue;
        }
      }
      out_.Push('}');
      stack_.pop_back();
      if (owned_from_ == stack_.size()) owned_from_ = kNoOwner;
    }
    return true;
  }

  void Finish() { out_.Finish(); }
  const std::string& error() const { return error_; }

 private:
  bool Open(const JsonMessage& t, const Message& m, bool first = true) {
    if (!DepthOk(t.descriptor)) return false;
    if (first) out_.Push('{');
    stack_.push_back(WriteFrame(&t, &m, m.GetReflection()));
    stack_.back().first = first;
    return true;
  }

  bool DepthOk(const Descriptor* d) {
    if (stack_.size() < static_cast<std::size_t>(kJsonMaxDepth)) return true;
    return TooDeep(d);
  }

  void ListExtensions(WriteFrame& f) {
    f.extensions_listed = true;
    std::vector<const FieldDescriptor*> all;
    f.refl->ListFields(*f.msg, &all);  // by number
    for (const FieldDescriptor* fd : all) {
      if (fd->is_extension()) f.Extra().extensions.push_back(fd);
    }
  }

  // Looks at one field of the frame's message: writes it when populated, or
  // opens the message, list or map it holds.
  bool Step(WriteFrame& f, const JsonField& declared) {
    const Message& m = *f.msg;
    const Reflection* r = f.refl;
    const JsonField* field = &declared;
    switch (field->json_write) {
      case JsonWriteKind::kOtherInOneof:
        return true;
      case JsonWriteKind::kImplicit: return WriteImplicit(*field, m, r, f.first);
      case JsonWriteKind::kList: {
        const int n = Access::Size(m, r, field->descriptor);
        if (n == 0) return true;
        Head(*field, f.first);
        if (field->shape == ShapeKind::kMap) return BeginMap(f, *field, n);
        if (schema::IsMessageKind(field->row->kind)) {
          out_.Push('[');
          f.list = field;
          f.items = &MessageList(r, m, field->descriptor);
          f.index = 0;
          f.size = n;
          return true;
        }
        return WriteList(*field, m, r, n);
      }
      case JsonWriteKind::kOneof: {
        const FieldDescriptor* set = Access::SetMember(m, r, field->descriptor);
        if (set == nullptr) return true;
        field = &f.table->fields[set->index()];
        break;
      }
      case JsonWriteKind::kPresent:
        if (!Access::Has(m, r, field->descriptor)) return true;
        break;
    }
    Head(*field, f.first);
    if (schema::IsMessageKind(field->row->kind)) {
      return WriteMessageValue(*field->message, Access::GetMessage(m, r, field->descriptor, -1));
    }
    return WriteScalar(*field, field->descriptor, Access::Get(m, r, field->descriptor, field->row->kind, -1, &scratch_));
  }

  // An implicit-presence field, unless it holds its zero value.
  bool WriteImplicit(const JsonField& field, const Message& m, const Reflection* r, bool& first) {
    switch (field.row->kind) {
      case schema::Kind::kString: {
        const std::string& s = r->GetStringReference(m, field.descriptor, &scratch_);
        if (s.empty()) return true;
        Head(field, first);
        return AppendJsonString(out_, s) || InvalidUtf8(field);
      }
      case schema::Kind::kInt32:
      case schema::Kind::kSInt32:
      case schema::Kind::kSFixed32: {
        const std::int32_t v = r->GetInt32(m, field.descriptor);
        if (v == 0) return true;
        Head(field, first);
        WriteInt32(v);
        return true;
      }
      case schema::Kind::kBool:
        if (!r->GetBool(m, field.descriptor)) return true;
        Head(field, first);
        out_.Append("true");
        return true;
      default: {
        const JsonScalar v = Access::Get(m, r, field.descriptor, field.row->kind, -1, &scratch_);
        if (field.row->is_default(v)) return true;
        Head(field, first);
        return WriteScalar(field, field.descriptor, v);
      }
    }
    return false;
  }

  // The elements of a list of flat messages (JsonMessage::flat), all at
  // once: they open no frame. They all come from one field, so they share
  // their class and reflection.
  bool WriteFlatList(WriteFrame& f) {
    const JsonMessage& t = *f.list->message;
    if (!DepthOk(t.descriptor)) return false;
    const Reflection* r = f.items->Get(f.index).GetReflection();
    for (; f.index < f.size; ++f.index) {
      if (f.index > 0) Comma();
      const Message& m = f.items->Get(f.index);
      out_.Push('{');
      bool first = true;
      for (const JsonField& field : t.fields) {
        if (!WriteImplicit(field, m, r, first)) return false;
      }
      out_.Push('}');
    }
    return true;
  }

  // The next element of the frame's message list or map, or its end.
  bool StepList(WriteFrame& f) {
    if (f.index == f.size) {
      out_.Push(f.list->shape == ShapeKind::kMap ? '}' : ']');
      f.list = nullptr;
      if (f.extra) f.extra->entries.clear();
      return true;
    }
    if (f.list->shape != ShapeKind::kMap && f.list->message->json_flat) return WriteFlatList(f);
    if (f.index > 0) Comma();
    if (f.list->shape != ShapeKind::kMap) return WriteMessageValue(*f.list->message, f.items->Get(f.index++));
    const MapEntry& e = f.extra->entries[static_cast<std::size_t>(f.index++)];
    if (!AppendMapKey(out_, e.key, f.list->map_key->row->kind)) return InvalidUtf8(*f.list);
    out_.Push(':');
    const JsonField& value = *f.list->map_value;
    const Reflection* r = e.entry->GetReflection();
    if (schema::IsMessageKind(value.row->kind)) {
      return WriteMessageValue(*value.message, Access::GetMessage(*e.entry, r, value.descriptor, -1));
    }
    return WriteScalar(*f.list, value.descriptor, Access::Get(*e.entry, r, value.descriptor, value.row->kind, -1, &scratch_));
  }

  // Collects a map's entries sorted by key (numbers by value, false before
  // true, strings by bytes) and opens the object.
  bool BeginMap(WriteFrame& f, const JsonField& field, int n) {
    const google::protobuf::RepeatedPtrField<Message>& items = MessageList(f.refl, *f.msg, field.descriptor);
    const JsonField& key = *field.map_key;
    const schema::Kind kind = key.row->kind;
    const schema::KeyOrderKind order = schema::KeyOrderOf(kind);
    std::vector<MapEntry>& entries = f.Extra().entries;
    entries.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      MapEntry& e = entries[static_cast<std::size_t>(i)];
      e.entry = &items.Get(i);
      e.key = Access::Get(*e.entry, e.entry->GetReflection(), key.descriptor, kind, -1, &scratch_);
      if (order == schema::KeyOrderKind::kText) e.text.assign(e.key.s);
    }
    std::sort(entries.begin(), entries.end(), [order](const MapEntry& a, const MapEntry& b) {
      switch (order) {
        case schema::KeyOrderKind::kUnsigned: return a.key.u < b.key.u;
        case schema::KeyOrderKind::kBool: return a.key.b < b.key.b;
        case schema::KeyOrderKind::kText: return a.text < b.text;
        case schema::KeyOrderKind::kSigned: break;
      }
      return a.key.i < b.key.i;
    });
    // Views into the texts only once they have stopped moving.
    if (order == schema::KeyOrderKind::kText) {
      for (MapEntry& e : entries) e.key.s = e.text;
    }
    out_.Push('{');
    f.list = &field;
    f.index = 0;
    f.size = n;
    return true;
  }

  // A message as a field's value: an object of its own, or the JSON form of
  // a well-known type.
  bool WriteMessageValue(const JsonMessage& t, const Message& m) {
    switch (t.well_known) {
      case WellKnownKind::kNone: return Open(t, m);
      case WellKnownKind::kAny: return OpenAny(t, m);
      case WellKnownKind::kTimestamp:
      case WellKnownKind::kDuration: return WriteTime(t, m);
      case WellKnownKind::kFieldMask: return WriteFieldMask(t, m);
      case WellKnownKind::kWrapper: {
        const JsonField& value = t.fields[0];
        return WriteScalar(value, value.descriptor,
                           Access::Get(m, m.GetReflection(), value.descriptor, value.row->kind, -1, &scratch_));
      }
      case WellKnownKind::kStruct:
      case WellKnownKind::kValue:
      case WellKnownKind::kListValue: return WriteStructValue(t, m);
    }
    return false;
  }

  bool WriteTime(const JsonMessage& t, const Message& m) {
    const Reflection* r = m.GetReflection();
    const std::int64_t seconds = r->GetInt64(m, t.fields[0].descriptor);
    const std::int32_t nanos = r->GetInt32(m, t.fields[1].descriptor);
    text_.clear();
    const bool ok = t.well_known == WellKnownKind::kTimestamp ? AppendTimestamp(text_, seconds, nanos)
                                                              : AppendDuration(text_, seconds, nanos);
    if (!ok) {
      return Fail(err::kInvalidTime,
                  {{"type", t.descriptor->full_name()}, {"seconds", Decimal(seconds)}, {"nanos", Decimal(nanos)}});
    }
    out_.Push('"');
    out_.Append(text_);
    out_.Push('"');
    return true;
  }

  bool WriteFieldMask(const JsonMessage& t, const Message& m) {
    const Reflection* r = m.GetReflection();
    const FieldDescriptor* fd = t.fields[0].descriptor;
    const int n = r->FieldSize(m, fd);
    std::vector<std::string> paths(static_cast<std::size_t>(n));
    std::vector<std::string_view> views;
    for (int i = 0; i < n; ++i) views.push_back(paths[static_cast<std::size_t>(i)] = r->GetRepeatedString(m, fd, i));
    text_.clear();
    for (std::string_view p : views) {
      if (!AppendFieldMask(text_, {p})) {
        std::string quoted;
        if (!AppendJsonString(quoted, p)) quoted = err::kNotUtf8;
        return Fail(err::kInvalidPath, {{"type", t.descriptor->full_name()}, {"path", quoted}});
      }
    }
    text_.clear();
    AppendFieldMask(text_, views);
    if (!AppendJsonString(out_, text_)) return InvalidUtf8(t.fields[0]);
    return true;
  }

  // google.protobuf.Value, Struct and ListValue: a JSON value of any shape,
  // walked with a stack of its own (it holds no other message type).
  bool WriteStructValue(const JsonMessage& t, const Message& m) {
    struct Item {
      Item(const Message* m, WellKnownKind k) : msg(m), kind(k) {}
      const Message* msg;
      WellKnownKind kind;  // kStruct or kListValue
      std::vector<std::pair<std::string, const Message*>> members;  // Struct: sorted by key
      int index = 0;
      int size = 0;
    };
    std::vector<Item> items;
    // Writes a Value's content, or opens the Struct or ListValue it holds.
    auto open = [&](const Message& v, WellKnownKind kind) -> bool {
      if (stack_.size() + items.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return TooDeep(v.GetDescriptor());
      const Descriptor* d = v.GetDescriptor();
      const Reflection* r = v.GetReflection();
      Item item(&v, kind);
      if (kind == WellKnownKind::kStruct) {
        const FieldDescriptor* fields = FieldNumbered(d, 1);
        item.size = r->FieldSize(v, fields);
        for (int i = 0; i < item.size; ++i) {
          const Message& e = r->GetRepeatedMessage(v, fields, i);
          const Reflection* er = e.GetReflection();
          const Descriptor* ed = e.GetDescriptor();
          item.members.emplace_back(er->GetString(e, FieldNumbered(ed, 1)), &er->GetMessage(e, FieldNumbered(ed, 2)));
        }
        std::sort(item.members.begin(), item.members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        out_.Push('{');
      } else {
        item.size = r->FieldSize(v, FieldNumbered(d, 1));
        out_.Push('[');
      }
      items.push_back(std::move(item));
      return true;
    };
    auto value = [&](const Message& v) -> bool {
      const Descriptor* d = v.GetDescriptor();
      const Reflection* r = v.GetReflection();
      const FieldDescriptor* set = r->GetOneofFieldDescriptor(v, d->oneof_decl(0));
      if (set == nullptr) return Fail(err::kNoKind, {{"type", d->full_name()}});
      switch (set->number()) {
        case 1: out_.Append("null"); return true;
        case 2: {
          const double n = r->GetDouble(v, set);
          if (!std::isfinite(n)) {
            const std::string_view number = std::isnan(n) ? "NaN" : n > 0 ? "Infinity" : "-Infinity";
            return Fail(err::kInvalidNumber, {{"type", d->full_name()}, {"number", number}});
          }
          char* p = out_.Room(base::kNumberTextRoom);
          out_.Commit(base::WriteJsonDouble(p, n));
          return true;
        }
        case 3:
          if (!AppendJsonString(out_, r->GetStringReference(v, set, &scratch_))) return InvalidUtf8(set);
          return true;
        case 4: out_.Append(r->GetBool(v, set) ? "true" : "false"); return true;
        case 5: return open(r->GetMessage(v, set), WellKnownKind::kStruct);
        case 6: return open(r->GetMessage(v, set), WellKnownKind::kListValue);
      }
      return Fail(err::kNoKind, {{"type", d->full_name()}});
    };
    switch (t.well_known) {
      case WellKnownKind::kValue:
        if (!value(m)) return false;
        break;
      default:
        if (!open(m, t.well_known)) return false;
    }
    while (!items.empty()) {
      Item& it = items.back();
      if (it.index == it.size) {
        out_.Push(it.kind == WellKnownKind::kStruct ? '}' : ']');
        items.pop_back();
        continue;
      }
      if (it.index > 0) Comma();
      const int i = it.index++;
      if (it.kind == WellKnownKind::kStruct) {
        const auto& [key, v] = it.members[static_cast<std::size_t>(i)];
        if (!AppendJsonString(out_, key)) {
          return InvalidUtf8(FieldNumbered(it.msg->GetDescriptor(), 1));
        }
        out_.Push(':');
        if (!value(*v)) return false;
      } else {
        const Message* list = it.msg;
        if (!value(list->GetReflection()->GetRepeatedMessage(*list, FieldNumbered(list->GetDescriptor(), 1), i))) {
          return false;
        }
      }
    }
    return true;
  }

  // An Any: "@type" first, then the payload's members, or "value" and the
  // JSON form of a well-known payload. The type is resolved through the
  // Any's own pool, then the generated one. An Any held in an Any is written
  // in the same loop, not by recursion.
  bool OpenAny(const JsonMessage& outer, const Message& outer_any) {
    const JsonMessage* t = &outer;
    const Message* any = &outer_any;
    for (;;) {
      if (!DepthOk(t->descriptor)) return false;
      const Reflection* r = any->GetReflection();
      const std::string url = r->GetString(*any, t->fields[0].descriptor);
      std::string bytes;
      const std::string& value = r->GetStringReference(*any, t->fields[1].descriptor, &bytes);
      if (url.empty() && value.empty()) {
        out_.Append("{}");
        return true;
      }
      const Descriptor* type = schema::Context::ResolveAnyType(any->GetDescriptor(), url);
      if (type == nullptr) {
        std::string quoted;
        if (!AppendJsonString(quoted, url)) quoted = err::kNotUtf8;
        return Fail(err::kUnresolvable, {{"url", quoted}});
      }
      std::unique_ptr<Message> payload = NewMessage(type);
      if (!payload->ParsePartialFromString(value)) {
        return Fail(err::kBadPayload, {{"type", t->descriptor->full_name()}, {"payload", type->full_name()}});
      }
      if (owned_from_ < stack_.size()) {
        // The Any lies inside a payload this writer made, and its bytes are
        // parsed: free them, or every level of nested Anys keeps a copy of
        // all the levels below it.
        r->ClearField(const_cast<Message*>(any), t->fields[1].descriptor);
      }
      out_.Append("{\"@type\":");
      if (!AppendJsonString(out_, url)) return InvalidUtf8(t->fields[0]);
      const JsonMessage& pt = ctx_->Of(type);
      const Message& p = *payload;
      if (pt.well_known == WellKnownKind::kNone) {
        PushOwner(pt, std::move(payload));
        stack_.back().first = false;
        return true;
      }
      // The closing bracket waits in a frame of its own, which also keeps the
      // payload alive while a nested Any is written.
      PushOwner(Closer(), std::move(payload));
      Comma();
      out_.Append("\"value\":");
      if (pt.well_known != WellKnownKind::kAny) return WriteMessageValue(pt, p);
      t = &pt;
      any = &p;
    }
  }

  // Opens a frame on a payload it keeps alive; from the first such frame up,
  // every message on the stack is the writer's own.
  void PushOwner(const JsonMessage& t, std::unique_ptr<Message> payload) {
    const Message& p = *payload;
    if (owned_from_ == kNoOwner) owned_from_ = stack_.size();
    stack_.push_back(WriteFrame(&t, &p, p.GetReflection()));
    stack_.back().Extra().owned = std::move(payload);
  }

  std::unique_ptr<Message> NewMessage(const Descriptor* type) { return maker_.New(type); }

  void Comma() {
    out_.Push(',');
    if (head_ == 2) out_.Push(' ');
  }

  // The member's name and colon, behind a separator unless it is the first.
  void Head(const JsonField& f, bool& first) {
    out_.AppendPadded(f.head[first ? 0 : head_]);
    first = false;
  }

  // A list of scalars.
  bool WriteList(const JsonField& f, const Message& m, const Reflection* r, int n) {
    out_.Push('[');
    if (f.runtime_list && f.row->kind == schema::Kind::kString) {
      const Access::StringList& list = Access::Strings(m, r, f.descriptor);
      for (int i = 0; i < n; ++i) {
        if (i > 0) Comma();
        if (!AppendJsonString(out_, list.Get(i))) return InvalidUtf8(f);
      }
      out_.Push(']');
      return true;
    }
    for (int i = 0; i < n; ++i) {
      if (i > 0) Comma();
      if (f.row->kind == schema::Kind::kString) {
        if (!AppendJsonString(out_, r->GetRepeatedStringReference(m, f.descriptor, i, &scratch_))) return InvalidUtf8(f);
        continue;
      }
      if (!WriteScalar(f, f.descriptor, Access::Get(m, r, f.descriptor, f.row->kind, i, &scratch_))) return false;
    }
    out_.Push(']');
    return true;
  }

  // `value_fd` is the field whose type the value has (a map's value field);
  // `f` names the field in errors.
  bool WriteScalar(const JsonField& f, const FieldDescriptor* value_fd, const JsonScalar& v) {
    switch (f.row->kind) {
      case schema::Kind::kString: return AppendJsonString(out_, v.s) || InvalidUtf8(f);
      case schema::Kind::kInt32:
      case schema::Kind::kSInt32:
      case schema::Kind::kSFixed32: WriteInt32(static_cast<std::int32_t>(v.i)); return true;
      case schema::Kind::kBool: out_.Append(v.b ? std::string_view("true") : std::string_view("false")); return true;
      default: break;
    }
    return f.row->write(out_, v, value_fd) || InvalidUtf8(f);
  }

  void WriteInt32(std::int32_t v) {
    char* p = out_.Room(11);
    out_.Commit(std::to_chars(p, p + 11, v).ptr);
  }

  bool InvalidUtf8(const JsonField& f) { return InvalidUtf8(f.descriptor); }
  bool InvalidUtf8(const FieldDescriptor* fd) { return Fail(err::kInvalidUtf8, {{"field", fd->full_name()}}); }

  bool TooDeep(const Descriptor* d) {
    return Fail(err::kTooDeepAt, {{"limit", Decimal(kJsonMaxDepth)}, {"type", d->full_name()}});
  }

  bool Fail(std::string_view pattern, std::initializer_list<base::Place> places) {
    error_.assign(ErrorPrefix()).append(Fill(pattern, places));
    return false;
  }

  int head_;  // the head that follows a comma: 1 for ",", 2 for ", "
  schema::Context* ctx_;
  // Declared before the stack: dynamic payloads die before their factory.
  MessageMaker maker_;
  std::vector<WriteFrame> stack_;
  static constexpr std::size_t kNoOwner = static_cast<std::size_t>(-1);
  std::size_t owned_from_ = kNoOwner;  // the first frame that owns its payload
  JsonOutput out_;
  std::string error_;
  std::string scratch_;
  std::string text_;
};

}  // namespace

base::Result<void> WriteJsonMessage(const Message& msg, base::Buffer& out, const JsonPieces* take) {
  try {
    schema::Use context(msg.GetDescriptor());
    Writer w(*context, BuildBit() == 1, out, take);
    if (!w.Write(context->Of(msg.GetDescriptor()), msg)) return base::Error(w.error());
    w.Finish();
  } catch (JsonOutput::PieceRefused& refused) {
    return std::move(refused.error);
  }
  return {};
}

}  // namespace pbconv::proto::internal
