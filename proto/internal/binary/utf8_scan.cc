#include "proto/internal/binary/utf8_scan.h"

#include <cstdint>
#include <vector>

#include "base/utf8.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal {
namespace {

// One level of the scan: a message ended by its length (end_group 0) or by
// its end marker, a group of unknown data (no table), or a MessageSet item
// (item_of: the set's table; type_id once read).
struct Level {
  const std::uint8_t* limit;
  const schema::Message* table;
  std::uint64_t end_group;
  const schema::Message* item_of = nullptr;
  std::uint64_t type_id = 0;
};

}  // namespace

// The bytes come from the runtime's serializer, so they are well-formed; the
// readers are bounded all the same and the scan stops at anything it cannot
// read. A record in unknown data with the number and wire type of a string
// field is checked too: it would read back as that field. The levels are kept
// on the heap, so no nesting can exhaust the stack.
bool EncodedStringsValid(std::string_view bytes, const schema::Message& type, schema::Tables& context) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::vector<Level> stack;
  stack.push_back({p + bytes.size(), &type, 0});
  for (;;) {
    const Level& level = stack.back();
    if (p == level.limit) {
      if (stack.size() == 1) return true;
      stack.pop_back();
      continue;
    }
    std::uint64_t tag;
    if (ReadVarint(p, level.limit, &tag) != Fault::kNone) return true;
    const std::uint64_t number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (wire_type == kEndGroup) {
      if (stack.size() == 1 || number != level.end_group) return true;
      stack.pop_back();
      continue;
    }
    if (level.table != nullptr && level.table->message_set && number == kItemGroupNumber && wire_type == kStartGroup) {
      stack.push_back({level.limit, nullptr, number, level.table});
      continue;
    }
    // The serializer writes an item's type id before its payload.
    if (level.item_of != nullptr) {
      Level& item = stack.back();
      if (number == kTypeIdNumber && wire_type == kVarint) {
        if (ReadVarint(p, item.limit, &item.type_id) != Fault::kNone) return true;
        continue;
      }
      const schema::Field* ext = number == kPayloadNumber && wire_type == kLengthDelimited && item.type_id != 0
                                 ? context.Extension(*item.item_of, item.type_id)
                                 : nullptr;
      if (ext != nullptr && ext->kind == schema::Kind::kMessage) {
        std::size_t len;
        if (ReadLength(p, item.limit, &len) != Fault::kNone) return true;
        stack.push_back({p + len, ext->message, 0});
        continue;
      }
    }
    if (level.table != nullptr) {
      const schema::Field* fi = level.table->Find(number);
      if (fi == nullptr && level.table->extendable) fi = context.Extension(*level.table, number);
      if (fi != nullptr && wire_type == fi->wire_type) {
        if (fi->kind == schema::Kind::kString) {
          std::size_t len;
          if (ReadLength(p, level.limit, &len) != Fault::kNone) return true;
          if (!base::IsValidUtf8(std::string_view(reinterpret_cast<const char*>(p), len))) return false;
          p += len;
          continue;
        }
        if (fi->kind == schema::Kind::kMessage) {
          std::size_t len;
          if (ReadLength(p, level.limit, &len) != Fault::kNone) return true;
          stack.push_back({p + len, fi->message, 0});
          continue;
        }
        if (fi->kind == schema::Kind::kGroup) {
          stack.push_back({level.limit, fi->message, number});
          continue;
        }
      }
    }
    Fault fault = Fault::kNone;
    switch (wire_type) {
      case kVarint: {
        std::uint64_t v;
        fault = ReadVarint(p, level.limit, &v);
        break;
      }
      case kFixed64: {
        std::uint64_t v;
        fault = ReadFixed(p, level.limit, &v);
        break;
      }
      case kLengthDelimited: {
        std::size_t len;
        fault = ReadLength(p, level.limit, &len);
        if (fault == Fault::kNone) p += len;
        break;
      }
      case kStartGroup:
        stack.push_back({level.limit, nullptr, number});
        break;
      case kFixed32: {
        std::uint32_t v;
        fault = ReadFixed(p, level.limit, &v);
        break;
      }
      default:
        return true;
    }
    if (fault != Fault::kNone) return true;
  }
}

}  // namespace pbconv::proto::internal
