/*
 * Walks a record by its schema table and adds up lengths from the innermost values outwards.
 * EncodedSizeOf starts Body on the record's own table; Body adds the unknown data and the fields,
 * OfField decides from wire_write whether and how a field counts, and Singular or Repeated turns
 * values into byte counts. Sub-messages go through Message back into Body, so a body's length is
 * known before the prefix that depends on it. Each branch has to mirror the encoder's, as one byte
 * of difference would shift the offsets built on the total.
 */
#include "proto/internal/binary/encoded_size.h"

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/format.h"

namespace pbconv::proto::internal {
namespace {

using schema::Field;
using schema::Kind;
using schema::WireWriteKind;
using Table = schema::Message;
using Model = RecordModel;

// Seven bits go in a byte, rounded up; `v | 1` gives zero its one byte. 127 has 7 bits, (7 + 6) /
// 7 = 1; 128 has 8, (8 + 6) / 7 = 2; a full 64 bits give 70 / 7 = 10.
std::size_t VarintSize(std::uint64_t v) { return static_cast<std::size_t>((std::bit_width(v | 1) + 6) / 7); }
// Widening keeps the sign, so -1 becomes 64 set bits and takes 10 bytes, not 5.
std::uint64_t SignExtend(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }
// The arithmetic stays in 32 bits and widens only on return, so no result needs more than 5 bytes:
// -1 gives 0xFFFFFFFE ^ 0xFFFFFFFF = 1. The shift is done unsigned so that a negative value cannot
// overflow.
std::uint64_t ZigZag32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
std::uint64_t ZigZag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

class Sizer {
 public:
  explicit Sizer(schema::Tables& context) : ctx_(&context) {}

  // The body of `m`, a message of `t`: its unknown data and its fields.
  std::size_t Body(const record::Rec* m, const Table& t) {
    std::size_t n = Unknown(Model::UnknownBytes(m), t);
    // by_number lacks the extensions, so an extendable message asks for its set fields, which hold
    // both kinds.
    if (t.extendable) {
      std::vector<const Field*> set;
      Model::SetFields(m, t, *ctx_, &set);
      for (const Field* f : set) n += OfField(m, *f);
    } else {
      for (const Field* f : t.by_number) n += OfField(m, *f);
    }
    return n;
  }

 private:
  // A message value of `via`: a group between its tags, a MessageSet item,
  // or a length-delimited record.
  std::size_t Message(const record::Rec* m, const Field& via) {
    const std::size_t body = Body(m, *via.message);
    // A group is delimited by its end tag and has no length prefix.
    if (via.kind == Kind::kGroup) return via.tag_len + body + via.end_tag_len;
    // The 4 is the item's one-byte tags: start, type id, message and end. Type id 1000 with a
    // 5-byte body takes 4 + 2 + 1 + 5 = 12.
    if (via.wire_write == WireWriteKind::kSetItem)
      return 4 + VarintSize(via.number) + VarintSize(body) + body;
    return via.tag_len + VarintSize(body) + body;
  }

  std::size_t OfField(const record::Rec* m, const Field& f) {
    switch (f.wire_write) {
      case WireWriteKind::kExplicit: return Model::Has(m, f) ? Singular(m, f, false) : 0;
      // Presence is not asked here: Singular leaves out a zero or empty value itself.
      case WireWriteKind::kImplicit: return Singular(m, f, true);
      case WireWriteKind::kAlways: return Singular(m, f, false);
      case WireWriteKind::kRepeated:
      case WireWriteKind::kPacked: return Repeated(m, f);
      // Entries are counted in stored order; the encoder's sorting by key does not change the sum.
      case WireWriteKind::kMap: {
        const Model::MessageItems entries = Model::Entries(m, f);
        std::size_t n = 0;
        for (int i = 0; i < Model::Count(entries); ++i) n += Message(Model::At(entries, i), f);
        return n;
      }
      case WireWriteKind::kSetItem: return Model::Has(m, f) ? Message(Model::SubMessage(m, f), f) : 0;
    }
    return 0;
  }

  std::size_t Singular(const record::Rec* m, const Field& f, bool skip_zero) {
    // `zero` is passed apart from `v` because the bool case sizes a constant 1 for both values.
    auto varint = [&](std::uint64_t v, bool zero) -> std::size_t {
      return skip_zero && zero ? 0 : f.tag_len + VarintSize(v);
    };
    auto fixed = [&](std::size_t bytes, bool zero) -> std::size_t { return skip_zero && zero ? 0 : f.tag_len + bytes; };
    switch (f.kind) {
      case Kind::kInt32: {
        const auto v = Model::Get<std::int32_t>(m, f);
        return varint(SignExtend(v), v == 0);
      }
      case Kind::kEnum: {
        const int v = Model::GetEnum(m, f);
        return varint(SignExtend(v), v == 0);
      }
      case Kind::kInt64: {
        const auto v = Model::Get<std::int64_t>(m, f);
        return varint(static_cast<std::uint64_t>(v), v == 0);
      }
      case Kind::kUInt32: {
        const auto v = Model::Get<std::uint32_t>(m, f);
        return varint(v, v == 0);
      }
      case Kind::kUInt64: {
        const auto v = Model::Get<std::uint64_t>(m, f);
        return varint(v, v == 0);
      }
      case Kind::kSInt32: {
        const auto v = Model::Get<std::int32_t>(m, f);
        return varint(ZigZag32(v), v == 0);
      }
      case Kind::kSInt64: {
        const auto v = Model::Get<std::int64_t>(m, f);
        return varint(ZigZag64(v), v == 0);
      }
      case Kind::kBool: return varint(1, !Model::Get<bool>(m, f));
      case Kind::kFixed32:
      case Kind::kSFixed32:
      // Floats are compared by their bits, so -0.0 (0x80000000) is not zero and is counted, as the
      // encoder writes it.
      case Kind::kFloat: return fixed(4, Model::Get<std::uint32_t>(m, f) == 0);
      case Kind::kFixed64:
      case Kind::kSFixed64:
      case Kind::kDouble: return fixed(8, Model::Get<std::uint64_t>(m, f) == 0);
      case Kind::kString:
      case Kind::kBytes: {
        const std::size_t len = Model::Text(m, f, nullptr).size();
        return skip_zero && len == 0 ? 0 : f.tag_len + VarintSize(len) + len;
      }
      case Kind::kMessage:
      // skip_zero has no say here: an empty length-delimited message still takes its tag and a
      // zero length byte.
      case Kind::kGroup: return Message(Model::SubMessage(m, f), f);
    }
    return 0;
  }

  // An empty list takes nothing, even when packed. With a one-byte tag, {1, 2, 300} has 1 + 1 + 2
  // = 4 bytes of values: packed 1 + 1 + 4 = 6, unpacked 4 + 3 tags = 7.
  template <typename T, typename ToWire>
  static std::size_t Varints(const Field& f, std::span<const T> list, ToWire to_wire) {
    if (list.empty()) return 0;
    std::size_t n = 0;
    for (const T v : list) n += VarintSize(to_wire(v));
    if (f.wire_write == WireWriteKind::kPacked) return f.tag_len + VarintSize(n) + n;
    return n + list.size() * f.tag_len;
  }

  template <typename T>
  static std::size_t Fixeds(const Field& f, std::span<const T> list) {
    if (list.empty()) return 0;
    const std::size_t n = list.size() * sizeof(T);
    if (f.wire_write == WireWriteKind::kPacked) return f.tag_len + VarintSize(n) + n;
    return n + list.size() * f.tag_len;
  }

  std::size_t Repeated(const record::Rec* m, const Field& f) {
    switch (f.kind) {
      case Kind::kInt32:
      case Kind::kEnum: return Varints(f, Model::Values<std::int32_t>(m, f), SignExtend);
      case Kind::kInt64:
        return Varints(f, Model::Values<std::int64_t>(m, f), [](std::int64_t v) { return static_cast<std::uint64_t>(v); });
      case Kind::kUInt32:
        return Varints(f, Model::Values<std::uint32_t>(m, f), [](std::uint32_t v) { return std::uint64_t{v}; });
      case Kind::kUInt64: return Varints(f, Model::Values<std::uint64_t>(m, f), [](std::uint64_t v) { return v; });
      case Kind::kSInt32: return Varints(f, Model::Values<std::int32_t>(m, f), ZigZag32);
      case Kind::kSInt64: return Varints(f, Model::Values<std::int64_t>(m, f), ZigZag64);
      // Both bool values are one-byte varints, so the list is sized as fixed one-byte elements.
      case Kind::kBool: return Fixeds(f, Model::Values<bool>(m, f));
      case Kind::kFixed32:
      case Kind::kSFixed32:
      // Only the element count and width matter, so all three kinds are read as 32-bit words.
      case Kind::kFloat: return Fixeds(f, Model::Values<std::uint32_t>(m, f));
      case Kind::kFixed64:
      case Kind::kSFixed64:
      case Kind::kDouble: return Fixeds(f, Model::Values<std::uint64_t>(m, f));
      case Kind::kString:
      case Kind::kBytes: {
        const Model::StringItems list = Model::Strings(m, f);
        std::size_t n = 0;
        for (int i = 0; i < Model::Count(list); ++i) {
          const std::size_t len = Model::At(list, i).size();
          // Strings are not packed: each element has its own tag and length, an empty one too.
          n += f.tag_len + VarintSize(len) + len;
        }
        return n;
      }
      case Kind::kMessage:
      case Kind::kGroup: {
        const Model::MessageItems list = Model::Messages(m, f);
        std::size_t n = 0;
        for (int i = 0; i < Model::Count(list); ++i) n += Message(Model::At(list, i), f);
        return n;
      }
    }
    return 0;
  }

  // Unknown data goes out as kept; a MessageSet's as items of its
  // length-delimited records at its own level.
  static std::size_t Unknown(std::string_view bytes, const Table& t) {
    if (!t.message_set || bytes.empty()) return bytes.size();
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::uint8_t* end = p + bytes.size();
    // Counts the open groups. Records inside a group, and the group's own tags, add nothing to the
    // size.
    int depth = 0;
    while (p < end) {
      std::uint64_t tag = 0, v = 0;
      std::size_t len = 0;
      ReadVarint(p, end, &tag);
      switch (static_cast<int>(tag & 7)) {
        // The value is read only to move past it; a MessageSet does not write its unknown varints.
        case kVarint: ReadVarint(p, end, &v); break;
        case kFixed64: p += 8; break;
        case kFixed32: p += 4; break;
        case kLengthDelimited:
          ReadLength(p, end, &len);
          if (depth == 0) n += 4 + VarintSize(static_cast<std::uint32_t>(tag >> 3)) + VarintSize(len) + len;
          p += len;
          break;
        case kStartGroup: ++depth; break;
        case kEndGroup: --depth; break;
      }
    }
    return n;
  }

  // Borrowed, so it must outlive the Sizer; used to find the extensions that are set.
  schema::Tables* ctx_;
};

}  // namespace

std::size_t EncodedSizeOf(const record::Rec* r, schema::Tables& context) {
  return Sizer(context).Body(r, *record::TableOf(r));
}

}  // namespace pbconv::proto::internal
