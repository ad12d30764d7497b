#include "yaml/reader.h"

#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/quote.h"
#include "yaml/events.h"
#include "yaml/internal/reader_text.h"
#include "yaml/internal/reader_tree.h"
#include "yaml/resolver.h"

namespace yaml {
namespace {

using Kind = tree::Value::Kind;
using internal::MapBuilder;
using internal::WrittenKey;

// Error texts. Each is shown behind kPrefix.
constexpr std::string_view kPrefix = "yaml: ";
constexpr std::string_view kMaxDepthText = "exceeded max depth of ";
constexpr std::string_view kIncompatible = "found incompatible YAML document";
constexpr std::string_view kUnmarshalErrors = "unmarshal errors:\n  ";
constexpr std::string_view kUnmarshalJoin = "\n  ";
constexpr std::string_view kBadMerge = "map merge requires map or sequence of maps as the value";
constexpr std::string_view kExcessiveAliasing = "document contains excessive aliasing";
constexpr std::string_view kBadBase64 = "!!binary value contains invalid base64 data";
constexpr std::string_view kInvalidKey = "invalid map key: ";
constexpr std::string_view kUnknownProblem = "unknown problem parsing YAML content";
constexpr std::string_view kNoMemory = "cannot allocate memory";
// "unknown anchor '%s' referenced", "anchor '%s' value contains itself",
// "cannot decode %s `%s` as a %s", "line %d: mapping key %#v already defined
// at line %d": assembled where they are raised.

constexpr std::string_view kTagPrefix = "tag:yaml.org,2002:";

// Aliases may expand to a share of all node readings that falls from 0.99 up
// to kShareFrom readings linearly to 0.10 at kShareTo and beyond, once a
// document has more than kMinAliasReadings and kMinReadings. A scalar counts
// one reading per started kReadingBytes of its text, so that aliases of one
// long text cannot multiply memory unchecked either.
constexpr std::uint64_t kReadingBytes = 64;
constexpr std::uint64_t kMinAliasReadings = 100;
constexpr std::uint64_t kMinReadings = 1000;
constexpr std::uint64_t kShareFrom = 400'000;
constexpr std::uint64_t kShareTo = 4'000'000;
constexpr double kShareHigh = 0.99;
constexpr double kShareLow = 0.10;

base::Error Fail(std::string_view text) {
  std::string s(kPrefix);
  s += text;
  return base::Error(std::move(s));
}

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

base::Error SyntaxError(const yaml_parser_t& p, std::string_view in) {
  if (p.error == YAML_MEMORY_ERROR) return Fail(kNoMemory);
  const std::size_t line =
      p.error == YAML_READER_ERROR ? LineAtOffset(in, p.problem_offset, p.encoding) : p.problem_mark.line + 1;
  std::string s = "line " + std::to_string(line) + ": ";
  s += p.problem ? std::string_view(p.problem) : kUnknownProblem;
  return Fail(s);
}

enum class Tag { kNone, kStr, kBinary, kNull, kBool, kInt, kFloat, kTimestamp, kOther };

Tag ClassifyTag(std::string_view tag) {
  if (tag.empty()) return Tag::kNone;
  if (tag.substr(0, kTagPrefix.size()) != kTagPrefix) return Tag::kOther;
  const std::string_view name = tag.substr(kTagPrefix.size());
  if (name == "str") return Tag::kStr;
  if (name == "binary") return Tag::kBinary;
  if (name == "null") return Tag::kNull;
  if (name == "bool") return Tag::kBool;
  if (name == "int") return Tag::kInt;
  if (name == "float") return Tag::kFloat;
  if (name == "timestamp") return Tag::kTimestamp;
  return Tag::kOther;
}

// The short tag of a resolved scalar, as "cannot decode" names it.
std::string_view ResolvedTag(const tree::Value& v) {
  switch (v.kind()) {
    case Kind::kNull:
      return "!!null";
    case Kind::kBool:
      return "!!bool";
    case Kind::kInt:
    case Kind::kUint:
      return "!!int";
    case Kind::kDouble:
      return "!!float";
    case Kind::kTime:
      return "!!timestamp";
    default:
      return "!!str";
  }
}

// A node that has been read, on its way to the collection that holds it.
struct Node {
  tree::Value value;
  bool collection = false;
  bool reads_text = false;     // as a key: see ReadScalar
  bool merge = false;          // the plain, untagged "<<"
  std::string_view text;       // a scalar (or an alias of one) as written
  std::uint64_t alias_of = 0;  // the anchor definition an alias names
  std::uint32_t line = 0;
  std::uint64_t pos = 0;
  int height = 0;  // levels of collections, 0 for a scalar
};

// A defined anchor. A collection's elements are not copied: they stay where
// the tree holds them (moving a vector keeps its buffer), and nothing the
// reader drops is freed before the end (see Reader::graveyard_).
struct Anchor {
  std::uint64_t id = 0;
  bool open = true;  // still being read: an alias now would name itself
  bool collection = false;
  bool reads_text = false;
  tree::Value scalar;
  std::string text;
  Kind kind = Kind::kNull;
  const void* data = nullptr;
  std::size_t size = 0;
  std::uint64_t readings = 1;  // nodes that one expansion reads
  int height = 0;
};

struct Frame {
  enum class Type { kList, kMap, kSkip };

  // Frames are reused from one collection to the next, so that their buffers
  // keep their capacity: a typical record has many small mappings.
  void Reset(Type t, bool map_event) {
    type = t;
    is_map = map_event;
    list.clear();
    if (t == Type::kList) list.reserve(list_hint);
    map.Reset(t == Type::kMap);
    expect_key = true;
    collided = false;
    key = tree::Value();
    key_merge = false;
    anchor.clear();
    anchor_id = 0;
    child_height = 0;
  }

  Type type = Type::kList;
  bool is_map = false;  // for a skipped collection: what it was
  tree::List list;
  std::size_t list_hint = 0;
  MapBuilder map;
  bool expect_key = true;
  bool collided = false;  // a duplicate key was found: read no further
  tree::Value key;
  bool key_merge = false;
  std::string anchor;
  std::uint64_t anchor_id = 0;
  std::uint64_t readings_at_start = 0;
  std::size_t errors_mark = 0;
  int child_height = 0;
  std::uint32_t line = 0;
  std::uint64_t pos = 0;
};

struct DuplicateKey {
  std::uint64_t earlier_pos, later_pos;
  std::string text;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  base::Result<tree::Value> Run() {
    Parser parser(in_);
    if (!parser.ok()) return Fail(kNoMemory);
    for (;;) {
      Event ev;
      if (!yaml_parser_parse(parser.get(), ev.get())) return SyntaxError(*parser.get(), in_);
      const yaml_event_t& e = *ev;
      switch (e.type) {
        case YAML_NO_EVENT:
        case YAML_STREAM_START_EVENT:
          break;
        case YAML_DOCUMENT_START_EVENT: {
          // libyaml also takes 1.2; this reader reads 1.1 alone.
          const yaml_version_directive_t* v = e.data.document_start.version_directive;
          if (v && (v->major != 1 || v->minor != 1))
            return Fail("line " + std::to_string(e.start_mark.line + 1) + ": " + std::string(kIncompatible));
          break;
        }
        case YAML_DOCUMENT_END_EVENT:
        case YAML_STREAM_END_EVENT:
          return Finish();
        case YAML_ALIAS_EVENT:
          RETURN_IF_ERROR(ReadAlias(e));
          break;
        case YAML_SCALAR_EVENT:
          RETURN_IF_ERROR(ReadScalar(e));
          break;
        case YAML_SEQUENCE_START_EVENT:
          RETURN_IF_ERROR(Open(e, false, View(e.data.sequence_start.anchor)));
          break;
        case YAML_MAPPING_START_EVENT:
          RETURN_IF_ERROR(Open(e, true, View(e.data.mapping_start.anchor)));
          break;
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          RETURN_IF_ERROR(Close());
          break;
      }
    }
  }

 private:
  base::Result<tree::Value> Finish() {
    if (!duplicates_.empty()) {
      std::sort(duplicates_.begin(), duplicates_.end(), [](const DuplicateKey& a, const DuplicateKey& b) {
        return a.earlier_pos != b.earlier_pos ? a.earlier_pos < b.earlier_pos : a.later_pos < b.later_pos;
      });
      std::string s(kUnmarshalErrors);
      for (std::size_t i = 0; i < duplicates_.size(); ++i) {
        if (i > 0) s += kUnmarshalJoin;
        s += duplicates_[i].text;
      }
      return Fail(s);
    }
    return std::move(root_);
  }

  // Inside a mapping that stopped at a duplicate key, or in what it holds,
  // nodes are not read any more; only the keys of that mapping are checked.
  bool Skipping() const {
    if (depth_ == 0) return false;
    const Frame& f = frames_[depth_ - 1];
    return f.type == Frame::Type::kSkip || f.collided;
  }

  base::Result<void> Count(std::uint64_t readings, bool alias) {
    readings_ += readings;
    if (alias) alias_readings_ += readings;
    if (alias_readings_ <= kMinAliasReadings || readings_ <= kMinReadings) return {};
    double share = kShareHigh;
    if (readings_ >= kShareTo) {
      share = kShareLow;
    } else if (readings_ > kShareFrom) {
      share = kShareHigh - (kShareHigh - kShareLow) * static_cast<double>(readings_ - kShareFrom) /
                               static_cast<double>(kShareTo - kShareFrom);
    }
    if (static_cast<double>(alias_readings_) > share * static_cast<double>(readings_)) return Fail(kExcessiveAliasing);
    return {};
  }

  base::Result<void> ReadScalar(const yaml_event_t& e) {
    const auto& s = e.data.scalar;
    const std::uint64_t weight = s.length > kReadingBytes ? (s.length + kReadingBytes - 1) / kReadingBytes : 1;
    RETURN_IF_ERROR(Count(weight, false));
    Node n;
    n.text = std::string_view(reinterpret_cast<const char*>(s.value), s.length);
    n.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
    n.pos = e.start_mark.index;
    const std::string_view anchor = View(s.anchor);
    if (Skipping()) {
      if (!anchor.empty()) DefineSkipped(anchor);
      return Deliver(std::move(n));
    }
    const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
    const std::string_view tag_text = View(s.tag);
    const Tag tag = ClassifyTag(tag_text);
    // A key reads as text when it is quoted or a block scalar, tagged !!str,
    // or plain and resolving to text (the merge key excepted).
    switch (tag) {
      case Tag::kNone:
        if (plain) {
          n.value = ResolvePlain(n.text);
          n.merge = IsMergeKey(n.text);
          n.reads_text = n.value.is(Kind::kText) && !n.merge;
        } else {
          n.value = tree::Value(std::string(n.text));
          n.reads_text = true;
        }
        break;
      case Tag::kStr:
        n.value = tree::Value(std::string(n.text));
        n.reads_text = true;
        break;
      case Tag::kBinary: {
        std::string bytes;
        if (!base::DecodeBase64Lines(n.text, &bytes)) return Fail(kBadBase64);
        n.value = tree::Value(std::move(bytes));
        break;
      }
      case Tag::kNull:
      case Tag::kBool:
      case Tag::kInt:
      case Tag::kFloat:
      case Tag::kTimestamp: {
        n.value = ResolvePlain(n.text);
        const Kind k = n.value.kind();
        bool fits = false;
        switch (tag) {
          case Tag::kNull:
            fits = k == Kind::kNull;
            break;
          case Tag::kBool:
            fits = k == Kind::kBool;
            break;
          case Tag::kInt:
            fits = k == Kind::kInt || k == Kind::kUint;
            break;
          case Tag::kFloat:
            if (k == Kind::kInt) n.value = tree::Value(static_cast<double>(n.value.as_int()));
            if (k == Kind::kUint) n.value = tree::Value(static_cast<double>(n.value.as_uint()));
            fits = k == Kind::kDouble || k == Kind::kInt || k == Kind::kUint;
            break;
          default:
            fits = k == Kind::kTime;
            break;
        }
        if (!fits) {
          std::string msg = "cannot decode ";
          msg += ResolvedTag(n.value);
          msg += " `";
          msg += n.text;
          msg += "` as a !!";
          msg += tag_text.substr(kTagPrefix.size());
          return Fail(msg);
        }
        break;
      }
      case Tag::kOther:
        n.value = tree::Value(std::string(n.text));
        break;
    }
    if (!anchor.empty()) {
      Anchor& a = anchors_[std::string(anchor)];
      a = Anchor{};
      a.id = ++anchor_ids_;
      a.open = false;
      a.reads_text = n.reads_text;
      a.scalar = n.value;
      a.readings = weight;
      a.text = std::string(n.text);
    }
    return Deliver(std::move(n));
  }

  base::Result<void> ReadAlias(const yaml_event_t& e) {
    const std::string name(View(e.data.alias.anchor));
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return Fail("unknown anchor '" + name + "' referenced");
    const Anchor& a = it->second;
    if (a.open) return Fail("anchor '" + name + "' value contains itself");
    Node n;
    n.collection = a.collection;
    n.reads_text = a.reads_text;
    n.text = a.text;
    n.alias_of = a.id;
    n.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
    n.pos = e.start_mark.index;
    n.height = a.height;
    if (Skipping()) return Deliver(std::move(n));
    if (depth_ + a.height > static_cast<std::size_t>(kMaxDepth))
      return Fail(std::string(kMaxDepthText) + std::to_string(kMaxDepth));
    // Counted before the copy is made, so a billion laughs stops while small.
    RETURN_IF_ERROR(Count(a.readings, true));
    n.value = Expand(a);
    return Deliver(std::move(n));
  }

  static tree::Value Expand(const Anchor& a) {
    if (!a.collection) return a.scalar;
    switch (a.kind) {
      case Kind::kList: {
        const auto* in = static_cast<const tree::Value*>(a.data);
        tree::List out;
        out.reserve(a.size);
        for (std::size_t i = 0; i < a.size; ++i) out.push_back(internal::DeepCopy(in[i]));
        return tree::Value(std::move(out));
      }
      case Kind::kTextMap: {
        const auto* in = static_cast<const tree::TextMap::value_type*>(a.data);
        tree::TextMap out;
        out.reserve(a.size);
        for (std::size_t i = 0; i < a.size; ++i) out.emplace_back(in[i].first, internal::DeepCopy(in[i].second));
        return tree::Value(std::move(out));
      }
      default: {
        const auto* in = static_cast<const tree::AnyMap::value_type*>(a.data);
        tree::AnyMap out;
        out.reserve(a.size);
        for (std::size_t i = 0; i < a.size; ++i) out.emplace_back(in[i].first, internal::DeepCopy(in[i].second));
        return tree::Value(std::move(out));
      }
    }
  }

  // A scalar anchor inside skipped content: its node is not read, so an alias
  // of it gets null (the reading fails at the end anyway, with the duplicate
  // keys that caused the skip). Skipped collections get empty ones.
  void DefineSkipped(std::string_view name) {
    Anchor& a = anchors_[std::string(name)];
    a = Anchor{};
    a.id = ++anchor_ids_;
    a.open = false;
  }

  base::Result<void> Open(const yaml_event_t& e, bool is_map, std::string_view anchor) {
    RETURN_IF_ERROR(Count(1, false));
    if (depth_ >= static_cast<std::size_t>(kMaxDepth))
      return Fail(std::string(kMaxDepthText) + std::to_string(kMaxDepth));
    const bool skip = Skipping();
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.Reset(skip ? Frame::Type::kSkip : is_map ? Frame::Type::kMap : Frame::Type::kList, is_map);
    f.readings_at_start = readings_ - 1;
    f.errors_mark = duplicates_.size();
    f.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
    f.pos = e.start_mark.index;
    if (!anchor.empty()) {
      f.anchor = std::string(anchor);
      Anchor& a = anchors_[f.anchor];
      a = Anchor{};
      a.id = f.anchor_id = ++anchor_ids_;
    }
    return {};
  }

  base::Result<void> Close() {
    // The frame stays in place, unused, while its node is delivered.
    Frame& f = frames_[--depth_];
    Node n;
    n.collection = true;
    n.height = f.child_height + 1;
    n.line = f.line;
    n.pos = f.pos;
    if (f.type == Frame::Type::kList) {
      n.value = tree::Value(internal::TakeSized(f.list, &f.list_hint));
    } else if (f.type == Frame::Type::kMap && !f.collided) {
      n.value = f.map.Finish();
    } else {
      if (f.type == Frame::Type::kMap) graveyard_.push_back(f.map.Finish());
      n.value = f.is_map ? tree::Value(tree::TextMap{}) : tree::Value(tree::List{});
      n.height = 1;
    }
    if (!f.anchor.empty()) {
      Anchor& a = anchors_[f.anchor];
      a = Anchor{};
      a.id = f.anchor_id;
      a.open = false;
      a.collection = true;
      a.kind = n.value.kind();
      switch (a.kind) {
        case Kind::kList:
          a.data = n.value.as_list().data();
          a.size = n.value.as_list().size();
          break;
        case Kind::kTextMap:
          a.data = n.value.as_text_map().data();
          a.size = n.value.as_text_map().size();
          break;
        default:
          a.data = n.value.as_any_map().data();
          a.size = n.value.as_any_map().size();
          break;
      }
      a.readings = readings_ - f.readings_at_start;
      a.height = n.height;
    }
    return Deliver(std::move(n));
  }

  // Places a finished node into the collection on top of the stack.
  base::Result<void> Deliver(Node&& n) {
    if (depth_ == 0) {
      root_ = std::move(n.value);
      return {};
    }
    Frame& f = frames_[depth_ - 1];
    f.child_height = std::max(f.child_height, n.height);
    switch (f.type) {
      case Frame::Type::kSkip:
        return {};
      case Frame::Type::kList:
        f.list.push_back(std::move(n.value));
        return {};
      case Frame::Type::kMap:
        break;
    }
    if (!f.expect_key) {
      f.expect_key = true;
      if (f.collided) return {};
      if (f.key_merge) return Merge(f, std::move(n.value));
      if (f.map.any_keyed()) {
        f.map.SetAny(std::move(f.key), std::move(n.value), &graveyard_);
      } else {
        f.map.SetText(std::move(f.key.as_text()), std::move(n.value), &graveyard_);
      }
      return {};
    }
    f.expect_key = false;
    if (n.collection) {
      if (f.collided) return {};
      return Fail(std::string(kInvalidKey) + internal::RenderKey(n.value));
    }
    WrittenKey w{std::string(n.text), n.alias_of, n.line, n.pos};
    f.map.AddWrittenKey(std::move(w), [&](const WrittenKey& earlier) {
      if (!f.collided) {
        // Collisions found so far inside this mapping are not reported.
        duplicates_.resize(f.errors_mark);
        f.collided = true;
      }
      std::string s = "line " + std::to_string(n.line) + ": mapping key ";
      base::AppendQuoted(s, n.text);
      s += " already defined at line " + std::to_string(earlier.line);
      duplicates_.push_back({earlier.pos, n.pos, std::move(s)});
    });
    if (f.collided) return {};
    f.key_merge = n.merge;
    if (n.merge || !n.reads_text) f.map.MakeAnyKeyed();
    if (n.alias_of != 0) f.map.CheckEveryKey();
    f.key = std::move(n.value);
    return {};
  }

  // "<<": a mapping, or a list of mappings, whose entries are set here; of a
  // list, the earlier mappings win, so they are set last.
  base::Result<void> Merge(Frame& f, tree::Value v) {
    auto is_map = [](const tree::Value& m) { return m.is(Kind::kTextMap) || m.is(Kind::kAnyMap); };
    f.map.MakeAnyKeyed();
    f.map.CheckEveryKey();
    if (is_map(v)) {
      f.map.MergeFrom(v, &graveyard_);
    } else if (v.is(Kind::kList)) {
      const tree::List& list = v.as_list();
      for (const tree::Value& m : list)
        if (!is_map(m)) return Fail(kBadMerge);
      for (auto it = list.rbegin(); it != list.rend(); ++it) f.map.MergeFrom(*it, &graveyard_);
    } else {
      return Fail(kBadMerge);
    }
    graveyard_.push_back(std::move(v));
    return {};
  }

  std::string_view in_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  tree::Value root_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::uint64_t anchor_ids_ = 0;
  std::uint64_t readings_ = 0;
  std::uint64_t alias_readings_ = 0;
  std::vector<DuplicateKey> duplicates_;
  // Values the reader replaces or drops: kept to the end, since an anchor may
  // point into them.
  std::vector<tree::Value> graveyard_;
};

}  // namespace

base::Result<tree::Value> Read(std::string_view text) { return Reader(text).Run(); }

}  // namespace yaml
