#include "proto/internal/binary/decoder.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "base/spare.h"
#include "base/utf8.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/schema/schema.h"
#if PBCONV_RUNTIME_BACKEND
#include "proto/internal/backend/runtime_model.h"
#endif

namespace pbconv::proto::internal {
namespace {

using schema::Kind;
using schema::ShapeKind;
namespace err = wire_errors;

base::Error ToError(Fault fault) {
  auto prefixed = [](std::string_view text) { return base::Error(std::string(ErrorPrefix()).append(text)); };
  switch (fault) {
    case Fault::kNone:
    case Fault::kEof: break;
    case Fault::kInvalidUtf8: return base::Error(std::string(err::kInvalidUtf8String));
    case Fault::kVarintOverflow: return prefixed(err::kVarintOverflow);
    case Fault::kInvalidFieldNumber: return prefixed(err::kInvalidFieldNumber);
    case Fault::kReservedWireType: return prefixed(err::kReservedWireType);
    case Fault::kMismatchedEndGroup: return prefixed(err::kMismatchedEndGroup);
    case Fault::kTooDeep: return prefixed(err::kTooDeep);
  }
  return base::Error(std::string(err::kUnexpectedEof));
}

inline std::int32_t ZigZagDecode32(std::uint32_t v) {
  return static_cast<std::int32_t>((v >> 1) ^ (~(v & 1) + 1));
}
inline std::int64_t ZigZagDecode64(std::uint64_t v) {
  return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

// Stores a varint-typed value. int32, uint32, sint32 and enums take the low
// 32 bits, as the wire format's two's-complement rule says; bool is any
// non-zero value. False, storing nothing, for a number a closed enum lacks:
// the caller keeps the record as read.
template <typename Model>
bool StoreVarint(const schema::Field& fi, typename Model::Target& t, std::uint64_t v) {
  const auto low = static_cast<std::uint32_t>(v);
  if (fi.closed_enum != nullptr && fi.closed_enum->FindNumber(static_cast<std::int32_t>(low)) == nullptr) return false;
  switch (fi.kind) {
    case Kind::kInt32: Model::Put(t, fi, static_cast<std::int32_t>(low)); break;
    case Kind::kInt64: Model::Put(t, fi, static_cast<std::int64_t>(v)); break;
    case Kind::kUInt32: Model::Put(t, fi, low); break;
    case Kind::kUInt64: Model::Put(t, fi, v); break;
    case Kind::kSInt32: Model::Put(t, fi, ZigZagDecode32(low)); break;
    case Kind::kSInt64: Model::Put(t, fi, ZigZagDecode64(v)); break;
    case Kind::kBool: Model::Put(t, fi, v != 0); break;
    case Kind::kEnum: Model::PutEnum(t, fi, static_cast<int>(low)); break;
    default: break;
  }
  return true;
}

template <typename Model>
void StoreFixed32(const schema::Field& fi, typename Model::Target& t, std::uint32_t v) {
  switch (fi.kind) {
    case Kind::kFixed32: Model::Put(t, fi, v); break;
    case Kind::kSFixed32: Model::Put(t, fi, static_cast<std::int32_t>(v)); break;
    case Kind::kFloat: Model::Put(t, fi, std::bit_cast<float>(v)); break;
    default: break;
  }
}

template <typename Model>
void StoreFixed64(const schema::Field& fi, typename Model::Target& t, std::uint64_t v) {
  switch (fi.kind) {
    case Kind::kFixed64: Model::Put(t, fi, v); break;
    case Kind::kSFixed64: Model::Put(t, fi, static_cast<std::int64_t>(v)); break;
    case Kind::kDouble: Model::Put(t, fi, std::bit_cast<double>(v)); break;
    default: break;
  }
}

// Reads past a value of wire type varint, fixed64, fixed32 or
// length-delimited whose tag was just read.
Fault SkipValue(int wire_type, const std::uint8_t*& p, const std::uint8_t* limit) {
  switch (wire_type) {
    case kVarint: {
      std::uint64_t v;
      return ReadVarint(p, limit, &v);
    }
    case kFixed64: {
      std::uint64_t v;
      return ReadFixed(p, limit, &v);
    }
    case kFixed32: {
      std::uint32_t v;
      return ReadFixed(p, limit, &v);
    }
    default: {
      std::size_t len;
      Fault e = ReadLength(p, limit, &len);
      if (e == Fault::kNone) p += len;
      return e;
    }
  }
}

// Reads past the value of a record whose tag was just read; a group with
// whatever it nests, its end markers matched without recursion.
Fault SkipField(std::uint64_t number, int wire_type, const std::uint8_t*& p, const std::uint8_t* limit) {
  std::vector<std::uint64_t> open;
  for (;;) {
    switch (wire_type) {
      case kVarint:
      case kFixed64:
      case kFixed32:
      case kLengthDelimited:
        if (Fault e = SkipValue(wire_type, p, limit); e != Fault::kNone) return e;
        break;
      case kStartGroup:
        if (open.size() > kMaxWireDepth) return Fault::kTooDeep;
        open.push_back(number);
        break;
      case kEndGroup:
        if (open.empty() || open.back() != number) return Fault::kMismatchedEndGroup;
        open.pop_back();
        break;
      default: return Fault::kReservedWireType;
    }
    if (open.empty()) return Fault::kNone;
    std::uint64_t tag;
    if (Fault e = ReadVarint(p, limit, &tag); e != Fault::kNone) return e;
    number = tag >> 3;
    wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
  }
}

// One level being read: a message, ended by its length or by the end marker
// of a known group field. A group inside unknown data is read whole as one
// record (Decoder::SkipUnknownGroup), so it is no level of its own.
template <typename Model>
struct Frame {
  const std::uint8_t* limit;        // end of the enclosing length-delimited bytes
  typename Model::Target target;
  const schema::Message* table;     // of the target
  typename Model::Unknown unknown;  // fetched on first need
  std::uint32_t end_group;          // number of the open group, 0 for a length-delimited message
  // Where reading goes on once this level ends, when not at its end: after
  // the MessageSet item that held the message.
  const std::uint8_t* resume = nullptr;
  // For a map entry, the field holding it. An entry whose closed enum value
  // is a number the enum lacks leaves the map and is kept among the holder's
  // unknown fields, as the runtime writes it: key, then that number.
  const schema::Field* entry_field = nullptr;
  bool entry_unknown = false;
  int entry_value = 0;
};

template <typename Model>
class Decoder {
 public:
  using Target = typename Model::Target;
  using Frame = internal::Frame<Model>;

  Decoder(Model& model, schema::Tables& context)
      : model_(model), ctx_(&context), stack_(base::TakeSpare<Frame>()) {}
  ~Decoder() { base::GiveSpare(stack_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  Fault Run(const std::uint8_t* p, const std::uint8_t* end, Target& root, const schema::Message& table);
  // After a fault: the start of the field being read, or where a group's
  // bytes end when its end marker is missing.
  const std::uint8_t* fault_at() const { return field_; }

 private:
  Fault ReadField(const schema::Field& fi, const std::uint8_t*& p);
  Fault ReadPacked(const schema::Field& fi, const std::uint8_t*& p);
  Fault ReadUnknown(std::uint64_t number, int wire_type, const std::uint8_t*& p);
  Fault SkipUnknownGroup(std::uint64_t number, const std::uint8_t*& p, const std::uint8_t* limit,
                         const std::uint8_t** body_end);
  Fault PushMessage(const schema::Field& fi, const std::uint8_t* limit, std::uint32_t end_group);
  Fault ReadMessageSetItem(const std::uint8_t*& p);
  void StoreVarintOrKeep(const schema::Field& fi, std::uint64_t v);
  void EndMapEntry(Frame& entry);

  Model& model_;
  schema::Tables* ctx_ = nullptr;
  std::vector<Frame> stack_;
  // The numbers of the unknown groups open while one is skipped.
  std::vector<std::uint64_t> open_groups_;
  const std::uint8_t* field_ = nullptr;
};

template <typename Model>
Fault Decoder<Model>::Run(const std::uint8_t* p, const std::uint8_t* end, Target& root, const schema::Message& table) {
  stack_.reserve(16);
  stack_.push_back(Frame{end, root, &table, nullptr, 0});
  for (;;) {
    field_ = p;
    Frame& f = stack_.back();
    if (p == f.limit) {
      if (f.end_group != 0) return Fault::kEof;  // the bytes end before the group's end marker
      if (stack_.size() == 1) {
        if (f.table->may_hold_maps) Model::SettleMaps(f.target, *f.table, *ctx_);
        return Fault::kNone;
      }
      const std::uint8_t* resume = f.resume;
      if (f.entry_field != nullptr) EndMapEntry(f);
      stack_.pop_back();
      if (resume != nullptr) p = resume;
      continue;
    }

    std::uint64_t tag;
    if (Fault e = ReadVarint(p, f.limit, &tag); e != Fault::kNone) return e;
    const std::uint64_t number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
    if (wire_type == kEndGroup) {
      if (number != f.end_group) return Fault::kMismatchedEndGroup;
      stack_.pop_back();
      continue;
    }

    if (f.table->message_set && number == kItemGroupNumber && wire_type == kStartGroup) {
      if (Fault e = ReadMessageSetItem(p); e != Fault::kNone) return e;
      continue;
    }
    const schema::Field* fi = f.table->Find(number);
    if (fi == nullptr && f.table->extendable) fi = ctx_->Extension(*f.table, number);
    if (fi != nullptr) {
      if (wire_type == fi->wire_type) {
        if (Fault e = ReadField(*fi, p); e != Fault::kNone) return e;
        continue;
      }
      if (wire_type == kLengthDelimited && fi->packable) {
        if (Fault e = ReadPacked(*fi, p); e != Fault::kNone) return e;
        continue;
      }
    }
    if (Fault e = ReadUnknown(number, wire_type, p); e != Fault::kNone) return e;
  }
}

template <typename Model>
Fault Decoder<Model>::PushMessage(const schema::Field& fi, const std::uint8_t* limit, std::uint32_t end_group) {
  if (stack_.size() > kMaxWireDepth) return Fault::kTooDeep;
  const schema::Message* table = fi.message;
  Target sub = model_.OpenMessage(stack_.back().target, fi);
  stack_.push_back(Frame{limit, sub, table, nullptr, end_group});
  if (table->map_entry) {
    Frame& entry = stack_.back();
    entry.unknown = model_.EntryUnknown();
    entry.entry_field = &fi;
  }
  return Fault::kNone;
}

template <typename Model>
void Decoder<Model>::EndMapEntry(Frame& entry) {
  model_.EndEntry();
  if (!entry.entry_unknown) return;
  Frame& holder = stack_[stack_.size() - 2];
  Model::MoveEntryToUnknown(holder.target, holder.unknown, *entry.entry_field, entry.target, entry.entry_value);
}

// A closed enum's number it lacks stays a varint record as read (all 64
// bits); in a map entry, it takes the whole entry out of the map.
template <typename Model>
void Decoder<Model>::StoreVarintOrKeep(const schema::Field& fi, std::uint64_t v) {
  Frame& f = stack_.back();
  const bool stored = StoreVarint<Model>(fi, f.target, v);
  if (f.entry_field != nullptr && fi.kind == Kind::kEnum) {
    // The last value read decides, as for any singular field.
    f.entry_unknown = !stored;
    f.entry_value = static_cast<int>(v);
    return;
  }
  if (stored) return;
  if (f.unknown == nullptr) f.unknown = Model::UnknownOf(f.target);
  Model::AddVarint(f.unknown, fi.number, v);
}

// A MessageSet item: group 1 holding the type id (field 2) and the message
// bytes (field 3), in either order. The first of each counts: a later type id
// or message is read and dropped, as the runtime's parser does. A known
// extension takes the message, read in place, reading going on after the
// item; an unknown one is kept among the unknown fields as the runtime keeps
// it, a length-delimited record numbered by the type id, which its serializer
// writes back as an item.
template <typename Model>
Fault Decoder<Model>::ReadMessageSetItem(const std::uint8_t*& p) {
  const Frame& f = stack_.back();
  std::uint64_t type_id = 0;
  bool have_type_id = false;
  const std::uint8_t* message = nullptr;
  std::size_t message_len = 0;
  for (;;) {
    std::uint64_t tag;
    if (Fault e = ReadVarint(p, f.limit, &tag); e != Fault::kNone) return e;
    const std::uint64_t number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxFieldNumber) return Fault::kInvalidFieldNumber;
    if (wire_type == kEndGroup) {
      if (number != kItemGroupNumber) return Fault::kMismatchedEndGroup;
      break;
    }
    if (number == kTypeIdNumber && wire_type == kVarint) {
      std::uint64_t v;
      if (Fault e = ReadVarint(p, f.limit, &v); e != Fault::kNone) return e;
      if (!have_type_id) type_id = v;
      have_type_id = true;
      continue;
    }
    if (number == kPayloadNumber && wire_type == kLengthDelimited) {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      if (message == nullptr) {
        message = p;
        message_len = len;
      }
      p += len;
      continue;
    }
    // Any other record the runtime keeps among the holder's unknown fields
    // (which its serializer, writing items only, never writes back); a group
    // or a known extension's number is skipped.
    if (wire_type != kStartGroup && (!f.table->extendable || ctx_->Extension(*f.table, number) == nullptr)) {
      if (Fault e = ReadUnknown(number, wire_type, p); e != Fault::kNone) return e;
      continue;
    }
    if (Fault e = SkipField(number, wire_type, p, f.limit); e != Fault::kNone) return e;
  }
  if (type_id == 0 || type_id > kMaxFieldNumber || message == nullptr) return Fault::kNone;
  const schema::Field* fi = f.table->extendable ? ctx_->Extension(*f.table, type_id) : nullptr;
  if (fi == nullptr || fi->kind != Kind::kMessage || fi->shape != ShapeKind::kSingular) {
    Frame& g = stack_.back();
    if (g.unknown == nullptr) g.unknown = Model::UnknownOf(g.target);
    Model::AddBytes(g.unknown, static_cast<std::uint32_t>(type_id),
                    std::string_view(reinterpret_cast<const char*>(message), message_len));
    return Fault::kNone;
  }
  const std::uint8_t* after = p;
  if (Fault e = PushMessage(*fi, message + message_len, 0); e != Fault::kNone) return e;
  stack_.back().resume = after;
  p = message;
  return Fault::kNone;
}

template <typename Model>
Fault Decoder<Model>::ReadField(const schema::Field& fi, const std::uint8_t*& p) {
  Frame& f = stack_.back();
  switch (fi.kind) {
    case Kind::kString:
    case Kind::kBytes: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      const auto* s = reinterpret_cast<const char*>(p);
      p += len;
      if (fi.kind == Kind::kString && !base::IsValidUtf8(std::string_view(s, len))) return Fault::kInvalidUtf8;
      Model::PutBytes(f.target, fi, std::string_view(s, len));
      return Fault::kNone;
    }
    case Kind::kMessage: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      const std::uint8_t* limit = p + len;
      return PushMessage(fi, limit, 0);
    }
    case Kind::kGroup:
      return PushMessage(fi, f.limit, static_cast<std::uint32_t>(fi.number));
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUInt32:
    case Kind::kUInt64:
    case Kind::kSInt32:
    case Kind::kSInt64:
    case Kind::kBool:
    case Kind::kEnum: {
      std::uint64_t v;
      if (Fault e = ReadVarint(p, f.limit, &v); e != Fault::kNone) return e;
      StoreVarintOrKeep(fi, v);
      return Fault::kNone;
    }
    case Kind::kFixed32:
    case Kind::kSFixed32:
    case Kind::kFloat: {
      std::uint32_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      StoreFixed32<Model>(fi, f.target, v);
      return Fault::kNone;
    }
    case Kind::kFixed64:
    case Kind::kSFixed64:
    case Kind::kDouble: {
      std::uint64_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      StoreFixed64<Model>(fi, f.target, v);
      return Fault::kNone;
    }
  }
  return Fault::kNone;
}

// A packed record of a repeated scalar: its elements back to back, each of
// which must end inside the record.
template <typename Model>
Fault Decoder<Model>::ReadPacked(const schema::Field& fi, const std::uint8_t*& p) {
  Frame& f = stack_.back();
  std::size_t len;
  if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
  const std::uint8_t* end = p + len;
  while (p != end) {
    switch (fi.wire_type) {
      case kVarint: {
        std::uint64_t v;
        if (Fault e = ReadVarint(p, end, &v); e != Fault::kNone) return e;
        StoreVarintOrKeep(fi, v);
        break;
      }
      case kFixed32: {
        std::uint32_t v;
        if (Fault e = ReadFixed(p, end, &v); e != Fault::kNone) return e;
        StoreFixed32<Model>(fi, f.target, v);
        break;
      }
      default: {
        std::uint64_t v;
        if (Fault e = ReadFixed(p, end, &v); e != Fault::kNone) return e;
        StoreFixed64<Model>(fi, f.target, v);
        break;
      }
    }
  }
  return Fault::kNone;
}

// Reads past one record the level does not take as a field and hands it to
// the unknown data of the level: its number, wire type and value bytes as
// read (a length-delimited value with its length prefix; a group's body, up
// to its end marker). What the back-end keeps of them is its own rule.
template <typename Model>
Fault Decoder<Model>::ReadUnknown(std::uint64_t number, int wire_type, const std::uint8_t*& p) {
  Frame& f = stack_.back();
  if (wire_type > kFixed32) return Fault::kReservedWireType;
  const std::uint8_t* value = p;
  const std::uint8_t* value_end = nullptr;
  switch (wire_type) {
    case kVarint: {
      std::uint64_t v;
      if (Fault e = ReadVarint(p, f.limit, &v); e != Fault::kNone) return e;
      break;
    }
    case kFixed64: {
      std::uint64_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      break;
    }
    case kLengthDelimited: {
      std::size_t len;
      if (Fault e = ReadLength(p, f.limit, &len); e != Fault::kNone) return e;
      p += len;
      break;
    }
    case kStartGroup:
      if (Fault e = SkipUnknownGroup(number, p, f.limit, &value_end); e != Fault::kNone) return e;
      break;
    case kFixed32: {
      std::uint32_t v;
      if (Fault e = ReadFixed(p, f.limit, &v); e != Fault::kNone) return e;
      break;
    }
  }
  if (value_end == nullptr) value_end = p;
  if (f.unknown == nullptr) f.unknown = Model::UnknownOf(f.target);
  Model::AddRecord(f.unknown, static_cast<std::uint32_t>(number), wire_type,
                   std::string_view(reinterpret_cast<const char*>(value), static_cast<std::size_t>(value_end - value)));
  return Fault::kNone;
}

// Reads past an unknown group whose start tag was just read, through its end
// marker; `*body_end` is where that marker begins. Each tag inside is checked
// as the binary rules say (a number up to 2^31 - 1, no reserved wire type,
// end markers matching), a number past Model::kMaxUnknownGroupNumber refused
// as invalid, in the order a reader going record by record meets them; the
// groups count against the depth bound with the levels being read. An error
// is placed at the record it lies in, or where the bytes end.
template <typename Model>
Fault Decoder<Model>::SkipUnknownGroup(std::uint64_t number, const std::uint8_t*& p, const std::uint8_t* limit,
                                       const std::uint8_t** body_end) {
  if (stack_.size() > kMaxWireDepth) return Fault::kTooDeep;
  open_groups_.clear();
  open_groups_.push_back(number);
  for (;;) {
    field_ = p;
    if (p == limit) return Fault::kEof;
    std::uint64_t tag;
    if (Fault e = ReadVarint(p, limit, &tag); e != Fault::kNone) return e;
    number = tag >> 3;
    const int wire_type = static_cast<int>(tag & 7);
    if (number == 0 || number > kMaxGroupFieldNumber) return Fault::kInvalidFieldNumber;
    if (wire_type == kEndGroup) {
      if (number != open_groups_.back()) return Fault::kMismatchedEndGroup;
      open_groups_.pop_back();
      if (open_groups_.empty()) {
        *body_end = field_;
        return Fault::kNone;
      }
      continue;
    }
    if (wire_type > kFixed32) return Fault::kReservedWireType;
    if (number > Model::kMaxUnknownGroupNumber) return Fault::kInvalidFieldNumber;
    if (wire_type == kStartGroup) {
      if (stack_.size() + open_groups_.size() > kMaxWireDepth) return Fault::kTooDeep;
      open_groups_.push_back(number);
    } else if (Fault e = SkipValue(wire_type, p, limit); e != Fault::kNone) {
      return e;
    }
  }
}

}  // namespace

template <typename Model>
base::Result<void> DecodeWire(Model& model, std::string_view data, typename Model::Target& root,
                              const schema::Message& table, schema::Tables& context) {
  Model::Begin(root, data);
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  Decoder<Model> decoder(model, context);
  if (Fault fault = decoder.Run(p, p + data.size(), root, table); fault != Fault::kNone) {
    // Where the fault lies is data for the caller; no text shows it.
    base::Error e = ToError(fault);
    e.Append(base::Position{static_cast<std::uint64_t>(decoder.fault_at() - p), 0, 0}, {});
    return e;
  }
  return {};
}

#if PBCONV_RUNTIME_BACKEND
template base::Result<void> DecodeWire(RuntimeModel&, std::string_view, RuntimeModel::Target&, const schema::Message&,
                                       schema::Tables&);
#else
template base::Result<void> DecodeWire(RecordModel&, std::string_view, RecordModel::Target&, const schema::Message&,
                                       schema::Tables&);
#endif

}  // namespace pbconv::proto::internal
