#include "proto/internal/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>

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

class Writer {
 public:
  explicit Writer(bool comma_space) : comma_(comma_space ? ", " : ",") {}

  bool WriteMessage(const JsonMessage& t, const Message& m, int depth) {
    if (depth > kMaxDepth) {
      return Fail("message nesting exceeds the limit of " + std::to_string(kMaxDepth) + " at " +
                  t.descriptor->full_name());
    }
    const Reflection* r = m.GetReflection();
    out_.push_back('{');
    bool first = true;
    for (const JsonField& declared : t.fields) {
      const JsonField* f = &declared;
      if (f->oneof >= 0) {
        if (!f->first_in_oneof) continue;
        const FieldDescriptor* set = r->GetOneofFieldDescriptor(m, f->fd->containing_oneof());
        if (set == nullptr) continue;
        f = &t.fields[set->index()];
      } else if (f->repeated ? r->FieldSize(m, f->fd) == 0 : !r->HasField(m, f->fd)) {
        continue;
      }
      if (f->kind == JsonFieldKind::kUnsupported) {
        return Fail("field " + f->fd->full_name() + " has unsupported type " + f->unsupported);
      }
      if (!first) out_.append(comma_);
      first = false;
      out_.append(f->member);
      if (!(f->repeated ? WriteList(*f, m, r, depth) : WriteSingular(*f, m, r, depth))) return false;
    }
    out_.push_back('}');
    return true;
  }

  std::string& out() { return out_; }
  const std::string& error() const { return error_; }

 private:
  bool WriteSingular(const JsonField& f, const Message& m, const Reflection* r, int depth) {
    switch (f.kind) {
      case JsonFieldKind::kString: return WriteString(f, r->GetStringReference(m, f.fd, &scratch_));
      case JsonFieldKind::kBool: out_.append(r->GetBool(m, f.fd) ? "true" : "false"); return true;
      case JsonFieldKind::kInt32: WriteInt(r->GetInt32(m, f.fd)); return true;
      case JsonFieldKind::kMessage: return WriteMessage(*f.message, r->GetMessage(m, f.fd), depth + 1);
      case JsonFieldKind::kUnsupported: break;
    }
    return false;
  }

  bool WriteList(const JsonField& f, const Message& m, const Reflection* r, int depth) {
    const int n = r->FieldSize(m, f.fd);
    out_.push_back('[');
    for (int i = 0; i < n; ++i) {
      if (i > 0) out_.append(comma_);
      switch (f.kind) {
        case JsonFieldKind::kString:
          if (!WriteString(f, r->GetRepeatedStringReference(m, f.fd, i, &scratch_))) return false;
          break;
        case JsonFieldKind::kBool: out_.append(r->GetRepeatedBool(m, f.fd, i) ? "true" : "false"); break;
        case JsonFieldKind::kInt32: WriteInt(r->GetRepeatedInt32(m, f.fd, i)); break;
        case JsonFieldKind::kMessage:
          if (!WriteMessage(*f.message, r->GetRepeatedMessage(m, f.fd, i), depth + 1)) return false;
          break;
        case JsonFieldKind::kUnsupported: return false;
      }
    }
    out_.push_back(']');
    return true;
  }

  bool WriteString(const JsonField& f, const std::string& s) {
    if (AppendJsonString(out_, s)) return true;
    return Fail("field " + f.fd->full_name() + " contains invalid UTF-8");
  }

  void WriteInt(std::int32_t v) {
    char buf[16];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, res.ptr);
  }

  bool Fail(const std::string& message) {
    error_.assign(ErrorPrefix()).append(message);
    return false;
  }

  std::string_view comma_;
  std::string out_;
  std::string error_;
  std::string scratch_;
};

}  // namespace

bool AppendJsonString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  out.push_back('"');
  while (p < end) {
    const auto* run = p;
    while (p < end && kEscapeClass[*p] == 0) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const std::size_t len = Utf8Length(p, end);
      if (len == 0) return false;
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++p;
  }
  out.push_back('"');
  return true;
}

base::Result<std::string> WriteJsonMessage(const Message& msg) {
  const JsonMessage& table = JsonMessageFor(msg.GetDescriptor());
  if (table.special_form) {
    return base::Error(std::string(ErrorPrefix()) + "message type " + table.descriptor->full_name() +
                       " is not supported");
  }
  Writer w(BuildBit() == 1);
  if (!w.WriteMessage(table, msg, 1)) return base::Error(w.error());
  return std::move(w.out());
}

}  // namespace proto::internal
