#include "yaml/events.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/fill.h"
#include "base/utf8.h"
#include "yaml/resolver.h"

namespace pbconv::yaml {
namespace {

// Error texts, whole; base::Fill fills their named places.
constexpr std::string_view kSyntax = "yaml: line {line}: {problem}";
constexpr std::string_view kLine = "{line}";  // how the texts show a position
constexpr std::string_view kUnknownProblem = "unknown problem parsing YAML content";
constexpr std::string_view kIncompatible = "yaml: line {line}: found incompatible YAML document";
constexpr std::string_view kTooDeep = "yaml: exceeded max depth of 10000";
constexpr std::string_view kNoMemory = "yaml: cannot allocate memory";
static_assert(kMaxDepth == 10000, "kTooDeep shows the limit");

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The line (from 1) of byte `offset` of the raw input, for errors of
// libyaml's decoder, which carry an offset rather than a mark. Line breaks
// are those of YAML 1.1: CR LF, CR, LF, NEL, LS and PS.
std::size_t LineAtOffset(std::string_view in, std::size_t offset, yaml_encoding_t encoding) {
  offset = std::min(offset, in.size());
  std::size_t line = 1;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
    return encoding == YAML_UTF16LE_ENCODING ? (b1 << 8 | b0) : (b0 << 8 | b1);
  };
  if (encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING) {
    for (std::size_t i = 0; i + 1 < offset; i += 2) {
      const std::uint32_t u = unit(i);
      if (u == '\r' && i + 3 < offset && unit(i + 2) == '\n') continue;
      if (u == '\n' || u == '\r' || u == 0x85 || u == 0x2028 || u == 0x2029) ++line;
    }
    return line;
  }
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = in[i];
    if (c == '\r' && i + 1 < offset && in[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      ++line;
    } else if (c == '\xC2' && i + 1 < offset && in[i + 1] == '\x85') {
      ++line;
    } else if (c == '\xE2' && i + 2 < offset && in[i + 1] == '\x80' && (in[i + 2] == '\xA8' || in[i + 2] == '\xA9')) {
      ++line;
    }
  }
  return line;
}

}  // namespace

base::Error SyntaxError(const yaml_parser_t& p, std::string_view in) {
  if (p.error == YAML_MEMORY_ERROR) return NoMemory();
  // The reader (decoding) knows the byte, the scanner and parser the mark.
  const base::Position at = p.error == YAML_READER_ERROR
                                ? base::Position{p.problem_offset, LineAtOffset(in, p.problem_offset, p.encoding), 0}
                                : PositionOf(in, p.problem_mark);
  const std::string_view problem = p.problem ? std::string_view(p.problem) : kUnknownProblem;
  return base::FillError(kSyntax, {{"problem", problem}}, {{"line", at, kLine}});
}

base::Error IncompatibleVersion(std::string_view in, const yaml_mark_t& mark) {
  return base::FillError(kIncompatible, {}, {{"line", PositionOf(in, mark), kLine}});
}

ByteOffsets::ByteOffsets(std::string_view in) : in_(in) {
  // The encoding as libyaml detects it: by the byte-order mark, else UTF-8.
  if (in.substr(0, 2) == "\xFF\xFE" || in.substr(0, 2) == "\xFE\xFF") {
    utf16_ = true;
    little_endian_ = in[0] == '\xFF';
    start_ = 2;
  } else if (in.substr(0, 3) == "\xEF\xBB\xBF") {
    start_ = 3;
  }
  byte_ = start_;
}

std::uint64_t ByteOffsets::Of(std::uint64_t index) {
  if (index < index_) {
    index_ = 0;
    byte_ = start_;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(in_.data());
  const std::size_t size = in_.size();
  for (; index_ < index && byte_ < size; ++index_) {
    if (utf16_) {
      auto unit = [&](std::size_t i) -> unsigned {
        return little_endian_ ? (data[i + 1] << 8 | data[i]) : (data[i] << 8 | data[i + 1]);
      };
      if (byte_ + 2 > size) return size;
      const unsigned u = unit(byte_);
      // A surrogate pair is one character.
      byte_ += u >= 0xD800 && u < 0xDC00 && byte_ + 4 <= size ? 4 : 2;
    } else {
      const std::size_t n = data[byte_] < 0x80 ? 1 : base::Utf8SequenceLength(data + byte_, data + size);
      byte_ += n == 0 ? 1 : n;
    }
  }
  return byte_;
}

base::Position PositionOf(std::string_view in, const yaml_mark_t& mark) {
  return base::Position{ByteOffsets(in).Of(mark.index), mark.line + 1, mark.column + 1};
}

base::Error TooDeep() { return base::Error(std::string(kTooDeep)); }

base::Error NoMemory() { return base::Error(std::string(kNoMemory)); }

TagKind ClassifyTag(std::string_view tag) {
  if (tag.empty()) return TagKind::kNone;
  if (tag == "!") return TagKind::kNonSpecific;
  if (tag.substr(0, kTagPrefix.size()) != kTagPrefix) return TagKind::kOther;
  const std::string_view name = tag.substr(kTagPrefix.size());
  if (name == "str") return TagKind::kStr;
  if (name == "binary") return TagKind::kBinary;
  if (name == "null") return TagKind::kNull;
  if (name == "bool") return TagKind::kBool;
  if (name == "int") return TagKind::kInt;
  if (name == "float") return TagKind::kFloat;
  if (name == "timestamp") return TagKind::kTimestamp;
  if (name == "map") return TagKind::kMap;
  if (name == "seq") return TagKind::kSeq;
  return TagKind::kOther;
}

bool CollectionTagFits(TagKind tag, bool is_map) {
  switch (tag) {
    case TagKind::kNone:
    case TagKind::kNonSpecific:
    case TagKind::kOther:
      return true;
    case TagKind::kMap:
      return is_map;
    case TagKind::kSeq:
      return !is_map;
    case TagKind::kStr:
    case TagKind::kBinary:
    case TagKind::kNull:
    case TagKind::kBool:
    case TagKind::kInt:
    case TagKind::kFloat:
    case TagKind::kTimestamp:
      return false;
  }
  return false;
}

bool UntaggedReadsAsText(const yaml_event_t& e, tree::Value* resolved) {
  return e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || !ResolveNonText(ScalarText(e), resolved);
}

bool IsPlainMergeKey(const yaml_event_t& e) {
  return e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && IsMergeKey(ScalarText(e));
}

}  // namespace pbconv::yaml
