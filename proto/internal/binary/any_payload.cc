/*
 * Walks a decoded message with an explicit worklist instead of recursion, decoding the value of
 * each Any whose type resolves. A payload that decodes joins the worklist itself, so Anys nested
 * in it are found by the same loop. Subtrees whose table says they can hold no Any are never
 * queued. The first failure ends the walk, and its error names only the Any being decoded at that
 * point, not the ones around it.
 */
#include "proto/internal/binary/any_payload.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/format.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {
namespace {


// Text that lacks the prefix comes back unchanged, as the decoder's UTF-8 and end-of-data errors
// do. Stripping it keeps the prefix from appearing twice, since the caller's message already
// starts with it.
std::string_view WithoutPrefix(std::string_view text) {
  const std::string_view prefix = ErrorPrefix();
  if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

template <typename Model>
base::Result<void> CheckAnyPayloadsOf(Model& model, typename Model::Ref msg, const schema::Message& table,
                                      schema::Tables& context) {
  if (!table.may_hold_any) return {};
  using Ref = typename Model::Ref;
  struct Item {
    Ref m;
    const schema::Message* table;
    int depth;   // Anys around it
    bool owned;  // a payload made here, whose Anys may let go of their bytes
  };
  std::vector<Item> todo{{msg, &table, 0, false}};
  // Keeps each decoded payload alive until the walk ends, because queued items refer to messages
  // inside them.
  std::vector<typename Model::Made> payloads;
  typename Model::Maker maker;
  std::vector<const schema::Field*> fields;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    const schema::Message& t = *item.table;
    const auto m = Model::View(item.m);
    if (t.well_known == schema::WellKnownKind::kAny) {
      std::string url_scratch, value_scratch;
      const std::string_view url = Model::Text(m, t.fields[0], &url_scratch);
      // An empty URL counts as unresolved, so that Any is skipped without an error.
      const schema::Message* type = url.empty() ? nullptr : context.AnyType(t, url);
      if (type == nullptr) continue;
      const std::string head = std::string(ErrorPrefix()) + std::string(t.full_name) + ": cannot parse the value of " +
                               std::string(type->full_name) + ": ";
      // An outermost Any has depth 0, so 100 nested levels are decoded and the 101st, at depth
      // 100, is refused. One whose type does not resolve was skipped above and never fails here.
      if (item.depth == kMaxAnyDepth) return base::Error(head + std::string(wire_errors::kTooDeep));
      typename Model::Made payload = Model::Make(maker, context, *type);
      const schema::Message& payload_table = *type;
      typename Model::Target target = Model::Open(payload);
      base::Result<void> decoded =
          DecodeWire(model, Model::Text(m, t.fields[1], &value_scratch), target, payload_table, context);
      if (!decoded) return base::Error(head + std::string(WithoutPrefix(decoded.error().text())));
      // A payload of ours holds the bytes of every level inside it: they go
      // once decoded, so nested Anys cost memory linear in the input.
      if (item.owned) Model::Drop(m, t.fields[1]);
      // The reference is taken before the payload is moved into the vector on the next line. Only
      // this step raises the depth; ordinary submessages keep their holder's.
      todo.push_back({payload.get(), &payload_table, item.depth + 1, true});
      payloads.push_back(std::move(payload));
      continue;
    }
    Model::SetFields(m, t, context, &fields);
    for (const schema::Field* set : fields) {
      if (!schema::IsMessageKind(set->kind)) continue;
      const schema::Field& row = *set;
      const schema::Message* sub = row.value_message();
      // For a map, this tests the value's type, though the entry's table is what gets queued.
      if (sub == nullptr || !sub->may_hold_any) continue;
      if (row.shape == schema::ShapeKind::kMap) {
        // The entries' values, through the entry's table.
        const typename Model::MessageItems entries = Model::Entries(m, row);
        for (int i = Model::Count(entries) - 1; i >= 0; --i)
          todo.push_back({Model::At(entries, i), row.message, item.depth, item.owned});
      } else if (row.shape == schema::ShapeKind::kList) {
        // Pushed last to first, so that popping from the back visits the elements in list order.
        const typename Model::MessageItems list = Model::Messages(m, row);
        for (int i = Model::Count(list) - 1; i >= 0; --i)
          todo.push_back({Model::At(list, i), sub, item.depth, item.owned});
      } else {
        todo.push_back({Model::SubMessage(m, row), sub, item.depth, item.owned});
      }
    }
  }
  return {};
}

#if PBCONV_RUNTIME_BACKEND
// The template's body is in this source file, so callers elsewhere need this explicit
// instantiation to link.
template base::Result<void> CheckAnyPayloadsOf<RuntimeModel>(RuntimeModel&, RuntimeModel::Ref, const schema::Message&,
                                                             schema::Tables&);

base::Result<void> CheckAnyPayloads(const google::protobuf::Message& msg, const schema::Message& table,
                                    schema::Tables& context) {
  RuntimeModel model;
  return CheckAnyPayloadsOf(model, &msg, table, context);
}
#else
template base::Result<void> CheckAnyPayloadsOf<RecordModel>(RecordModel&, RecordModel::Ref, const schema::Message&,
                                                            schema::Tables&);
#endif

}  // namespace pbconv::proto::internal
