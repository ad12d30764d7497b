#include "yaml/events.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/fill.h"
#include "yaml/line_break.h"
#include "yaml/resolver.h"

namespace pbconv::yaml {
namespace {

// Error texts, whole; base::Fill fills their named places.
constexpr std::string_view kSyntax = "yaml: line {line}: {problem}";
constexpr std::string_view kUnknownProblem = "unknown problem parsing YAML content";
constexpr std::string_view kIncompatible = "yaml: line {line}: found incompatible YAML document";
constexpr std::string_view kTooDeep = "yaml: exceeded max depth of 10000";
constexpr std::string_view kNoMemory = "yaml: cannot allocate memory";
static_assert(kMaxDepth == 10000, "kTooDeep shows the limit");

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// The tags the reader gives a meaning to, by their short form: "!!int"
// stands for kTagPrefix + "int".
struct TagName {
  TagKind kind;
  std::string_view short_form;
};
constexpr TagName kTagNames[] = {
    {TagKind::kStr, "!!str"},     {TagKind::kBinary, "!!binary"},       {TagKind::kNull, "!!null"},
    {TagKind::kBool, "!!bool"},   {TagKind::kInt, "!!int"},             {TagKind::kFloat, "!!float"},
    {TagKind::kMap, "!!map"},     {TagKind::kTimestamp, "!!timestamp"}, {TagKind::kSeq, "!!seq"},
};

// The line (from 1) of byte `offset` of the raw input, for errors of
// libyaml's decoder, which carry an offset rather than a mark.
std::size_t LineAtOffset(std::string_view in, std::size_t offset, yaml_encoding_t encoding) {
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

base::Error SyntaxError(const yaml_parser_t& p, std::string_view in) {
  if (p.error == YAML_MEMORY_ERROR) return NoMemory();
  const std::size_t line =
      p.error == YAML_READER_ERROR ? LineAtOffset(in, p.problem_offset, p.encoding) : p.problem_mark.line + 1;
  const std::string_view problem = p.problem ? std::string_view(p.problem) : kUnknownProblem;
  return base::Error(base::Fill(kSyntax, {{"line", base::Decimal(line)}, {"problem", problem}}));
}

base::Error IncompatibleVersion(std::size_t line) {
  return base::Error(base::Fill(kIncompatible, {{"line", base::Decimal(line)}}));
}

base::Error TooDeep() { return base::Error(std::string(kTooDeep)); }

base::Error NoMemory() { return base::Error(std::string(kNoMemory)); }

TagKind ClassifyTag(std::string_view tag) {
  if (tag.empty()) return TagKind::kNone;
  if (tag == "!") return TagKind::kNonSpecific;
  if (tag.substr(0, kTagPrefix.size()) != kTagPrefix) return TagKind::kOther;
  const std::string_view name = tag.substr(kTagPrefix.size());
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
