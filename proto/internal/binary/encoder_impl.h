// The wire encoder's class, shared by the files that hold its concepts: the
// frame loop, singular fields, lists and scalars here, where the compiler
// inlines them; maps in encoder_maps.cc; unknown fields in
// encoder_unknown.cc. Each of those files instantiates its members for
// every back-end the encoder has.
#ifndef PROTO_INTERNAL_BINARY_ENCODER_IMPL_H_
#define PROTO_INTERNAL_BINARY_ENCODER_IMPL_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/short_bytes.h"
#include "base/spare.h"
#include "base/utf8.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/format.h"
#include "proto/internal/binary/utf8_scan.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::proto::internal::binary_encoder {

using schema::Kind;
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
// The most elements a frame's lists keep from one run to the next.
constexpr std::size_t kKeptList = 256;

// MessageSet item tags: start, type id, message, end.
constexpr char kItemStart = 0x0B;
constexpr char kItemTypeId = 0x10;
constexpr char kItemMessage = 0x1A;
constexpr char kItemEnd = 0x0C;

// Message levels are unbounded here (a caller may build any depth), so the
// writer keeps them on the heap.
template <typename Model>
struct Frame {
  typename Model::Source src;
  const Table* table = nullptr;
  const Field* via = nullptr;             // the field holding the message; null at the top
  std::size_t mark = 0;                   // bytes written when its body began
  const Field* const* visit = nullptr;
  std::size_t next = 0;  // fields left: visit[next - 1] comes next
  // A list of messages being written, last element first: `items`, or the
  // entries of a map in key order.
  const Field* list = nullptr;
  typename Model::MessageItems items = nullptr;
  int left = 0;
  std::vector<const Field*> listed;  // an extendable message's set fields
  std::vector<typename Model::Ref> sorted;
};

// One level of unknown fields: the set, the fields left, the group number
// (0 at the message's own level) and the table a UTF-8 check reads them by.
template <typename Model>
struct UnknownFrame {
  typename Model::UnknownSet set;
  int next;
  std::uint32_t number;
  bool group;
  const Table* scan;
};

struct Stop {
  EncodeFaultKind fault;
};

inline std::uint64_t ZigZagEncode32(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}
inline std::uint64_t ZigZagEncode64(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// int32 and enum values go out sign-extended: a negative one takes 10 bytes.
inline std::uint64_t SignExtend(std::int32_t v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(v)); }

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

// A map entry with its key, for sorting: integers mapped to an unsigned
// order (signed ones with the sign bit flipped), strings by their bytes.
template <typename Model>
struct KeyedEntry {
  std::uint64_t number;
  std::string_view text;
  typename Model::Ref entry;
};

template <typename Model>
class Encoder {
 public:
  using Ref = typename Model::Ref;
  using Source = typename Model::Source;
  using Frame = binary_encoder::Frame<Model>;

  Encoder(schema::Tables& context, base::Buffer& out, bool check_utf8, std::size_t max_bytes,
          const WirePieces* take = nullptr)
      : ctx_(&context),
        out_(out),
        check_(check_utf8),
        limit_(max_bytes),
        grow_limit_(max_bytes + kSlack),
        stack_(base::TakeSpare<Frame>()),
        take_(take) {
    out_.Clear();
    out_.Resize(std::max<std::size_t>(out_.capacity(), take_ != nullptr ? take_->bytes : 4096));
    out_.Resize(out_.capacity());
    begin_ = out_.data();
    end_ = begin_ + out_.size();
    p_ = end_;
  }
  // The frames go on to the thread's next run as they are (making one
  // zeroes its 120 bytes, for every small record again), but for the lists
  // a large message left in them.
  ~Encoder() {
    for (Frame& f : stack_) {
      if (f.listed.capacity() > kKeptList) std::vector<const Field*>().swap(f.listed);
      if (f.sorted.capacity() > kKeptList) std::vector<typename Model::Ref>().swap(f.sorted);
    }
    base::KeepSpare(stack_);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  void Run(Ref top, const Table& table) {
    Push(top, nullptr, &table);
    while (depth_ > 0) {
      Frame& f = stack_[depth_ - 1];
      if (f.left > 0 && f.list->message->wire_flat) {
        WriteFlatList(f);
        continue;
      }
      if (f.left > 0) {
        --f.left;
        if (f.left >= 2 * kAhead) Model::Prefetch(Element(f, f.left - 2 * kAhead));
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
  // With a taker they are the first bytes of the output, the rest taken.
  std::size_t Finish() {
    const std::size_t n = Written();
    if (n > limit_) throw Stop{EncodeFaultKind::kTooLarge};
    out_.DropFront(static_cast<std::size_t>(p_ - begin_));
    return n;
  }

 private:
  std::size_t Written() const { return handed_ + Held(); }
  std::size_t Held() const { return static_cast<std::size_t>(end_ - p_); }

  // The write position, with at least `n` free bytes before it.
  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(p_ - begin_) < n) MakeRoom(n);
    return p_;
  }

  // With a taker, the bytes held go to it, which frees the whole buffer;
  // the buffer grows only for a value longer than it.
  void MakeRoom(std::size_t n) {
    if (take_ != nullptr && Held() > 0) {
      if (n > grow_limit_ - Written()) throw Stop{EncodeFaultKind::kTooLarge};
      if (!take_->take(std::string_view(p_, Held()), handed_)) throw Stop{EncodeFaultKind::kNotTaken};
      handed_ += Held();
      p_ = end_;
      if (static_cast<std::size_t>(p_ - begin_) >= n) return;
    }
    Grow(n);
  }

  // The written bytes end the block, so growing moves them to the end of
  // the larger one; doubling keeps the moves linear in the output.
  void Grow(std::size_t n) {
    if (n > grow_limit_ - Written()) throw Stop{EncodeFaultKind::kTooLarge};
    const std::size_t written = Held();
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
    base::CopyBytes(p, s.data(), s.size());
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

  static Ref Element(const Frame& f, int i) {
    return f.items != nullptr ? Model::At(f.items, i) : f.sorted[static_cast<std::size_t>(i)];
  }

  void PrefetchStrings(Ref m, const Table& t) {
    if (t.strings.empty()) return;
    const Source src = Model::Read(m, t);
    bool stable;
    for (const Field* f : t.strings) __builtin_prefetch(Model::String(src, *f, &scratch_, &stable).data());
  }

  // Opens `m` as the value of `via` (null at the top): its closing tags,
  // which come last, then its unknown fields, then its fields last first.
  void Push(Ref m, const Field* via, const Table* top = nullptr) {
    if (via != nullptr && via->wire_write == WireWriteKind::kSetItem) {
      char* p = Room(1);
      *--p = kItemEnd;
      p_ = p;
    } else if (via != nullptr && via->kind == Kind::kGroup) {
      p_ = PutTag(Room(5), via->end_tag, via->end_tag_len);
    }
    const Table& t = via != nullptr ? *via->message : *top;
    const Source src = Model::Read(m, t);
    if (Model::HasOwnWriter(src)) {
      const std::size_t mark = Written();
      WriteOwn(m, t);
      Close(via, mark);
      return;
    }
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    f.src = src;
    f.table = &t;
    f.via = via;
    f.mark = Written();
    f.list = nullptr;
    f.items = nullptr;
    f.left = 0;
    WriteUnknownOf(f.src, t);
    if (t.extendable) {
      // Extensions go among the declared fields by number; the list of set
      // fields has both.
      Model::SetFields(f.src, t, *ctx_, &f.listed);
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
      p = PutVarint(p, via->number);
      *--p = kItemTypeId;
      *--p = kItemStart;
      p_ = p;
      return;
    }
    p_ = PutTag(p, via->tag, via->tag_len);
  }

  // A message of `t`'s type whose class writes itself (the runtime's
  // generated code): its bytes, then the UTF-8 check on them.
  void WriteOwn(Ref m, const Table& t) {
    const std::size_t size = Model::OwnSize(m);
    if (size > limit_) throw Stop{EncodeFaultKind::kTooLarge};
    char* p = Room(size) - size;
    Model::OwnWrite(m, p, size);
    p_ = p;
    if (check_ && !EncodedStringsValid(std::string_view(p, size), t, *ctx_)) throw Stop{EncodeFaultKind::kInvalidUtf8};
  }

  // The elements left of `f`'s list, whose type is flat, last first: each
  // message's unknown fields, fields and length prefix in place. The strings
  // of the element kAhead ahead are looked up once, their bytes asked for,
  // and kept in a ring until it is written. Inlined into the frame loop, its
  // only caller: out of line, encoding a list of small messages takes 3 % more
  // instructions.
  [[gnu::always_inline]] void WriteFlatList(Frame& f) {
    const Field& via = *f.list;
    const Table& t = *via.message;
    const std::size_t strings = t.strings.size();
    // A string that views the scratch copy is read again when written. A
    // view is read only where look_up marked it stable, so the views are
    // left unset (a string_view would be zeroed: 512 bytes for each list,
    // which a small record pays in full).
    struct View {
      const char* data;
      std::size_t size;
    };
    View ring[kAhead][schema::kWireFlatStrings];
    bool ring_stable[kAhead][schema::kWireFlatStrings] = {};
    auto look_up = [&](int i) {
      const Source src = Model::Read(Element(f, i), t);
      for (std::size_t k = 0; k < strings; ++k) {
        const std::string_view s = Model::String(src, *t.strings[k], &scratch_, &ring_stable[i % kAhead][k]);
        __builtin_prefetch(s.data());
        ring[i % kAhead][k] = View{s.data(), s.size()};
      }
    };
    for (int i = f.left - 1; i >= 0 && i >= f.left - kAhead; --i) look_up(i);
    while (f.left > 0) {
      const int i = --f.left;
      if (i >= 2 * kAhead) Model::Prefetch(Element(f, i - 2 * kAhead));
      const Ref e = Element(f, i);
      if (via.kind == Kind::kGroup) p_ = PutTag(Room(5), via.end_tag, via.end_tag_len);
      const std::size_t mark = Written();
      const Source src = Model::Read(e, t);
      if (Model::HasOwnWriter(src)) {
        WriteOwn(e, t);
      } else {
        WriteUnknownOf(src, t);
        for (std::size_t k = t.by_number.size(); k-- > 0;) {
          const Field& field = *t.by_number[k];
          if (field.wire_write == WireWriteKind::kExplicit && !Model::Has(src, field)) continue;
          const int s = t.string_slot[k];
          std::string_view held;
          const std::string_view* known = nullptr;
          if (s >= 0 && ring_stable[i % kAhead][s]) {
            held = std::string_view(ring[i % kAhead][s].data, ring[i % kAhead][s].size);
            known = &held;
          }
          Singular(src, field, field.wire_write == WireWriteKind::kImplicit, known);
        }
      }
      Close(&via, mark);
      if (i >= kAhead) look_up(i - kAhead);
    }
  }

  void WriteField(Frame& f, const Field& field) {
    switch (field.wire_write) {
      case WireWriteKind::kExplicit:
        if (!Model::Has(f.src, field)) return;
        Singular(f.src, field, false);
        return;
      case WireWriteKind::kImplicit: Singular(f.src, field, true); return;
      case WireWriteKind::kAlways: Singular(f.src, field, false); return;
      case WireWriteKind::kRepeated:
      case WireWriteKind::kPacked: Repeated(f, field); return;
      case WireWriteKind::kMap: Map(f, field); return;
      case WireWriteKind::kSetItem:
        if (Model::Has(f.src, field)) Push(Model::SubMessage(f.src, field), &field);
        return;
    }
  }

  // One value; with `skip_zero`, none when it is zero or empty (a float by
  // its bits, so -0.0 is written).
  void Singular(const Source& src, const Field& field, bool skip_zero, const std::string_view* known = nullptr) {
    switch (field.kind) {
      case Kind::kInt32: {
        const std::int32_t v = Model::template Get<std::int32_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case Kind::kEnum: {
        const int v = Model::GetEnum(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, SignExtend(v));
        return;
      }
      case Kind::kInt64: {
        const std::int64_t v = Model::template Get<std::int64_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, static_cast<std::uint64_t>(v));
        return;
      }
      case Kind::kUInt32: {
        const std::uint32_t v = Model::template Get<std::uint32_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case Kind::kUInt64: {
        const std::uint64_t v = Model::template Get<std::uint64_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, v);
        return;
      }
      case Kind::kSInt32: {
        const std::int32_t v = Model::template Get<std::int32_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZagEncode32(v));
        return;
      }
      case Kind::kSInt64: {
        const std::int64_t v = Model::template Get<std::int64_t>(src, field);
        if (!skip_zero || v != 0) PutVarintRecord(field, ZigZagEncode64(v));
        return;
      }
      case Kind::kBool: {
        const bool v = Model::template Get<bool>(src, field);
        if (!skip_zero || v) PutVarintRecord(field, v ? 1 : 0);
        return;
      }
      case Kind::kFixed32: {
        const std::uint32_t v = Model::template Get<std::uint32_t>(src, field);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kSFixed32: {
        const std::int32_t v = Model::template Get<std::int32_t>(src, field);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kFloat: {
        const float v = Model::template Get<float>(src, field);
        if (!skip_zero || std::bit_cast<std::uint32_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kFixed64: {
        const std::uint64_t v = Model::template Get<std::uint64_t>(src, field);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kSFixed64: {
        const std::int64_t v = Model::template Get<std::int64_t>(src, field);
        if (!skip_zero || v != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kDouble: {
        const double v = Model::template Get<double>(src, field);
        if (!skip_zero || std::bit_cast<std::uint64_t>(v) != 0) PutFixedRecord(field, v);
        return;
      }
      case Kind::kString:
      case Kind::kBytes: {
        bool stable;
        const std::string_view s = known != nullptr ? *known : Model::String(src, field, &scratch_, &stable);
        if (skip_zero && s.empty()) return;
        if (check_ && field.kind == Kind::kString) CheckUtf8(s);
        PutBytesRecord(field.tag, field.tag_len, s);
        return;
      }
      case Kind::kMessage:
      case Kind::kGroup: Push(Model::SubMessage(src, field), &field); return;
    }
  }

  template <typename T, typename ToWire>
  void Varints(const Field& field, std::span<const T> list, ToWire to_wire) {
    int i = static_cast<int>(list.size());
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
  void Fixeds(const Field& field, std::span<const T> list) {
    int i = static_cast<int>(list.size());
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
      case Kind::kEnum: Varints(field, Model::template Values<std::int32_t>(f.src, field), SignExtend); return;
      case Kind::kInt64:
        Varints(field, Model::template Values<std::int64_t>(f.src, field),
                [](std::int64_t v) { return static_cast<std::uint64_t>(v); });
        return;
      case Kind::kUInt32:
        Varints(field, Model::template Values<std::uint32_t>(f.src, field),
                [](std::uint32_t v) { return std::uint64_t{v}; });
        return;
      case Kind::kUInt64:
        Varints(field, Model::template Values<std::uint64_t>(f.src, field), [](std::uint64_t v) { return v; });
        return;
      case Kind::kSInt32: Varints(field, Model::template Values<std::int32_t>(f.src, field), ZigZagEncode32); return;
      case Kind::kSInt64: Varints(field, Model::template Values<std::int64_t>(f.src, field), ZigZagEncode64); return;
      case Kind::kBool: Fixeds(field, Model::template Values<bool>(f.src, field)); return;
      case Kind::kFixed32: Fixeds(field, Model::template Values<std::uint32_t>(f.src, field)); return;
      case Kind::kSFixed32: Fixeds(field, Model::template Values<std::int32_t>(f.src, field)); return;
      case Kind::kFloat: Fixeds(field, Model::template Values<float>(f.src, field)); return;
      case Kind::kFixed64: Fixeds(field, Model::template Values<std::uint64_t>(f.src, field)); return;
      case Kind::kSFixed64: Fixeds(field, Model::template Values<std::int64_t>(f.src, field)); return;
      case Kind::kDouble: Fixeds(field, Model::template Values<double>(f.src, field)); return;
      case Kind::kString:
      case Kind::kBytes: {
        const typename Model::StringItems list = Model::Strings(f.src, field);
        const bool check = check_ && field.kind == Kind::kString;
        for (int i = Model::Count(list); i-- > 0;) {
          const std::string_view s = Model::At(list, i);
          if (i >= 2 * kAhead) Model::PrefetchElement(list, i - 2 * kAhead);
          if (i >= kAhead) __builtin_prefetch(Model::At(list, i - kAhead).data());
          if (check) CheckUtf8(s);
          PutBytesRecord(field.tag, field.tag_len, s);
        }
        return;
      }
      case Kind::kMessage:
      case Kind::kGroup: {
        const typename Model::MessageItems list = Model::Messages(f.src, field);
        if (Model::Count(list) == 0) return;
        f.list = &field;
        f.items = list;
        f.left = Model::Count(list);
        return;
      }
    }
  }

  // A map's entries go out by key, as the runtime's deterministic mode writes
  // them: a stable sort of its entry list, so entries with equal keys (a list
  // that was never made a map) keep their order.
  void Map(Frame& f, const Field& field);

  // The unknown fields of a message of table `t`, last first, groups on a
  // stack of their own. A MessageSet writes only its length-delimited ones,
  // as items. The UTF-8 check reads them as the check of written bytes does:
  // a record with the number and wire type of a string field is one, and so
  // on into message and group fields.
  void WriteUnknown(typename Model::UnknownSet set, const Table& t);
  // The same for a back-end that keeps unknown data as its wire bytes.
  void WriteUnknownBytes(std::string_view bytes, const Table& t);

  void WriteUnknownOf(const Source& src, const Table& t) {
    if constexpr (Model::kUnknownAsBytes) {
      if (const std::string_view bytes = Model::UnknownBytes(src); !bytes.empty()) WriteUnknownBytes(bytes, t);
    } else {
      if (const typename Model::UnknownSet unknown = Model::UnknownOf(src); Model::Count(unknown) > 0)
        WriteUnknown(unknown, t);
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

  schema::Tables* ctx_;
  base::Buffer& out_;
  const bool check_;
  const std::size_t limit_;
  const std::size_t grow_limit_;
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* p_ = nullptr;  // the written bytes are [p_, end_)

  std::vector<Frame> stack_;  // frames beyond depth_ keep their lists' memory
  std::size_t depth_ = 0;
  std::vector<KeyedEntry<Model>> keyed_;
  // Keys that had no stable text, each where it stays; a list, not a
  // deque, as a deque takes memory when made and most messages have no map.
  std::forward_list<std::string> key_copies_;
  std::vector<UnknownFrame<Model>> unknown_stack_;
  std::string scratch_;
  const WirePieces* take_;
  std::size_t handed_ = 0;  // bytes given to take_
};

}  // namespace pbconv::proto::internal::binary_encoder

#endif  // PROTO_INTERNAL_BINARY_ENCODER_IMPL_H_
