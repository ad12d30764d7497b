#include "proto/wire.h"

#include <climits>
#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "proto/build_bit.h"
#include "proto/internal/wire_decoder.h"
#include "proto/internal/wire_table.h"

namespace proto {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using internal::FieldInfo;
using internal::FieldKind;
using internal::FieldTable;
using internal::TableCache;

constexpr std::string_view kInvalidUtf8 = "string field contains invalid UTF-8";
constexpr std::string_view kTooLarge = "message too large to encode";

// One message of the UTF-8 walk, with where to resume in it.
struct WalkFrame {
  const Message* msg;
  const Reflection* reflection;
  const FieldTable* table;
  std::size_t next = 0;  // index into table->string_or_message
  int element = 0;       // next element of a repeated message field
};

// True when every string field of `root`, at any depth, is well-formed UTF-8.
// The walk goes in field-number order and keeps its levels on the heap, so no
// depth of nesting can exhaust the stack.
bool AllStringsValid(const Message& root) {
  TableCache tables;
  std::vector<WalkFrame> stack;
  stack.push_back({&root, root.GetReflection(), &tables.Get(root.GetDescriptor())});
  std::string scratch;
  while (!stack.empty()) {
    WalkFrame& w = stack.back();
    if (w.next == w.table->string_or_message.size()) {
      stack.pop_back();
      continue;
    }
    const FieldInfo& fi = w.table->fields[w.table->string_or_message[w.next]];
    const FieldDescriptor* fd = fi.field;
    if (fi.kind == FieldKind::kString) {
      ++w.next;
      if (fi.repeated) {
        const int n = w.reflection->FieldSize(*w.msg, fd);
        for (int i = 0; i < n; ++i)
          if (!base::IsValidUtf8(w.reflection->GetRepeatedStringReference(*w.msg, fd, i, &scratch))) return false;
      } else if (!base::IsValidUtf8(w.reflection->GetStringReference(*w.msg, fd, &scratch))) {
        return false;
      }
      continue;
    }
    const Message* sub = nullptr;
    if (!fi.repeated) {
      ++w.next;
      if (w.reflection->HasField(*w.msg, fd)) sub = &w.reflection->GetMessage(*w.msg, fd);
    } else if (w.element < w.reflection->FieldSize(*w.msg, fd)) {
      sub = &w.reflection->GetRepeatedMessage(*w.msg, fd, w.element++);
    } else {
      ++w.next;
      w.element = 0;
    }
    if (sub != nullptr) {
      const FieldTable* table = &tables.Sub(fi);
      stack.push_back({sub, sub->GetReflection(), table});
    }
  }
  return true;
}

}  // namespace

base::Result<void> DecodeBinary(std::string_view data, google::protobuf::Message& msg) {
  return internal::DecodeWire(data, msg);
}

base::Result<std::string> EncodeBinary(const google::protobuf::Message& msg) {
  if (!AllStringsValid(msg)) return base::Error(std::string(kInvalidUtf8));
  // The runtime's two passes: ByteSizeLong stores every message's size in its
  // cache, and the writing pass takes the length prefixes from there, into a
  // buffer made once at its final size.
  std::size_t size = msg.ByteSizeLong();
  if (size > static_cast<std::size_t>(INT_MAX)) return base::Error(std::string(ErrorPrefix()).append(kTooLarge));
  std::string out(size, '\0');
  if (size > 0) msg.SerializeWithCachedSizesToArray(reinterpret_cast<std::uint8_t*>(out.data()));
  return out;
}

}  // namespace proto
