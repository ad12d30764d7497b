#include "proto/internal/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "proto/build_bit.h"
#include "proto/internal/json_fields.h"

namespace proto::internal {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Nesting beyond this is refused rather than risking the stack; the readers
// of this program never build deeper messages.
constexpr int kMaxDepth = 10000;

// 0: written as it is; 1: needs a look (quote, backslash, control, non-ASCII).
constexpr std::array<std::uint8_t, 256> MakeEscapeClass() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) ? 1 : 0;
  return t;
}
constexpr std::array<std::uint8_t, 256> kEscapeClass = MakeEscapeClass();

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
inline std::size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  const std::size_t left = static_cast<std::size_t>(end - p);
  // Second-byte ranges exclude overlong forms, surrogates and values above
  // U+10FFFF (RFC 3629, section 4).
  if (b0 >= 0xC2 && b0 <= 0xDF) return (left >= 2 && (p[1] & 0xC0) == 0x80) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 0;
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    return (p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 0;
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return (p[1] >= lo && p[1] <= hi && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) ? 4 : 0;
  }
  return 0;
}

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
// per input byte plus four. Returns the output end, or null on invalid UTF-8.
char* EscapeRun(const unsigned char*& p, const unsigned char* limit, const unsigned char* end, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  while (p < limit) {
    const unsigned char c = *p;
    if (kEscapeClass[c] == 0) {
      *out++ = static_cast<char>(c);
      ++p;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t len = Utf8Length(p, end);
      if (len == 0) return nullptr;
      std::memcpy(out, p, len);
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
    char* w = out.Room(6 * static_cast<std::size_t>(limit - p) + 4);
    w = EscapeRun(p, limit, end, w);
    if (w == nullptr) return false;
    out.Commit(w);
  }
  out.Push('"');
  return true;
}

// One message being written, and where its member loop stands.
struct WriteFrame {
  const JsonMessage* table;
  const Message* msg;
  const Reflection* refl;
  std::size_t next = 0;   // the next field to look at
  bool first = true;      // no member written yet
  // A repeated message field being written: its field, next element, size.
  const JsonField* list = nullptr;
  int index = 0;
  int size = 0;
};

// The writer keeps the open messages on an explicit stack, so nesting costs
// heap, not call stack.
class Writer {
 public:
  explicit Writer(bool comma_space) : comma_(comma_space ? ", " : ",") {}

  bool Write(const JsonMessage& t, const Message& m) {
    stack_.reserve(16);
    if (!Open(t, m)) return false;
    while (!stack_.empty()) {
      WriteFrame& f = stack_.back();
      if (f.list != nullptr) {
        if (f.index < f.size) {
          if (f.index > 0) out_.Append(comma_);
          const Message& e = f.refl->GetRepeatedMessage(*f.msg, f.list->fd, f.index++);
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
      return Fail("message nesting exceeds the limit of " + std::to_string(kMaxDepth) + " at " +
                  t.descriptor->full_name());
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
    if (field->oneof >= 0) {
      if (!field->first_in_oneof) return true;
      const FieldDescriptor* set = r->GetOneofFieldDescriptor(m, field->fd->containing_oneof());
      if (set == nullptr) return true;
      field = &f.table->fields[set->index()];
    } else if (field->repeated) {
      const int n = r->FieldSize(m, field->fd);
      if (n == 0) return true;
      Separate(*field, f.first);
      if (field->kind == JsonFieldKind::kMessage) {
        out_.Push('[');
        f.list = field;
        f.index = 0;
        f.size = n;
        return true;
      }
      return WriteList(*field, m, r, n);
    } else if (!field->presence && field->kind != JsonFieldKind::kUnsupported) {
      // Implicit presence: the value itself says whether it is populated.
      return WriteImplicit(*field, m, r, f.first);
    } else if (!r->HasField(m, field->fd)) {
      return true;
    }
    Separate(*field, f.first);
    if (field->kind == JsonFieldKind::kMessage) return Open(*field->message, r->GetMessage(m, field->fd));
    return WriteSingular(*field, m, r);
  }

  void Separate(const JsonField& f, bool& first) {
    if (!first) out_.Append(comma_);
    first = false;
    out_.Append(f.member);
  }

  bool WriteImplicit(const JsonField& f, const Message& m, const Reflection* r, bool& first) {
    switch (f.kind) {
      case JsonFieldKind::kString: {
        const std::string& s = r->GetStringReference(m, f.fd, &scratch_);
        if (s.empty()) return true;
        Separate(f, first);
        return WriteString(f, s);
      }
      case JsonFieldKind::kBool:
        if (!r->GetBool(m, f.fd)) return true;
        Separate(f, first);
        out_.Append("true");
        return true;
      case JsonFieldKind::kInt32: {
        const std::int32_t v = r->GetInt32(m, f.fd);
        if (v == 0) return true;
        Separate(f, first);
        WriteInt(v);
        return true;
      }
      case JsonFieldKind::kMessage:
      case JsonFieldKind::kUnsupported:
        break;
    }
    return false;
  }

  bool WriteSingular(const JsonField& f, const Message& m, const Reflection* r) {
    switch (f.kind) {
      case JsonFieldKind::kString: return WriteString(f, r->GetStringReference(m, f.fd, &scratch_));
      case JsonFieldKind::kBool: out_.Append(r->GetBool(m, f.fd) ? "true" : "false"); return true;
      case JsonFieldKind::kInt32: WriteInt(r->GetInt32(m, f.fd)); return true;
      case JsonFieldKind::kUnsupported: return Unsupported(f);
      case JsonFieldKind::kMessage: break;
    }
    return false;
  }

  // A list of scalars.
  bool WriteList(const JsonField& f, const Message& m, const Reflection* r, int n) {
    out_.Push('[');
    for (int i = 0; i < n; ++i) {
      if (i > 0) out_.Append(comma_);
      switch (f.kind) {
        case JsonFieldKind::kString:
          if (!WriteString(f, r->GetRepeatedStringReference(m, f.fd, i, &scratch_))) return false;
          break;
        case JsonFieldKind::kBool: out_.Append(r->GetRepeatedBool(m, f.fd, i) ? "true" : "false"); break;
        case JsonFieldKind::kInt32: WriteInt(r->GetRepeatedInt32(m, f.fd, i)); break;
        case JsonFieldKind::kUnsupported: return Unsupported(f);
        case JsonFieldKind::kMessage: return false;
      }
    }
    out_.Push(']');
    return true;
  }

  bool WriteString(const JsonField& f, const std::string& s) {
    if (AppendQuoted(out_, s)) return true;
    return Fail("field " + f.fd->full_name() + " contains invalid UTF-8");
  }

  void WriteInt(std::int32_t v) {
    char* p = out_.Room(11);
    out_.Commit(std::to_chars(p, p + 11, v).ptr);
  }

  bool Unsupported(const JsonField& f) {
    return Fail("field " + f.fd->full_name() + " has unsupported type " + f.unsupported);
  }

  bool Fail(const std::string& message) {
    error_.assign(ErrorPrefix()).append(message);
    return false;
  }

  std::string_view comma_;
  std::vector<WriteFrame> stack_;
  Output out_;
  std::string error_;
  std::string scratch_;
};

}  // namespace

bool AppendJsonString(std::string& out, std::string_view s) {
  const std::size_t old = out.size();
  out.resize(old + 6 * s.size() + 6);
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
    return base::Error(std::string(ErrorPrefix()) + "message type " + table.descriptor->full_name() +
                       " is not supported");
  }
  Writer w(BuildBit() == 1);
  if (!w.Write(table, msg)) return base::Error(w.error());
  return w.Take();
}

}  // namespace proto::internal
