#include "proto/internal/text/writer.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/map_entries.h"
#include "proto/internal/schema/schema.h"
#include "proto/internal/text/number.h"
#include "proto/internal/text/raw.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {
namespace {

using schema::Kind;
using schema::ShapeKind;

// One message being written, and where its field loop stands.
template <typename Model>
struct Frame {
  Frame(const schema::Message* t, const typename Model::Viewed& s, bool e) : table(t), src(s), entry(e) {}

  const schema::Message* table;
  typename Model::Viewed src;
  bool entry;  // a map entry: its key and value are always shown
  std::size_t next = 0;  // in table->by_number
  bool extensions_listed = false;
  std::vector<const schema::Field*> extensions;  // set ones, by number
  std::size_t next_extension = 0;
  // A list of messages or a map being written: its field, its elements (a
  // map's in key order), the next one and the count.
  const schema::Field* list = nullptr;
  typename Model::MessageItems items = nullptr;
  std::vector<typename Model::Ref> sorted;
  int index = 0;
  int size = 0;
};

// The writer keeps the open messages on an explicit stack, so nesting costs
// heap, not call stack.
template <typename Model>
class Writer {
 public:
  using Ref = typename Model::Ref;
  using Viewed = typename Model::Viewed;

  Writer(schema::Tables& context, std::string* out) : ctx_(&context), out_(*out) {}

  void Write(const schema::Message& table, Ref msg) {
    stack_.reserve(16);
    stack_.emplace_back(&table, Model::View(msg), false);
    while (!stack_.empty()) {
      Frame<Model>& f = stack_.back();
      if (f.list != nullptr) {
        if (f.index == f.size) {
          f.list = nullptr;
          f.sorted.clear();
          continue;
        }
        const int i = f.index++;
        const Ref element = f.sorted.empty() ? Model::At(f.items, i) : f.sorted[static_cast<std::size_t>(i)];
        const schema::Field& field = *f.list;
        OpenMessage(field, *field.message, element, field.shape == ShapeKind::kMap);
        continue;
      }
      if (const schema::Field* field = NextField(f)) {
        Step(f, *field);
        continue;
      }
      if constexpr (Model::kUnknownAsBytes) {
        // The records as read, shown by the same rules.
        AppendRawFields(Model::UnknownBytes(f.src), kRawMessageLevels, static_cast<int>(stack_.size()) - 1, &out_);
      } else {
        WriteUnknown(Model::UnknownOf(f.src), static_cast<int>(stack_.size()) - 1);
      }
      stack_.pop_back();
      if (!stack_.empty()) {
        Indent(static_cast<int>(stack_.size()) - 1);
        out_.append("}\n");
      }
    }
  }

 private:
  // The next field of `f` in number order, declared fields and set
  // extensions merged; null at the end.
  const schema::Field* NextField(Frame<Model>& f) {
    if (f.table->extendable && !f.extensions_listed) {
      f.extensions_listed = true;
      Model::SetFields(f.src, *f.table, *ctx_, &all_);  // by number
      for (const schema::Field* row : all_) {
        if (row->extension) f.extensions.push_back(row);
      }
    }
    const std::vector<const schema::Field*>& fields = f.table->by_number;
    const schema::Field* declared = f.next < fields.size() ? fields[f.next] : nullptr;
    const schema::Field* ext = f.next_extension < f.extensions.size() ? f.extensions[f.next_extension] : nullptr;
    if (declared != nullptr && (ext == nullptr || declared->number < ext->number)) {
      ++f.next;
      return declared;
    }
    if (ext != nullptr) ++f.next_extension;
    return ext;
  }

  // Writes field `field` of `f` when it is set, or opens the message, list
  // or map it holds.
  void Step(Frame<Model>& f, const schema::Field& field) {
    switch (field.shape) {
      case ShapeKind::kSingular: {
        if (!f.entry && field.explicit_presence && !Model::Has(f.src, field)) return;
        if (schema::IsMessageKind(field.kind)) {
          OpenMessage(field, *field.message, Model::SubMessage(f.src, field), false);
          return;
        }
        const JsonScalar v = Model::Value(f.src, field, -1, &scratch_);
        if (!f.entry && !field.explicit_presence && field.row->is_default(v)) return;
        Line(field, v);
        return;
      }
      case ShapeKind::kList: {
        const int n = Model::Size(f.src, field);
        if (n == 0) return;
        if (schema::IsMessageKind(field.kind)) {
          f.list = &field;
          f.items = Model::Messages(f.src, field);
          f.index = 0;
          f.size = n;
          return;
        }
        for (int i = 0; i < n; ++i) Line(field, Model::Value(f.src, field, i, &scratch_));
        return;
      }
      case ShapeKind::kMap: {
        const int n = Model::Size(f.src, field);
        if (n == 0) return;
        SortEntries(f, field, n);
        f.list = &field;
        f.index = 0;
        f.size = n;
        return;
      }
    }
  }

  // The entries of map `field` of `f` in key order: numbers by value, false
  // before true, strings by their bytes.
  void SortEntries(Frame<Model>& f, const schema::Field& field, int n) {
    KeyMapEntries<Model>(f.src, field, n, &scratch_, entries_);
    std::stable_sort(entries_.begin(), entries_.end(), MapKeyLess<Model>{schema::KeyOrderOf(field.map_key->kind)});
    f.sorted.clear();
    for (const MapEntry<Model>& e : entries_) f.sorted.push_back(e.entry);
  }

  // "name {" and a frame for the message's fields.
  void OpenMessage(const schema::Field& field, const schema::Message& table, Ref m, bool entry) {
    Indent(static_cast<int>(stack_.size()) - 1);
    Name(field);
    out_.append(" {\n");
    stack_.emplace_back(&table, Model::View(m), entry);
  }

  void Line(const schema::Field& field, const JsonScalar& v) {
    Indent(static_cast<int>(stack_.size()) - 1);
    Name(field);
    out_.append(": ");
    switch (field.kind) {
      case Kind::kDouble: AppendTextDouble(v.d, &out_); break;
      case Kind::kFloat: AppendTextFloat(static_cast<float>(v.d), &out_); break;
      case Kind::kInt32:
      case Kind::kInt64:
      case Kind::kSInt32:
      case Kind::kSInt64:
      case Kind::kSFixed32:
      case Kind::kSFixed64: base::AppendInteger(out_, v.i); break;
      case Kind::kUInt32:
      case Kind::kUInt64:
      case Kind::kFixed32:
      case Kind::kFixed64: base::AppendInteger(out_, v.u); break;
      case Kind::kBool: out_.append(v.b ? "true" : "false"); break;
      case Kind::kString:
      case Kind::kBytes:
        out_.push_back('"');
        AppendCEscaped(v.s, &out_);
        out_.push_back('"');
        break;
      case Kind::kEnum: {
        const schema::EnumValue* value = field.enum_type->FindNumber(static_cast<std::int32_t>(v.i));
        if (value != nullptr) {
          out_.append(value->name);
        } else {
          base::AppendInteger(out_, v.i);
        }
        break;
      }
      case Kind::kGroup:
      case Kind::kMessage: break;  // never a line
    }
    out_.push_back('\n');
  }

  void Name(const schema::Field& field) {
    if (field.extension) {
      out_.append(field.json_name);  // the bracketed name
    } else if (field.kind == Kind::kGroup) {
      out_.append(field.message->name);  // as the schema spells its type
    } else {
      out_.append(field.name);
    }
  }

  // A message's unknown fields by number, an unknown group's fields nested
  // in braces; a length-delimited one as a message when it reads as one,
  // within a budget of levels that each group takes one of.
  void WriteUnknown(typename Model::UnknownSet set, int indent) {
    if (Model::Count(set) == 0) return;
    struct Level {
      typename Model::UnknownSet set;
      int index;
    };
    std::vector<Level> levels{{set, 0}};
    while (!levels.empty()) {
      Level& l = levels.back();
      const int depth = indent + static_cast<int>(levels.size()) - 1;
      if (l.index == Model::Count(l.set)) {
        levels.pop_back();
        if (!levels.empty()) {
          Indent(depth - 1);
          out_.append("}\n");
        }
        continue;
      }
      const typename Model::UnknownRecord r = Model::At(l.set, l.index++);
      if (r.wire_type == 2) {
        AppendRawBytes(r.number, r.bytes, kRawMessageLevels - static_cast<int>(levels.size()) + 1, depth, &out_);
        continue;
      }
      Indent(depth);
      base::AppendInteger(out_, r.number);
      switch (r.wire_type) {
        case 0:
          out_.append(": ");
          base::AppendInteger(out_, r.value);
          break;
        case 1:
          out_.append(": ");
          AppendHex(r.value, 16, &out_);
          break;
        case 5:
          out_.append(": ");
          AppendHex(r.value, 8, &out_);
          break;
        default:  // a group
          out_.append(" {\n");
          levels.push_back(Level{r.group, 0});
          continue;
      }
      out_.push_back('\n');
    }
  }

  void Indent(int level) { out_.append(static_cast<std::size_t>(2 * level), ' '); }

  schema::Tables* ctx_;
  std::string& out_;
  std::vector<Frame<Model>> stack_;
  std::vector<MapEntry<Model>> entries_;
  std::vector<const schema::Field*> all_;
  std::string scratch_;
};

}  // namespace

template <typename Model>
void WriteTextOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context, std::string* out) {
  Writer<Model> w(context, out);
  w.Write(table, msg);
}

#if PBCONV_RUNTIME_BACKEND
template void WriteTextOf<RuntimeModel>(RuntimeModel::Ref, const schema::Message&, schema::Tables&, std::string*);
#else
template void WriteTextOf<RecordModel>(RecordModel::Ref, const schema::Message&, schema::Tables&, std::string*);
#endif

}  // namespace pbconv::proto::internal
