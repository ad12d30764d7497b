#include "proto/internal/wire_encoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/unknown_field_set.h>

#include "base/utf8.h"
#include "proto/internal/message_layout.h"
#include "proto/internal/wire_format.h"
#include "proto/internal/wire_scan.h"
#include "proto/internal/wire_table.h"

namespace pbconv::proto::internal {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::RepeatedField;
using google::protobuf::RepeatedPtrField;
using google::protobuf::UnknownField;
using google::protobuf::UnknownFieldSet;

// No request for room exceeds its need by more than this, so the buffer
// grows to at most the limit and this slack: past it the bytes would pass the
// limit.
constexpr std::size_t kSlack = 4096;
// Elements written per request for room in a list of scalars: each needs at
// most 15 bytes (a tag and a 10-byte varint), so a chunk stays within kSlack.
constexpr int kChunk = 256;

// A list's elements, their strings and the bytes of those lie apart in
// memory, and each reflection call between two reads keeps the processor from
// reaching the next on its own: the writer asks for an element's memory
// 2 * kAhead elements before it is written and for its strings' bytes kAhead
// before.
constexpr int kAhead = 8;
// The most strings a flat message may have (see EncTable::flat).
constexpr std::size_t kFlatStrings = 4;
// The output grows to lower addresses; its lines are claimed this far ahead.
constexpr std::size_t kWriteAhead = 1024;

// An element's first lines, where its fields and, on an arena, its strings
// tend to lie.
inline void PrefetchLines(const void* p) {
  const char* c = static_cast<const char*>(p);
  __builtin_prefetch(c);
  __builtin_prefetch(c + 64);
  __builtin_prefetch(c + 128);
  __builtin_prefetch(c + 192);
}

// MessageSet item tags: start, type id, message, end.
constexpr char kItemStart = 0x0B;
constexpr char kItemTypeId = 0x10;
constexpr char kItemMessage = 0x1A;
constexpr char kItemEnd = 0x0C;

// How a field's value reaches the wire.
enum class ShapeKind : std::uint8_t {
  kImplicit,  // singular without presence: written unless zero (bit pattern) or empty
  kExplicit,  // singular with presence: written when set
  kAlways,    // a map entry's key or value: always written
  kRepeated,  // a record per element
  kPacked,    // one record holding every element
  kMap,       // a record per entry, by key
  kSetItem,   // a message extension of a MessageSet: an item group
};

struct EncTable;

struct EncField {
  const FieldDescriptor* fd = nullptr;
  FieldKind kind = FieldKind::kString;
  ShapeKind shape = ShapeKind::kImplicit;
  std::uint8_t tag_len = 0;
  std::uint8_t end_tag_len = 0;
  char tag[5] = {};                       // of each record (a packed field's is length-delimited)
  char end_tag[5] = {};                   // a group's end marker
  mutable const EncTable* sub = nullptr;  // the message or group type's table, on first use
  // Where the field lies in a message under its table's Reflection, when it
  // can be read there (see EncTable::reflection).
  mutable bool placed = false;
  mutable FieldPlace place;
};

struct EncTable {
  const Descriptor* descriptor = nullptr;
  std::vector<EncField> fields;         // declared fields, ascending number
  std::vector<const EncField*> visit;   // the same, as the writer walks them
  std::vector<std::uint32_t> by_index;  // position in `fields` of the descriptor's field(i)
  bool extendable = false;              // its set fields are listed per message, extensions among them
  bool message_set = false;
  std::vector<const EncField*> strings;  // singular string and bytes fields outside oneofs
  // Only singular scalar and string fields (no oneof), few strings: a list of
  // such messages is written in one loop, without a frame per element.
  bool flat = false;
  std::vector<int> string_slot;  // per field: its place in `strings`, or -1
  // The Reflection of the first message of this type met; the fields' places
  // are those it reads them at. A message under another one goes through
  // Reflection.
  mutable const Reflection* reflection = nullptr;
  mutable bool placed = false;
  mutable MessagePlaces places;
};

// Message levels are unbounded here (a caller may build any depth), so the
// writer keeps them on the heap.
struct Frame {
  const Message* msg = nullptr;
  const Reflection* refl = nullptr;
  const EncTable* table = nullptr;
  bool in_place = false;          // its fields are read where they lie
  const EncField* via = nullptr;  // the field holding the message; null at the top
  std::size_t mark = 0;           // bytes written when its body began
  const EncField* const* visit = nullptr;
  std::size_t next = 0;  // fields left: visit[next - 1] comes next
  // A list of messages being written, last element first: `items`, or the
  // entries of a map in key order.
  const EncField* list = nullptr;
  const RepeatedPtrField<Message>* items = nullptr;
  int left = 0;
  std::vector<const EncField*> listed;  // an extendable message's set fields
  std::vector<const Message*> sorted;
};

// One level of unknown fields: the set, the fields left, the group number
// (0 at the message's own level) and the table a UTF-8 check reads them by.
struct UnknownFrame {
  const UnknownFieldSet* set;
  int next;
  std::uint32_t number;
  bool group;
  const FieldTable* scan;
};

struct Stop {
  EncodeFaultKind fault;
};

std::uint8_t PutTagBytes(std::uint32_t tag, char* out) {
  std::uint8_t n = 0;
  while (tag >= 0x80) {
    out[n++] = static_cast<char>(tag | 0x80);
    tag >>= 7;
  }
  out[n++] = static_cast<char>(tag);
  return n;
}

int WireTypeOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::kString:
    case FieldKind::kBytes:
    case FieldKind::kMessage: return kLengthDelimited;
    case FieldKind::kGroup: return kStartGroup;
    case FieldKind::kFixed32:
    case FieldKind::kSFixed32:
    case FieldKind::kFloat: return kFixed32;
    case FieldKind::kFixed64:
    case FieldKind::kSFixed64:
    case FieldKind::kDouble: return kFixed64;
    default: return kVarint;
  }
}

FieldKind KindOf(const FieldDescriptor* fd) {
  switch (fd->type()) {
    case FieldDescriptor::TYPE_STRING: return FieldKind::kString;
    case FieldDescriptor::TYPE_BYTES: return FieldKind::kBytes;
    case FieldDescriptor::TYPE_MESSAGE: return FieldKind::kMessage;
    case FieldDescriptor::TYPE_GROUP: return FieldKind::kGroup;
    case FieldDescriptor::TYPE_INT32: return FieldKind::kInt32;
    case FieldDescriptor::TYPE_INT64: return FieldKind::kInt64;
    case FieldDescriptor::TYPE_UINT32: return FieldKind::kUInt32;
    case FieldDescriptor::TYPE_UINT64: return FieldKind::kUInt64;
    case FieldDescriptor::TYPE_SINT32: return FieldKind::kSInt32;
    case FieldDescriptor::TYPE_SINT64: return FieldKind::kSInt64;
    case FieldDescriptor::TYPE_BOOL: return FieldKind::kBool;
    case FieldDescriptor::TYPE_ENUM: return FieldKind::kEnum;
    case FieldDescriptor::TYPE_FIXED32: return FieldKind::kFixed32;
    case FieldDescriptor::TYPE_SFIXED32: return FieldKind::kSFixed32;
    case FieldDescriptor::TYPE_FLOAT: return FieldKind::kFloat;
    case FieldDescriptor::TYPE_FIXED64: return FieldKind::kFixed64;
    case FieldDescriptor::TYPE_SFIXED64: return FieldKind::kSFixed64;
    case FieldDescriptor::TYPE_DOUBLE: return FieldKind::kDouble;
  }
  return FieldKind::kBytes;
}

// The field as the runtime's serializer treats it: a map entry's fields are
// always written, a MessageSet's message extensions as items, a list packed
// as the field's options and syntax say.
EncField MakeField(const FieldDescriptor* fd, bool in_map_entry) {
  EncField f;
  f.fd = fd;
  f.kind = KindOf(fd);
  int wire_type = WireTypeOf(f.kind);
  if (in_map_entry) {
    f.shape = ShapeKind::kAlways;
  } else if (fd->is_map()) {
    f.shape = ShapeKind::kMap;
  } else if (fd->is_repeated()) {
    f.shape = fd->is_packed() ? ShapeKind::kPacked : ShapeKind::kRepeated;
    if (f.shape == ShapeKind::kPacked) wire_type = kLengthDelimited;
  } else if (fd->is_extension() && f.kind == FieldKind::kMessage &&
             fd->containing_type()->options().message_set_wire_format()) {
    f.shape = ShapeKind::kSetItem;
  } else {
    f.shape = fd->has_presence() ? ShapeKind::kExplicit : ShapeKind::kImplicit;
  }
  const auto number = static_cast<std::uint32_t>(fd->number());
  f.tag_len = PutTagBytes(number << 3 | static_cast<std::uint32_t>(wire_type), f.tag);
  if (f.kind == FieldKind::kGroup) f.end_tag_len = PutTagBytes(number << 3 | kEndGroup, f.end_tag);
  return f;
}

std::uint64_t ZigZag32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
std::uint64_t ZigZag64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// int32 and enum values go out sign-extended: a negative one takes 10 bytes.
std::uint64_t SignExtend(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

template <typename T>
inline char* PutFixed(char* p, T v) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4 || sizeof(T) == 8);
  p -= sizeof(T);
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    U u;
    std::memcpy(&u, &v, sizeof(u));
    if constexpr (sizeof(T) == 4) {
      u = __builtin_bswap32(u);
    } else {
      u = __builtin_bswap64(u);
    }
    std::memcpy(p, &u, sizeof(u));
  } else {
    std::memcpy(p, &v, sizeof(T));
  }
  return p;
}

inline char* PutTag(char* p, const char* tag, std::uint8_t len) {
  if (len == 1) {
    *--p = tag[0];
    return p;
  }
  p -= len;
  std::memcpy(p, tag, len);
  return p;
}

// The one list accessor per field, read in place.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
template <typename T>
const RepeatedField<T>& List(const Reflection* r, const Message& m, const FieldDescriptor* fd) {
  return r->GetRepeatedField<T>(m, fd);
}
template <typename T>
const RepeatedPtrField<T>& PtrList(const Reflection* r, const Message& m, const FieldDescriptor* fd) {
  return r->GetRepeatedPtrField<T>(m, fd);
}
#pragma GCC diagnostic pop

template <typename T>
const RepeatedField<T>& List(const Frame& f, const EncField& field) {
  return f.in_place && field.placed ? FieldAt<RepeatedField<T>>(*f.msg, field.place.offset)
                                    : List<T>(f.refl, *f.msg, field.fd);
}
template <typename T>
const RepeatedPtrField<T>& PtrList(const Frame& f, const EncField& field) {
  return f.in_place && field.placed ? FieldAt<RepeatedPtrField<T>>(*f.msg, field.place.offset)
                                    : PtrList<T>(f.refl, *f.msg, field.fd);
}

bool Has(const Message& m, const Reflection* r, bool in_place, const EncField& field) {
  return in_place && field.placed ? IsSet(m, field.place) : r->HasField(m, field.fd);
}

// A map entry with its key, for sorting: integers mapped to an unsigned
// order (signed ones with the sign bit flipped), strings by their bytes.
struct KeyedEntry {
  std::uint64_t number;
  std::string_view text;
  const Message* entry;
};

class Encoder {
 public:
  Encoder(base::Buffer& out, bool check_utf8, std::size_t max_bytes, bool use_places)
      : out_(out),
        check_(check_utf8),
        use_places_(use_places && LayoutKnown()),
        limit_(max_bytes),
        grow_limit_(max_bytes + kSlack) {
    out_.Clear();
    out_.Resize(std::max<std::size_t>(out_.capacity(), 4096));
    out_.Resize(out_.capacity());
    begin_ = out_.data();
    end_ = begin_ + out_.size();
    p_ = end_;
  }

  void Run(const Message& top) {
    Push(top, nullptr);
    while (depth_ > 0) {
      Frame& f = stack_[depth_ - 1];
      if (f.left > 0 && Sub(*f.list).flat) {
        WriteFlatList(f);
        continue;
      }
      if (f.left > 0) {
        --f.left;
        if (f.left >= 2 * kAhead) PrefetchLines(&Element(f, f.left - 2 * kAhead));
        if (f.left >= kAhead) PrefetchStrings(Element(f, f.left - kAhead), Sub(*f.list));
        Push(Element(f, f.left), f.list);
        continue;
      }
      if (f.next > 0) {
        Field(f, *f.visit[--f.next]);
        continue;
      }
      const EncField* via = f.via;
      const std::size_t mark = f.mark;
      --depth_;
      Close(via, mark);
    }
  }

  // Leaves the bytes where they are, the buffer starting at them: the room
  // in front of them was never written, so its pages were never touched.
  std::size_t Finish() {
    const std::size_t n = Written();
    if (n > limit_) throw Stop{EncodeFaultKind::kTooLarge};
    out_.DropFront(static_cast<std::size_t>(p_ - begin_));
    return n;
  }

 private:
  std::size_t Written() const { return static_cast<std::size_t>(end_ - p_); }

  // The write position, with at least `n` free bytes before it.
  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(p_ - begin_) < n) Grow(n);
    return p_;
  }

  // The written bytes end the block, so growing moves them to the end of
  // the larger one; doubling keeps the moves linear in the output.
  void Grow(std::size_t n) {
    const std::size_t written = Written();
    if (n > grow_limit_ - written) throw Stop{EncodeFaultKind::kTooLarge};
    const std::size_t old_size = out_.size();
    std::size_t want = std::max(written + n, old_size * 2);
    want = std::min(want, grow_limit_);
    out_.Resize(want);
    out_.Resize(std::min(out_.capacity(), grow_limit_));
    char* data = out_.data();
    std::memmove(data + out_.size() - written, data + old_size - written, written);
    begin_ = data;
    end_ = data + out_.size();
    p_ = end_ - written;
  }

  void CheckUtf8(std::string_view s) const {
    if (!base::IsValidUtf8(s)) throw Stop{EncodeFaultKind::kInvalidUtf8};
  }

  void PutVarintRecord(const EncField& field, std::uint64_t v) {
    char* p = Room(15);
    p = PutVarint(p, v);
    p_ = PutTag(p, field.tag, field.tag_len);
  }

  template <typename T>
  void PutFixedRecord(const EncField& field, T v) {
    char* p = Room(13);
    p = PutFixed(p, v);
    p_ = PutTag(p, field.tag, field.tag_len);
  }

  void PutBytesRecord(const char* tag, std::uint8_t tag_len, std::string_view s) {
    char* p = Room(s.size() + 15);
    // The bytes go to ever lower addresses; the lines ahead are claimed for
    // writing before the copy reaches them.
    if (static_cast<std::size_t>(p - begin_) > kWriteAhead) __builtin_prefetch(p - kWriteAhead, 1);
    p -= s.size();
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p = PutVarint(p, s.size());
    p_ = PutTag(p, tag, tag_len);
  }

  // A packed record's length and tag, before the elements written since `mark`.
  void ClosePacked(const EncField& field, std::size_t mark) {
    const std::size_t len = Written() - mark;
    char* p = Room(15);
    p = PutVarint(p, len);
    p_ = PutTag(p, field.tag, field.tag_len);
  }

  const EncTable& Table(const Descriptor* d) {
    std::unique_ptr<EncTable>& slot = tables_[d];
    if (slot) return *slot;
    slot = std::make_unique<EncTable>();
    EncTable& t = *slot;
    t.descriptor = d;
    t.extendable = d->extension_range_count() > 0;
    t.message_set = d->options().message_set_wire_format();
    const bool entry = d->options().map_entry();
    for (int i = 0; i < d->field_count(); ++i) t.fields.push_back(MakeField(d->field(i), entry));
    std::sort(t.fields.begin(), t.fields.end(),
              [](const EncField& a, const EncField& b) { return a.fd->number() < b.fd->number(); });
    t.by_index.resize(t.fields.size());
    for (std::size_t i = 0; i < t.fields.size(); ++i) {
      t.by_index[static_cast<std::size_t>(t.fields[i].fd->index())] = static_cast<std::uint32_t>(i);
      t.visit.push_back(&t.fields[i]);
      const FieldDescriptor* fd = t.fields[i].fd;
      if (fd->cpp_type() == FieldDescriptor::CPPTYPE_STRING && !fd->is_repeated() &&
          fd->real_containing_oneof() == nullptr)
        t.strings.push_back(&t.fields[i]);
    }
    t.flat = !t.extendable && !t.message_set && t.strings.size() <= kFlatStrings;
    for (const EncField& f : t.fields) {
      const bool scalar =
          f.shape == ShapeKind::kImplicit || f.shape == ShapeKind::kExplicit || f.shape == ShapeKind::kAlways;
      if (!scalar || f.kind == FieldKind::kMessage || f.kind == FieldKind::kGroup ||
          f.fd->real_containing_oneof() != nullptr)
        t.flat = false;
      int slot = -1;
      for (std::size_t k = 0; k < t.strings.size(); ++k)
        if (t.strings[k] == &f) slot = static_cast<int>(k);
      t.string_slot.push_back(slot);
    }
    return t;
  }

  static const Message& Element(const Frame& f, int i) {
    return f.items != nullptr ? f.items->Get(i) : *f.sorted[static_cast<std::size_t>(i)];
  }

  void PrefetchStrings(const Message& m, const EncTable& t) {
    if (t.strings.empty()) return;
    const Reflection* r = m.GetReflection();
    if (InPlace(t, m, r)) {
      for (const EncField* f : t.strings) __builtin_prefetch(StringAt(m, f->place, f->fd).data());
      return;
    }
    for (const EncField* f : t.strings) __builtin_prefetch(r->GetStringReference(m, f->fd, &scratch_).data());
  }

  // Whether `m`'s fields are read where they lie: a table takes the places
  // of the first Reflection it meets.
  bool InPlace(const EncTable& t, const Message& m, const Reflection* r) {
    if (!use_places_) return false;
    if (t.reflection == nullptr) {
      t.reflection = r;
      t.placed = FindMessagePlaces(*r, &t.places);
      if (t.placed)
        for (const EncField& f : t.fields) f.placed = FindPlace(*r, f.fd, &f.place);
    }
    return r == t.reflection && t.placed && &m != t.places.default_instance;
  }

  // A string field's value, read where it lies when it can be.
  const std::string& String(const Message& m, const Reflection* r, bool in_place, const EncField& field) {
    return in_place && field.placed ? StringAt(m, field.place, field.fd)
                                    : r->GetStringReference(m, field.fd, &scratch_);
  }

  const EncTable& Sub(const EncField& field) {
    if (field.sub == nullptr) field.sub = &Table(field.fd->message_type());
    return *field.sub;
  }

  const EncField& Extension(const FieldDescriptor* fd) {
    std::unique_ptr<EncField>& slot = extensions_[fd];
    if (!slot) slot = std::make_unique<EncField>(MakeField(fd, false));
    return *slot;
  }

  // Opens `m` as the value of `via` (null at the top): its closing tags,
  // which come last, then its unknown fields, then its fields last first.
  void Push(const Message& m, const EncField* via) {
    if (via != nullptr && via->shape == ShapeKind::kSetItem) {
      char* p = Room(1);
      *--p = kItemEnd;
      p_ = p;
    } else if (via != nullptr && via->kind == FieldKind::kGroup) {
      p_ = PutTag(Room(5), via->end_tag, via->end_tag_len);
    }
    const Reflection* r = m.GetReflection();
    if (r->GetMessageFactory() == MessageFactory::generated_factory()) {
      const std::size_t mark = Written();
      WriteGenerated(m);
      Close(via, mark);
      return;
    }
    const EncTable& t = via != nullptr ? Sub(*via) : Table(m.GetDescriptor());
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    f.msg = &m;
    f.refl = r;
    f.table = &t;
    f.via = via;
    f.mark = Written();
    f.list = nullptr;
    f.items = nullptr;
    f.left = 0;
    f.in_place = InPlace(t, m, r);
    const UnknownFieldSet& unknown = f.in_place ? UnknownFieldsAt(m, t.places) : r->GetUnknownFields(m);
    if (!unknown.empty()) WriteUnknown(unknown, t);
    if (t.extendable) {
      // Extensions go among the declared fields by number; the runtime's
      // list of set fields has both.
      fds_.clear();
      r->ListFields(m, &fds_);
      f.listed.clear();
      for (const FieldDescriptor* fd : fds_)
        f.listed.push_back(fd->is_extension() ? &Extension(fd)
                                              : &t.fields[t.by_index[static_cast<std::size_t>(fd->index())]]);
      f.visit = f.listed.data();
      f.next = f.listed.size();
    } else {
      f.visit = t.visit.data();
      f.next = t.visit.size();
    }
  }

  // Ends the value of `via` whose body began at `mark`: its length and tag,
  // a group's start tag, or an item's type id and start.
  void Close(const EncField* via, std::size_t mark) {
    if (via == nullptr) return;
    if (via->kind == FieldKind::kGroup) {
      char* p = Room(5);
      p_ = PutTag(p, via->tag, via->tag_len);
      return;
    }
    const std::size_t len = Written() - mark;
    char* p = Room(30);
    p = PutVarint(p, len);
    if (via->shape == ShapeKind::kSetItem) {
      *--p = kItemMessage;
      p = PutVarint(p, static_cast<std::uint32_t>(via->fd->number()));
      *--p = kItemTypeId;
      *--p = kItemStart;
      p_ = p;
      return;
    }
    p_ = PutTag(p, via->tag, via->tag_len);
  }

  // A message of a generated class, by the runtime's own serializer.
  void WriteGenerated(const Message& m) {
    const std::size_t size = m.ByteSizeLong();
    if (size > limit_) throw Stop{EncodeFaultKind::kTooLarge};
    char* p = Room(size) - size;
    if (size > 0) {
      google::protobuf::io::ArrayOutputStream array(p, static_cast<int>(size));
      google::protobuf::io::CodedOutputStream coded(&array);
      coded.SetSerializationDeterministic(true);
      m.SerializeWithCachedSizes(&coded);
    }
    p_ = p;
    if (check_ && !EncodedStringsValid(std::string_view(p, size), m.GetDescriptor()))
      throw Stop{EncodeFaultKind::kInvalidUtf8};
  }

  // The elements left of `f`'s list, whose type is flat, last first: each
  // message's unknown fields, fields and length prefix in place. The strings
  // of the element kAhead ahead are looked up once, their bytes asked for,
  // and kept in a ring until it is written.
  void WriteFlatList(Frame& f) {
    const EncField& via = *f.list;
    const EncTable& t = Sub(via);
    const std::size_t strings = t.strings.size();
    const std::string* ring[kAhead][kFlatStrings] = {};
    auto look_up = [&](int i) {
      const Message& e = Element(f, i);
      const Reflection* r = e.GetReflection();
      const bool in_place = InPlace(t, e, r);
      const std::string** slot = ring[i % kAhead];
      for (std::size_t k = 0; k < strings; ++k) {
        const std::string* s = &String(e, r, in_place, *t.strings[k]);
        __builtin_prefetch(s->data());
        slot[k] = s != &scratch_ ? s : nullptr;
      }
    };
    for (int i = f.left - 1; i >= 0 && i >= f.left - kAhead; --i) look_up(i);
    while (f.left > 0) {
      const int i = --f.left;
      if (i >= 2 * kAhead) PrefetchLines(&Element(f, i - 2 * kAhead));
      const Message& e = Element(f, i);
      const Reflection* r = e.GetReflection();
      if (via.kind == FieldKind::kGroup) p_ = PutTag(Room(5), via.end_tag, via.end_tag_len);
      const std::size_t mark = Written();
      if (r->GetMessageFactory() == MessageFactory::generated_factory()) {
        WriteGenerated(e);
      } else {
        const bool in_place = InPlace(t, e, r);
        const UnknownFieldSet& unknown = in_place ? UnknownFieldsAt(e, t.places) : r->GetUnknownFields(e);
        if (!unknown.empty()) WriteUnknown(unknown, t);
        const std::string** slot = ring[i % kAhead];
        for (std::size_t k = t.fields.size(); k-- > 0;) {
          const EncField& field = t.fields[k];
          if (field.shape == ShapeKind::kExplicit && !Has(e, r, in_place, field)) continue;
          const int s = t.string_slot[k];
          Singular(e, r, in_place, field, field.shape == ShapeKind::kImplicit, s >= 0 ? slot[s] : nullptr);
        }
      }
      Close(&via, mark);
      if (i >= kAhead) look_up(i - kAhead);
    }
  }

  void Field(Frame& f, const EncField& field) {
    switch (field.shape) {
      case ShapeKind::kExplicit:
        if (!Has(*f.msg, f.refl, f.in_place, field)) return;
        Singular(*f.msg, f.refl, f.in_place, field, false);
        return;
      case ShapeKind::kImplicit: Singular(*f.msg, f.refl, f.in_place, field, true); return;
      case ShapeKind::kAlways: Singular(*f.msg, f.refl, f.in_place, field, false); return;
      case ShapeKind::kRepeated:
      case ShapeKind::kPacked: Repeated(f, field); return;
      case ShapeKind::kMap: Map(f, field); return;
      case ShapeKind::kSetItem:
        if (f.refl->HasField(*f.msg, field.fd)) Push(f.refl->GetMessage(*f.msg, field.fd), &field);
        return;
    }
  }

  // One value; with `skip_zero`, none when it is zero or empty (a float by
  // its bits, so -0.0 is written).
  void Singular(const Message& m, const Reflection* r, bool in_place, const EncField& field, bool skip_zero,
                const std::string* known = nullptr) {
    const FieldDescriptor* fd = field.fd;
    const bool raw = in_place && field.placed;
    const std::uint32_t at = field.place.offset;
    switch (field.kind) {
      case FieldKind::kInt32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case FieldKind::kInt64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, static_cast<std::uint64_t>(v));
        return;
      }
      case FieldKind::kUInt32: {
        const std::uint32_t v = raw ? FieldAt<std::uint32_t>(m, at) : r->GetUInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case FieldKind::kUInt64: {
        const std::uint64_t v = raw ? FieldAt<std::uint64_t>(m, at) : r->GetUInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case FieldKind::kSInt32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZag32(v));
        return;
      }
      case FieldKind::kSInt64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZag64(v));
        return;
      }
      case FieldKind::kBool: {
        const bool v = raw ? FieldAt<bool>(m, at) : r->GetBool(m, fd);
        if (!skip_zero || v) PutVarintRecord(field, v ? 1 : 0);
        return;
      }
      case FieldKind::kEnum: {
        const int v = raw ? FieldAt<int>(m, at) : r->GetEnumValue(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case FieldKind::kFixed32: {
        const std::uint32_t v = raw ? FieldAt<std::uint32_t>(m, at) : r->GetUInt32(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kSFixed32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kFloat: {
        const float v = raw ? FieldAt<float>(m, at) : r->GetFloat(m, fd);
        if (!skip_zero || std::bit_cast<std::uint32_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kFixed64: {
        const std::uint64_t v = raw ? FieldAt<std::uint64_t>(m, at) : r->GetUInt64(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kSFixed64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kDouble: {
        const double v = raw ? FieldAt<double>(m, at) : r->GetDouble(m, fd);
        if (!skip_zero || std::bit_cast<std::uint64_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case FieldKind::kString:
      case FieldKind::kBytes: {
        const std::string& s = known != nullptr ? *known : String(m, r, in_place, field);
        if (skip_zero && s.empty()) return;
        if (check_ && field.kind == FieldKind::kString) CheckUtf8(s);
        PutBytesRecord(field.tag, field.tag_len, s);
        return;
      }
      case FieldKind::kMessage:
      case FieldKind::kGroup: {
        const Message* sub = raw ? FieldAt<const Message*>(m, at) : nullptr;
        Push(sub != nullptr ? *sub : r->GetMessage(m, fd), &field);
        return;
      }
    }
  }

  template <typename T, typename ToWire>
  void Varints(const EncField& field, const RepeatedField<T>& list, ToWire to_wire) {
    int i = list.size();
    if (i == 0) return;
    const bool packed = field.shape == ShapeKind::kPacked;
    const T* data = list.data();
    const std::size_t mark = Written();
    while (i > 0) {
      const int chunk = std::min(i, kChunk);
      char* p = Room(static_cast<std::size_t>(chunk) * 15);
      for (int k = 0; k < chunk; ++k) {
        p = PutVarint(p, to_wire(data[--i]));
        if (!packed) p = PutTag(p, field.tag, field.tag_len);
      }
      p_ = p;
    }
    if (packed) ClosePacked(field, mark);
  }

  template <typename T>
  void Fixeds(const EncField& field, const RepeatedField<T>& list) {
    int i = list.size();
    if (i == 0) return;
    const T* data = list.data();
    if (field.shape == ShapeKind::kPacked && std::endian::native == std::endian::little) {
      // The elements' bytes are their little-endian wire form already.
      const std::size_t bytes = static_cast<std::size_t>(i) * sizeof(T);
      char* p = Room(bytes + 15) - bytes;
      std::memcpy(p, data, bytes);
      p = PutVarint(p, bytes);
      p_ = PutTag(p, field.tag, field.tag_len);
      return;
    }
    const bool packed = field.shape == ShapeKind::kPacked;
    const std::size_t mark = Written();
    while (i > 0) {
      const int chunk = std::min(i, kChunk);
      char* p = Room(static_cast<std::size_t>(chunk) * 15);
      for (int k = 0; k < chunk; ++k) {
        p = PutFixed(p, data[--i]);
        if (!packed) p = PutTag(p, field.tag, field.tag_len);
      }
      p_ = p;
    }
    if (packed) ClosePacked(field, mark);
  }

  void Repeated(Frame& f, const EncField& field) {
    switch (field.kind) {
      case FieldKind::kInt32:
      case FieldKind::kEnum: Varints(field, List<std::int32_t>(f, field), SignExtend); return;
      case FieldKind::kInt64:
        Varints(field, List<std::int64_t>(f, field), [](std::int64_t v) { return static_cast<std::uint64_t>(v); });
        return;
      case FieldKind::kUInt32:
        Varints(field, List<std::uint32_t>(f, field), [](std::uint32_t v) { return std::uint64_t{v}; });
        return;
      case FieldKind::kUInt64: Varints(field, List<std::uint64_t>(f, field), [](std::uint64_t v) { return v; }); return;
      case FieldKind::kSInt32: Varints(field, List<std::int32_t>(f, field), ZigZag32); return;
      case FieldKind::kSInt64: Varints(field, List<std::int64_t>(f, field), ZigZag64); return;
      case FieldKind::kBool: Fixeds(field, List<bool>(f, field)); return;
      case FieldKind::kFixed32: Fixeds(field, List<std::uint32_t>(f, field)); return;
      case FieldKind::kSFixed32: Fixeds(field, List<std::int32_t>(f, field)); return;
      case FieldKind::kFloat: Fixeds(field, List<float>(f, field)); return;
      case FieldKind::kFixed64: Fixeds(field, List<std::uint64_t>(f, field)); return;
      case FieldKind::kSFixed64: Fixeds(field, List<std::int64_t>(f, field)); return;
      case FieldKind::kDouble: Fixeds(field, List<double>(f, field)); return;
      case FieldKind::kString:
      case FieldKind::kBytes: {
        const RepeatedPtrField<std::string>& list = PtrList<std::string>(f, field);
        const bool check = check_ && field.kind == FieldKind::kString;
        for (int i = list.size(); i-- > 0;) {
          const std::string& s = list.Get(i);
          if (i >= 2 * kAhead) __builtin_prefetch(&list.Get(i - 2 * kAhead));
          if (i >= kAhead) __builtin_prefetch(list.Get(i - kAhead).data());
          if (check) CheckUtf8(s);
          PutBytesRecord(field.tag, field.tag_len, s);
        }
        return;
      }
      case FieldKind::kMessage:
      case FieldKind::kGroup: {
        const RepeatedPtrField<Message>& list = PtrList<Message>(f, field);
        if (list.empty()) return;
        f.list = &field;
        f.items = &list;
        f.left = list.size();
        return;
      }
    }
  }

  // A map's entries go out by key, as the runtime's deterministic mode writes
  // them: a stable sort of its entry list, so entries with equal keys (a list
  // that was never made a map) keep their order.
  void Map(Frame& f, const EncField& field) {
    const RepeatedPtrField<Message>& entries = PtrList<Message>(f.refl, *f.msg, field.fd);
    const int n = entries.size();
    if (n == 0) return;
    const FieldDescriptor* key = field.fd->message_type()->map_key();
    const bool text = key->cpp_type() == FieldDescriptor::CPPTYPE_STRING;
    keyed_.clear();
    key_copies_.clear();
    for (int i = 0; i < n; ++i) {
      const Message& e = entries.Get(i);
      const Reflection* r = e.GetReflection();
      KeyedEntry k{0, {}, &e};
      switch (key->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
          k.number = static_cast<std::uint64_t>(static_cast<std::int64_t>(r->GetInt32(e, key))) ^ (1ULL << 63);
          break;
        case FieldDescriptor::CPPTYPE_INT64:
          k.number = static_cast<std::uint64_t>(r->GetInt64(e, key)) ^ (1ULL << 63);
          break;
        case FieldDescriptor::CPPTYPE_UINT32: k.number = r->GetUInt32(e, key); break;
        case FieldDescriptor::CPPTYPE_UINT64: k.number = r->GetUInt64(e, key); break;
        case FieldDescriptor::CPPTYPE_BOOL: k.number = r->GetBool(e, key) ? 1 : 0; break;
        case FieldDescriptor::CPPTYPE_STRING: {
          const std::string& s = r->GetStringReference(e, key, &scratch_);
          k.text = &s != &scratch_ ? std::string_view(s) : std::string_view(key_copies_.emplace_back(s));
          break;
        }
        default: break;
      }
      keyed_.push_back(k);
    }
    if (text) {
      std::stable_sort(keyed_.begin(), keyed_.end(),
                       [](const KeyedEntry& a, const KeyedEntry& b) { return a.text < b.text; });
    } else {
      std::stable_sort(keyed_.begin(), keyed_.end(),
                       [](const KeyedEntry& a, const KeyedEntry& b) { return a.number < b.number; });
    }
    f.sorted.clear();
    for (const KeyedEntry& k : keyed_) f.sorted.push_back(k.entry);
    f.list = &field;
    f.items = nullptr;
    f.left = n;
  }

  // The unknown fields of a message of table `t`, last first, groups on a
  // stack of their own. A MessageSet writes only its length-delimited ones,
  // as items. The UTF-8 check reads them as the check of written bytes does:
  // a record with the number and wire type of a string field is one, and so
  // on into message and group fields.
  void WriteUnknown(const UnknownFieldSet& set, const EncTable& t) {
    const FieldTable* scan = check_ ? &scan_tables_.Get(t.descriptor) : nullptr;
    if (t.message_set) {
      for (int i = set.field_count(); i-- > 0;) {
        const UnknownField& uf = set.field(i);
        if (uf.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
        const std::string& payload = uf.length_delimited();
        const auto type_id = static_cast<std::uint32_t>(uf.number());
        if (scan != nullptr && type_id != 0) {
          const FieldInfo* ext = scan_tables_.Extension(*scan, type_id);
          if (ext != nullptr && ext->kind == FieldKind::kMessage &&
              !EncodedStringsValid(payload, ext->field->message_type()))
            throw Stop{EncodeFaultKind::kInvalidUtf8};
        }
        char* p = Room(payload.size() + 30);
        *--p = kItemEnd;
        p -= payload.size();
        if (!payload.empty()) std::memcpy(p, payload.data(), payload.size());
        p = PutVarint(p, payload.size());
        *--p = kItemMessage;
        p = PutVarint(p, type_id);
        *--p = kItemTypeId;
        *--p = kItemStart;
        p_ = p;
      }
      return;
    }
    unknown_stack_.clear();
    unknown_stack_.push_back({&set, set.field_count(), 0, false, scan});
    while (!unknown_stack_.empty()) {
      UnknownFrame& u = unknown_stack_.back();
      if (u.next == 0) {
        if (u.group) PutUnknownTag(u.number, kStartGroup);
        unknown_stack_.pop_back();
        continue;
      }
      const UnknownField& uf = u.set->field(--u.next);
      const auto number = static_cast<std::uint32_t>(uf.number());
      switch (uf.type()) {
        case UnknownField::TYPE_VARINT: {
          char* p = Room(15);
          p_ = PutVarint(p, uf.varint());
          PutUnknownTag(number, kVarint);
          break;
        }
        case UnknownField::TYPE_FIXED32: {
          char* p = Room(9);
          p_ = PutFixed(p, uf.fixed32());
          PutUnknownTag(number, kFixed32);
          break;
        }
        case UnknownField::TYPE_FIXED64: {
          char* p = Room(13);
          p_ = PutFixed(p, uf.fixed64());
          PutUnknownTag(number, kFixed64);
          break;
        }
        case UnknownField::TYPE_LENGTH_DELIMITED: {
          const std::string& data = uf.length_delimited();
          if (u.scan != nullptr) CheckUnknownRecord(*u.scan, number, data);
          char tag[5];
          const std::uint8_t tag_len = PutTagBytes(number << 3 | kLengthDelimited, tag);
          PutBytesRecord(tag, tag_len, data);
          break;
        }
        case UnknownField::TYPE_GROUP: {
          PutUnknownTag(number, kEndGroup);
          const FieldTable* sub = nullptr;
          if (u.scan != nullptr) {
            const FieldInfo* fi = ScanField(*u.scan, number);
            if (fi != nullptr && fi->kind == FieldKind::kGroup) sub = &scan_tables_.Sub(*fi);
          }
          const UnknownFieldSet& group = uf.group();
          unknown_stack_.push_back({&group, group.field_count(), number, true, sub});
          break;
        }
      }
    }
  }

  void PutUnknownTag(std::uint32_t number, int wire_type) {
    char* p = Room(5);
    p_ = PutVarint(p, std::uint32_t{number << 3 | static_cast<std::uint32_t>(wire_type)});
  }

  // The field a record of `number` in the written bytes reads back as: the
  // number as its tag leaves it (the tag keeps 32 bits).
  const FieldInfo* ScanField(const FieldTable& t, std::uint32_t number) {
    const std::uint32_t seen = number << 3 >> 3;
    const FieldInfo* fi = t.Find(seen);
    if (fi == nullptr && t.extendable) fi = scan_tables_.Extension(t, seen);
    return fi;
  }

  void CheckUnknownRecord(const FieldTable& t, std::uint32_t number, std::string_view data) {
    const FieldInfo* fi = ScanField(t, number);
    if (fi == nullptr || fi->wire_type != kLengthDelimited) return;
    if (fi->kind == FieldKind::kString) {
      CheckUtf8(data);
    } else if (fi->kind == FieldKind::kMessage && !EncodedStringsValid(data, fi->field->message_type())) {
      throw Stop{EncodeFaultKind::kInvalidUtf8};
    }
  }

  base::Buffer& out_;
  const bool check_;
  const bool use_places_;
  const std::size_t limit_;
  const std::size_t grow_limit_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* p_ = nullptr;  // the written bytes are [p_, end_)

  std::vector<Frame> stack_;  // frames beyond depth_ keep their lists' memory
  std::size_t depth_ = 0;
  std::unordered_map<const Descriptor*, std::unique_ptr<EncTable>> tables_;
  std::unordered_map<const FieldDescriptor*, std::unique_ptr<EncField>> extensions_;
  std::vector<const FieldDescriptor*> fds_;
  std::vector<KeyedEntry> keyed_;
  std::deque<std::string> key_copies_;
  std::vector<UnknownFrame> unknown_stack_;
  TableCache scan_tables_;  // the UTF-8 check's view of unknown fields
  std::string scratch_;
};

}  // namespace

EncodeFaultKind EncodeReflected(const Message& msg, base::Buffer& out, bool check_utf8, std::size_t max_bytes,
                                bool read_in_place) {
  try {
    Encoder encoder(out, check_utf8, max_bytes, read_in_place);
    encoder.Run(msg);
    encoder.Finish();
  } catch (const Stop& stop) {
    return stop.fault;
  }
  return EncodeFaultKind::kNone;
}

}  // namespace pbconv::proto::internal
