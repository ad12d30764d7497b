#include "proto/internal/binary/encoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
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
#include "proto/internal/backend/message_layout.h"
#include "proto/internal/backend/reflection_lists.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/binary/utf8_scan.h"
#include "proto/internal/schema/schema.h"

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
using schema::Kind;
using schema::RuntimeLayout;
using schema::WireWriteKind;
using Field = schema::Field;
using Table = schema::Message;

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

// Message levels are unbounded here (a caller may build any depth), so the
// writer keeps them on the heap.
struct Frame {
  const Message* msg = nullptr;
  const Reflection* refl = nullptr;
  const Table* table = nullptr;
  const RuntimeLayout* layout = nullptr;  // where its fields lie; null: read through Reflection
  const Field* via = nullptr;             // the field holding the message; null at the top
  std::size_t mark = 0;                   // bytes written when its body began
  const Field* const* visit = nullptr;
  std::size_t next = 0;  // fields left: visit[next - 1] comes next
  // A list of messages being written, last element first: `items`, or the
  // entries of a map in key order.
  const Field* list = nullptr;
  const RepeatedPtrField<Message>* items = nullptr;
  int left = 0;
  std::vector<const Field*> listed;  // an extendable message's set fields
  std::vector<const Message*> sorted;
};

// One level of unknown fields: the set, the fields left, the group number
// (0 at the message's own level) and the table a UTF-8 check reads them by.
struct UnknownFrame {
  const UnknownFieldSet* set;
  int next;
  std::uint32_t number;
  bool group;
  const Table* scan;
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

std::uint64_t ZigZagEncode32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
std::uint64_t ZigZagEncode64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// int32 and enum values go out sign-extended: a negative one takes 10 bytes.
std::uint64_t SignExtend(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

// Writes `v` as a varint ending at `p`; returns its first byte.
inline char* PutVarint(char* p, std::uint64_t v) {
  if (v < 0x80) {
    *--p = static_cast<char>(v);
    return p;
  }
  const int n = (std::bit_width(v) + 6) / 7;
  p -= n;
  char* q = p;
  for (int i = 1; i < n; ++i) {
    *q++ = static_cast<char>(v | 0x80);
    v >>= 7;
  }
  *q = static_cast<char>(v);
  return p;
}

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

// Where `field` lies in a message whose fields lie as `layout` says; null
// when it is read through Reflection.
inline const FieldPlace* PlaceOf(const RuntimeLayout* layout, const Field& field) {
  if (layout == nullptr || field.extension || layout->known[field.index] == 0) return nullptr;
  return &layout->fields[field.index];
}

template <typename T>
const RepeatedField<T>& List(const Frame& f, const Field& field) {
  const FieldPlace* at = PlaceOf(f.layout, field);
  return at != nullptr ? FieldAt<RepeatedField<T>>(*f.msg, at->offset) : List<T>(f.refl, *f.msg, field.descriptor);
}
template <typename T>
const RepeatedPtrField<T>& PtrList(const Frame& f, const Field& field) {
  const FieldPlace* at = PlaceOf(f.layout, field);
  return at != nullptr ? FieldAt<RepeatedPtrField<T>>(*f.msg, at->offset)
                       : PtrList<T>(f.refl, *f.msg, field.descriptor);
}

bool Has(const Message& m, const Reflection* r, const RuntimeLayout* layout, const Field& field) {
  const FieldPlace* at = PlaceOf(layout, field);
  return at != nullptr ? IsSet(m, *at) : r->HasField(m, field.descriptor);
}

// The most layouts kept per message type: one per Reflection met (a factory
// per thread, say); messages of further ones are read through Reflection.
constexpr int kMaxLayouts = 16;

std::mutex& LayoutMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

// The places of `t`'s fields under `r`, made on first need and kept in the
// table; null when they cannot be read or too many were made.
const RuntimeLayout* LayoutFor(const Table& t, const Reflection* r) {
  int seen = 0;
  for (const RuntimeLayout* l = t.layouts.load(std::memory_order_acquire); l != nullptr; l = l->next, ++seen)
    if (l->reflection == r) return l->placed ? l : nullptr;
  std::lock_guard<std::mutex> lock(LayoutMutex());
  RuntimeLayout* head = t.layouts.load(std::memory_order_acquire);
  seen = 0;
  for (const RuntimeLayout* l = head; l != nullptr; l = l->next, ++seen)
    if (l->reflection == r) return l->placed ? l : nullptr;
  if (seen >= kMaxLayouts) return nullptr;
  auto* l = new RuntimeLayout;
  l->reflection = r;
  l->placed = FindMessagePlaces(*r, &l->places);
  l->fields.resize(t.fields.size());
  l->known.assign(t.fields.size(), 0);
  if (l->placed)
    for (const Field& f : t.fields) l->known[f.index] = FindPlace(*r, f.descriptor, &l->fields[f.index]) ? 1 : 0;
  l->next = head;
  t.layouts.store(l, std::memory_order_release);
  return l->placed ? l : nullptr;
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
  Encoder(schema::Context& context, base::Buffer& out, bool check_utf8, std::size_t max_bytes, bool use_places)
      : ctx_(&context),
        out_(out),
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
      if (f.left > 0 && f.list->message->wire_flat) {
        WriteFlatList(f);
        continue;
      }
      if (f.left > 0) {
        --f.left;
        if (f.left >= 2 * kAhead) PrefetchLines(&Element(f, f.left - 2 * kAhead));
        if (f.left >= kAhead) PrefetchStrings(Element(f, f.left - kAhead), *f.list->message);
        Push(Element(f, f.left), f.list);
        continue;
      }
      if (f.next > 0) {
        WriteField(f, *f.visit[--f.next]);
        continue;
      }
      const Field* via = f.via;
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

  void PutVarintRecord(const Field& field, std::uint64_t v) {
    char* p = Room(15);
    p = PutVarint(p, v);
    p_ = PutTag(p, field.tag, field.tag_len);
  }

  template <typename T>
  void PutFixedRecord(const Field& field, T v) {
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
  void ClosePacked(const Field& field, std::size_t mark) {
    const std::size_t len = Written() - mark;
    char* p = Room(15);
    p = PutVarint(p, len);
    p_ = PutTag(p, field.tag, field.tag_len);
  }

  static const Message& Element(const Frame& f, int i) {
    return f.items != nullptr ? f.items->Get(i) : *f.sorted[static_cast<std::size_t>(i)];
  }

  void PrefetchStrings(const Message& m, const Table& t) {
    if (t.strings.empty()) return;
    const Reflection* r = m.GetReflection();
    const RuntimeLayout* layout = InPlace(t, m, r);
    for (const Field* f : t.strings) __builtin_prefetch(String(m, r, layout, *f).data());
  }

  // Where `m`'s fields lie, when they are read there.
  const RuntimeLayout* InPlace(const Table& t, const Message& m, const Reflection* r) const {
    if (!use_places_) return nullptr;
    const RuntimeLayout* layout = LayoutFor(t, r);
    return layout != nullptr && &m != layout->places.default_instance ? layout : nullptr;
  }

  // A string field's value, read where it lies when it can be.
  const std::string& String(const Message& m, const Reflection* r, const RuntimeLayout* layout, const Field& field) {
    const FieldPlace* at = PlaceOf(layout, field);
    return at != nullptr ? StringAt(m, *at, field.descriptor) : r->GetStringReference(m, field.descriptor, &scratch_);
  }

  // Opens `m` as the value of `via` (null at the top): its closing tags,
  // which come last, then its unknown fields, then its fields last first.
  void Push(const Message& m, const Field* via) {
    if (via != nullptr && via->wire_write == WireWriteKind::kSetItem) {
      char* p = Room(1);
      *--p = kItemEnd;
      p_ = p;
    } else if (via != nullptr && via->kind == Kind::kGroup) {
      p_ = PutTag(Room(5), via->end_tag, via->end_tag_len);
    }
    const Reflection* r = m.GetReflection();
    if (IsGeneratedClass(m)) {
      const std::size_t mark = Written();
      WriteGenerated(m);
      Close(via, mark);
      return;
    }
    const Table& t = via != nullptr ? *via->message : ctx_->Of(m.GetDescriptor());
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
    f.layout = InPlace(t, m, r);
    const UnknownFieldSet& unknown = f.layout != nullptr ? UnknownFieldsAt(m, f.layout->places) : r->GetUnknownFields(m);
    if (!unknown.empty()) WriteUnknown(unknown, t);
    if (t.extendable) {
      // Extensions go among the declared fields by number; the runtime's
      // list of set fields has both.
      fds_.clear();
      r->ListFields(m, &fds_);
      f.listed.clear();
      for (const FieldDescriptor* fd : fds_)
        f.listed.push_back(fd->is_extension() ? &ctx_->Extension(fd) : &t.fields[static_cast<std::size_t>(fd->index())]);
      f.visit = f.listed.data();
      f.next = f.listed.size();
    } else {
      f.visit = t.by_number.data();
      f.next = t.by_number.size();
    }
  }

  // Ends the value of `via` whose body began at `mark`: its length and tag,
  // a group's start tag, or an item's type id and start.
  void Close(const Field* via, std::size_t mark) {
    if (via == nullptr) return;
    if (via->kind == Kind::kGroup) {
      char* p = Room(5);
      p_ = PutTag(p, via->tag, via->tag_len);
      return;
    }
    const std::size_t len = Written() - mark;
    char* p = Room(30);
    p = PutVarint(p, len);
    if (via->wire_write == WireWriteKind::kSetItem) {
      *--p = kItemMessage;
      p = PutVarint(p, static_cast<std::uint32_t>(via->descriptor->number()));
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
    if (check_ && !EncodedStringsValid(std::string_view(p, size), ctx_->Of(m.GetDescriptor()), *ctx_))
      throw Stop{EncodeFaultKind::kInvalidUtf8};
  }

  // The elements left of `f`'s list, whose type is flat, last first: each
  // message's unknown fields, fields and length prefix in place. The strings
  // of the element kAhead ahead are looked up once, their bytes asked for,
  // and kept in a ring until it is written.
  void WriteFlatList(Frame& f) {
    const Field& via = *f.list;
    const Table& t = *via.message;
    const std::size_t strings = t.strings.size();
    const std::string* ring[kAhead][schema::kWireFlatStrings] = {};
    auto look_up = [&](int i) {
      const Message& e = Element(f, i);
      const Reflection* r = e.GetReflection();
      const RuntimeLayout* layout = InPlace(t, e, r);
      const std::string** slot = ring[i % kAhead];
      for (std::size_t k = 0; k < strings; ++k) {
        const std::string* s = &String(e, r, layout, *t.strings[k]);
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
      if (via.kind == Kind::kGroup) p_ = PutTag(Room(5), via.end_tag, via.end_tag_len);
      const std::size_t mark = Written();
      if (IsGeneratedClass(e)) {
        WriteGenerated(e);
      } else {
        const RuntimeLayout* layout = InPlace(t, e, r);
        const UnknownFieldSet& unknown = layout != nullptr ? UnknownFieldsAt(e, layout->places) : r->GetUnknownFields(e);
        if (!unknown.empty()) WriteUnknown(unknown, t);
        const std::string** slot = ring[i % kAhead];
        for (std::size_t k = t.by_number.size(); k-- > 0;) {
          const Field& field = *t.by_number[k];
          if (field.wire_write == WireWriteKind::kExplicit && !Has(e, r, layout, field)) continue;
          const int s = t.string_slot[k];
          Singular(e, r, layout, field, field.wire_write == WireWriteKind::kImplicit, s >= 0 ? slot[s] : nullptr);
        }
      }
      Close(&via, mark);
      if (i >= kAhead) look_up(i - kAhead);
    }
  }

  void WriteField(Frame& f, const Field& field) {
    switch (field.wire_write) {
      case WireWriteKind::kExplicit:
        if (!Has(*f.msg, f.refl, f.layout, field)) return;
        Singular(*f.msg, f.refl, f.layout, field, false);
        return;
      case WireWriteKind::kImplicit: Singular(*f.msg, f.refl, f.layout, field, true); return;
      case WireWriteKind::kAlways: Singular(*f.msg, f.refl, f.layout, field, false); return;
      case WireWriteKind::kRepeated:
      case WireWriteKind::kPacked: Repeated(f, field); return;
      case WireWriteKind::kMap: Map(f, field); return;
      case WireWriteKind::kSetItem:
        if (f.refl->HasField(*f.msg, field.descriptor)) Push(f.refl->GetMessage(*f.msg, field.descriptor), &field);
        return;
    }
  }

  // One value; with `skip_zero`, none when it is zero or empty (a float by
  // its bits, so -0.0 is written).
  void Singular(const Message& m, const Reflection* r, const RuntimeLayout* layout, const Field& field, bool skip_zero,
                const std::string* known = nullptr) {
    const FieldDescriptor* fd = field.descriptor;
    const FieldPlace* place = PlaceOf(layout, field);
    const bool raw = place != nullptr;
    const std::uint32_t at = raw ? place->offset : 0;
    switch (field.kind) {
      case Kind::kInt32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case Kind::kInt64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, static_cast<std::uint64_t>(v));
        return;
      }
      case Kind::kUInt32: {
        const std::uint32_t v = raw ? FieldAt<std::uint32_t>(m, at) : r->GetUInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case Kind::kUInt64: {
        const std::uint64_t v = raw ? FieldAt<std::uint64_t>(m, at) : r->GetUInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case Kind::kSInt32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZagEncode32(v));
        return;
      }
      case Kind::kSInt64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZagEncode64(v));
        return;
      }
      case Kind::kBool: {
        const bool v = raw ? FieldAt<bool>(m, at) : r->GetBool(m, fd);
        if (!skip_zero || v) PutVarintRecord(field, v ? 1 : 0);
        return;
      }
      case Kind::kEnum: {
        const int v = raw ? FieldAt<int>(m, at) : r->GetEnumValue(m, fd);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case Kind::kFixed32: {
        const std::uint32_t v = raw ? FieldAt<std::uint32_t>(m, at) : r->GetUInt32(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kSFixed32: {
        const std::int32_t v = raw ? FieldAt<std::int32_t>(m, at) : r->GetInt32(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kFloat: {
        const float v = raw ? FieldAt<float>(m, at) : r->GetFloat(m, fd);
        if (!skip_zero || std::bit_cast<std::uint32_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kFixed64: {
        const std::uint64_t v = raw ? FieldAt<std::uint64_t>(m, at) : r->GetUInt64(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kSFixed64: {
        const std::int64_t v = raw ? FieldAt<std::int64_t>(m, at) : r->GetInt64(m, fd);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kDouble: {
        const double v = raw ? FieldAt<double>(m, at) : r->GetDouble(m, fd);
        if (!skip_zero || std::bit_cast<std::uint64_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kString:
      case Kind::kBytes: {
        const std::string& s = known != nullptr ? *known : String(m, r, layout, field);
        if (skip_zero && s.empty()) return;
        if (check_ && field.kind == Kind::kString) CheckUtf8(s);
        PutBytesRecord(field.tag, field.tag_len, s);
        return;
      }
      case Kind::kMessage:
      case Kind::kGroup: {
        const Message* sub = raw ? FieldAt<const Message*>(m, at) : nullptr;
        Push(sub != nullptr ? *sub : r->GetMessage(m, fd), &field);
        return;
      }
    }
  }

  template <typename T, typename ToWire>
  void Varints(const Field& field, const RepeatedField<T>& list, ToWire to_wire) {
    int i = list.size();
    if (i == 0) return;
    const bool packed = field.wire_write == WireWriteKind::kPacked;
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
  void Fixeds(const Field& field, const RepeatedField<T>& list) {
    int i = list.size();
    if (i == 0) return;
    const T* data = list.data();
    if (field.wire_write == WireWriteKind::kPacked && std::endian::native == std::endian::little) {
      // The elements' bytes are their little-endian wire form already.
      const std::size_t bytes = static_cast<std::size_t>(i) * sizeof(T);
      char* p = Room(bytes + 15) - bytes;
      std::memcpy(p, data, bytes);
      p = PutVarint(p, bytes);
      p_ = PutTag(p, field.tag, field.tag_len);
      return;
    }
    const bool packed = field.wire_write == WireWriteKind::kPacked;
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

  void Repeated(Frame& f, const Field& field) {
    switch (field.kind) {
      case Kind::kInt32:
      case Kind::kEnum: Varints(field, List<std::int32_t>(f, field), SignExtend); return;
      case Kind::kInt64:
        Varints(field, List<std::int64_t>(f, field), [](std::int64_t v) { return static_cast<std::uint64_t>(v); });
        return;
      case Kind::kUInt32:
        Varints(field, List<std::uint32_t>(f, field), [](std::uint32_t v) { return std::uint64_t{v}; });
        return;
      case Kind::kUInt64: Varints(field, List<std::uint64_t>(f, field), [](std::uint64_t v) { return v; }); return;
      case Kind::kSInt32: Varints(field, List<std::int32_t>(f, field), ZigZagEncode32); return;
      case Kind::kSInt64: Varints(field, List<std::int64_t>(f, field), ZigZagEncode64); return;
      case Kind::kBool: Fixeds(field, List<bool>(f, field)); return;
      case Kind::kFixed32: Fixeds(field, List<std::uint32_t>(f, field)); return;
      case Kind::kSFixed32: Fixeds(field, List<std::int32_t>(f, field)); return;
      case Kind::kFloat: Fixeds(field, List<float>(f, field)); return;
      case Kind::kFixed64: Fixeds(field, List<std::uint64_t>(f, field)); return;
      case Kind::kSFixed64: Fixeds(field, List<std::int64_t>(f, field)); return;
      case Kind::kDouble: Fixeds(field, List<double>(f, field)); return;
      case Kind::kString:
      case Kind::kBytes: {
        const RepeatedPtrField<std::string>& list = PtrList<std::string>(f, field);
        const bool check = check_ && field.kind == Kind::kString;
        for (int i = list.size(); i-- > 0;) {
          const std::string& s = list.Get(i);
          if (i >= 2 * kAhead) __builtin_prefetch(&list.Get(i - 2 * kAhead));
          if (i >= kAhead) __builtin_prefetch(list.Get(i - kAhead).data());
          if (check) CheckUtf8(s);
          PutBytesRecord(field.tag, field.tag_len, s);
        }
        return;
      }
      case Kind::kMessage:
      case Kind::kGroup: {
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
  void Map(Frame& f, const Field& field) {
    const RepeatedPtrField<Message>& entries = PtrList<Message>(f.refl, *f.msg, field.descriptor);
    const int n = entries.size();
    if (n == 0) return;
    const FieldDescriptor* key = field.descriptor->message_type()->map_key();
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
  void WriteUnknown(const UnknownFieldSet& set, const Table& t) {
    const Table* scan = check_ ? &t : nullptr;
    if (t.message_set) {
      for (int i = set.field_count(); i-- > 0;) {
        const UnknownField& uf = set.field(i);
        if (uf.type() != UnknownField::TYPE_LENGTH_DELIMITED) continue;
        const std::string& payload = uf.length_delimited();
        const auto type_id = static_cast<std::uint32_t>(uf.number());
        if (scan != nullptr && type_id != 0) {
          const Field* ext = ctx_->Extension(*scan, type_id);
          if (ext != nullptr && ext->kind == Kind::kMessage && !EncodedStringsValid(payload, *ext->message, *ctx_))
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
          const Table* sub = nullptr;
          if (u.scan != nullptr) {
            const Field* fi = ScanField(*u.scan, number);
            if (fi != nullptr && fi->kind == Kind::kGroup) sub = fi->message;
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
  const Field* ScanField(const Table& t, std::uint32_t number) {
    const std::uint32_t seen = number << 3 >> 3;
    const Field* fi = t.Find(seen);
    if (fi == nullptr && t.extendable) fi = ctx_->Extension(t, seen);
    return fi;
  }

  void CheckUnknownRecord(const Table& t, std::uint32_t number, std::string_view data) {
    const Field* fi = ScanField(t, number);
    if (fi == nullptr || fi->wire_type != kLengthDelimited) return;
    if (fi->kind == Kind::kString) {
      CheckUtf8(data);
    } else if (fi->kind == Kind::kMessage && !EncodedStringsValid(data, *fi->message, *ctx_)) {
      throw Stop{EncodeFaultKind::kInvalidUtf8};
    }
  }

  schema::Context* ctx_;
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
  std::vector<const FieldDescriptor*> fds_;
  std::vector<KeyedEntry> keyed_;
  std::deque<std::string> key_copies_;
  std::vector<UnknownFrame> unknown_stack_;
  std::string scratch_;
};

}  // namespace

EncodeFaultKind EncodeReflected(const Message& msg, base::Buffer& out, bool check_utf8, std::size_t max_bytes,
                                bool read_in_place) {
  try {
    schema::Use context(msg.GetDescriptor());
    Encoder encoder(*context, out, check_utf8, max_bytes, read_in_place);
    encoder.Run(msg);
    encoder.Finish();
  } catch (const Stop& stop) {
    return stop.fault;
  }
  return EncodeFaultKind::kNone;
}

}  // namespace pbconv::proto::internal
