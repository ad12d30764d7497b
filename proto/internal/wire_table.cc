/*
 * Turns message descriptors into lookup tables keyed by field number and keeps them for reuse. Get
 * builds a table the first time it meets a descriptor: it classifies the fields, sorts them by
 * number, then indexes small numbers through a dense array and the rest through a sorted list that
 * FindSparse searches. Extensions stay out of these tables; Extension resolves them one number at
 * a time into a separate cache. Lookups in either cache can insert, so they count as writes.
 */
#include "proto/internal/wire_table.h"

#include <algorithm>

#include <google/protobuf/descriptor.pb.h>

#include "proto/internal/reflection_lists.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::FieldDescriptor;

// Field numbers below this are looked up by index; typical schemas number
// their fields densely from 1.
constexpr std::uint64_t kDenseLimit = 256;

FieldInfo MakeInfo(const FieldDescriptor* fd) {
  FieldInfo info;
  info.field = fd;
  info.repeated = fd->is_repeated();
  info.is_map = fd->is_map();
  switch (fd->type()) {
    case FieldDescriptor::TYPE_STRING: info.kind = FieldKind::kString; info.wire_type = 2; break;
    case FieldDescriptor::TYPE_BYTES: info.kind = FieldKind::kBytes; info.wire_type = 2; break;
    case FieldDescriptor::TYPE_MESSAGE: info.kind = FieldKind::kMessage; info.wire_type = 2; break;
    case FieldDescriptor::TYPE_GROUP: info.kind = FieldKind::kGroup; info.wire_type = 3; break;
    case FieldDescriptor::TYPE_INT32: info.kind = FieldKind::kInt32; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_INT64: info.kind = FieldKind::kInt64; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_UINT32: info.kind = FieldKind::kUInt32; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_UINT64: info.kind = FieldKind::kUInt64; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_SINT32: info.kind = FieldKind::kSInt32; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_SINT64: info.kind = FieldKind::kSInt64; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_BOOL: info.kind = FieldKind::kBool; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_ENUM: info.kind = FieldKind::kEnum; info.wire_type = 0; break;
    case FieldDescriptor::TYPE_FIXED32: info.kind = FieldKind::kFixed32; info.wire_type = 5; break;
    case FieldDescriptor::TYPE_SFIXED32: info.kind = FieldKind::kSFixed32; info.wire_type = 5; break;
    case FieldDescriptor::TYPE_FLOAT: info.kind = FieldKind::kFloat; info.wire_type = 5; break;
    case FieldDescriptor::TYPE_FIXED64: info.kind = FieldKind::kFixed64; info.wire_type = 1; break;
    case FieldDescriptor::TYPE_SFIXED64: info.kind = FieldKind::kSFixed64; info.wire_type = 1; break;
    case FieldDescriptor::TYPE_DOUBLE: info.kind = FieldKind::kDouble; info.wire_type = 1; break;
  }
  // The syntax tested is that of the file declaring the field, which need not be the file
  // declaring the enum.
  if (info.kind == FieldKind::kEnum && fd->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO2)
    info.closed_enum = fd->enum_type();
  info.has_container = HasListContainer(fd);
  // Leaves the varint and fixed-width wire types 0, 1 and 5, so a repeated int32 qualifies and a
  // repeated string does not. The schema's own packed option is not consulted.
  info.packable = info.repeated && info.wire_type != 2 && info.wire_type != 3;
  return info;
}

}  // namespace

const FieldInfo* FieldTable::FindSparse(std::uint64_t number) const {
  // Binary search relies on Get having appended the entries in ascending order. With entries for
  // 300 and 1000, a search for 500 stops at 1000, and the equality test turns that into a miss.
  auto it = std::lower_bound(sparse.begin(), sparse.end(), number,
                             [](const auto& entry, std::uint64_t n) { return entry.first < n; });
  if (it == sparse.end() || it->first != number) return nullptr;
  return &fields[it->second];
}

const FieldTable& TableCache::Get(const google::protobuf::Descriptor* descriptor) {
  // Matches by descriptor address, not by message name.
  for (const auto& t : tables_)
    if (t->descriptor == descriptor) return *t;

  auto table = std::make_unique<FieldTable>();
  table->descriptor = descriptor;
  table->fields.reserve(static_cast<std::size_t>(descriptor->field_count()));
  for (int i = 0; i < descriptor->field_count(); ++i) table->fields.push_back(MakeInfo(descriptor->field(i)));
  // Must precede the indexing below, which stores positions in this vector; declaration order need
  // not follow field numbers.
  std::sort(table->fields.begin(), table->fields.end(),
            [](const FieldInfo& a, const FieldInfo& b) { return a.field->number() < b.field->number(); });

  std::uint64_t dense_size = 0;
  for (std::uint32_t i = 0; i < table->fields.size(); ++i) {
    const FieldInfo& info = table->fields[i];
    auto number = static_cast<std::uint32_t>(info.field->number());
    if (number < kDenseLimit) {
      // Fields 1, 3 and 300 give a dense size of 4 and one sparse entry, 300 at position 2.
      dense_size = std::max<std::uint64_t>(dense_size, number + 1);
    } else {
      table->sparse.emplace_back(number, i);
    }
    if (info.is_map) table->has_maps = true;
    if (info.kind == FieldKind::kString || info.kind == FieldKind::kMessage || info.kind == FieldKind::kGroup)
      table->string_or_message.push_back(i);
  }
  table->extendable = descriptor->extension_range_count() > 0;
  table->message_set = descriptor->options().message_set_wire_format();
  table->map_entry = descriptor->options().map_entry();
  table->dense.assign(dense_size, 0);
  for (std::uint32_t i = 0; i < table->fields.size(); ++i) {
    auto number = static_cast<std::uint32_t>(table->fields[i].field->number());
    // Positions are stored plus one so that 0 can mean no field: fields 1 and 3 yield 0, 1, 0, 2.
    if (number < kDenseLimit) table->dense[number] = i + 1;
  }

  tables_.push_back(std::move(table));
  return *tables_.back();
}

const FieldInfo* TableCache::Extension(const FieldTable& table, std::uint64_t number) {
  const google::protobuf::Descriptor* d = table.descriptor;
  // A failed search leaves the null entry in place, so an unknown number is looked up in the pools
  // only once.
  auto [it, fresh] = extensions_.try_emplace({d, number});
  if (fresh) {
    const int n = static_cast<int>(number);
    // The message's own pool takes precedence; the generated pool is only a fallback.
    const FieldDescriptor* fd = d->file()->pool()->FindExtensionByNumber(d, n);
    if (fd == nullptr) fd = google::protobuf::DescriptorPool::generated_pool()->FindExtensionByNumber(d, n);
    if (fd != nullptr) it->second = std::make_unique<FieldInfo>(MakeInfo(fd));
  }
  return it->second.get();
}

}  // namespace pbconv::proto::internal
