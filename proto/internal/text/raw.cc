/*
 * Checks protobuf wire data without a schema and prints it as text by field number. Tokens walks
 * the bytes one field at a time and stops at the first fault. ReadsAsMessage runs it to the end
 * while tracking open groups, and the printing functions walk the bytes again. AppendRawFields and
 * AppendBytesValue call each other for nested messages, bounded by a budget of levels that shrinks
 * on the way down.
 */
#include "proto/internal/text/raw.h"

#include <vector>

namespace pbconv::proto::internal {
namespace {

constexpr std::string_view kTruncated = "truncated field";
constexpr std::string_view kLongVarint = "varint of more than 64 bits";
constexpr std::string_view kLongTag = "tag of more than 32 bits";
constexpr std::string_view kFieldZero = "field number 0";
constexpr std::string_view kWireType = "invalid wire type ";
constexpr std::string_view kLongLength = "length of 2 GiB or more";
constexpr std::string_view kStrayEnd = "end of group without a start";
constexpr std::string_view kWrongEnd = "end of group ";
constexpr std::string_view kWrongEndOf = " in group ";
constexpr std::string_view kUnclosed = "group not closed: ";
constexpr std::string_view kTooDeep = "groups nested more than 100 levels deep";

enum WireType { kVarint = 0, kFixed64 = 1, kBytes = 2, kStartGroup = 3, kEndGroup = 4, kFixed32 = 5 };

// Reused from field to field: Next sets only the member that fits `type`, so the other keeps an
// older value. `bytes` points into the input.
struct Token {
  std::uint32_t number = 0;
  int type = 0;
  std::uint64_t value = 0;  // varint and fixed widths
  std::string_view bytes;   // length-delimited
  std::size_t start = 0;    // offset of the tag
};

// The fields of wire data one by one; a fault stops it with its text.
class Tokens {
 public:
  explicit Tokens(std::string_view data) : data_(data) {}
  bool done() const { return at_ == data_.size(); }
  std::string_view fault() const { return fault_; }
  std::size_t fault_at() const { return fault_at_; }

  bool Next(Token* t) {
    t->start = at_;
    std::uint64_t tag;
    // If Varint fails with `fault_` still empty, the varint was too long; otherwise the data ran
    // out. Five bytes carry 35 bits, hence the separate check of the value below.
    if (!Varint(&tag, 5)) return Fail(t->start, fault_.empty() ? kLongTag : fault_);
    if (tag > 0xFFFFFFFF) return Fail(t->start, kLongTag);
    t->number = static_cast<std::uint32_t>(tag >> 3);
    t->type = static_cast<int>(tag & 7);
    if (t->number == 0) return Fail(t->start, kFieldZero);
    switch (t->type) {
      case kVarint: return Varint(&t->value, 10) || Fail(t->start, fault_.empty() ? kLongVarint : fault_);
      case kFixed64: return Fixed(8, &t->value) || Fail(t->start, kTruncated);
      case kFixed32: return Fixed(4, &t->value) || Fail(t->start, kTruncated);
      case kStartGroup:
      case kEndGroup: return true;
      case kBytes: {
        std::uint64_t size;
        if (!Varint(&size, 5)) return Fail(t->start, fault_.empty() ? kLongLength : fault_);
        if (size > 0x7FFFFFFF) return Fail(t->start, kLongLength);
        // Compares with what is left instead of adding to `at_`, which cannot overflow since `at_`
        // never passes the end.
        if (size > data_.size() - at_) return Fail(t->start, kTruncated);
        t->bytes = data_.substr(at_, size);
        at_ += size;
        return true;
      }
      default: return Fail(t->start, std::string(kWireType) + std::to_string(t->type));
    }
  }

 private:
  // A varint of at most `max_bytes` bytes; a ten-byte one holds 64 bits.
  bool Varint(std::uint64_t* out, int max_bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < max_bytes; ++i) {
      if (at_ == data_.size()) {
        fault_ = kTruncated;
        return false;
      }
      const auto b = static_cast<unsigned char>(data_[at_++]);
      // Nine bytes fill 63 bits, so the tenth may add only the top one.
      if (i == 9 && b > 1) return false;
      // Low groups of seven bits come first: 0x96 0x01 gives 0x16 + (1 << 7) = 150.
      v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if (b < 0x80) {
        *out = v;
        return true;
      }
    }
    return false;
  }
  // Little-endian, so it reads from the last byte back: 78 56 34 12 gives 0x12345678.
  bool Fixed(int size, std::uint64_t* out) {
    if (static_cast<std::size_t>(size) > data_.size() - at_) return false;
    std::uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(data_[at_ + static_cast<std::size_t>(i)]);
    at_ += static_cast<std::size_t>(size);
    *out = v;
    return true;
  }
  bool Fail(std::size_t at, std::string_view text) {
    // `text` may be a view of `fault_` itself, so it is copied before the assignment.
    fault_ = std::string(text);
    fault_at_ = at;
    return false;
  }

  std::string_view data_;
  std::size_t at_ = 0;
  std::string fault_;
  std::size_t fault_at_ = 0;
};

void Indent(int level, std::string* out) { out->append(static_cast<std::size_t>(2 * level), ' '); }

void AppendBytesValue(std::string_view bytes, int levels, int indent, std::string* out);

}  // namespace

// `open` holds the numbers of the groups not yet closed, innermost last. Length-delimited contents
// are skipped unread, and empty data passes.
bool ReadsAsMessage(std::string_view data, int max_depth, RawFault* fault) {
  Tokens tokens(data);
  std::vector<std::uint32_t> open;
  Token t;
  auto fail = [&](std::string text, std::size_t at) {
    if (fault != nullptr) *fault = {std::move(text), at};
    return false;
  };
  while (!tokens.done()) {
    if (!tokens.Next(&t)) return fail(std::string(tokens.fault()), tokens.fault_at());
    if (t.type == kStartGroup) {
      if (static_cast<int>(open.size()) >= max_depth) return fail(std::string(kTooDeep), t.start);
      open.push_back(t.number);
    } else if (t.type == kEndGroup) {
      if (open.empty()) return fail(std::string(kStrayEnd), t.start);
      if (open.back() != t.number) {
        return fail(std::string(kWrongEnd) + std::to_string(t.number) + std::string(kWrongEndOf) +
                        std::to_string(open.back()),
                    t.start);
      }
      open.pop_back();
    }
  }
  if (!open.empty()) return fail(std::string(kUnclosed) + std::to_string(open.back()), data.size());
  return true;
}

void AppendHex(std::uint64_t v, int digits, std::string* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out->append("0x");
  for (int i = digits - 1; i >= 0; --i) out->push_back(kDigits[(v >> (4 * i)) & 0xF]);
}

void AppendCEscaped(std::string_view bytes, std::string* out) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      case '"': out->append("\\\""); break;
      case '\'': out->append("\\'"); break;
      case '\\': out->append("\\\\"); break;
      default:
        // Always three digits, so a digit that follows is not taken into the escape: 0xC3 becomes
        // \303 and 0x07 becomes \007.
        if (c < 0x20 || c >= 0x7F) {
          out->push_back('\\');
          out->push_back(static_cast<char>('0' + (c >> 6)));
          out->push_back(static_cast<char>('0' + ((c >> 3) & 7)));
          out->push_back(static_cast<char>('0' + (c & 7)));
        } else {
          out->push_back(ch);
        }
    }
  }
}

// Relies on ReadsAsMessage having passed `data`: a stray group end would take `depth` below zero,
// and a fault just ends the output early.
void AppendRawFields(std::string_view data, int levels, int indent, std::string* out) {
  Tokens tokens(data);
  Token t;
  int depth = 0;  // open groups
  while (!tokens.done() && tokens.Next(&t)) {
    if (t.type == kEndGroup) {
      // Lowered before indenting, so the brace lines up with the line that opened the group.
      --depth;
      Indent(indent + depth, out);
      out->append("}\n");
      continue;
    }
    Indent(indent + depth, out);
    out->append(std::to_string(t.number));
    switch (t.type) {
      case kVarint: out->append(": ").append(std::to_string(t.value)).push_back('\n'); break;
      case kFixed32:
        out->append(": ");
        AppendHex(t.value, 8, out);
        out->push_back('\n');
        break;
      case kFixed64:
        out->append(": ");
        AppendHex(t.value, 16, out);
        out->push_back('\n');
        break;
      case kStartGroup:
        out->append(" {\n");
        ++depth;
        break;
      // Each open group uses up one level of the budget, just as a nested message does.
      case kBytes: AppendBytesValue(t.bytes, levels - depth, indent + depth, out); break;
    }
  }
}

void AppendRawBytes(std::uint32_t number, std::string_view bytes, int levels, int indent, std::string* out) {
  Indent(indent, out);
  out->append(std::to_string(number));
  AppendBytesValue(bytes, levels, indent, out);
}

namespace {

// What follows a length-delimited field's number: a nested message while
// levels remain and the bytes check with as many levels of groups (a group
// and a nested message each take one), else a string.
void AppendBytesValue(std::string_view bytes, int levels, int indent, std::string* out) {
  // Empty bytes would pass as a message without fields, so they are shown as "" instead. The test
  // is `> 0` because the budget can go negative: with one level left, a payload may hold a group,
  // and a field inside it arrives here with 1 - 1 - 1 = -1.
  if (!bytes.empty() && levels > 0 && ReadsAsMessage(bytes, levels, nullptr)) {
    out->append(" {\n");
    AppendRawFields(bytes, levels - 1, indent + 1, out);
    Indent(indent, out);
    out->append("}\n");
  } else {
    out->append(": \"");
    AppendCEscaped(bytes, out);
    out->append("\"\n");
  }
}

}  // namespace
}  // namespace pbconv::proto::internal
