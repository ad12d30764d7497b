/*
 * Settles duplicate map keys after a decode, turns a message's set fields into schema rows, and
 * moves payloads and unknown records between wire bytes and runtime objects. Map entries are
 * treated throughout as elements of a repeated message field, which is why they can be swapped,
 * counted and removed from the end. The decoding side appends entries freely and leaves
 * replacement to SettleMaps, which walks the finished tree. The stream helpers rely on their
 * callers for checked input and for sizes computed beforehand.
 */
#include "proto/internal/backend/runtime_model.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include "proto/internal/backend/reflection_access.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/json/kinds.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using schema::Kind;
using schema::ShapeKind;

// The key of a map entry as a text, for telling equal keys apart.
std::string MapKey(const Message& entry, const schema::Field& key) {
  // Declared before `k` and alive until the return, since a string key may view it.
  std::string scratch;
  const JsonScalar k =
      ReflectionAccess::Get(entry, entry.GetReflection(), key.cold->descriptor, key.kind, -1, &scratch);
  return MapKeyIdentity(k, key.kind);
}

// Keeps the last entry of each key of `msg`'s maps, in the first one's place.
void DropReplacedMapEntries(Message* msg, const Reflection* r, const schema::Message& table) {
  for (const schema::Field& fi : table.fields) {
    if (fi.shape != ShapeKind::kMap) continue;
    const int n = r->FieldSize(*msg, fi.cold->descriptor);
    // A single entry has nothing to replace.
    if (n < 2) continue;
    const schema::Field& key = *fi.map_key;
    // From a key's text to the place of its kept entry.
    std::unordered_map<std::string, int> slot;
    // Places below `kept` hold one entry per key seen, in order of first appearance; places from
    // `kept` up to `i` hold replaced entries.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
      // An existing slot is left as it is, so `it->second` stays the first place. With a=1, b=2,
      // a=3, c=4, the third entry swaps with place 0 and the fourth with place 2, giving a=3, b=2,
      // c=4, a=1; the last one is then removed.
      auto [it, fresh] = slot.try_emplace(MapKey(r->GetRepeatedMessage(*msg, fi.cold->descriptor, i), key), kept);
      if (fresh) {
        if (i != kept) r->SwapElements(msg, fi.cold->descriptor, i, kept);
        ++kept;
      } else {
        r->SwapElements(msg, fi.cold->descriptor, i, it->second);
      }
    }
    for (int i = kept; i < n; ++i) r->RemoveLast(msg, fi.cold->descriptor);
  }
}

}  // namespace

// Once, after the whole input is read: doing it as each message ends would
// cost a pass over a map for every record merged into its message.
void RuntimeModel::SettleMaps(Target& root_target, const schema::Message& root_table, schema::Tables& context) {
  Message& root = *root_target.msg;
  // An explicit stack, so deeply nested messages do not use up the call stack.
  std::vector<std::pair<Message*, const schema::Message*>> todo{{&root, &root_table}};
  while (!todo.empty()) {
    auto [msg, t] = todo.back();
    todo.pop_back();
    const schema::Message& table = *t;
    const Reflection* r = msg->GetReflection();
    if (table.has_maps) DropReplacedMapEntries(msg, r, table);
    if (table.extendable) {
      // Extensions have no row in the table's own fields, so those set are found by asking the
      // message.
      std::vector<const FieldDescriptor*> set;
      r->ListFields(*msg, &set);
      for (const FieldDescriptor* fd : set) {
        if (!fd->is_extension() || fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
        const schema::Message* sub = context.Extension(table, static_cast<std::uint64_t>(fd->number()))->message;
        if (!fd->is_repeated()) {
          todo.emplace_back(r->MutableMessage(msg, fd), sub);
          continue;
        }
        const int n = r->FieldSize(*msg, fd);
        for (int k = 0; k < n; ++k) todo.emplace_back(r->MutableRepeatedMessage(msg, fd, k), sub);
      }
    }
    for (const schema::Field* field : table.string_or_message) {
      const schema::Field& fi = *field;
      // The list also names string fields, which have nothing below them.
      if (fi.kind != Kind::kMessage && fi.kind != Kind::kGroup) continue;
      if (fi.shape == ShapeKind::kSingular) {
        // MutableMessage would create an absent message, changing presence and, for a type that
        // contains itself, giving the walk no end.
        if (r->HasField(*msg, fi.cold->descriptor))
          todo.emplace_back(r->MutableMessage(msg, fi.cold->descriptor), fi.message);
        continue;
      }
      const int n = r->FieldSize(*msg, fi.cold->descriptor);
      for (int k = 0; k < n; ++k) todo.emplace_back(r->MutableRepeatedMessage(msg, fi.cold->descriptor, k), fi.message);
    }
  }
}

void RuntimeModel::RowsOf(const Message& m, const Reflection* r, const schema::Message& t, schema::Tables& context,
                          std::vector<const schema::Field*>* out) {
  // Kept per thread to reuse its capacity; no content carries over between calls.
  thread_local std::vector<const FieldDescriptor*> set;
  set.clear();
  r->ListFields(m, &set);
  out->clear();
  for (const FieldDescriptor* fd : set) {
    const auto number = static_cast<std::uint64_t>(fd->number());
    // Rows of declared fields are placed by declaration index, not number: a field numbered 100
    // but declared third is `fields[2]`.
    out->push_back(fd->is_extension() ? context.Extension(t, number) : &t.fields[static_cast<std::size_t>(fd->index())]);
  }
}

void RuntimeModel::Pack(Target& holder, const schema::Field& f, const Target& payload, schema::Tables&) {
  std::string bytes;
  {
    // The inner scope closes both streams before `bytes` is moved, as closing them trims the
    // unused space the stream added to the string.
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream out(&stream);
    out.SetSerializationDeterministic(true);
    // Partial, so a payload lacking required fields is still written.
    payload.msg->SerializePartialToCodedStream(&out);
  }
  holder.r->SetString(holder.msg, f.cold->descriptor, std::move(bytes));
}

// `size` must be what OwnSize just returned for the unchanged message, and fit an int: the write
// trusts the sizes cached by that call.
void RuntimeModel::OwnWrite(Ref m, char* p, std::size_t size) {
  if (size == 0) return;
  google::protobuf::io::ArrayOutputStream array(p, static_cast<int>(size));
  google::protobuf::io::CodedOutputStream coded(&array);
  // Deterministic: a map's entries go out by key.
  coded.SetSerializationDeterministic(true);
  m->SerializeWithCachedSizes(&coded);
}

std::uint64_t RuntimeModel::IntegerKey(Ref entry, const schema::Field& key) {
  const Reflection* r = entry->GetReflection();
  const FieldDescriptor* fd = key.cold->descriptor;
  switch (fd->cpp_type()) {
    // Sign-extended, so -1 becomes 18446744073709551615, while an unsigned 32-bit key is filled
    // with zeros.
    case FieldDescriptor::CPPTYPE_INT32: return static_cast<std::uint64_t>(std::int64_t{r->GetInt32(*entry, fd)});
    case FieldDescriptor::CPPTYPE_INT64: return static_cast<std::uint64_t>(r->GetInt64(*entry, fd));
    case FieldDescriptor::CPPTYPE_UINT32: return r->GetUInt32(*entry, fd);
    case FieldDescriptor::CPPTYPE_UINT64: return r->GetUInt64(*entry, fd);
    case FieldDescriptor::CPPTYPE_BOOL: return r->GetBool(*entry, fd) ? 1 : 0;
    // String keys end here; TextKey reads those.
    default: return 0;
  }
}

RuntimeModel::UnknownRecord RuntimeModel::At(UnknownSet u, int i) {
  using google::protobuf::UnknownField;
  const UnknownField& uf = u->field(i);
  // `bytes` and `group` point into the set, so the record is good only while the set is unchanged.
  UnknownRecord rec{static_cast<std::uint32_t>(uf.number()), 0, 0, {}, nullptr};
  switch (uf.type()) {
    case UnknownField::TYPE_VARINT: rec.wire_type = 0; rec.value = uf.varint(); break;
    case UnknownField::TYPE_FIXED64: rec.wire_type = 1; rec.value = uf.fixed64(); break;
    case UnknownField::TYPE_LENGTH_DELIMITED: rec.wire_type = 2; rec.bytes = uf.length_delimited(); break;
    case UnknownField::TYPE_GROUP: rec.wire_type = 3; rec.group = &uf.group(); break;
    case UnknownField::TYPE_FIXED32: rec.wire_type = 5; rec.value = uf.fixed32(); break;
  }
  return rec;
}

// The first record's number and type come from the arguments; tags are read from `value` only for
// records inside a group. For group 3 with body 08 05, the group is added first, then tag 8 gives
// number 1 as a varint, and 5 is stored inside it.
void RuntimeModel::AddRecord(Unknown u, std::uint32_t number, int wire_type, std::string_view value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(value.data());
  const std::uint8_t* end = p + value.size();
  // The open groups, innermost last. `u` is not popped, because the outer group's end marker is
  // not part of `value`.
  std::vector<google::protobuf::UnknownFieldSet*> sets{u};
  auto n = static_cast<int>(number);
  for (;;) {
    google::protobuf::UnknownFieldSet* set = sets.back();
    switch (wire_type) {
      case kVarint: {
        std::uint64_t v = 0;
        ReadVarint(p, end, &v);
        set->AddVarint(n, v);
        break;
      }
      case kFixed64: {
        std::uint64_t v = 0;
        ReadFixed(p, end, &v);
        set->AddFixed64(n, v);
        break;
      }
      case kLengthDelimited: {
        std::size_t len = 0;
        ReadLength(p, end, &len);
        set->AddLengthDelimited(n)->assign(reinterpret_cast<const char*>(p), len);
        p += len;
        break;
      }
      case kStartGroup: sets.push_back(set->AddGroup(n)); break;
      case kEndGroup: sets.pop_back(); break;
      case kFixed32: {
        std::uint32_t v = 0;
        ReadFixed(p, end, &v);
        set->AddFixed32(n, v);
        break;
      }
    }
    // The group's body, checked by the decoder, ends with its inner groups closed.
    if (p == end) return;
    std::uint64_t tag = 0;
    ReadVarint(p, end, &tag);
    // The low three bits are the wire type, the rest the number: tag 26 is field 3,
    // length-delimited.
    n = static_cast<int>(tag >> 3);
    wire_type = static_cast<int>(tag & 7);
  }
}

// `entry` must still be the last element of the map, as that is the one removed at the end. For an
// int32 key 7 and enum number 9 the record's bytes are 08 07 10 09.
void RuntimeModel::MoveEntryToUnknown(Target& holder, Unknown& holder_unknown, const schema::Field& map, Target& entry,
                                      int enum_value) {
  // Stored through the reference, so the caller's next unknown record goes to the same set without
  // another fetch.
  if (holder_unknown == nullptr) holder_unknown = UnknownOf(holder);
  std::string* bytes = holder_unknown->AddLengthDelimited(static_cast<int>(map.number));
  google::protobuf::io::StringOutputStream stream(bytes);
  google::protobuf::io::CodedOutputStream out(&stream);
  const google::protobuf::Descriptor* type = map.cold->descriptor->message_type();
  google::protobuf::internal::WireFormat::SerializeFieldWithCachedSizes(type->map_key(), *entry.msg, &out);
  // Written from the argument, as the entry itself does not supply the number.
  google::protobuf::internal::WireFormatLite::WriteEnum(type->map_value()->number(), enum_value, &out);
  out.Trim();
  // Last: removing the entry clears it.
  holder.r->RemoveLast(holder.msg, map.cold->descriptor);
}

}  // namespace pbconv::proto::internal
