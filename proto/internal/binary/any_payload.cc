#include "proto/internal/binary/any_payload.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "proto/build_bit.h"
#include "proto/internal/backend/runtime_model.h"
#include "proto/internal/binary/decoder.h"
#include "proto/internal/binary/format.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

std::string_view WithoutPrefix(std::string_view text) {
  const std::string_view prefix = ErrorPrefix();
  if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

base::Result<void> CheckAnyPayloads(const Message& msg, const schema::Message& table, schema::Context& context) {
  if (!table.may_hold_any) return {};
  struct Item {
    const Message* m;
    const schema::Message* table;
    int depth;   // Anys around it
    bool owned;  // a payload made here, whose Anys may let go of their bytes
  };
  std::vector<Item> todo{{&msg, &table, 0, false}};
  std::vector<std::unique_ptr<Message>> payloads;
  MessageMaker maker;
  RuntimeModel model;
  std::vector<const FieldDescriptor*> fields;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    const Message& m = *item.m;
    const schema::Message& t = *item.table;
    const Reflection* r = m.GetReflection();
    if (t.well_known == schema::WellKnownKind::kAny) {
      const FieldDescriptor* url_field = t.fields[0].descriptor;
      const FieldDescriptor* value_field = t.fields[1].descriptor;
      std::string url_scratch, value_scratch;
      const std::string& url = r->GetStringReference(m, url_field, &url_scratch);
      const Descriptor* type = url.empty() ? nullptr : schema::Context::ResolveAnyType(t.descriptor, url);
      if (type == nullptr) continue;
      const std::string head = std::string(ErrorPrefix()) + t.descriptor->full_name() + ": cannot parse the value of " +
                               type->full_name() + ": ";
      if (item.depth == kMaxAnyDepth) return base::Error(head + std::string(wire_errors::kTooDeep));
      std::unique_ptr<Message> payload = maker.New(type);
      const schema::Message& payload_table = context.Of(type);
      RuntimeModel::Target target = RuntimeModel::Open(*payload);
      base::Result<void> decoded =
          DecodeWire(model, r->GetStringReference(m, value_field, &value_scratch), target, payload_table, context);
      if (!decoded) return base::Error(head + std::string(WithoutPrefix(decoded.error().text())));
      // A payload of ours holds the bytes of every level inside it: they go
      // once decoded, so nested Anys cost memory linear in the input.
      if (item.owned) r->ClearField(const_cast<Message*>(&m), value_field);
      todo.push_back({payload.get(), &payload_table, item.depth + 1, true});
      payloads.push_back(std::move(payload));
      continue;
    }
    fields.clear();
    r->ListFields(m, &fields);
    for (const FieldDescriptor* fd : fields) {
      if (fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
      const schema::Field& row =
          fd->is_extension() ? context.Extension(fd) : t.fields[static_cast<std::size_t>(fd->index())];
      const schema::Message* sub = row.value_message();
      if (sub == nullptr || !sub->may_hold_any) continue;
      if (fd->is_map()) {
        // The entries' values, through the entry's table.
        for (int i = r->FieldSize(m, fd) - 1; i >= 0; --i)
          todo.push_back({&r->GetRepeatedMessage(m, fd, i), row.message, item.depth, item.owned});
      } else if (fd->is_repeated()) {
        for (int i = r->FieldSize(m, fd) - 1; i >= 0; --i)
          todo.push_back({&r->GetRepeatedMessage(m, fd, i), sub, item.depth, item.owned});
      } else {
        todo.push_back({&r->GetMessage(m, fd), sub, item.depth, item.owned});
      }
    }
  }
  return {};
}

}  // namespace pbconv::proto::internal
