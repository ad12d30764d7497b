#include "proto/internal/yaml/reader.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/fill.h"
#include "base/seen_set.h"
#include "base/out_of_memory.h"
#include "base/quote.h"
#include "proto/build_bit.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/json/errors.h"
#include "proto/internal/json/kinds.h"
#include "proto/internal/json/number.h"
#include "proto/internal/json/well_known.h"
#include "proto/yaml.h"
#include "yaml/core_schema.h"
#include "yaml/events.h"

namespace pbconv::proto::internal {
namespace {

using json::Token;
using json::TokenKind;
using schema::ShapeKind;
using schema::WellKnownKind;
using yaml::CoreKind;
using yaml::TagKind;
using Field = schema::Field;
using Table = schema::Message;
using base::Fill;
namespace err = json_errors;

// Texts of this reader beside the JSON reader's (json_errors), whole.
constexpr std::string_view kDuplicateField = "{at}duplicate field {name}, first at {first}";
constexpr std::string_view kDuplicateKey = "{at}duplicate map key {name}, first at {first}";
constexpr std::string_view kFirstAt = "line {line}:{column}";
constexpr std::string_view kNotSequence = "field {field} takes a sequence, not {value}";
constexpr std::string_view kNotMapping = "field {field} takes a mapping, not {value}";
constexpr std::string_view kKeyNotScalar = "key must be a scalar, not {value}";
constexpr std::string_view kAMapping = "a mapping";
constexpr std::string_view kASequence = "a sequence";
constexpr std::string_view kYamlAt = "yaml: line {at}: {problem}";
constexpr std::string_view kLineColumn = "{line}:{column}";
constexpr std::string_view kUnknownAnchor = "unknown anchor '{anchor}' referenced";
constexpr std::string_view kContainsItself = "anchor '{anchor}' value contains itself";
constexpr std::string_view kBadMerge = "map merge requires map or sequence of maps as the value";
constexpr std::string_view kExcessiveAliasing = "yaml: document contains excessive aliasing";

// The walk may visit this many nodes per node of the document, plus a fixed
// allowance, before aliases count as excessive: a billion laughs stops while
// small, a configuration that reuses its anchors a few hundred times does not.
constexpr std::uint64_t kVisitsPerNode = 16;
constexpr std::uint64_t kVisitsAllowed = std::uint64_t{1} << 18;

// Documents nested (or reaching, through aliases) deeper than this many
// levels are read on a thread with a stack of kDeepStack bytes, which holds
// the walk's recursion to its depth bound (a few frames a level).
constexpr std::size_t kShallow = 200;
constexpr std::size_t kDeepStack = std::size_t{256} << 20;

enum class NodeKind : std::uint8_t { kScalar, kSequence, kMapping, kAlias };

// One node of the document. A collection's children are `size` entries of
// Document::kids from `first` (a mapping's as key, value, key, value...); a
// scalar's text is `size` bytes at `first` of Document::text; an alias's
// node is `first`.
struct Node {
  std::size_t first = 0;
  std::uint64_t index = 0;  // libyaml's character index of its start
  std::uint32_t size = 0;
  std::uint32_t line = 0, column = 0;  // from 1
  NodeKind kind = NodeKind::kScalar;
  // Held in a byte: a document is mostly nodes.
  std::uint8_t tag_kind = static_cast<std::uint8_t>(TagKind::kNone);
  bool plain = false;      // a plain scalar
  bool has_merge = false;  // a mapping with a merge key
  TagKind tag() const { return static_cast<TagKind>(tag_kind); }
};
static_assert(sizeof(Node) == 32, "a document is mostly nodes");

constexpr std::uint32_t kNoNode = UINT32_MAX;

// The nodes, in blocks: the array grows without copying what it holds, so
// each node's memory is touched once (a large document has millions).
class NodeBlocks {
 public:
  std::size_t size() const { return size_; }
  Node& operator[](std::uint32_t i) { return blocks_[i >> kBits][i & kMask]; }
  const Node& operator[](std::uint32_t i) const { return blocks_[i >> kBits][i & kMask]; }
  void push_back(const Node& n) {
    if ((size_ & kMask) == 0) blocks_.push_back(std::make_unique<Node[]>(kMask + 1));
    blocks_.back()[size_ & kMask] = n;
    ++size_;
  }

 private:
  static constexpr std::uint32_t kBits = 10, kMask = (1u << kBits) - 1;  // 32 KiB a block
  std::vector<std::unique_ptr<Node[]>> blocks_;
  std::size_t size_ = 0;
};

// The scalars' texts, each whole in one of a list of chunks that are never
// moved; a text is known by its chunk (high 32 bits) and offset.
class Texts {
 public:
  std::uint64_t Add(std::string_view s) {
    if (chunks_.empty() || s.size() > room_) {
      const std::size_t size = std::max(kChunk, s.size());
      chunks_.push_back(std::unique_ptr<char[]>(new char[size]));
      used_ = 0;
      room_ = size;
    }
    std::memcpy(chunks_.back().get() + used_, s.data(), s.size());
    const std::uint64_t at = (std::uint64_t{chunks_.size() - 1} << 32) | used_;
    used_ += s.size();
    room_ -= s.size();
    return at;
  }
  std::string_view Get(std::uint64_t at, std::size_t size) const {
    return std::string_view(chunks_[at >> 32].get() + (at & UINT32_MAX), size);
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t used_ = 0, room_ = 0;
};

struct Document {
  NodeBlocks nodes;
  std::vector<std::uint32_t> kids;
  Texts text;
  std::uint32_t root = kNoNode;
  // Levels of collections in the root, aliases counted as the nodes they
  // stand for.
  std::uint32_t height = 0;
};

// The sink of yaml::ReadEvents that composes the Document.
class Composer {
 public:
  // Room for the nodes and texts a document of this size usually has, so
  // that the arrays do not grow by copying.
  Composer(std::string_view in, Document& doc) : in_(in), doc_(doc) { doc_.kids.reserve(in.size() / 8 + 16); }

  base::Result<void> Scalar(const yaml_event_t& e) {
    Node n = At(e);
    n.kind = NodeKind::kScalar;
    n.tag_kind = static_cast<std::uint8_t>(yaml::ClassifyTag(yaml::View(e.data.scalar.tag)));
    n.plain = e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
    if (e.data.scalar.length > UINT32_MAX) throw std::bad_alloc();
    n.first = doc_.text.Add(yaml::ScalarText(e));
    n.size = static_cast<std::uint32_t>(e.data.scalar.length);
    const std::uint32_t id = Add(n);
    if (const std::string_view anchor = yaml::View(e.data.scalar.anchor); !anchor.empty()) {
      anchors_[std::string(anchor)] = Anchor{id, 0};
    }
    return Deliver(id, 0);
  }

  base::Result<void> Alias(const yaml_event_t& e) {
    const std::string name(yaml::View(e.data.alias.anchor));
    const auto it = anchors_.find(name);
    if (it == anchors_.end() || it->second.id == kNoNode) {
      const std::string_view text = it == anchors_.end() ? kUnknownAnchor : kContainsItself;
      return base::FillError(kYamlAt, {{"problem", Fill(text, {{"anchor", name}})}},
                             {{"at", yaml::PositionOf(in_, e.start_mark), kLineColumn}});
    }
    Node n = At(e);
    n.kind = NodeKind::kAlias;
    n.first = it->second.id;
    return Deliver(Add(n), it->second.height);
  }

  base::Result<void> Open(const yaml_event_t& e, bool is_map) {
    Node n = At(e);
    n.kind = is_map ? NodeKind::kMapping : NodeKind::kSequence;
    const std::uint32_t id = Add(n);
    std::string anchor(yaml::AnchorOf(e));
    // An alias inside the node it names would make it contain itself.
    if (!anchor.empty()) anchors_[anchor] = Anchor{kNoNode, 0};
    if (open_.size() == kids_.size()) kids_.emplace_back();
    open_.push_back(OpenNode{id, 0, std::move(anchor)});
    return {};
  }

  base::Result<void> Close() {
    OpenNode done = std::move(open_.back());
    open_.pop_back();
    std::vector<std::uint32_t>& kids = kids_[open_.size()];
    Node& n = doc_.nodes[done.id];
    n.first = doc_.kids.size();
    n.size = static_cast<std::uint32_t>(kids.size());
    doc_.kids.insert(doc_.kids.end(), kids.begin(), kids.end());
    kids.clear();
    const std::uint32_t height = done.below + 1;
    if (!done.anchor.empty()) anchors_[done.anchor] = Anchor{done.id, height};
    return Deliver(done.id, height);
  }

 private:
  struct OpenNode {
    std::uint32_t id;
    std::uint32_t below;  // the greatest height of its nodes so far
    std::string anchor;
  };
  struct Anchor {
    std::uint32_t id;  // kNoNode while its node is open
    std::uint32_t height;
  };

  static Node At(const yaml_event_t& e) {
    Node n;
    n.index = e.start_mark.index;
    n.line = static_cast<std::uint32_t>(e.start_mark.line + 1);
    n.column = static_cast<std::uint32_t>(e.start_mark.column + 1);
    return n;
  }

  std::uint32_t Add(const Node& n) {
    if (doc_.nodes.size() >= kNoNode) throw std::bad_alloc();
    doc_.nodes.push_back(n);
    return static_cast<std::uint32_t>(doc_.nodes.size() - 1);
  }

  // A finished node goes to the collection that holds it, or is the root.
  // `height`: the node's levels of collections.
  base::Result<void> Deliver(std::uint32_t id, std::uint32_t height) {
    if (open_.empty()) {
      doc_.root = id;
      doc_.height = height;
      return {};
    }
    open_.back().below = std::max(open_.back().below, height);
    std::vector<std::uint32_t>& kids = kids_[open_.size() - 1];
    Node& parent = doc_.nodes[open_.back().id];
    if (parent.kind == NodeKind::kMapping && kids.size() % 2 == 0) {
      const Node& k = doc_.nodes[id];
      if (k.kind == NodeKind::kScalar && k.plain && k.tag() == TagKind::kNone &&
          doc_.text.Get(k.first, k.size) == "<<") {
        parent.has_merge = true;
      }
    }
    kids.push_back(id);
    return {};
  }

  std::string_view in_;
  Document& doc_;
  std::vector<OpenNode> open_;
  std::vector<std::vector<std::uint32_t>> kids_;  // by depth, reused
  std::unordered_map<std::string, Anchor> anchors_;
};

using base::SeenSet;

enum class Took : std::uint8_t { kOk, kFail, kDuplicate };

template <typename Model>
class Reader {
 public:
  using Target = typename Model::Target;

  Reader(std::string_view in, const Document& doc, schema::Tables& context, const ReadJsonOptions& options)
      : in_(in),
        doc_(doc),
        ctx_(&context),
        options_(options),
        visits_left_(kVisitsPerNode * doc.nodes.size() + kVisitsAllowed) {}

  bool ReadTop(const Table& t, Target& m) {
    if (doc_.root == kNoNode || IsNull(doc_.root)) return true;
    return ReadMessage(doc_.root, t, m);
  }

  base::Error TakeError() { return std::move(error_); }

 private:
  // Keeps the walk's depth, as the JSON reader bounds its messages.
  class Deeper {
   public:
    explicit Deeper(Reader& r) : r_(r) { ++r_.depth_; }
    ~Deeper() { --r_.depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

   private:
    Reader& r_;
  };

  const Node& N(std::uint32_t id) const { return doc_.nodes[id]; }
  std::uint32_t Deref(std::uint32_t id) const { return N(id).kind == NodeKind::kAlias ? N(id).first : id; }
  const Node& Real(std::uint32_t id) const { return N(Deref(id)); }
  std::uint32_t Kid(const Node& n, std::size_t i) const { return doc_.kids[n.first + i]; }
  std::string_view Text(const Node& n) const { return doc_.text.Get(n.first, n.size); }

  // A plain scalar whose tag lets it resolve: none, or one of the core
  // schema's own; !!str, "!" and !!binary keep it text.
  static bool Resolvable(const Node& n) {
    return n.plain && n.tag() != TagKind::kStr && n.tag() != TagKind::kNonSpecific && n.tag() != TagKind::kBinary;
  }

  bool IsNull(std::uint32_t id) const {
    const Node& n = Real(id);
    if (n.kind != NodeKind::kScalar) return false;
    return n.tag() == TagKind::kNull || (Resolvable(n) && yaml::ResolveCore(Text(n)) == CoreKind::kNull);
  }

  bool IsMergeKey(std::uint32_t id) const {
    const Node& n = N(id);
    return n.kind == NodeKind::kScalar && n.plain && n.tag() == TagKind::kNone && Text(n) == "<<";
  }

  // How an error shows a node: a scalar as the JSON reader shows a token
  // (numbers, booleans and null bare, text quoted), a collection in words.
  std::string Show(std::uint32_t id) const {
    const Node& n = Real(id);
    switch (n.kind) {
      case NodeKind::kMapping: return std::string(kAMapping);
      case NodeKind::kSequence: return std::string(kASequence);
      case NodeKind::kScalar:
      case NodeKind::kAlias: break;
    }
    if (Resolvable(n) && yaml::ResolveCore(Text(n)) != CoreKind::kText) return std::string(Text(n));
    return base::Quoted(Text(n));
  }

  base::Position Place(std::uint32_t id) const {
    const Node& n = N(id);
    return base::Position{yaml::ByteOffsets(in_).Of(n.index), n.line, n.column};
  }

  bool Fail(std::uint32_t at, std::string_view problem) {
    error_ = base::Error(std::string(ErrorPrefix()));
    error_.Append(base::FillError(err::kContentAt, {{"problem", problem}}, {{"at", Place(at), err::kAt}}));
    return false;
  }
  bool FailYaml(std::uint32_t at, std::string_view problem) {
    error_ = base::FillError(kYamlAt, {{"problem", problem}}, {{"at", Place(at), kLineColumn}});
    return false;
  }
  bool InvalidValue(std::uint32_t at, std::string_view kind) {
    return Fail(at, Fill(err::kInvalidValue, {{"kind", kind}, {"value", Show(at)}}));
  }
  // Passes `ok` on; when false and the error is at node `at`, which field
  // `f` holds, the error names the field as its subject (for hint lines).
  bool OfField(const Field* f, std::uint32_t at, bool ok) {
    if (ok || f == nullptr || f->cold->full_name.empty() || error_.positions().empty() || error_.subject() != nullptr) {
      return ok;
    }
    if (error_.positions().front().offset == Place(at).offset) {
      error_.SetSubject({base::Subject::Kind::kValue, {}, std::string(f->cold->full_name)});
    }
    return false;
  }

  bool Duplicate(std::uint32_t key, std::uint32_t first, std::string_view pattern) {
    error_ = base::Error(std::string(ErrorPrefix()));
    error_.Append(base::FillError(pattern, {{"name", Show(key)}},
                                  {{"at", Place(key), err::kAt}, {"first", Place(first), kFirstAt}}));
    return false;
  }

  // One more node visited; false once aliases or depth went too far.
  bool Visit(std::uint64_t n = 1) {
    if (visits_left_ < n) {
      error_ = base::Error(std::string(kExcessiveAliasing));
      return false;
    }
    visits_left_ -= n;
    if (depth_ > static_cast<std::size_t>(kJsonMaxDepth)) {
      error_ = base::Error(std::string(ErrorPrefix()))
                   .Append(Fill(err::kTooDeep, {{"limit", base::Decimal(kJsonMaxDepth)}}));
      return false;
    }
    return true;
  }

  // --- Mappings and their merges.

  // Hands each entry of mapping `map` to `take(key, value)` in document
  // order, merges included (a merge key's mappings at its place). `ident`
  // gives what a key stands for (a field, a map key; nullopt when nothing);
  // with merges only the entry that wins for its identity is taken: the
  // mapping's own, then that of the earliest merge. A key whose identity an
  // earlier key of the same mapping had fails as a duplicate with `pattern`,
  // as does a key that `take` finds a duplicate.
  template <typename Ident, typename Take>
  bool Entries(std::uint32_t map, std::string_view pattern, Ident& ident, Take& take) {
    const Node& m = N(map);
    if (!Visit(m.size / 2 + 1)) return false;
    if (m.has_merge) {
      std::unordered_map<std::string, std::uint64_t> claimed;
      std::uint64_t owners = 0;
      return Merged(map, pattern, ident, take, claimed, owners);
    }
    for (std::size_t i = 0; i < m.size; i += 2) {
      switch (take(Kid(m, i), Kid(m, i + 1))) {
        case Took::kOk: break;
        case Took::kFail: return false;
        case Took::kDuplicate: return FirstOf(m, i, pattern, ident);
      }
    }
    return true;
  }

  // The duplicate at entry `i` of `m`, named with the first key before it
  // that has its identity.
  template <typename Ident>
  bool FirstOf(const Node& m, std::size_t i, std::string_view pattern, Ident& ident) {
    const std::uint32_t key = Kid(m, i);
    const std::optional<std::string> id = ident(key);
    for (std::size_t j = 0; j < i; j += 2) {
      if (!IsMergeKey(Kid(m, j)) && ident(Kid(m, j)) == id) return Duplicate(key, Kid(m, j), pattern);
    }
    return Duplicate(key, key, pattern);
  }

  template <typename Ident, typename Take>
  bool Merged(std::uint32_t map, std::string_view pattern, Ident& ident, Take& take,
              std::unordered_map<std::string, std::uint64_t>& claimed, std::uint64_t& owners) {
    Deeper deeper(*this);
    const Node& m = N(map);
    if (!Visit(m.size + 1)) return false;
    const std::uint64_t owner = ++owners;
    // The mapping's own keys win over what its merges bring.
    for (std::size_t i = 0; i < m.size; i += 2) {
      if (IsMergeKey(Kid(m, i))) continue;
      if (std::optional<std::string> id = ident(Kid(m, i))) claimed.try_emplace(std::move(*id), owner);
    }
    std::unordered_map<std::string, std::uint32_t> own;  // identity: its first key here
    for (std::size_t i = 0; i < m.size; i += 2) {
      const std::uint32_t key = Kid(m, i), value = Kid(m, i + 1);
      if (IsMergeKey(key)) {
        const std::uint32_t v = Deref(value);
        if (N(v).kind == NodeKind::kMapping) {
          if (!Merged(v, pattern, ident, take, claimed, owners)) return false;
          continue;
        }
        if (N(v).kind != NodeKind::kSequence) return FailYaml(value, kBadMerge);
        const Node& list = N(v);
        for (std::size_t j = 0; j < list.size; ++j) {
          const std::uint32_t source = Deref(Kid(list, j));
          if (N(source).kind != NodeKind::kMapping) return FailYaml(Kid(list, j), kBadMerge);
          if (!Merged(source, pattern, ident, take, claimed, owners)) return false;
        }
        continue;
      }
      if (std::optional<std::string> id = ident(key)) {
        const auto [first, fresh] = own.try_emplace(*id, key);
        if (!fresh) return Duplicate(key, first->second, pattern);
        if (claimed[*id] != owner) continue;  // a key nearer the top has it
      }
      switch (take(key, value)) {
        case Took::kOk: break;
        case Took::kFail: return false;
        case Took::kDuplicate: return Duplicate(key, key, pattern);
      }
    }
    return true;
  }

  // The value of the first entry keyed `name` (as text) of `map`, its own
  // entries before its merges'; kNoNode when none.
  std::uint32_t FindEntry(std::uint32_t map, std::string_view name, std::size_t depth = 0) {
    const Node& m = N(map);
    for (std::size_t i = 0; i < m.size; i += 2) {
      const Node& k = Real(Kid(m, i));
      if (k.kind == NodeKind::kScalar && !IsMergeKey(Kid(m, i)) && Text(k) == name) return Kid(m, i + 1);
    }
    if (!m.has_merge || depth > static_cast<std::size_t>(kJsonMaxDepth)) return kNoNode;
    for (std::size_t i = 0; i < m.size; i += 2) {
      if (!IsMergeKey(Kid(m, i))) continue;
      const std::uint32_t v = Deref(Kid(m, i + 1));
      std::vector<std::uint32_t> sources;
      if (N(v).kind == NodeKind::kMapping) sources.push_back(v);
      if (N(v).kind == NodeKind::kSequence) {
        for (std::size_t j = 0; j < N(v).size; ++j) sources.push_back(Deref(Kid(N(v), j)));
      }
      for (std::uint32_t s : sources) {
        if (N(s).kind != NodeKind::kMapping || !Visit(N(s).size / 2 + 1)) continue;
        const std::uint32_t found = FindEntry(s, name, depth + 1);
        if (found != kNoNode) return found;
      }
    }
    return kNoNode;
  }

  // --- Messages.

  // A node of message type `t` into `m`: a mapping of its fields, or the
  // well-known type's own form.
  bool ReadMessage(std::uint32_t id, const Table& t, Target& m) {
    Deeper deeper(*this);
    if (!Visit()) return false;
    const std::uint32_t real = Deref(id);
    const Node& n = N(real);
    switch (t.well_known) {
      case WellKnownKind::kNone:
        if (n.kind != NodeKind::kMapping) return InvalidValue(id, t.full_name);
        return ReadFields(real, t, m, false);
      case WellKnownKind::kAny:
        if (n.kind != NodeKind::kMapping) return InvalidValue(id, t.full_name);
        return ReadAny(real, t, m);
      case WellKnownKind::kTimestamp:
      case WellKnownKind::kDuration: {
        std::int64_t seconds;
        std::int32_t nanos;
        const bool ok = n.kind == NodeKind::kScalar &&
                        (t.well_known == WellKnownKind::kTimestamp ? ParseTimestamp(Text(n), &seconds, &nanos)
                                                                   : ParseDuration(Text(n), &seconds, &nanos));
        if (!ok) return InvalidValue(id, t.full_name);
        Model::Put(m, t.fields[0], seconds);
        Model::Put(m, t.fields[1], nanos);
        return true;
      }
      case WellKnownKind::kFieldMask: {
        std::vector<std::string> paths;
        if (n.kind != NodeKind::kScalar || !ParseFieldMask(Text(n), &paths)) {
          return InvalidValue(id, t.full_name);
        }
        for (const std::string& p : paths) Model::PutBytes(m, t.fields[0], p);
        return true;
      }
      case WellKnownKind::kWrapper:
        return ReadScalar(id, t.fields[0], m);
      case WellKnownKind::kStruct:
        if (n.kind != NodeKind::kMapping) return InvalidValue(id, t.full_name);
        return ReadStruct(real, t, m);
      case WellKnownKind::kListValue:
        if (n.kind != NodeKind::kSequence) return InvalidValue(id, t.full_name);
        return ReadListValue(real, t, m);
      case WellKnownKind::kValue:
        return ReadValue(id, t, m);
    }
    return InvalidValue(id, t.full_name);
  }

  // The field a key names in `t`, or null.
  const Field* FieldOf(const Table& t, std::string_view name) {
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
      return t.extendable ? ctx_->FindJsonExtension(t, name.substr(1, name.size() - 2)) : nullptr;
    }
    return t.FindJson(name);
  }

  // The entries of mapping `map` as the fields of `t` into `m`; with
  // `any_type`, an "@type" key (an Any's) is passed over.
  bool ReadFields(std::uint32_t map, const Table& t, Target& m, bool any_type) {
    SeenSet fields(t.fields.size()), oneofs(static_cast<std::size_t>(t.oneof_count));
    std::vector<int> extensions;
    bool type_seen = false;
    auto ident = [&](std::uint32_t key) -> std::optional<std::string> {
      const Node& k = Real(key);
      if (k.kind != NodeKind::kScalar) return std::nullopt;
      if (any_type && Text(k) == "@type") return std::string("@");
      const Field* f = FieldOf(t, Text(k));
      if (f == nullptr) return std::nullopt;
      // Appended rather than "e" + ..., which GCC 12's -Wrestrict misreads once inlined.
      std::string id(1, f->extension ? 'e' : 'f');
      id += std::to_string(f->extension ? f->number : f->index);
      return id;
    };
    auto take = [&](std::uint32_t key, std::uint32_t value) -> Took {
      const Node& k = Real(key);
      if (k.kind != NodeKind::kScalar) {
        Fail(key, Fill(kKeyNotScalar, {{"value", Show(key)}}));
        return Took::kFail;
      }
      if (any_type && Text(k) == "@type") {
        if (type_seen) return Took::kDuplicate;
        type_seen = true;
        return Took::kOk;  // read by ReadAny
      }
      const Field* f = FieldOf(t, Text(k));
      if (f == nullptr) {
        if (options_.discard_unknown) return Took::kOk;
        Fail(key, Fill(err::kUnknownField, {{"name", Show(key)}}));
        error_.SetSubject({base::Subject::Kind::kUnknownMember, std::string(t.full_name), std::string(Text(k))});
        return Took::kFail;
      }
      if (f->extension) {
        for (int e : extensions) {
          if (e == static_cast<int>(f->number)) return Took::kDuplicate;
        }
        extensions.push_back(static_cast<int>(f->number));
      } else if (fields.TestAndSet(f->index)) {
        return Took::kDuplicate;
      }
      if (IsNull(value) && !(f->null_is_value && f->shape == ShapeKind::kSingular)) return Took::kOk;
      if (f->oneof >= 0 && oneofs.TestAndSet(static_cast<std::size_t>(f->oneof))) {
        Fail(key, Fill(err::kOneofSet, {{"name", Show(key)}, {"oneof", f->cold->oneof_name}}));
        return Took::kFail;
      }
      return OfField(f, value, ReadField(value, *f, m)) ? Took::kOk : Took::kFail;
    };
    return Entries(map, kDuplicateField, ident, take);
  }

  // A value of field `f` into `m`: a sequence of elements, a map's mapping,
  // or one value.
  bool ReadField(std::uint32_t value, const Field& f, Target& m) {
    const std::uint32_t real = Deref(value);
    switch (f.shape) {
      case ShapeKind::kList: {
        const Node& list = N(real);
        if (list.kind != NodeKind::kSequence) {
          return Fail(value, Fill(kNotSequence, {{"field", f.cold->full_name}, {"value", Show(value)}}));
        }
        Deeper deeper(*this);
        if (!Visit(list.size)) return false;
        for (std::size_t i = 0; i < list.size; ++i) {
          if (!OfField(&f, Kid(list, i), ReadElement(Kid(list, i), f, m))) return false;
        }
        return true;
      }
      case ShapeKind::kMap:
        if (N(real).kind != NodeKind::kMapping) {
          return Fail(value, Fill(kNotMapping, {{"field", f.cold->full_name}, {"value", Show(value)}}));
        }
        return ReadMap(real, f, m);
      case ShapeKind::kSingular:
        break;
    }
    if (schema::IsMessageKind(f.row->kind)) {
      Target sub = model_.OpenMessage(m, f);
      return ReadMessage(value, *f.message, sub);
    }
    return ReadScalar(value, f, m);
  }

  // One element of list field `f`: null is refused, as in JSON.
  bool ReadElement(std::uint32_t id, const Field& f, Target& m) {
    if (IsNull(id) && !f.null_is_value) {
      return InvalidValue(id, schema::IsMessageKind(f.row->kind) ? f.message->full_name
                                                                  : f.row->name);
    }
    if (schema::IsMessageKind(f.row->kind)) {
      Target e = model_.OpenMessage(m, f);
      return ReadMessage(id, *f.message, e);
    }
    return ReadScalar(id, f, m);
  }

  // The entries of a map field's mapping.
  bool ReadMap(std::uint32_t map, const Field& f, Target& m) {
    const Field& key_field = *f.map_key;
    const Field& value_field = *f.map_value;
    std::unordered_set<std::string> keys;
    auto key_of = [&](std::uint32_t key, JsonScalar* out) {
      const Node& k = Real(key);
      if (k.kind != NodeKind::kScalar) return false;
      std::string_view text = Text(k);
      if (Resolvable(k)) {
        bool b;
        if (key_field.row->kind == schema::Kind::kBool && yaml::CoreBool(text, &b)) {
          text = b ? "true" : "false";
        } else if (key_field.row->kind != schema::Kind::kString && yaml::CoreNumberAsJson(text, &number_)) {
          text = number_;
        }
      }
      return ReadMapKey(text, *key_field.row, out);
    };
    auto ident = [&](std::uint32_t key) -> std::optional<std::string> {
      JsonScalar k;
      if (!key_of(key, &k)) return std::nullopt;
      return MapKeyIdentity(k, key_field.row->kind);
    };
    auto take = [&](std::uint32_t key, std::uint32_t value) -> Took {
      JsonScalar k;
      if (!key_of(key, &k)) {
        if (Real(key).kind != NodeKind::kScalar) {
          Fail(key, Fill(kKeyNotScalar, {{"value", Show(key)}}));
        } else {
          OfField(&f, key, InvalidValue(key, key_field.row->name));
        }
        return Took::kFail;
      }
      if (!keys.insert(MapKeyIdentity(k, key_field.row->kind)).second) return Took::kDuplicate;
      if (IsNull(value) && !value_field.null_is_value) {
        OfField(&f, value,
                InvalidValue(value, schema::IsMessageKind(value_field.row->kind)
                                        ? value_field.message->full_name
                                        : value_field.row->name));
        return Took::kFail;
      }
      if (!schema::IsMessageKind(value_field.row->kind)) {
        JsonScalar v;
        bool skip = false;
        if (!OfField(&f, value, ScalarValue(value, value_field, &v, &skip))) return Took::kFail;
        if (skip) return Took::kOk;
        Target e = model_.OpenMessage(m, f);
        Model::PutValue(e, key_field, k);
        Model::PutValue(e, value_field, v);
        return Took::kOk;
      }
      Target e = model_.OpenMessage(m, f);
      Model::PutValue(e, key_field, k);
      Target sub = model_.OpenMessage(e, value_field);
      return OfField(&f, value, ReadMessage(value, *value_field.message, sub)) ? Took::kOk : Took::kFail;
    };
    return Entries(map, kDuplicateKey, ident, take);
  }

  // --- Scalars.

  // The JSON token scalar `n` stands for in a field of `kind`, for that
  // kind's row to read; false when its form fits no value of the kind.
  bool TokenFor(const Node& n, schema::Kind kind, Token* tok) {
    const std::string_view text = Text(n);
    tok->raw = tok->text = text;
    tok->offset = 0;
    if (n.tag() == TagKind::kNull || (Resolvable(n) && yaml::ResolveCore(text) == CoreKind::kNull)) {
      tok->kind = TokenKind::kNull;
      return true;
    }
    tok->kind = TokenKind::kString;
    const bool resolvable = Resolvable(n);
    switch (kind) {
      case schema::Kind::kString:
      case schema::Kind::kBytes:
        return true;
      case schema::Kind::kBool: {
        bool b;
        if (!resolvable || !yaml::CoreBool(text, &b)) return false;
        tok->kind = b ? TokenKind::kTrue : TokenKind::kFalse;
        return true;
      }
      case schema::Kind::kEnum:
        // A number as JSON takes one: integral, in any notation.
        if (resolvable && yaml::CoreNumberAsJson(text, &number_)) {
          tok->kind = TokenKind::kNumber;
          tok->text = number_;
        }
        return true;
      case schema::Kind::kMessage:
      case schema::Kind::kGroup:
        return false;
      default:
        break;
    }
    // A number: a quoted one goes by JSON's rule for quoted numbers.
    if (!resolvable) return true;
    if (const std::string_view special = yaml::CoreNonFinite(text); !special.empty()) {
      tok->text = special;
      return true;
    }
    // Any other text goes by that rule too: "NaN" and "Infinity", which the
    // JSON form writes as texts, read back plain.
    if (!yaml::CoreNumberAsJson(text, &number_)) return true;
    tok->kind = TokenKind::kNumber;
    tok->text = number_;
    return true;
  }

  // The scalar `id` as a value of scalar field `f`; *skip for an enum name
  // the enum lacks when those are discarded.
  bool ScalarValue(std::uint32_t id, const Field& f, JsonScalar* v, bool* skip) {
    const Node& n = Real(id);
    if (n.kind != NodeKind::kScalar) return InvalidValue(id, f.row->name);
    Token tok;
    if (!TokenFor(n, f.row->kind, &tok)) return InvalidValue(id, f.row->name);
    switch (f.row->read(tok, f.enum_type, v, &scratch_)) {
      case ReadOutcome::kOk: return true;
      case ReadOutcome::kUnknownName:
        if (options_.discard_unknown) {
          *skip = true;
          return true;
        }
        [[fallthrough]];
      case ReadOutcome::kInvalid: break;
    }
    return InvalidValue(id, f.row->name);
  }

  bool ReadScalar(std::uint32_t id, const Field& f, Target& m) {
    JsonScalar v;
    bool skip = false;
    if (!ScalarValue(id, f, &v, &skip)) return false;
    if (!skip) Model::PutValue(m, f, v);
    return true;
  }

  // --- Any, Struct, Value, ListValue.

  bool ReadAny(std::uint32_t map, const Table& t, Target& any) {
    const std::uint32_t type_node = FindEntry(map, "@type");
    if (!error_.text().empty()) return false;
    if (type_node == kNoNode) {
      if (N(map).size == 0) return true;  // the empty Any
      return Fail(map, err::kMissingType);
    }
    const Node& tn = Real(type_node);
    if (tn.kind != NodeKind::kScalar || IsNull(type_node)) return InvalidValue(type_node, "string");
    const std::string url(Text(tn));
    const Table* type = ctx_->AnyType(t, url);
    if (type == nullptr) return Fail(type_node, Fill(err::kUnresolvable, {{"url", base::Quoted(url)}}));
    Model::PutBytes(any, t.fields[0], url);
    typename Model::Made payload = Model::Make(maker_, *ctx_, *type);
    Target p = Model::Open(payload);
    const Table& pt = *type;
    if (pt.well_known == WellKnownKind::kNone) {
      if (!ReadFields(map, pt, p, true)) return false;
    } else {
      // A well-known payload is the entry "value".
      bool type_seen = false, value_seen = false;
      auto ident = [&](std::uint32_t key) -> std::optional<std::string> {
        const Node& k = Real(key);
        if (k.kind != NodeKind::kScalar || (Text(k) != "@type" && Text(k) != "value")) return std::nullopt;
        return std::string(Text(k));
      };
      auto take = [&](std::uint32_t key, std::uint32_t value) -> Took {
        const Node& k = Real(key);
        if (k.kind == NodeKind::kScalar && Text(k) == "@type") {
          if (type_seen) return Took::kDuplicate;
          type_seen = true;
          return Took::kOk;
        }
        if (k.kind != NodeKind::kScalar || Text(k) != "value") {
          if (options_.discard_unknown && k.kind == NodeKind::kScalar) return Took::kOk;
          Fail(key, Fill(err::kUnknownField, {{"name", Show(key)}}));
          return Took::kFail;
        }
        if (value_seen) return Took::kDuplicate;
        value_seen = true;
        if (IsNull(value) && pt.well_known != WellKnownKind::kValue) return Took::kOk;
        return ReadMessage(value, pt, p) ? Took::kOk : Took::kFail;
      };
      if (!Entries(map, kDuplicateField, ident, take)) return false;
      if (pt.well_known == WellKnownKind::kValue && !value_seen) return Fail(map, err::kMissingValue);
    }
    Model::Pack(any, t.fields[1], p, *ctx_);
    return true;
  }

  bool ReadStruct(std::uint32_t map, const Table& st, Target& s) {
    const Field& list = st.fields[0];  // Struct.fields
    std::unordered_set<std::string_view> keys;
    auto ident = [&](std::uint32_t key) -> std::optional<std::string> {
      const Node& k = Real(key);
      if (k.kind != NodeKind::kScalar) return std::nullopt;
      return std::string(Text(k));
    };
    auto take = [&](std::uint32_t key, std::uint32_t value) -> Took {
      const Node& k = Real(key);
      if (k.kind != NodeKind::kScalar) {
        Fail(key, Fill(kKeyNotScalar, {{"value", Show(key)}}));
        return Took::kFail;
      }
      if (!keys.insert(Text(k)).second) return Took::kDuplicate;
      Target e = model_.OpenMessage(s, list);
      Model::PutBytes(e, *list.map_key, Text(k));
      Target v = model_.OpenMessage(e, *list.map_value);
      return ReadValue(value, *list.map_value->message, v) ? Took::kOk : Took::kFail;
    };
    return Entries(map, kDuplicateKey, ident, take);
  }

  bool ReadListValue(std::uint32_t seq, const Table& lt, Target& l) {
    const Field& values = lt.fields[0];  // ListValue.values
    const Node& list = N(seq);
    if (!Visit(list.size)) return false;
    for (std::size_t i = 0; i < list.size; ++i) {
      Target v = model_.OpenMessage(l, values);
      if (!ReadValue(Kid(list, i), *values.message, v)) return false;
    }
    return true;
  }

  // A google.protobuf.Value from any node, plain scalars by the core schema.
  bool ReadValue(std::uint32_t id, const Table& vt, Target& v) {
    Deeper deeper(*this);
    if (!Visit()) return false;
    const std::uint32_t real = Deref(id);
    const Node& n = N(real);
    switch (n.kind) {
      case NodeKind::kMapping: {
        const Field& holder = vt.fields[4];  // struct_value
        Target sub = model_.OpenMessage(v, holder);
        return ReadStruct(real, *holder.message, sub);
      }
      case NodeKind::kSequence: {
        const Field& holder = vt.fields[5];  // list_value
        Target sub = model_.OpenMessage(v, holder);
        return ReadListValue(real, *holder.message, sub);
      }
      case NodeKind::kScalar:
      case NodeKind::kAlias:
        break;
    }
    const std::string_view text = Text(n);
    if (IsNull(real)) {
      Model::PutEnum(v, vt.fields[0], 0);
      return true;
    }
    const CoreKind core = Resolvable(n) ? yaml::ResolveCore(text) : CoreKind::kText;
    switch (core) {
      case CoreKind::kBool: {
        bool b = false;
        yaml::CoreBool(text, &b);
        Model::Put(v, vt.fields[3], b);
        return true;
      }
      case CoreKind::kInt:
      case CoreKind::kFloat: {
        // The JSON form has no infinities or NaN for a Value, so they are
        // refused here as the JSON reader refuses them.
        double d;
        if (!yaml::CoreNumberAsJson(text, &number_) || !ParseJsonReal(number_, false, &d)) {
          return InvalidValue(id, vt.full_name);
        }
        Model::Put(v, vt.fields[1], d);
        return true;
      }
      case CoreKind::kNull:
      case CoreKind::kText:
        break;
    }
    Model::PutBytes(v, vt.fields[2], text);
    return true;
  }

  std::string_view in_;
  const Document& doc_;
  schema::Tables* ctx_;
  ReadJsonOptions options_;
  // Declared before what it makes.
  typename Model::Maker maker_;
  Model model_;
  std::uint64_t visits_left_;
  std::size_t depth_ = 0;
  std::string number_;   // a number's JSON text
  std::string scratch_;  // decoded bytes
  base::Error error_{std::string()};
};

// Runs `work` on a thread with a stack of `size` bytes and waits for it;
// runs it here when no such thread can be made.
template <typename Work>
void OnLargeStack(std::size_t size, Work& work) {
  pthread_attr_t attr;
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<Work*>(p))();
    return nullptr;
  };
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    started = pthread_attr_setstacksize(&attr, size) == 0 && pthread_create(&thread, &attr, run, &work) == 0;
    pthread_attr_destroy(&attr);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    work();
  }
}

// The walk of a composed document into `msg`.
template <typename Model>
base::Result<void> Walk(std::string_view text, const Document& doc, typename Model::Target& msg, const Table& table,
                        schema::Tables& context, const ReadJsonOptions& options) {
  return base::CatchOutOfMemory([&]() -> base::Result<void> {
    Reader<Model> reader(text, doc, context, options);
    if (!reader.ReadTop(table, msg)) return reader.TakeError();
    return {};
  });
}

// Composes the first document of `text`, then walks it into `msg`.
template <typename Model>
base::Result<void> ReadDocument(std::string_view text, typename Model::Target& msg, const Table& table,
                                schema::Tables& context, const ReadJsonOptions& options) {
  Document doc;
  Composer composer(text, doc);
  yaml::EventRules rules;
  rules.column_in_errors = true;
  rules.accept_1_2 = true;
  PBCONV_RETURN_IF_ERROR(yaml::ReadEvents(text, composer, rules));
  base::Result<void> result;
  auto work = [&] { result = Walk<Model>(text, doc, msg, table, context, options); };
  if (doc.height > kShallow) {
    OnLargeStack(kDeepStack, work);
  } else {
    work();
  }
  return result;
}

}  // namespace

template <typename Model>
base::Result<void> ReadYamlInto(std::string_view text, typename Model::Target& msg, const schema::Message& table,
                                schema::Tables& context, const ReadJsonOptions& options) {
  Model::Begin(msg, text);
  return ReadDocument<Model>(text, msg, table, context, options);
}

#if PBCONV_RUNTIME_BACKEND
template base::Result<void> ReadYamlInto<RuntimeModel>(std::string_view, RuntimeModel::Target&, const schema::Message&,
                                                       schema::Tables&, const ReadJsonOptions&);
#else
template base::Result<void> ReadYamlInto<RecordModel>(std::string_view, RecordModel::Target&, const schema::Message&,
                                                      schema::Tables&, const ReadJsonOptions&);
#endif

}  // namespace pbconv::proto::internal

#if PBCONV_RUNTIME_BACKEND
namespace pbconv::proto {

base::Result<void> ReadYaml(std::string_view text, google::protobuf::Message& msg, const ReadJsonOptions& options) {
  return internal::ReadYamlMessage(text, msg, options);
}

}  // namespace pbconv::proto
#endif
