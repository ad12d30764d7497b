#include "proto/internal/check/required.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/schema/schema.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {
namespace {

// Past this much text the paths left are only counted.
constexpr std::size_t kMaxText = std::size_t{1} << 20;

// One message being looked at, and where its walk over its set fields stands.
template <typename Model>
struct CheckFrame {
  CheckFrame(const schema::Message* t, const typename Model::Viewed& s, std::size_t at)
      : table(t), src(s), path_size(at) {}

  const schema::Message* table;
  typename Model::Viewed src;
  std::size_t path_size;  // the path up to and including this message's "."
  std::vector<const schema::Field*> set;
  std::size_t next = 0;  // the next of `set`
  // A list or map field being walked: its row, elements, next element, count.
  const schema::Field* list = nullptr;
  typename Model::MessageItems items = nullptr;
  int index = 0;
  int size = 0;
  typename Model::Owned owned;  // an Any's payload, which src views
};

// Walks the messages that may lack a required field with a stack of its own,
// so nesting costs heap, not call stack.
template <typename Model>
class Checker {
 public:
  using Ref = typename Model::Ref;
  using Frame = CheckFrame<Model>;

  explicit Checker(schema::Tables& context) : ctx_(&context) {}

  std::string Run(Ref msg, const schema::Message& table) {
    Enter(&table, msg, typename Model::Owned());
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.list != nullptr) {
        if (f.index == f.size) {
          f.list = nullptr;
          continue;
        }
        const int i = f.index++;
        const schema::Field& field = *f.list;
        path_.resize(f.path_size);
        AppendName(field);
        path_.append("[").append(std::to_string(i)).append("].");
        Enter(field.message, Model::At(f.items, i), typename Model::Owned());
        continue;
      }
      if (f.next == f.set.size()) {
        stack_.pop_back();
        continue;
      }
      const schema::Field& field = *f.set[f.next++];
      if (field.message == nullptr || !field.message->may_hold_required) continue;
      if (field.shape != schema::ShapeKind::kSingular) {
        f.list = &field;
        f.items = Model::Messages(f.src, field);
        f.index = 0;
        f.size = Model::Size(f.src, field);
        continue;
      }
      path_.resize(f.path_size);
      AppendName(field);
      path_.push_back('.');
      Enter(field.message, Model::SubMessage(f.src, field), typename Model::Owned());
    }
    if (left_ > 0) text_.append(", and ").append(std::to_string(left_)).append(" more");
    return std::move(text_);
  }

 private:
  // The name a path gives a field: an extension's full name in parentheses.
  void AppendName(const schema::Field& field) {
    if (field.extension) {
      path_.append("(").append(field.cold->full_name).append(")");
    } else {
      path_.append(field.name);
    }
  }

  void Add(std::string_view name) {
    if (text_.size() >= kMaxText) {
      ++left_;
      return;
    }
    if (!text_.empty()) text_.append(", ");
    text_.append(path_).append(name);
  }

  // Reports what `msg` of `t` lacks itself and opens it for its set fields.
  // An Any stands for its payload, and an Any held in one for its own, in
  // one loop, not by recursion. The path of `msg` is in path_.
  void Enter(const schema::Message* t, Ref msg, typename Model::Owned owned) {
    std::string scratch;
    std::string bytes;
    while (t->well_known == schema::WellKnownKind::kAny) {
      const typename Model::Viewed any = Model::View(msg);
      const std::string_view url = Model::Value(any, t->fields[0], -1, &scratch).s;
      const schema::Message* type = ctx_->AnyType(*t, url);
      if (type == nullptr) return;
      const schema::Message& pt = *type;
      if (!pt.may_hold_required) return;
      typename Model::Owned payload = Model::Parse(maker_, *ctx_, pt, Model::Value(any, t->fields[1], -1, &bytes).s);
      // Bytes that are no message of the type were refused when they were
      // read; a caller's message may still hold them, and they name no field.
      if (!payload) return;
      path_.append("value.");
      t = &pt;
      msg = payload.get();
      owned = std::move(payload);  // the Any it was read from is no longer needed
    }
    const typename Model::Viewed src = Model::View(msg);
    for (const schema::Field& field : t->fields) {
      if (field.required && !Model::Has(src, field)) Add(field.name);
    }
    stack_.emplace_back(t, src, path_.size());
    Frame& f = stack_.back();
    f.owned = std::move(owned);
    Model::SetFields(src, *t, *ctx_, &f.set);  // by number, extensions among them
  }

  schema::Tables* ctx_;
  // Declared before the stack: payloads die before what made them.
  typename Model::Maker maker_;
  std::vector<Frame> stack_;
  std::string path_;
  std::string text_;
  std::uint64_t left_ = 0;
};

}  // namespace

template <typename Model>
std::string MissingRequiredOf(typename Model::Ref msg, const schema::Message& table, schema::Tables& context) {
  if (!table.may_hold_required) return {};
  Checker<Model> checker(context);
  return checker.Run(msg, table);
}

#if PBCONV_RUNTIME_BACKEND
template std::string MissingRequiredOf<RuntimeModel>(RuntimeModel::Ref, const schema::Message&, schema::Tables&);
#else
template std::string MissingRequiredOf<RecordModel>(RecordModel::Ref, const schema::Message&, schema::Tables&);
#endif

}  // namespace pbconv::proto::internal
