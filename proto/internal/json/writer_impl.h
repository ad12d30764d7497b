// The proto3 JSON writer's class, shared by the files that hold its concepts:
// the member loop, lists and scalars here, where the compiler inlines them;
// maps in writer_maps.cc; the well-known types in writer_well_known.cc. Each
// of those files instantiates its members for every back-end the writer has.
#ifndef PROTO_INTERNAL_JSON_WRITER_IMPL_H_
#define PROTO_INTERNAL_JSON_WRITER_IMPL_H_

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "base/fill.h"
#include "base/number_text.h"
#include "base/spare.h"
#include "proto/build_bit.h"
#include "proto/internal/json/errors.h"
#include "proto/internal/json/map_entries.h"
#include "proto/internal/json/output.h"
#include "proto/internal/json/strings.h"
#include "proto/internal/json/writer.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal::json_writer {

using schema::JsonWriteKind;
using schema::ShapeKind;
using schema::WellKnownKind;
using JsonField = schema::Field;
using JsonMessage = schema::Message;
using base::Decimal;
using base::Fill;
namespace err = json_errors;

// What few frames need: a map's sorted entries, the extensions set on the
// message, an Any's payload.
template <typename Model>
struct FrameExtra {
  std::vector<MapEntry<Model>> entries;
  std::vector<const JsonField*> extensions;  // written after the declared fields
  std::size_t next_extension = 0;
  typename Model::Owned owned;  // an Any's payload, which msg points into
};

// One message being written, and where its member loop stands.
template <typename Model>
struct WriteFrame {
  WriteFrame(const JsonMessage* t, const typename Model::Viewed& s) : table(t), src(s) {}

  const JsonMessage* table;
  typename Model::Viewed src;
  std::size_t next = 0;  // the next field to look at
  bool first = true;     // no member written yet
  bool extensions_listed = false;
  // A repeated message field or a map being written: its field, elements,
  // the next element and the count.
  const JsonField* list = nullptr;
  typename Model::MessageItems items = nullptr;
  int index = 0;
  int size = 0;
  std::unique_ptr<FrameExtra<Model>> extra;

  FrameExtra<Model>& Extra() {
    if (!extra) extra = std::make_unique<FrameExtra<Model>>();
    return *extra;
  }
};

template <typename Model>
class Writer {
 public:
  using Ref = typename Model::Ref;
  using Source = typename Model::Viewed;
  using WriteFrame = json_writer::WriteFrame<Model>;

  Writer(schema::Tables& context, bool comma_space, base::Buffer& out, const JsonPieces* take,
         const WriteJsonOptions& options)
      : head_(comma_space ? 2 : 1),
        proto_names_(options.proto_names),
        defaults_(options.emit_defaults),
        enum_numbers_(options.enum_numbers),
        ctx_(&context),
        stack_(base::TakeSpare<WriteFrame>()),
        out_(out, take) {}
  ~Writer() { base::GiveSpare(stack_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool Write(const JsonMessage& t, Ref m) {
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
          if (!Step(f, *f.extra->extensions[f.extra->next_extension++])) return false;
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
  bool Open(const JsonMessage& t, Ref m, bool first = true) {
    if (!DepthOk(t)) return false;
    if (first) out_.Push('{');
    stack_.push_back(WriteFrame(&t, Model::View(m)));
    stack_.back().first = first;
    return true;
  }

  bool DepthOk(const JsonMessage& t) {
    if (stack_.size() < static_cast<std::size_t>(kJsonMaxDepth)) return true;
    return TooDeep(t);
  }

  void ListExtensions(WriteFrame& f) {
    f.extensions_listed = true;
    std::vector<const JsonField*> all;
    Model::SetFields(f.src, *f.table, *ctx_, &all);  // by number
    for (const JsonField* row : all) {
      if (row->extension) f.Extra().extensions.push_back(row);
    }
  }

  // Looks at one field of the frame's message: writes it when populated, or
  // opens the message, list or map it holds.
  bool Step(WriteFrame& f, const JsonField& declared) {
    const Source& m = f.src;
    const JsonField* field = &declared;
    switch (field->json_write) {
      case JsonWriteKind::kOtherInOneof:
        return true;
      case JsonWriteKind::kImplicit:
        if (defaults_) [[unlikely]] return WriteSingular(*field, m, f.first);
        return WriteImplicit(*field, m, f.first);
      case JsonWriteKind::kList: {
        const int n = Model::Size(m, *field);
        if (n == 0) {
          if (!defaults_) return true;
          Head(*field, f.first);
          out_.Append(field->shape == ShapeKind::kMap ? std::string_view("{}") : std::string_view("[]"));
          return true;
        }
        Head(*field, f.first);
        if (field->shape == ShapeKind::kMap) return BeginMap(f, *field, n);
        if (schema::IsMessageKind(field->row->kind)) {
          out_.Push('[');
          f.list = field;
          f.items = Model::Messages(m, *field);
          f.index = 0;
          f.size = n;
          return true;
        }
        return WriteList(*field, m, n);
      }
      case JsonWriteKind::kOneof: {
        const JsonField* set = Model::SetMember(m, *field);
        if (set == nullptr) return true;
        field = set;
        break;
      }
      case JsonWriteKind::kPresent:
        // Unset, a proto2 scalar is written at its default with the option.
        if (!Model::Has(m, *field) && !(defaults_ && field->json_default)) return true;
        break;
    }
    Head(*field, f.first);
    if (schema::IsMessageKind(field->row->kind)) {
      return WriteMessageValue(*field->message, Model::SubMessage(m, *field));
    }
    return WriteScalar(*field, field->enum_type, Model::Value(m, *field, -1, &scratch_));
  }

  // An implicit-presence field, unless it holds its zero value.
  bool WriteImplicit(const JsonField& field, const Source& m, bool& first) {
    switch (field.row->kind) {
      case schema::Kind::kString: {
        const std::string_view s = Model::Text(m, field, &scratch_);
        if (s.empty()) return true;
        Head(field, first);
        return AppendJsonString(out_, s) || InvalidUtf8(field);
      }
      case schema::Kind::kInt32:
      case schema::Kind::kSInt32:
      case schema::Kind::kSFixed32: {
        const std::int32_t v = Model::Int32(m, field);
        if (v == 0) return true;
        Head(field, first);
        WriteInt32(v);
        return true;
      }
      case schema::Kind::kBool:
        if (!Model::Bool(m, field)) return true;
        Head(field, first);
        out_.Append("true");
        return true;
      default: {
        const JsonScalar v = Model::Value(m, field, -1, &scratch_);
        if (field.row->is_default(v)) return true;
        Head(field, first);
        return WriteScalar(field, field.enum_type, v);
      }
    }
    return false;
  }

  // A singular field without presence, whatever its value.
  [[gnu::noinline]] bool WriteSingular(const JsonField& field, const Source& m, bool& first) {
    Head(field, first);
    return WriteScalar(field, field.enum_type, Model::Value(m, field, -1, &scratch_));
  }

  // The elements of a list of flat messages (JsonMessage::flat), all at
  // once: they open no frame. They all come from one field, so they share
  // their class and reflection.
  bool WriteFlatList(WriteFrame& f) { return defaults_ ? WriteFlatElements<true>(f) : WriteFlatElements<false>(f); }

  // The same, with every field written or only those not at zero; the
  // choice made once for the list, out of its loops.
  template <bool kDefaults>
  bool WriteFlatElements(WriteFrame& f) {
    const JsonMessage& t = *f.list->message;
    if (!DepthOk(t)) return false;
    const Source first = Model::View(Model::At(f.items, f.index));
    for (; f.index < f.size; ++f.index) {
      if (f.index > 0) Comma();
      const Source m = Model::ViewLike(Model::At(f.items, f.index), first);
      out_.Push('{');
      bool first = true;
      for (const JsonField& field : t.fields) {
        if (!(kDefaults ? WriteSingular(field, m, first) : WriteImplicit(field, m, first))) return false;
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
    if (f.list->shape != ShapeKind::kMap) return WriteMessageValue(*f.list->message, Model::At(f.items, f.index++));
    const MapEntry<Model>& e = f.extra->entries[static_cast<std::size_t>(f.index++)];
    if (!AppendMapKey(out_, e.key, f.list->map_key->row->kind)) return InvalidUtf8(*f.list);
    out_.Push(':');
    const JsonField& value = *f.list->map_value;
    const Source entry = Model::View(e.entry);
    if (schema::IsMessageKind(value.row->kind)) {
      return WriteMessageValue(*value.message, Model::SubMessage(entry, value));
    }
    return WriteScalar(*f.list, value.enum_type, Model::Value(entry, value, -1, &scratch_));
  }

  // Collects a map's entries sorted by key (numbers by value, false before
  // true, strings by bytes) and opens the object.
  bool BeginMap(WriteFrame& f, const JsonField& field, int n);

  // A message as a field's value: an object of its own, or the JSON form of
  // a well-known type.
  bool WriteMessageValue(const JsonMessage& t, Ref m) {
    switch (t.well_known) {
      case WellKnownKind::kNone: return Open(t, m);
      case WellKnownKind::kAny: return OpenAny(t, m);
      case WellKnownKind::kTimestamp:
      case WellKnownKind::kDuration: return WriteTime(t, m);
      case WellKnownKind::kFieldMask: return WriteFieldMask(t, m);
      case WellKnownKind::kWrapper: {
        const JsonField& value = t.fields[0];
        return WriteScalar(value, value.enum_type, Model::Value(Model::View(m), value, -1, &scratch_));
      }
      case WellKnownKind::kStruct:
      case WellKnownKind::kValue:
      case WellKnownKind::kListValue: return WriteStructValue(t, m);
    }
    return false;
  }

  bool WriteTime(const JsonMessage& t, Ref m);

  bool WriteFieldMask(const JsonMessage& t, Ref m);

  // google.protobuf.Value, Struct and ListValue: a JSON value of any shape,
  // walked with a stack of its own (it holds no other message type).
  bool WriteStructValue(const JsonMessage& t, Ref m);

  // An Any: "@type" first, then the payload's members, or "value" and the
  // JSON form of a well-known payload. The type is resolved through the
  // Any's own pool, then the generated one. An Any held in an Any is written
  // in the same loop, not by recursion.
  bool OpenAny(const JsonMessage& outer, Ref outer_any);

  // Opens a frame on a payload it keeps alive; from the first such frame up,
  // every message on the stack is the writer's own.
  void PushOwner(const JsonMessage& t, typename Model::Owned payload);

  void Comma() {
    out_.Push(',');
    if (head_ == 2) out_.Push(' ');
  }

  // The member's name and colon, behind a separator unless it is the first.
  void Head(const JsonField& f, bool& first) {
    const std::string* heads = proto_names_ && f.cold->proto_head != nullptr ? f.cold->proto_head : f.head;
    out_.AppendPadded(heads[first ? 0 : head_]);
    first = false;
  }

  // A list of scalars.
  bool WriteList(const JsonField& f, const Source& m, int n) {
    out_.Push('[');
    if (f.runtime_list && f.row->kind == schema::Kind::kString) {
      const typename Model::StringItems list = Model::Strings(m, f);
      for (int i = 0; i < n; ++i) {
        if (i > 0) Comma();
        if (!AppendJsonString(out_, Model::At(list, i))) return InvalidUtf8(f);
      }
      out_.Push(']');
      return true;
    }
    for (int i = 0; i < n; ++i) {
      if (i > 0) Comma();
      if (f.row->kind == schema::Kind::kString) {
        if (!AppendJsonString(out_, Model::Value(m, f, i, &scratch_).s)) return InvalidUtf8(f);
        continue;
      }
      if (!WriteScalar(f, f.enum_type, Model::Value(m, f, i, &scratch_))) return false;
    }
    out_.Push(']');
    return true;
  }

  // `value_fd` is the field whose type the value has (a map's value field);
  // `f` names the field in errors.
  bool WriteScalar(const JsonField& f, const schema::Enum* value_enum, const JsonScalar& v) {
    switch (f.row->kind) {
      case schema::Kind::kString: return AppendJsonString(out_, v.s) || InvalidUtf8(f);
      case schema::Kind::kInt32:
      case schema::Kind::kSInt32:
      case schema::Kind::kSFixed32: WriteInt32(static_cast<std::int32_t>(v.i)); return true;
      case schema::Kind::kBool: out_.Append(v.b ? std::string_view("true") : std::string_view("false")); return true;
      case schema::Kind::kEnum:
        // google.protobuf.NullValue keeps its JSON form, null.
        if (enum_numbers_ && !f.null_is_value) {
          WriteInt32(static_cast<std::int32_t>(v.i));
          return true;
        }
        break;
      default: break;
    }
    return f.row->write(out_, v, value_enum) || InvalidUtf8(f);
  }

  void WriteInt32(std::int32_t v) {
    char* p = out_.Room(11);
    out_.Commit(std::to_chars(p, p + 11, v).ptr);
  }

  bool InvalidUtf8(const JsonField& f) { return Fail(err::kInvalidUtf8, {{"field", f.cold->full_name}}); }

  bool TooDeep(const JsonMessage& t) {
    return Fail(err::kTooDeepAt, {{"limit", Decimal(kJsonMaxDepth)}, {"type", t.full_name}});
  }

  bool Fail(std::string_view pattern, std::initializer_list<base::Place> places) {
    error_.assign(ErrorPrefix()).append(Fill(pattern, places));
    return false;
  }

  int head_;  // the head that follows a comma: 1 for ",", 2 for ", "
  bool proto_names_;
  bool defaults_;
  bool enum_numbers_;
  schema::Tables* ctx_;
  // Declared before the stack: payloads die before what made them.
  typename Model::Maker maker_;
  std::vector<WriteFrame> stack_;
  static constexpr std::size_t kNoOwner = static_cast<std::size_t>(-1);
  std::size_t owned_from_ = kNoOwner;  // the first frame that owns its payload
  JsonOutput out_;
  std::string error_;
  std::string scratch_;
  std::string text_;
};

}  // namespace pbconv::proto::internal::json_writer

#endif  // PROTO_INTERNAL_JSON_WRITER_IMPL_H_
