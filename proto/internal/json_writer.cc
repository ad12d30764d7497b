#include "proto/internal/json_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/utf8.h"
#include "json/lexer.h"
#include "json/string_scan.h"
#include "proto/build_bit.h"
#include "proto/internal/json_fields.h"

namespace proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Error texts, each behind ErrorPrefix().
constexpr std::string_view kField = "field ";                          // full name, then one of:
constexpr std::string_view kInvalidUtf8 = " contains invalid UTF-8";
constexpr std::string_view kUnsupportedType = " has unsupported type ";  // and the type
constexpr std::string_view kTooDeep = "message nesting exceeds the limit of ";  // limit, kAt, full name
constexpr std::string_view kAt = " at ";
constexpr std::string_view kMessageType = "message type ";             // full name, kNotSupported
constexpr std::string_view kNotSupported = " is not supported";

// Nesting beyond this is refused rather than risking the stack; the readers
// of this program never build deeper messages.
constexpr int kMaxDepth = 10000;

// The growing output: callers ask for room, write through the pointer and
// commit, so the hot paths avoid a capacity check per byte.
class Output {
 public:
  Output() : cur_(buf_.data()), end_(cur_) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  char* Room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) Grow(n);
    return cur_;
  }
  void Commit(char* p) { cur_ = p; }
  void Append(std::string_view s) {
    char* p = Room(s.size());
    std::memcpy(p, s.data(), s.size());
    cur_ = p + s.size();
  }
  // A short text whose buffer has at least 32 readable bytes (see
  // JsonField::head) goes over as one fixed-size copy.
  void AppendPadded(const std::string& s) {
    if (s.size() > 32) return Append(s);
    char* p = Room(32);
    std::memcpy(p, s.data(), 32);
    cur_ = p + s.size();
  }
  void Push(char c) {
    Room(1);
    *cur_++ = c;
  }
  std::string Take() {
    buf_.resize(static_cast<std::size_t>(cur_ - buf_.data()));
    return std::move(buf_);
  }

 private:
  void Grow(std::size_t n) {
    const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
    buf_.resize(std::max({buf_.size() * 2, used + n, std::size_t{4096}}));
    cur_ = buf_.data() + used;
    end_ = buf_.data() + buf_.size();
  }

  std::string buf_;
  char* cur_;
  char* end_;
};

// Escapes bytes [p, limit) of a string (a UTF-8 sequence that starts before
// limit is taken whole, up to `end`) to `out`, which has room for six bytes
// per input byte plus eight. Returns the output end, or null on invalid UTF-8.
char* EscapeRun(const unsigned char*& p, const unsigned char* limit, const unsigned char* end, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const unsigned char* const begin = p;
  while (p < limit) {
    // Plain bytes go over a word at a time; the room covers the overshoot.
    const std::size_t left = static_cast<std::size_t>(limit - p);
    std::size_t plain;
    if (std::endian::native == std::endian::little && left >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      std::memcpy(out, &x, 8);
      const std::uint64_t flags = json::StringSpecialBytes(x);
      plain = flags == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
    } else if (std::endian::native == std::endian::little && limit - begin >= 8) {
      // The last bytes: the word that ends at limit, shifted so that they
      // come first.
      std::uint64_t x;
      std::memcpy(&x, limit - 8, 8);
      x >>= 8 * (8 - left);
      std::memcpy(out, &x, 8);
      const std::uint64_t flags = json::StringSpecialBytes(x) & ((std::uint64_t{1} << (8 * left)) - 1);
      plain = flags == 0 ? left : static_cast<std::size_t>(std::countr_zero(flags)) >> 3;
    } else {
      plain = json::PlainStringRun(p, limit);
      std::memcpy(out, p, plain);
    }
    out += plain;
    p += plain;
    if (p == limit) break;
    if (plain == 8) continue;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t len = base::Utf8SequenceLength(p, end);
      if (len == 0) return nullptr;
      // A fixed-size copy where four bytes are there to read; the room allows it.
      if (end - p >= 4) {
        std::memcpy(out, p, 4);
      } else {
        out[0] = static_cast<char>(p[0]);
        out[1] = static_cast<char>(p[1]);
        if (len == 3) out[2] = static_cast<char>(p[2]);
      }
      out += len;
      p += len;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\t': *out++ = 't'; break;
      case '\n': *out++ = 'n'; break;
      case '\f': *out++ = 'f'; break;
      case '\r': *out++ = 'r'; break;
      default:
        out[0] = 'u';
        out[1] = '0';
        out[2] = '0';
        out[3] = kHex[c >> 4];
        out[4] = kHex[c & 0xF];
        out += 5;
    }
    ++p;
  }
  return out;
}

// Strings are escaped in chunks, so the room asked for stays small.
constexpr std::size_t kEscapeChunk = 4096;

bool AppendQuoted(Output& out, std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  out.Push('"');
  while (p < end) {
    const auto* limit = end - p > static_cast<std::ptrdiff_t>(kEscapeChunk) ? p + kEscapeChunk : end;
    char* w = out.Room(6 * static_cast<std::size_t>(limit - p) + 8);
    w = EscapeRun(p, limit, end, w);
    if (w == nullptr) return false;
    out.Commit(w);
  }
  out.Push('"');
  return true;
}

// The elements of a repeated message field, read in place: one reflection
// call for the whole list instead of one per element.
const google::protobuf::RepeatedPtrField<Message>& MessageList(const Reflection* r, const Message& m,
                                                              const FieldDescriptor* fd) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return r->GetRepeatedPtrField<Message>(m, fd);
#pragma GCC diagnostic pop
}

// One message being written, and where its member loop stands.
struct WriteFrame {
  const JsonMessage* table;
  const Message* msg;
  const Reflection* refl;
  std::size_t next = 0;  // the next field to look at
  bool first = true;     // no member written yet
  // A repeated message field being written: its field, elements, the next
  // element and the count.
  const JsonField* list = nullptr;
  const google::protobuf::RepeatedPtrField<Message>* items = nullptr;
  int index = 0;
  int size = 0;
};

// The writer keeps the open messages on an explicit stack, so nesting costs
// heap, not call stack.
class Writer {
 public:
  explicit Writer(bool comma_space) : head_(comma_space ? 2 : 1) {}

  bool Write(const JsonMessage& t, const Message& m) {
    stack_.reserve(16);
    if (!Open(t, m)) return false;
    while (!stack_.empty()) {
      WriteFrame& f = stack_.back();
      if (f.list != nullptr) {
        if (f.index < f.size) {
          if (f.index > 0) Comma();
          const Message& e = f.items->Get(f.index++);
          if (!Open(*f.list->message, e)) return false;
        } else {
          out_.Push(']');
          f.list = nullptr;
        }
        continue;
      }
      if (f.next == f.table->fields.size()) {
        out_.Push('}');
        stack_.pop_back();
        continue;
      }
      if (!Step(f)) return false;
    }
    return true;
  }

  std::string Take() { return out_.Take(); }
  const std::string& error() const { return error_; }

 private:
  bool Open(const JsonMessage& t, const Message& m) {
    if (stack_.size() >= static_cast<std::size_t>(kMaxDepth)) {
      return Fail({kTooDeep, std::to_string(kMaxDepth), kAt, t.descriptor->full_name()});
    }
    out_.Push('{');
    stack_.push_back(WriteFrame{&t, &m, m.GetReflection()});
    return true;
  }

  // Looks at the frame's next field: writes it when populated, or opens the
  // message or message list it holds.
  bool Step(WriteFrame& f) {
    const Message& m = *f.msg;
    const Reflection* r = f.refl;
    const JsonField* field = &f.table->fields[f.next++];
    switch (field->write) {
      case JsonWriteKind::kOtherInOneof:
        return true;
      case JsonWriteKind::kImplicitString: {
        const std::string& s = r->GetStringReference(m, field->fd, &scratch_);
        if (s.empty()) return true;
        Head(*field, f.first);
        return WriteString(*field, s);
      }
      case JsonWriteKind::kImplicitBool:
        if (!r->GetBool(m, field->fd)) return true;
        Head(*field, f.first);
        out_.Append("true");
        return true;
      case JsonWriteKind::kImplicitInt32: {
        const std::int32_t v = r->GetInt32(m, field->fd);
        if (v == 0) return true;
        Head(*field, f.first);
        WriteInt(v);
        return true;
      }
      case JsonWriteKind::kList: {
        const int n = r->FieldSize(m, field->fd);
        if (n == 0) return true;
        if (field->kind == JsonFieldKind::kUnsupported) return Unsupported(*field);
        Head(*field, f.first);
        if (field->kind == JsonFieldKind::kMessage) {
          out_.Push('[');
          f.list = field;
          f.items = &MessageList(r, m, field->fd);
          f.index = 0;
          f.size = n;
          return true;
        }
        return WriteList(*field, m, r, n);
      }
      case JsonWriteKind::kOneof: {
        const FieldDescriptor* set = r->GetOneofFieldDescriptor(m, field->fd->containing_oneof());
        if (set == nullptr) return true;
        field = &f.table->fields[set->index()];
        break;
      }
      case JsonWriteKind::kPresent:
        if (!r->HasField(m, field->fd)) return true;
        break;
    }
    if (field->kind == JsonFieldKind::kUnsupported) return Unsupported(*field);
    Head(*field, f.first);
    switch (field->kind) {
      case JsonFieldKind::kString: return WriteString(*field, r->GetStringReference(m, field->fd, &scratch_));
      case JsonFieldKind::kBool: out_.Append(r->GetBool(m, field->fd) ? "true" : "false"); return true;
      case JsonFieldKind::kInt32: WriteInt(r->GetInt32(m, field->fd)); return true;
      case JsonFieldKind::kMessage: return Open(*field->message, r->GetMessage(m, field->fd));
      case JsonFieldKind::kUnsupported: break;
    }
    return false;
  }

  void Comma() {
    out_.Push(',');
    if (head_ == 2) out_.Push(' ');
  }

  // The member's name and colon, behind a separator unless it is the first.
  void Head(const JsonField& f, bool& first) {
    out_.AppendPadded(f.head[first ? 0 : head_]);
    first = false;
  }

  // A list of scalars.
  bool WriteList(const JsonField& f, const Message& m, const Reflection* r, int n) {
    out_.Push('[');
    for (int i = 0; i < n; ++i) {
      if (i > 0) Comma();
      switch (f.kind) {
        case JsonFieldKind::kString:
          if (!WriteString(f, r->GetRepeatedStringReference(m, f.fd, i, &scratch_))) return false;
          break;
        case JsonFieldKind::kBool: out_.Append(r->GetRepeatedBool(m, f.fd, i) ? "true" : "false"); break;
        case JsonFieldKind::kInt32: WriteInt(r->GetRepeatedInt32(m, f.fd, i)); break;
        case JsonFieldKind::kMessage:
        case JsonFieldKind::kUnsupported:
          return false;
      }
    }
    out_.Push(']');
    return true;
  }

  bool WriteString(const JsonField& f, const std::string& s) {
    if (AppendQuoted(out_, s)) return true;
    return Fail({kField, f.fd->full_name(), kInvalidUtf8});
  }

  void WriteInt(std::int32_t v) {
    char* p = out_.Room(11);
    out_.Commit(std::to_chars(p, p + 11, v).ptr);
  }

  bool Unsupported(const JsonField& f) {
    return Fail({kField, f.fd->full_name(), kUnsupportedType, f.unsupported});
  }

  bool Fail(std::initializer_list<std::string_view> parts) {
    error_.assign(ErrorPrefix());
    for (std::string_view p : parts) error_.append(p);
    return false;
  }

  int head_;  // the head that follows a comma: 1 for ",", 2 for ", "
  std::vector<WriteFrame> stack_;
  Output out_;
  std::string error_;
  std::string scratch_;
};

}  // namespace

bool AppendJsonString(std::string& out, std::string_view s) {
  const std::size_t old = out.size();
  out.resize(old + 6 * s.size() + 10);
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  char* w = out.data() + old;
  *w++ = '"';
  w = EscapeRun(p, p + s.size(), p + s.size(), w);
  if (w == nullptr) {
    out.resize(old);
    return false;
  }
  *w++ = '"';
  out.resize(static_cast<std::size_t>(w - out.data()));
  return true;
}

base::Result<std::string> WriteJsonMessage(const Message& msg) {
  const JsonMessage& table = JsonMessageFor(msg.GetDescriptor());
  if (table.special_form) {
    return base::Error(std::string(ErrorPrefix()).append(kMessageType).append(table.descriptor->full_name()).append(
        kNotSupported));
  }
  Writer w(BuildBit() == 1);
  if (!w.Write(table, msg)) return base::Error(w.error());
  return w.Take();
}

}  // namespace proto::internal
