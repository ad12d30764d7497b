#include "yaml/writer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "tree/repeated_keys.h"
#include "yaml/internal/scalar_style.h"
#include "yaml/key_order.h"

namespace pbconv::yaml {
namespace {

using tree::Value;
using Kind = tree::Value::Kind;
using internal::AppendFlowText;
using internal::AppendLiteral;
using internal::AppendScalarWord;
using internal::ChooseStyle;
using internal::NeedsIndicator;
using internal::Scan;
using internal::Style;
using internal::TextScan;

// Longer keys go in the explicit "? " form, well inside the 1024 characters
// that YAML allows an implicit key.
constexpr std::size_t kMaxImplicitKeyBytes = 128;

// Indentation step: a collection that is the value of an entry goes to the
// next multiple of it.
constexpr std::uint32_t kStep = 4;
std::uint32_t NextStop(std::uint32_t column) { return kStep * (column / kStep + 1); }

// Where a node stands: that decides what follows its indicator and where the
// lines of a collection or of a literal block go.
enum class Place : std::uint8_t {
  kTop,    // the document's node
  kValue,  // after "key:", or after the "?" or ":" of an explicit entry; column: the mapping's
  kItem,   // after the "-" of a list item; column: the hyphen's
};

// The column of a literal block's lines. With the indentation indicator a
// reader puts them 4 columns right of the node that holds the block (the
// mapping's keys, the item's hyphen), so they go exactly there.
std::uint32_t BlockColumn(Place place, std::uint32_t column, bool indicator) {
  switch (place) {
    case Place::kTop:
      return kStep;
    case Place::kItem:
      return indicator ? column + kStep : column + 2;
    case Place::kValue:
      return indicator ? column + kStep : NextStop(column);
  }
  return kStep;
}

// Where the entries of a collection go, once it turns out non-empty.
struct Opened {
  std::uint32_t column;  // of its keys or hyphens
  bool inline_first;     // its first entry goes on the line of the hyphen before it
};

// Writes what stands between a collection's place and its first entry: at
// the top nothing; after a hyphen a space, the first entry sharing its line;
// after a key a line break, the entries one indentation step further right.
Opened OpenCollection(std::string& out, Place place, std::uint32_t column) {
  switch (place) {
    case Place::kTop:
      return {0, false};
    case Place::kItem:
      out += ' ';
      return {column + 2, true};
    case Place::kValue:
      out += '\n';
      return {NextStop(column), false};
  }
  return {0, false};
}

// A text key of a mapping whose keys stand at `column`, with its ':'. A long
// key, or one holding a line break, takes the explicit form: "? key", then the
// ':' on a line of its own.
void AppendTextKey(std::string& out, std::string_view key, std::uint32_t column, bool yaml11) {
  const TextScan t = Scan(key);
  const Style style = ChooseStyle(key, t, /*key=*/true, yaml11);
  if (key.size() > kMaxImplicitKeyBytes || t.lf || t.other_break) {
    out += "? ";
    if (style == Style::kLiteral) {
      AppendLiteral(out, key, BlockColumn(Place::kValue, column, NeedsIndicator(key)));
    } else {
      AppendFlowText(out, key, style);
      out += '\n';
    }
    out.append(column, ' ');
  } else {
    AppendFlowText(out, key, style);
  }
  out += ':';
}

// A text at `place`, after its indicator and the space that follows it; ends
// its line.
void AppendTextNode(std::string& out, std::string_view s, Place place, std::uint32_t column, bool yaml11) {
  const Style style = ChooseStyle(s, Scan(s), /*key=*/false, yaml11);
  if (style == Style::kLiteral) {
    AppendLiteral(out, s, BlockColumn(place, column, NeedsIndicator(s)));
    return;
  }
  AppendFlowText(out, s, style);
  out += '\n';
}

// Asks for the memory a value's text or entries live in: a large tree is
// written faster when those reads overlap with other work.
void Prefetch(const Value& v) {
  switch (v.kind()) {
    case Kind::kText: __builtin_prefetch(v.as_text().data()); break;
    case Kind::kList: __builtin_prefetch(v.as_list().data()); break;
    case Kind::kTextMap: __builtin_prefetch(v.as_text_map().data()); break;
    case Kind::kAnyMap: __builtin_prefetch(v.as_any_map().data()); break;
    default: break;
  }
}

void PrefetchEntries(const Value& v) {
  if (v.is(Kind::kAnyMap)) {
    for (const auto& e : v.as_any_map()) Prefetch(e.second);
  } else if (v.is(Kind::kTextMap)) {
    for (const auto& e : v.as_text_map()) Prefetch(e.second);
  }
}

bool IsCollection(const Value& v) {
  return v.is(Kind::kList) || v.is(Kind::kTextMap) || v.is(Kind::kAnyMap);
}

std::size_t CollectionSize(const Value& v) {
  switch (v.kind()) {
    case Kind::kList: return v.as_list().size();
    case Kind::kTextMap: return v.as_text_map().size();
    case Kind::kAnyMap: return v.as_any_map().size();
    default: return 0;
  }
}

// How a mapping's keys sort: scalar keys by the natural order of the text they
// are written as (kind, then place, settle the ties of an any-keyed mapping),
// collections after them in their place.
struct SortKey {
  std::string_view text;
  std::uint32_t index;
  bool collection;
  std::uint8_t kind;
  std::uint32_t start, len;  // a non-text key's written form in the writer's scratch
};

bool SortKeyLess(const SortKey& x, const SortKey& y) {
  if (x.collection != y.collection) return y.collection;
  if (!x.collection) {
    if (const int c = NaturalCompare(x.text, y.text)) return c < 0;
    if (x.kind != y.kind) return x.kind < y.kind;
  }
  return x.index < y.index;
}

}  // namespace

struct StreamWriter::Entry {
  std::size_t key_begin, key_end;  // in Frame::keys
  std::size_t begin, end;          // the entry in out_, less its indentation
};

// Where a mapping stands with an entry whose key is in the explicit form.
enum class ExplicitKey : std::uint8_t {
  kNone,
  kKey,    // the "?" is written; the key comes next
  kValue,  // the key is written; the ":" and the value come next
};

struct StreamWriter::Frame {
  bool map = false;
  bool opened = false;        // its first child is written
  bool inline_first = false;  // that child is on the line of the hyphen before it
  bool sorted = true;
  ExplicitKey explicit_key = ExplicitKey::kNone;
  Place place = Place::kTop;  // where it stands
  std::uint32_t outer = 0;    // the column that came with the place
  std::uint32_t column = 0;   // of its keys or hyphens, once opened
  std::size_t body = 0;       // where its first child starts in out_
  std::size_t items = 0;      // items or entries so far
  std::string keys;           // kSort: the keys of a mapping's entries
  std::vector<Entry> entries;
  std::string_view KeyOf(const Entry& e) const;
};

// Where the next node goes: its place, and the column that comes with it.
struct StreamWriter::Spot {
  Place place;
  std::uint32_t column;
};

StreamWriter::StreamWriter(std::size_t expected_size, Order order, Readers readers)
    : order_mode_(order), yaml11_(readers == Readers::kYaml11Too) {
  out_.reserve(expected_size);
}

StreamWriter::~StreamWriter() = default;

std::string_view StreamWriter::Frame::KeyOf(const Entry& e) const {
  return std::string_view(keys).substr(e.key_begin, e.key_end - e.key_begin);
}

// A collection's opening, put off until it turns out non-empty.
void StreamWriter::Open(Frame& f) {
  if (f.opened) return;
  f.opened = true;
  const Opened at = OpenCollection(out_, f.place, f.outer);
  f.column = at.column;
  f.inline_first = at.inline_first;
  f.body = out_.size();
}

StreamWriter::Spot StreamWriter::Lead() {
  if (depth_ == 0) return {Place::kTop, 0};
  Frame& f = frames_[depth_ - 1];
  if (f.map) {
    // Key wrote the key and its ":", ComplexKey the "?" before a key.
    if (f.explicit_key == ExplicitKey::kValue) {
      f.explicit_key = ExplicitKey::kNone;
      out_.append(f.column, ' ');
      out_ += ':';
    }
    return {Place::kValue, f.column};
  }
  Open(f);
  if (!(f.inline_first && f.items == 0)) out_.append(f.column, ' ');
  ++f.items;
  out_ += '-';
  return {Place::kItem, f.column};
}

void StreamWriter::Done() {
  if (depth_ == 0) return;
  Frame& f = frames_[depth_ - 1];
  if (!f.map) return;
  if (order_mode_ == Order::kSort) {
    f.entries.back().end = out_.size();
  } else if (f.explicit_key == ExplicitKey::kKey) {
    f.explicit_key = ExplicitKey::kValue;
  }
}

void StreamWriter::Begin(bool map) {
  const Spot at = Lead();
  if (depth_ == frames_.size()) frames_.emplace_back();
  Frame& f = frames_[depth_++];
  f.map = map;
  f.opened = false;
  f.inline_first = false;
  f.sorted = true;
  f.explicit_key = ExplicitKey::kNone;
  f.place = at.place;
  f.outer = at.column;
  f.column = 0;
  f.body = out_.size();
  f.items = 0;
  f.keys.clear();
  f.entries.clear();
}

void StreamWriter::BeginList() { Begin(false); }
void StreamWriter::BeginMap() { Begin(true); }

bool StreamWriter::End() {
  Frame& f = frames_[--depth_];
  if (!f.opened) {
    // An empty collection is a word.
    if (f.place != Place::kTop) out_ += ' ';
    out_ += f.map ? "{}" : "[]";
    out_ += '\n';
  } else if (f.map && order_mode_ == Order::kSort && !Reorder(f)) {
    return false;
  }
  Done();
  return true;
}

inline StreamWriter::Frame& StreamWriter::NextEntry() {
  Frame& f = frames_[depth_ - 1];
  Open(f);
  if (!(f.inline_first && f.items == 0)) out_.append(f.column, ' ');
  ++f.items;
  return f;
}

void StreamWriter::Key(std::string_view key) {
  Frame& f = NextEntry();
  if (order_mode_ == Order::kSort) {
    const std::size_t key_begin = f.keys.size();
    f.keys += key;
    const Entry e{key_begin, f.keys.size(), out_.size(), 0};
    if (!f.entries.empty() && NaturalCompare(f.KeyOf(f.entries.back()), f.KeyOf(e)) > 0) f.sorted = false;
    f.entries.push_back(e);
  }
  AppendTextKey(out_, key, f.column, yaml11_);
}

void StreamWriter::ScalarKey(const tree::Value& key) {
  NextEntry();
  AppendScalarWord(out_, key);
  out_ += ':';
}

void StreamWriter::ComplexKey() {
  NextEntry().explicit_key = ExplicitKey::kKey;
  out_ += '?';
}

void StreamWriter::Text(std::string_view s) {
  const Spot at = Lead();
  if (at.place != Place::kTop) out_ += ' ';
  AppendTextNode(out_, s, at.place, at.column, yaml11_);
  Done();
}

void StreamWriter::Scalar(const tree::Value& v) {
  if (Lead().place != Place::kTop) out_ += ' ';
  AppendScalarWord(out_, v);
  out_ += '\n';
  Done();
}

// Rewrites the entries of `f` in key order (stable, as Write's sorts are);
// false when two keys are equal.
bool StreamWriter::Reorder(Frame& f) {
  const std::size_t n = f.entries.size();
  if (tree::HasRepeatedKey(n, [&f](std::size_t i) { return f.KeyOf(f.entries[i]); }, order_)) return false;
  if (f.sorted) return true;
  order_.resize(n);
  for (std::size_t i = 0; i < n; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [&f](std::size_t a, std::size_t b) {
    return NaturalCompare(f.KeyOf(f.entries[a]), f.KeyOf(f.entries[b])) < 0;
  });
  // Every entry, the inline first too, is moved with the indentation before
  // it; the new first loses its own again at the end.
  if (f.inline_first) out_.insert(f.body, f.column, ' ');
  std::vector<std::size_t>& length = lengths_;
  length.resize(n);
  for (std::size_t i = 0; i < n; ++i) length[i] = f.entries[i].end - f.entries[i].begin + f.column;
  if (n <= kRotateLimit) {
    // Moves each entry to its place by rotating it over the ones before it,
    // so that no second copy of a large mapping is ever held.
    current_.resize(n);
    for (std::size_t i = 0; i < n; ++i) current_[i] = i;
    std::size_t at = f.body;  // where position k starts
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t p = k, middle = at;
      while (current_[p] != order_[k]) middle += length[current_[p++]];
      if (p != k) {
        Rotate(at, middle, middle + length[current_[p]]);
        const std::size_t moved = current_[p];
        current_.erase(current_.begin() + static_cast<std::ptrdiff_t>(p));
        current_.insert(current_.begin() + static_cast<std::ptrdiff_t>(k), moved);
      }
      at += length[order_[k]];
    }
  } else {
    std::vector<std::size_t>& start = current_;
    start.resize(n);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) start[i] = at, at += length[i];
    scratch_.assign(out_, f.body, std::string::npos);
    out_.resize(f.body);
    for (std::size_t k = 0; k < n; ++k) out_.append(scratch_, start[order_[k]], length[order_[k]]);
  }
  if (f.inline_first) out_.erase(f.body, f.column);
  return true;
}

// Turns out_[first, last) from A B, B starting at `middle`, into B A.
void StreamWriter::Rotate(std::size_t first, std::size_t middle, std::size_t last) {
  char* base = out_.data();
  const std::size_t a = middle - first, b = last - middle;
  if (std::min(a, b) > kKeepScratch) {
    // In place, so that moving a large entry costs no copy of it.
    std::rotate(base + first, base + middle, base + last);
    return;
  }
  if (a <= b) {
    scratch_.assign(base + first, a);
    std::memmove(base + first, base + middle, b);
    std::memcpy(base + first + b, scratch_.data(), a);
  } else {
    scratch_.assign(base + middle, b);
    std::memmove(base + first + b, base + first, a);
    std::memcpy(base + first, scratch_.data(), b);
  }
  // A large scratch is not worth keeping for the small rotations to come.
  if (scratch_.capacity() > kKeepScratch) std::string().swap(scratch_);
}

namespace {

// Feeds a tree to a StreamWriter, each mapping's entries in key order.
class TreeFeeder {
 public:
  explicit TreeFeeder(Readers readers) : out_(0, StreamWriter::Order::kGiven, readers) {}

  std::string Run(const Value& root) {
    Node(root);
    while (!stack_.empty()) Step();
    return out_.Finish();
  }

 private:
  // An open collection.
  struct Frame {
    const Value* node;
    std::uint32_t next;    // entries written
    std::uint32_t size;
    std::uint32_t order;   // a mapping's sorted entry indices start at order_[order]
    bool value_pending;    // a collection key was written; its value comes next
  };

  void Node(const Value& v);
  void Step();
  void SortEntries(const Value& map);

  StreamWriter out_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> order_;
  std::vector<SortKey> keys_;   // scratch of SortEntries
  std::string key_texts_;       // scratch of SortEntries: written forms of non-text keys
};

// Writes a scalar; opens a collection for Step to write.
void TreeFeeder::Node(const Value& v) {
  switch (v.kind()) {
    case Kind::kText:
      out_.Text(v.as_text());
      return;
    case Kind::kList:
      out_.BeginList();
      break;
    case Kind::kTextMap:
    case Kind::kAnyMap:
      out_.BeginMap();
      break;
    default:
      out_.Scalar(v);
      return;
  }
  const auto order = static_cast<std::uint32_t>(order_.size());
  if (!v.is(Kind::kList)) SortEntries(v);
  stack_.push_back(Frame{&v, 0, static_cast<std::uint32_t>(CollectionSize(v)), order, false});
}

// Appends the entry indices of `map` to order_, sorted by key.
void TreeFeeder::SortEntries(const Value& map) {
  keys_.clear();
  PrefetchEntries(map);  // read soon, after the sort
  if (map.is(Kind::kTextMap)) {
    const tree::TextMap& m = map.as_text_map();
    for (std::size_t i = 0; i < m.size(); ++i) {
      keys_.push_back(SortKey{m[i].first, static_cast<std::uint32_t>(i), false, 0, 0, 0});
    }
  } else {
    // Non-text keys sort by the text they are written as; views into
    // key_texts_ are taken once it no longer grows.
    const tree::AnyMap& m = map.as_any_map();
    key_texts_.clear();
    for (std::size_t i = 0; i < m.size(); ++i) {
      const Value& k = m[i].first;
      SortKey sk{{}, static_cast<std::uint32_t>(i), IsCollection(k), static_cast<std::uint8_t>(k.kind()), 0, 0};
      if (!k.is(Kind::kText) && !sk.collection) {
        sk.start = static_cast<std::uint32_t>(key_texts_.size());
        AppendScalarWord(key_texts_, k);
        sk.len = static_cast<std::uint32_t>(key_texts_.size() - sk.start);
      }
      keys_.push_back(sk);
    }
    for (SortKey& sk : keys_) {
      const Value& k = m[sk.index].first;
      sk.text = k.is(Kind::kText) ? std::string_view(k.as_text()) : std::string_view(key_texts_).substr(sk.start, sk.len);
    }
  }
  if (keys_.size() <= 16) {
    // Insertion sort: most mappings are small.
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      SortKey k = keys_[i];
      std::size_t j = i;
      for (; j > 0 && SortKeyLess(k, keys_[j - 1]); --j) keys_[j] = keys_[j - 1];
      keys_[j] = k;
    }
  } else {
    std::stable_sort(keys_.begin(), keys_.end(), SortKeyLess);
  }
  for (const SortKey& k : keys_) order_.push_back(k.index);
}

// Feeds the next entry of the innermost open collection, or closes it.
void TreeFeeder::Step() {
  Frame& f = stack_.back();
  if (f.value_pending) {
    f.value_pending = false;
    Node(f.node->as_any_map()[order_[f.order + f.next++]].second);
    return;
  }
  if (f.next == f.size) {
    order_.resize(f.order);
    stack_.pop_back();
    static_cast<void>(out_.End());  // never false in the given order
    return;
  }
  // Node may open a collection, which moves the frames: f is not used after it.
  if (f.node->is(Kind::kList)) {
    const tree::List& list = f.node->as_list();
    // Two items ahead the item's own memory, one ahead what its entries hold.
    if (f.next + 2 < f.size) Prefetch(list[f.next + 2]);
    if (f.next + 1 < f.size) PrefetchEntries(list[f.next + 1]);
    Node(list[f.next++]);
    return;
  }
  const std::uint32_t index = order_[f.order + f.next];
  if (f.node->is(Kind::kTextMap)) {
    const auto& [key, value] = f.node->as_text_map()[index];
    ++f.next;
    out_.Key(key);
    Node(value);
    return;
  }
  const auto& [key, value] = f.node->as_any_map()[index];
  if (IsCollection(key)) {
    f.value_pending = true;
    out_.ComplexKey();
    Node(key);
    return;
  }
  ++f.next;
  if (key.is(Kind::kText)) {
    out_.Key(key.as_text());
  } else {
    out_.ScalarKey(key);
  }
  Node(value);
}

}  // namespace

std::string Write(const tree::Value& v, Readers readers) { return TreeFeeder(readers).Run(v); }

}  // namespace pbconv::yaml
