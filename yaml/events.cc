/*
 * Applies shared rules to libyaml's events and errors: where an error lies, what a tag means, and
 * whether an untagged scalar is text. Errors start from libyaml's mark or byte offset, which
 * PositionOf and LineAtOffset turn into places in the raw input before the message is filled in.
 * Tags go through one table in both directions, from long form to TagKind and from TagKind to
 * short form. Only ByteOffsets keeps state between calls, a cursor that moves forward through the
 * input.
 */
#include "yaml/events.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/fill.h"
#include "base/utf8.h"
#include "yaml/line_break.h"
#include "yaml/resolver.h"

namespace pbconv::yaml {
namespace {

// Error texts, whole; base::Fill fills their named places.
constexpr std::string_view kSyntax = "yaml: line {line}: {problem}";
constexpr std::string_view kLine = "{line}";  // how the texts show a position
constexpr std::string_view kLineColumn = "{line}:{column}";
constexpr std::string_view kUnknownProblem = "unknown problem parsing YAML content";
constexpr std::string_view kIncompatible = "yaml: line {line}: found incompatible YAML document";
constexpr std::string_view kTooDeep = "yaml: exceeded max depth of 10000";
constexpr std::string_view kNoMemory = "yaml: cannot allocate memory";
// The message spells the limit out as digits, so changing kMaxDepth must fail to compile until the
// text is changed too.
static_assert(kMaxDepth == 10000, "kTooDeep shows the limit");

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The tags the reader gives a meaning to, by their short form: "!!int"
// stands for kTagPrefix + "int".
struct TagName {
  TagKind kind;
  std::string_view short_form;
};
// ClassifyTag and ShortTag both search this table; a kind without an entry has an empty short
// form.
constexpr TagName kTagNames[] = {
    {TagKind::kStr, "!!str"},     {TagKind::kBinary, "!!binary"},       {TagKind::kNull, "!!null"},
    {TagKind::kBool, "!!bool"},   {TagKind::kInt, "!!int"},             {TagKind::kFloat, "!!float"},
    {TagKind::kMap, "!!map"},     {TagKind::kTimestamp, "!!timestamp"}, {TagKind::kSeq, "!!seq"},
};

// The line (from 1) of byte `offset` of the raw input, for errors of
// libyaml's decoder, which carry an offset rather than a mark.
std::size_t LineAtOffset(std::string_view in, std::size_t offset, yaml_encoding_t encoding) {
  // Clamped so that the loops below cannot read past the input.
  offset = std::min(offset, in.size());
  std::size_t line = 1;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    const auto b0 = static_cast<unsigned char>(in[i]), b1 = static_cast<unsigned char>(in[i + 1]);
    return encoding == YAML_UTF16LE_ENCODING ? (b1 << 8 | b0) : (b0 << 8 | b1);
  };
  if (encoding == YAML_UTF16LE_ENCODING || encoding == YAML_UTF16BE_ENCODING) {
    // The breaks are all in the basic plane: one unit each.
    for (std::size_t i = 0; i + 1 < offset; i += 2) {
      const std::uint32_t u = unit(i);
      // CR LF is one break: the CR is skipped and the LF counted on the next turn. A CR whose LF
      // lies at or past the offset is judged by itself.
      if (u == '\r' && i + 3 < offset && unit(i + 2) == '\n') continue;
      if (IsLineBreak(u)) ++line;
    }
    return line;
  }
  for (std::size_t i = 0; i < offset;) {
    const int n = LineBreakAt(in.data() + i, in.data() + offset, /*more=*/false);
    if (n > 0) ++line;
    i += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
  return line;
}

}  // namespace

base::Error SyntaxError(const yaml_parser_t& p, std::string_view in, bool with_column) {
  // Checked first, because running out of memory has no place in the input to show.
  if (p.error == YAML_MEMORY_ERROR) return NoMemory();
  // The reader (decoding) knows the byte, the scanner and parser the mark.
  const base::Position at = p.error == YAML_READER_ERROR
                                ? base::Position{p.problem_offset, LineAtOffset(in, p.problem_offset, p.encoding), 0}
                                : PositionOf(in, p.problem_mark);
  const std::string_view problem = p.problem ? std::string_view(p.problem) : kUnknownProblem;
  // A decoding error has only a byte offset; its column was set to 0 above and must not be shown.
  const bool column = with_column && p.error != YAML_READER_ERROR;
  return base::FillError(kSyntax, {{"problem", problem}}, {{"line", at, column ? kLineColumn : kLine}});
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
  // Index 0 is the first character after the byte-order mark, so both the first pass and a rewind
  // begin at start_.
  byte_ = start_;
}

std::uint64_t ByteOffsets::Of(std::uint64_t index) {
  // The cursor only moves forward, so an earlier index has to start over. In UTF-8 "é: x", index 1
  // is byte 2; asking for index 0 afterwards rewinds.
  if (index < index_) {
    index_ = 0;
    byte_ = start_;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(in_.data());
  const std::size_t size = in_.size();
  // Stops at the end of the input as well, so an index past the last character gives the end, not
  // an error.
  for (; index_ < index && byte_ < size; ++index_) {
    if (utf16_) {
      auto unit = [&](std::size_t i) -> unsigned {
        return little_endian_ ? (data[i + 1] << 8 | data[i]) : (data[i] << 8 | data[i + 1]);
      };
      // A single byte left over at the end is no full unit; the answer is then the end of the
      // input.
      if (byte_ + 2 > size) return size;
      // A unit in 0xD800..0xDBFF opens a pair and takes four bytes, if that many are left; any
      // other unit takes two.
      const unsigned u = unit(byte_);
      // A surrogate pair is one character.
      byte_ += u >= 0xD800 && u < 0xDC00 && byte_ + 4 <= size ? 4 : 2;
    } else {
      const std::size_t n = data[byte_] < 0x80 ? 1 : base::Utf8SequenceLength(data + byte_, data + size);
      // A malformed sequence counts as one byte, which keeps the loop advancing.
      byte_ += n == 0 ? 1 : n;
    }
  }
  return byte_;
}

base::Position PositionOf(std::string_view in, const yaml_mark_t& mark) {
  // libyaml counts lines and columns from 0, positions from 1. Each call scans from the start of
  // the input; for many marks, keep one ByteOffsets and ask it in increasing order.
  return base::Position{ByteOffsets(in).Of(mark.index), mark.line + 1, mark.column + 1};
}

base::Error TooDeep() { return base::Error(std::string(kTooDeep)); }

base::Error NoMemory() { return base::Error(std::string(kNoMemory)); }

TagKind ClassifyTag(std::string_view tag) {
  if (tag.empty()) return TagKind::kNone;
  if (tag == "!") return TagKind::kNonSpecific;
  if (tag.substr(0, kTagPrefix.size()) != kTagPrefix) return TagKind::kOther;
  const std::string_view name = tag.substr(kTagPrefix.size());
  // Dropping the "!!" leaves the name to compare: "tag:yaml.org,2002:int" gives "int" and kInt,
  // while "tag:yaml.org,2002:set" matches no entry and is kOther.
  for (const TagName& t : kTagNames)
    if (t.short_form.substr(2) == name) return t.kind;
  return TagKind::kOther;
}

std::string_view ShortTag(TagKind tag) {
  for (const TagName& t : kTagNames)
    if (t.kind == tag) return t.short_form;
  return "";
}

TagKind TagOfValue(const tree::Value& v) {
  // Without a default label, a compiler that warns about unhandled enumerators points here when a
  // Kind is added; the return after the switch covers values outside the enumeration.
  switch (v.kind()) {
    case tree::Value::Kind::kNull:
      return TagKind::kNull;
    case tree::Value::Kind::kBool:
      return TagKind::kBool;
    case tree::Value::Kind::kInt:
    case tree::Value::Kind::kUint:
      return TagKind::kInt;
    case tree::Value::Kind::kDouble:
      return TagKind::kFloat;
    case tree::Value::Kind::kTime:
      return TagKind::kTimestamp;
    case tree::Value::Kind::kText:
      return TagKind::kStr;
    case tree::Value::Kind::kList:
      return TagKind::kSeq;
    case tree::Value::Kind::kTextMap:
    case tree::Value::Kind::kAnyMap:
      return TagKind::kMap;
  }
  return TagKind::kStr;
}

bool CollectionTagFits(TagKind tag, bool is_map) {
  // Unknown tags are let through, while a known tag must name this very sort of collection: !!seq
  // on a mapping fails, and so does !!str on either.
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
  // The style is tested first, so a quoted "12" is text without the resolver being asked, and
  // *resolved is then left untouched.
  return e.data.scalar.style != YAML_PLAIN_SCALAR_STYLE || !ResolveNonText(ScalarText(e), resolved);
}

bool IsPlainMergeKey(const yaml_event_t& e) {
  // A quoted "<<" is an ordinary key, hence the test of the style.
  return e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && IsMergeKey(ScalarText(e));
}

}  // namespace pbconv::yaml
