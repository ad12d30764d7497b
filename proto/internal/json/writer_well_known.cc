// The proto3 JSON writer's well-known types: Timestamp and Duration,
// FieldMask, Struct, Value and ListValue, and Any (the wrappers are one scalar
// and stay with the scalars).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/number_text.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/well_known.h"
#include "proto/internal/json/writer_impl.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal::json_writer {
namespace {

// A frame that only closes an object: it has no fields.
const JsonMessage& Closer() {
  static const JsonMessage* closer = new JsonMessage;
  return *closer;
}

}  // namespace

template <typename Model>
bool Writer<Model>::WriteTime(const JsonMessage& t, Ref m) {
  const Source src = Model::View(m);
  const std::int64_t seconds = Model::Int64(src, t.fields[0]);
  const std::int32_t nanos = Model::Int32(src, t.fields[1]);
  text_.clear();
  const bool ok = t.well_known == WellKnownKind::kTimestamp ? AppendTimestamp(text_, seconds, nanos)
                                                            : AppendDuration(text_, seconds, nanos);
  if (!ok) {
    return Fail(err::kInvalidTime,
                {{"type", t.full_name}, {"seconds", Decimal(seconds)}, {"nanos", Decimal(nanos)}});
  }
  out_.Push('"');
  out_.Append(text_);
  out_.Push('"');
  return true;
}

template <typename Model>
bool Writer<Model>::WriteFieldMask(const JsonMessage& t, Ref m) {
  const Source src = Model::View(m);
  const int n = Model::Size(src, t.fields[0]);
  std::vector<std::string> paths(static_cast<std::size_t>(n));
  std::vector<std::string_view> views;
  for (int i = 0; i < n; ++i)
    views.push_back(paths[static_cast<std::size_t>(i)] = Model::Value(src, t.fields[0], i, &scratch_).s);
  text_.clear();
  for (std::string_view p : views) {
    if (!AppendFieldMask(text_, {p})) {
      std::string quoted;
      if (!AppendJsonString(quoted, p)) quoted = err::kNotUtf8;
      return Fail(err::kInvalidPath, {{"type", t.full_name}, {"path", quoted}});
    }
  }
  text_.clear();
  AppendFieldMask(text_, views);
  if (!AppendJsonString(out_, text_)) return InvalidUtf8(t.fields[0]);
  return true;
}

// google.protobuf.Value, Struct and ListValue: a JSON value of any shape,
// walked with a stack of its own (it holds no other message type).
template <typename Model>
bool Writer<Model>::WriteStructValue(const JsonMessage& t, Ref m) {
  struct Item {
    Item(Ref m, const JsonMessage* t) : msg(m), table(t) {}
    Ref msg;
    const JsonMessage* table;                      // a Struct's or a ListValue's
    std::vector<std::pair<std::string, Ref>> members;  // Struct: sorted by key
    int index = 0;
    int size = 0;
  };
  std::vector<Item> items;
  // Opens the Struct or ListValue `v` of table `vt`.
  auto open = [&](Ref v, const JsonMessage& vt) -> bool {
    if (stack_.size() + items.size() >= static_cast<std::size_t>(kJsonMaxDepth)) return TooDeep(vt);
    const Source src = Model::View(v);
    const JsonField& list = vt.fields[0];  // Struct.fields, ListValue.values
    Item item(v, &vt);
    item.size = Model::Size(src, list);
    if (vt.well_known == WellKnownKind::kStruct) {
      const typename Model::MessageItems entries = Model::Entries(src, list);
      for (int i = 0; i < item.size; ++i) {
        const Source e = Model::View(Model::At(entries, i));
        item.members.emplace_back(std::string(Model::Value(e, *list.map_key, -1, &scratch_).s),
                                  Model::SubMessage(e, *list.map_value));
      }
      std::sort(item.members.begin(), item.members.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      out_.Push('{');
    } else {
      out_.Push('[');
    }
    items.push_back(std::move(item));
    return true;
  };
  // Writes the content of Value `v` of table `vt`, or opens the Struct or
  // ListValue it holds.
  auto value = [&](Ref v, const JsonMessage& vt) -> bool {
    const Source src = Model::View(v);
    const JsonField* set = Model::SetMember(src, vt.fields[0]);
    if (set == nullptr) return Fail(err::kNoKind, {{"type", vt.full_name}});
    const JsonField& member = *set;
    switch (member.number) {
      case 1: out_.Append("null"); return true;
      case 2: {
        const double n = Model::Double(src, member);
        if (!std::isfinite(n)) {
          const std::string_view number = std::isnan(n) ? "NaN" : n > 0 ? "Infinity" : "-Infinity";
          return Fail(err::kInvalidNumber, {{"type", vt.full_name}, {"number", number}});
        }
        char* p = out_.Room(base::kNumberTextRoom);
        out_.Commit(base::WriteJsonDouble(p, n));
        return true;
      }
      case 3:
        if (!AppendJsonString(out_, Model::Text(src, member, &scratch_))) return InvalidUtf8(member);
        return true;
      case 4: out_.Append(Model::Bool(src, member) ? "true" : "false"); return true;
      case 5:
      case 6: return open(Model::SubMessage(src, member), *member.message);
    }
    return Fail(err::kNoKind, {{"type", vt.full_name}});
  };
  switch (t.well_known) {
    case WellKnownKind::kValue:
      if (!value(m, t)) return false;
      break;
    default:
      if (!open(m, t)) return false;
  }
  while (!items.empty()) {
    Item& it = items.back();
    if (it.index == it.size) {
      out_.Push(it.table->well_known == WellKnownKind::kStruct ? '}' : ']');
      items.pop_back();
      continue;
    }
    if (it.index > 0) Comma();
    const int i = it.index++;
    const JsonField& list = it.table->fields[0];
    if (it.table->well_known == WellKnownKind::kStruct) {
      const auto& [key, v] = it.members[static_cast<std::size_t>(i)];
      if (!AppendJsonString(out_, key)) return InvalidUtf8(list);
      out_.Push(':');
      if (!value(v, *list.map_value->message)) return false;
    } else {
      const Ref element = Model::At(Model::Messages(Model::View(it.msg), list), i);
      if (!value(element, *list.message)) return false;
    }
  }
  return true;
}

// An Any: "@type" first, then the payload's members, or "value" and the
// JSON form of a well-known payload. The type is resolved through the
// Any's own pool, then the generated one. An Any held in an Any is written
// in the same loop, not by recursion.
template <typename Model>
bool Writer<Model>::OpenAny(const JsonMessage& outer, Ref outer_any) {
  const JsonMessage* t = &outer;
  Ref any = outer_any;
  for (;;) {
    if (!DepthOk(*t)) return false;
    const Source src = Model::View(any);
    const std::string url(Model::Value(src, t->fields[0], -1, &scratch_).s);
    std::string bytes;
    const std::string_view value = Model::Value(src, t->fields[1], -1, &bytes).s;
    if (url.empty() && value.empty()) {
      out_.Append("{}");
      return true;
    }
    const JsonMessage* type = ctx_->AnyType(*t, url);
    if (type == nullptr) {
      std::string quoted;
      if (!AppendJsonString(quoted, url)) quoted = err::kNotUtf8;
      return Fail(err::kUnresolvable, {{"url", quoted}});
    }
    typename Model::Owned payload = Model::Parse(maker_, *ctx_, *type, value);
    if (!payload) {
      return Fail(err::kBadPayload, {{"type", t->full_name}, {"payload", type->full_name}});
    }
    if (owned_from_ < stack_.size()) {
      // The Any lies inside a payload this writer made, and its bytes are
      // parsed: free them, or every level of nested Anys keeps a copy of
      // all the levels below it.
      Model::Drop(src, t->fields[1]);
    }
    out_.Append("{\"@type\":");
    if (!AppendJsonString(out_, url)) return InvalidUtf8(t->fields[0]);
    const JsonMessage& pt = *type;
    const Ref p = payload.get();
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
    any = p;
  }
}

// Opens a frame on a payload it keeps alive; from the first such frame up,
// every message on the stack is the writer's own.
template <typename Model>
void Writer<Model>::PushOwner(const JsonMessage& t, typename Model::Owned payload) {
  const Ref p = payload.get();
  if (owned_from_ == kNoOwner) owned_from_ = stack_.size();
  stack_.push_back(WriteFrame(&t, Model::View(p)));
  stack_.back().Extra().owned = std::move(payload);
}

#if PBCONV_RUNTIME_BACKEND
template bool Writer<RuntimeModel>::WriteTime(const JsonMessage&, Ref);
template bool Writer<RuntimeModel>::WriteFieldMask(const JsonMessage&, Ref);
template bool Writer<RuntimeModel>::WriteStructValue(const JsonMessage&, Ref);
template bool Writer<RuntimeModel>::OpenAny(const JsonMessage&, Ref);
template void Writer<RuntimeModel>::PushOwner(const JsonMessage&, RuntimeModel::Owned);
#else
template bool Writer<RecordModel>::WriteTime(const JsonMessage&, Ref);
template bool Writer<RecordModel>::WriteFieldMask(const JsonMessage&, Ref);
template bool Writer<RecordModel>::WriteStructValue(const JsonMessage&, Ref);
template bool Writer<RecordModel>::OpenAny(const JsonMessage&, Ref);
template void Writer<RecordModel>::PushOwner(const JsonMessage&, RecordModel::Owned);
#endif

}  // namespace pbconv::proto::internal::json_writer
