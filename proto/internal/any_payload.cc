#include "proto/internal/any_payload.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>

#include "proto/build_bit.h"
#include "proto/internal/json_fields.h"
#include "proto/internal/wire_decoder.h"
#include "proto/internal/wire_format.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

bool IsAny(const Descriptor* d) { return d->well_known_type() == Descriptor::WELLKNOWNTYPE_ANY; }

// Whether a message of type `root` can hold an Any: one reaches the Any type
// through its message fields, or through an extension (which any type with
// extension ranges may get).
bool ReachesAny(const Descriptor* root) {
  std::vector<const Descriptor*> todo{root};
  std::unordered_map<const Descriptor*, bool> seen{{root, true}};
  while (!todo.empty()) {
    const Descriptor* d = todo.back();
    todo.pop_back();
    if (IsAny(d) || d->extension_range_count() > 0) return true;
    for (int i = 0; i < d->field_count(); ++i) {
      const Descriptor* sub = d->field(i)->message_type();
      if (sub != nullptr && seen.emplace(sub, true).second) todo.push_back(sub);
    }
  }
  return false;
}

bool MayHoldAny(const Descriptor* d) {
  // Asked once per decoded message, from many threads: the last answer of
  // this thread first, then the shared table.
  thread_local const Descriptor* last = nullptr;
  thread_local bool last_answer = false;
  if (d == last) return last_answer;
  static std::mutex mu;
  static auto* known = new std::unordered_map<const Descriptor*, bool>;  // descriptors live for the process
  bool answer;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = known->find(d);
    if (it == known->end()) it = known->emplace(d, ReachesAny(d)).first;
    answer = it->second;
  }
  last = d;
  last_answer = answer;
  return answer;
}

std::string_view WithoutPrefix(std::string_view text) {
  const std::string_view prefix = ErrorPrefix();
  if (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace

base::Result<void> CheckAnyPayloads(const Message& msg) {
  if (!MayHoldAny(msg.GetDescriptor())) return {};
  struct Item {
    const Message* m;
    int depth;   // Anys around it
    bool owned;  // a payload made here, whose Anys may let go of their bytes
  };
  std::vector<Item> todo{{&msg, 0, false}};
  std::vector<std::unique_ptr<Message>> payloads;
  std::unique_ptr<google::protobuf::DynamicMessageFactory> factory;
  std::vector<const FieldDescriptor*> fields;
  while (!todo.empty()) {
    const Item item = todo.back();
    todo.pop_back();
    const Message& m = *item.m;
    const Descriptor* d = m.GetDescriptor();
    const Reflection* r = m.GetReflection();
    if (IsAny(d)) {
      const FieldDescriptor* url_field = d->FindFieldByNumber(1);
      const FieldDescriptor* value_field = d->FindFieldByNumber(2);
      std::string url_scratch, value_scratch;
      const std::string& url = r->GetStringReference(m, url_field, &url_scratch);
      const Descriptor* type = url.empty() ? nullptr : ResolveAnyType(d, url);
      if (type == nullptr) continue;
      const std::string head = std::string(ErrorPrefix()) + d->full_name() + ": cannot parse the value of " +
                               type->full_name() + ": ";
      if (item.depth == kMaxAnyDepth) return base::Error(head + std::string(wire_errors::kTooDeep));
      const Message* prototype;
      if (type->file()->pool() == google::protobuf::DescriptorPool::generated_pool()) {
        prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(type);
      } else {
        if (!factory) factory = std::make_unique<google::protobuf::DynamicMessageFactory>();
        prototype = factory->GetPrototype(type);
      }
      std::unique_ptr<Message> payload(prototype->New());
      base::Result<void> decoded = DecodeWire(r->GetStringReference(m, value_field, &value_scratch), *payload);
      if (!decoded) return base::Error(head + std::string(WithoutPrefix(decoded.error().text())));
      // A payload of ours holds the bytes of every level inside it: they go
      // once decoded, so nested Anys cost memory linear in the input.
      if (item.owned) r->ClearField(const_cast<Message*>(&m), value_field);
      todo.push_back({payload.get(), item.depth + 1, true});
      payloads.push_back(std::move(payload));
      continue;
    }
    fields.clear();
    r->ListFields(m, &fields);
    for (const FieldDescriptor* fd : fields) {
      if (fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || !MayHoldAny(fd->message_type())) continue;
      if (fd->is_repeated()) {
        for (int i = r->FieldSize(m, fd) - 1; i >= 0; --i)
          todo.push_back({&r->GetRepeatedMessage(m, fd, i), item.depth, item.owned});
      } else {
        todo.push_back({&r->GetMessage(m, fd), item.depth, item.owned});
      }
    }
  }
  return {};
}

}  // namespace pbconv::proto::internal
