#include "yaml/reader.h"

#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/fill.h"
#include "base/quote.h"
#include "tree/repeated_keys.h"
#include "yaml/events.h"
#include "yaml/internal/reader_text.h"
#include "yaml/internal/reader_tree.h"
#include "yaml/resolver.h"

namespace pbconv::yaml {
namespace {

using Kind = tree::Value::Kind;
using base::Decimal;
using base::Fill;
using internal::MapBuilder;
using internal::WrittenKey;

// Error texts, whole; base::Fill fills their named places. The event
// loop's own (syntax, %YAML version, depth) are in events.cc.
constexpr std::string_view kUnmarshalErrors = "yaml: unmarshal errors:\n  ";
constexpr std::string_view kUnmarshalJoin = "\n  ";
constexpr std::string_view kDuplicateKey = "line {line}: mapping key {key} already defined at line {earlier_line}";
constexpr std::string_view kLine = "{line}";  // how a position shows in kDuplicateKey
constexpr std::string_view kMoreDuplicates = "... and {count} more duplicate keys";
constexpr std::string_view kBadMerge = "yaml: map merge requires map or sequence of maps as the value";
constexpr std::string_view kExcessiveAliasing = "yaml: document contains excessive aliasing";
constexpr std::string_view kBadBase64 = "yaml: !!binary value contains invalid base64 data";
constexpr std::string_view kInvalidKey = "yaml: invalid map key: {key}";
constexpr std::string_view kUnknownAnchor = "yaml: unknown anchor '{anchor}' referenced";
constexpr std::string_view kContainsItself = "yaml: anchor '{anchor}' value contains itself";
constexpr std::string_view kCannotDecode = "yaml: cannot decode {resolved_tag} `{value}` as a {tag}";

// The duplicate-key text stops growing at this size (see Reader::Finish):
// N equal keys make N(N-1)/2 lines.
constexpr std::size_t kMaxDuplicateText = std::size_t{1} << 20;

// Aliases may expand to a share of all node readings that falls from 0.99 up
// to kShareFrom readings linearly to 0.10 at kShareTo and beyond, once a
// document has more than kMinAliasReadings and kMinReadings. A scalar counts
// one reading per started kReadingBytes of its text, so that aliases of one
// long text cannot multiply memory unchecked either. A merge that has to copy
// an anchored mapping counts its readings as an alias would.
constexpr std::uint64_t kReadingBytes = 64;
constexpr std::uint64_t kMinAliasReadings = 100;
constexpr std::uint64_t kMinReadings = 1000;
constexpr std::uint64_t kShareFrom = 400'000;
constexpr std::uint64_t kShareTo = 4'000'000;
constexpr double kShareHigh = 0.99;
constexpr double kShareLow = 0.10;

base::Error Fail(std::string_view text) { return base::Error(std::string(text)); }

// The element buffer of a collection, by which anchors point into the tree.
const void* DataOf(const tree::Value& v) {
  switch (v.kind()) {
    case Kind::kList:
      return v.as_list().data();
    case Kind::kTextMap:
      return v.as_text_map().data();
    case Kind::kAnyMap:
      return v.as_any_map().data();
    default:
      return nullptr;
  }
}

// A node that has been read, on its way to the collection that holds it.
struct Node {
  tree::Value value;
  bool collection = false;
  bool reads_text = false;     // as a key: see Reader::Scalar
  bool merge = false;          // the plain, untagged "<<"
  std::string_view text;       // a scalar (or an alias of one) as written
  std::uint64_t alias_of = 0;  // the anchor definition an alias names
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint64_t pos = 0;
  int height = 0;  // levels of collections, 0 for a scalar
};

// A defined anchor. A collection's elements are not copied: they stay where
// the tree holds them (moving a vector keeps its buffer), and nothing that an
// anchor may point into is freed before the end (see Reader::graveyard_ and
// Reader::pinned_).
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

enum class FrameKind { kList, kMap, kSkip };

struct Frame {
  // Frames are reused from one collection to the next, so that their buffers
  // keep their capacity: a typical record has many small mappings.
  void Reset(FrameKind k, bool map_event) {
    kind = k;
    is_map = map_event;
    list.clear();
    if (k == FrameKind::kList) list.reserve(list_hint);
    map.Reset(k == FrameKind::kMap);
    expect_key = true;
    collided = false;
    key = tree::Value();
    key_merge = false;
    bad_tag = TagKind::kNone;
    anchor.clear();
    anchor_id = 0;
    child_height = 0;
  }

  FrameKind kind = FrameKind::kList;
  bool is_map = false;  // for a skipped collection: what it was
  tree::List list;
  std::size_t list_hint = 0;
  MapBuilder map;
  bool expect_key = true;
  bool collided = false;  // a duplicate key was found: read no further
  tree::Value key;
  bool key_merge = false;
  TagKind bad_tag = TagKind::kNone;  // a tag that does not fit the collection
  std::string anchor;
  std::uint64_t anchor_id = 0;
  std::uint64_t readings_at_start = 0;
  std::size_t errors_mark = 0;
  int child_height = 0;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::uint64_t pos = 0;
};

// The keys of one mapping that share one written form, in the order written
// (at least two): each later one collides with every earlier one.
struct DuplicateGroup {
  struct At {
    std::uint32_t line, column;
    std::uint64_t pos;
    std::uint64_t offset = 0;  // the byte offset of `pos`, filled by Finish
  };
  std::string text;
  std::vector<At> at;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  base::Result<tree::Value> Run() {
    PBCONV_RETURN_IF_ERROR(ReadEvents(in_, *this));
    return Finish();
  }

  // The sink of ReadEvents.
  base::Result<void> Scalar(const yaml_event_t& e);
  base::Result<void> Alias(const yaml_event_t& e);
  base::Result<void> Open(const yaml_event_t& e, bool is_map);
  base::Result<void> Close();

 private:
  base::Result<tree::Value> Finish();

  // Inside a mapping that stopped at a duplicate key, or in what it holds,
  // nodes are not read any more; only the keys of that mapping are checked.
  bool Skipping() const {
    if (depth_ == 0) return false;
    const Frame& f = frames_[depth_ - 1];
    return f.kind == FrameKind::kSkip || f.collided;
  }

  base::Result<void> Count(std::uint64_t readings, bool alias);
  static tree::Value Expand(const Anchor& a);
  void DefineSkipped(std::string_view name);
  base::Result<void> Deliver(Node&& n);
  void AddDuplicates(const Frame& f);
  base::Result<void> Merge(Frame& f, tree::Value v);
  base::Result<void> MergeOne(Frame& f, tree::Value& m, bool copy, bool* keep);

  std::string_view in_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  std::size_t depth_ = 0;
  tree::Value root_;
  std::unordered_map<std::string, Anchor> anchors_;
  std::uint64_t anchor_ids_ = 0;
  // The element buffers of every anchored collection, with the readings of
  // one expansion: what a merge must copy rather than move. It only grows, so
  // a buffer that an anchor named once is never moved out of.
  std::unordered_map<const void*, std::uint64_t> pinned_;
  // The entry indexes of large finished mappings, by element buffer, so that
  // merging one does not hash its entries again (see MapBuilder::Finish).
  std::unordered_map<const void*, internal::IndexTable> indexes_;
  std::uint64_t readings_ = 0;
  std::uint64_t alias_readings_ = 0;
  std::vector<DuplicateGroup> duplicates_;
  std::vector<std::size_t> scratch_;  // for tree::ForEachRepeatedKey
  // Values the reader replaces or drops: kept to the end, since an anchor may
  // point into them (a merge source that no anchor names is freed at once).
  std::vector<tree::Value> graveyard_;
};

// All colliding pairs, ordered by the earlier key and then the later one, one
// line each. Past kMaxDuplicateText the rest are counted rather than shown,
// so that many equal keys cost time and memory linear in their number.
base::Result<tree::Value> Reader::Finish() {
  if (duplicates_.empty()) return std::move(root_);
  struct Earlier {
    std::uint64_t pos;
    std::uint32_t group, index;
  };
  std::vector<Earlier> earlier;
  std::uint64_t pairs = 0;
  for (std::size_t g = 0; g < duplicates_.size(); ++g) {
    const std::uint64_t n = duplicates_[g].at.size();
    pairs += n * (n - 1) / 2;
    for (std::size_t i = 0; i + 1 < n; ++i)
      earlier.push_back({duplicates_[g].at[i].pos, static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(i)});
  }
  std::sort(earlier.begin(), earlier.end(), [](const Earlier& a, const Earlier& b) { return a.pos < b.pos; });
  // The keys' byte offsets, found in one pass over the input.
  std::vector<DuplicateGroup::At*> by_pos;
  for (DuplicateGroup& g : duplicates_)
    for (DuplicateGroup::At& at : g.at) by_pos.push_back(&at);
  std::sort(by_pos.begin(), by_pos.end(), [](const auto* a, const auto* b) { return a->pos < b->pos; });
  ByteOffsets offsets(in_);
  for (DuplicateGroup::At* at : by_pos) at->offset = offsets.Of(at->pos);
  auto position = [](const DuplicateGroup::At& at) { return base::Position{at.offset, at.line, at.column}; };

  std::vector<std::string> quoted(duplicates_.size());
  base::Error s{std::string(kUnmarshalErrors)};
  std::uint64_t shown = 0;
  bool full = false;
  for (std::size_t k = 0; k < earlier.size() && !full; ++k) {
    const Earlier& e = earlier[k];
    DuplicateGroup& g = duplicates_[e.group];
    if (quoted[e.group].empty()) base::AppendQuoted(quoted[e.group], g.text);
    const base::Position earlier_at = position(g.at[e.index]);
    for (std::size_t j = e.index + 1; j < g.at.size(); ++j) {
      base::Error line = base::FillError(kDuplicateKey, {{"key", quoted[e.group]}},
                                         {{"line", position(g.at[j]), kLine}, {"earlier_line", earlier_at, kLine}});
      // The first line is shown however long its key.
      if (shown > 0 && s.text().size() + kUnmarshalJoin.size() + line.text().size() > kMaxDuplicateText) {
        full = true;
        break;
      }
      if (shown > 0) s.Append(kUnmarshalJoin);
      s.Append(line);
      ++shown;
    }
  }
  if (shown < pairs) {
    s.Append(kUnmarshalJoin);
    s.Append(Fill(kMoreDuplicates, {{"count", Decimal(pairs - shown)}}));
  }
  return s;
}

base::Result<void> Reader::Count(std::uint64_t readings, bool alias) {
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

base::Result<void> Reader::Scalar(const yaml_event_t& e) {
  const auto& s = e.data.scalar;
  const std::uint64_t weight = s.length > kReadingBytes ? (s.length + kReadingBytes - 1) / kReadingBytes : 1;
  PBCONV_RETURN_IF_ERROR(Count(weight, false));
  Node n;
  n.text = ScalarText(e);
  n.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
  n.column = static_cast<std::uint32_t>(e.start_mark.column + 1);
  n.pos = e.start_mark.index;
  const std::string_view anchor = AnchorOf(e);
  if (Skipping()) {
    if (!anchor.empty()) DefineSkipped(anchor);
    return Deliver(std::move(n));
  }
  const TagKind tag = ClassifyTag(TagOf(e));
  // A key reads as text when it is quoted or a block scalar, tagged !!str,
  // or plain and resolving to text (the merge key excepted).
  switch (tag) {
    case TagKind::kNone:
      if (UntaggedReadsAsText(e, &n.value)) {
        n.value = tree::Value(std::string(n.text));
        n.merge = IsPlainMergeKey(e);
        n.reads_text = !n.merge;
      }
      break;
    case TagKind::kStr:
      n.value = tree::Value(std::string(n.text));
      n.reads_text = true;
      break;
    case TagKind::kBinary: {
      std::string bytes;
      if (!base::DecodeBase64Lines(n.text, &bytes)) return Fail(kBadBase64);
      n.value = tree::Value(std::move(bytes));
      break;
    }
    case TagKind::kNull:
    case TagKind::kBool:
    case TagKind::kInt:
    case TagKind::kFloat:
    case TagKind::kTimestamp: {
      n.value = ResolvePlain(n.text);
      // The tag must name what the text resolves to; !!float takes integers too.
      if (tag == TagKind::kFloat) {
        if (n.value.is(Kind::kInt)) n.value = tree::Value(static_cast<double>(n.value.as_int()));
        if (n.value.is(Kind::kUint)) n.value = tree::Value(static_cast<double>(n.value.as_uint()));
      }
      if (TagOfValue(n.value) != tag) {
        return base::Error(
            Fill(kCannotDecode, {{"resolved_tag", ResolvedTag(n.value)}, {"value", n.text}, {"tag", ShortTag(tag)}}));
      }
      break;
    }
    case TagKind::kNonSpecific:
    case TagKind::kMap:
    case TagKind::kSeq:
    case TagKind::kOther:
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

base::Result<void> Reader::Alias(const yaml_event_t& e) {
  const std::string name(View(e.data.alias.anchor));
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return base::Error(Fill(kUnknownAnchor, {{"anchor", name}}));
  const Anchor& a = it->second;
  if (a.open) return base::Error(Fill(kContainsItself, {{"anchor", name}}));
  Node n;
  n.collection = a.collection;
  n.reads_text = a.reads_text;
  n.text = a.text;
  n.alias_of = a.id;
  n.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
  n.column = static_cast<std::uint32_t>(e.start_mark.column + 1);
  n.pos = e.start_mark.index;
  n.height = a.height;
  if (Skipping()) return Deliver(std::move(n));
  if (depth_ + a.height > static_cast<std::size_t>(kMaxDepth)) return TooDeep();
  // Counted before the copy is made, so a billion laughs stops while small.
  PBCONV_RETURN_IF_ERROR(Count(a.readings, true));
  n.value = Expand(a);
  return Deliver(std::move(n));
}

tree::Value Reader::Expand(const Anchor& a) {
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
void Reader::DefineSkipped(std::string_view name) {
  Anchor& a = anchors_[std::string(name)];
  a = Anchor{};
  a.id = ++anchor_ids_;
  a.open = false;
}

base::Result<void> Reader::Open(const yaml_event_t& e, bool is_map) {
  PBCONV_RETURN_IF_ERROR(Count(1, false));
  const bool skip = Skipping();
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.Reset(skip ? FrameKind::kSkip : is_map ? FrameKind::kMap : FrameKind::kList, is_map);
  f.readings_at_start = readings_ - 1;
  f.errors_mark = duplicates_.size();
  f.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
  f.column = static_cast<std::uint32_t>(e.start_mark.column + 1);
  f.pos = e.start_mark.index;
  if (!skip) {
    const TagKind tag = ClassifyTag(TagOf(e));
    if (!CollectionTagFits(tag, is_map)) f.bad_tag = tag;
  }
  const std::string_view anchor = AnchorOf(e);
  if (!anchor.empty()) {
    f.anchor = std::string(anchor);
    Anchor& a = anchors_[f.anchor];
    a = Anchor{};
    a.id = f.anchor_id = ++anchor_ids_;
  }
  return {};
}

base::Result<void> Reader::Close() {
  // The frame stays in place, unused, while its node is delivered.
  Frame& f = frames_[--depth_];
  Node n;
  n.collection = true;
  n.height = f.child_height + 1;
  n.line = f.line;
  n.column = f.column;
  n.pos = f.pos;
  if (f.kind == FrameKind::kList) {
    n.value = tree::Value(internal::TakeSized(f.list, &f.list_hint));
  } else if (f.kind == FrameKind::kMap) {
    if (f.collided) AddDuplicates(f);
    internal::IndexTable index;
    n.value = f.map.Finish(&index);
    if (!index.empty() && !f.collided) indexes_[DataOf(n.value)] = std::move(index);
  }
  // Like a scalar's, a collection's tag is checked once it has been read,
  // and shows what was read.
  if (f.bad_tag != TagKind::kNone) {
    return base::Error(
        Fill(kCannotDecode, {{"resolved_tag", ResolvedTag(n.value)}, {"value", internal::RenderCollection(n.value)},
                                  {"tag", ShortTag(f.bad_tag)}}));
  }
  if (f.kind == FrameKind::kSkip || f.collided) {
    if (f.collided) graveyard_.push_back(std::move(n.value));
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
    a.data = DataOf(n.value);
    switch (a.kind) {
      case Kind::kList:
        a.size = n.value.as_list().size();
        break;
      case Kind::kTextMap:
        a.size = n.value.as_text_map().size();
        break;
      default:
        a.size = n.value.as_any_map().size();
        break;
    }
    a.readings = readings_ - f.readings_at_start;
    a.height = n.height;
    if (a.data) pinned_[a.data] = a.readings;
  }
  return Deliver(std::move(n));
}

// Places a finished node into the collection on top of the stack.
base::Result<void> Reader::Deliver(Node&& n) {
  if (depth_ == 0) {
    root_ = std::move(n.value);
    return {};
  }
  Frame& f = frames_[depth_ - 1];
  f.child_height = std::max(f.child_height, n.height);
  switch (f.kind) {
    case FrameKind::kSkip:
      return {};
    case FrameKind::kList:
      f.list.push_back(std::move(n.value));
      return {};
    case FrameKind::kMap:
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
    return base::Error(Fill(kInvalidKey, {{"key", internal::RenderCollection(n.value)}}));
  }
  // From the first collision on, the mapping is read no further; its keys
  // are still recorded, and Close collects every colliding pair.
  if (f.map.AddWrittenKey(WrittenKey{std::string(n.text), n.alias_of, n.line, n.column, n.pos})) f.collided = true;
  if (f.collided) return {};
  f.key_merge = n.merge;
  if (n.merge || !n.reads_text) f.map.MakeAnyKeyed();
  if (n.alias_of != 0) f.map.CheckEveryKey();
  f.key = std::move(n.value);
  return {};
}

// The keys of the collided mapping `f`, grouped by what they collide by.
void Reader::AddDuplicates(const Frame& f) {
  // Collisions inside this mapping, found before its own, are not reported.
  duplicates_.resize(f.errors_mark);
  const std::vector<WrittenKey>& keys = f.map.written();
  tree::ForEachRepeatedKey(
      keys.size(), [&](std::size_t i) { return keys[i].Identity(); }, scratch_,
      [&](std::span<const std::size_t> run) {
        DuplicateGroup& g = duplicates_.emplace_back();
        g.text = keys[run[0]].text;
        g.at.reserve(run.size());
        for (std::size_t i : run) g.at.push_back({keys[i].line, keys[i].column, keys[i].pos});
        return true;
      });
}

// "<<": a mapping, or a list of mappings, whose entries are set here; of a
// list, the earlier mappings win, so they are set last. A merged value is
// always the reader's own (an alias reads as a fresh copy), so its entries
// are moved, unless an anchor points into it; then they are copied and the
// source is kept.
base::Result<void> Reader::Merge(Frame& f, tree::Value v) {
  auto is_map = [](const tree::Value& m) { return m.is(Kind::kTextMap) || m.is(Kind::kAnyMap); };
  f.map.MakeAnyKeyed();
  f.map.CheckEveryKey();
  bool keep = false;
  if (is_map(v)) {
    PBCONV_RETURN_IF_ERROR(MergeOne(f, v, false, &keep));
  } else if (v.is(Kind::kList)) {
    tree::List& list = v.as_list();
    for (const tree::Value& m : list)
      if (!is_map(m)) return Fail(kBadMerge);
    // An anchored list keeps its elements whole.
    const auto list_pin = pinned_.find(DataOf(v));
    const bool copy = list_pin != pinned_.end();
    if (copy) {
      keep = true;
      PBCONV_RETURN_IF_ERROR(Count(list_pin->second, true));
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) PBCONV_RETURN_IF_ERROR(MergeOne(f, *it, copy, &keep));
  } else {
    return Fail(kBadMerge);
  }
  if (keep) graveyard_.push_back(std::move(v));
  return {};
}

// Merges one mapping `m` into `f`: copies it when `copy` (already counted)
// or when it is anchored, setting *keep; otherwise moves its entries.
base::Result<void> Reader::MergeOne(Frame& f, tree::Value& m, bool copy, bool* keep) {
  if (!copy) {
    const auto pin = pinned_.find(DataOf(m));
    if (pin == pinned_.end()) {
      // `m` is used up: its buffer may be freed and reused.
      const auto index = indexes_.find(DataOf(m));
      if (index == indexes_.end()) {
        f.map.MergeMoving(m, nullptr, &graveyard_);
      } else {
        f.map.MergeMoving(m, &index->second, &graveyard_);
        indexes_.erase(index);
      }
      return {};
    }
    PBCONV_RETURN_IF_ERROR(Count(pin->second, true));
  }
  *keep = true;
  f.map.MergeFrom(m, &graveyard_);
  return {};
}

}  // namespace

base::Result<tree::Value> Read(std::string_view text) { return Reader(text).Run(); }

}  // namespace pbconv::yaml
