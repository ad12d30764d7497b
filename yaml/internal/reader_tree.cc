/*
 * Copies trees and collects the entries of a mapping while it is being read. MapBuilder starts
 * with text keys and turns any-keyed on demand; small mappings are searched linearly, larger ones
 * through an IndexTable from key hash to entry position. That works only while equal keys hash
 * alike and entries keep their positions, which the conversions and merges here preserve. Replaced
 * values are handed to the caller's discard list instead of being destroyed on the spot. Finish
 * takes the result out, and Reset prepares the builder for the next mapping.
 */
#include "yaml/internal/reader_tree.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace pbconv::yaml::internal {
namespace {

using Kind = tree::Value::Kind;

bool IsCollection(const tree::Value& v) {
  return v.is(Kind::kList) || v.is(Kind::kTextMap) || v.is(Kind::kAnyMap);
}

// Call this for collections only: any other kind would come back as an empty any-keyed mapping.
tree::Value EmptyLike(const tree::Value& v) {
  switch (v.kind()) {
    case Kind::kList:
      return tree::Value(tree::List{});
    case Kind::kTextMap:
      return tree::Value(tree::TextMap{});
    default:
      return tree::Value(tree::AnyMap{});
  }
}

// Each step can be undone (the multipliers are odd), so different inputs give different results.
// The mixing matters because IndexTable picks a slot from the low bits alone.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t HashText(std::string_view s) { return Mix(std::hash<std::string_view>{}(s)); }

// Keys equal as tree values hash alike; a text key hashes as its text, so
// entries keep their hashes when a builder turns any-keyed.
std::uint64_t HashKey(const tree::Value& k) {
  // The constants separate kinds that compare unequal: the signed integer 5 hashes Mix(0x105), the
  // unsigned one Mix(0x205). A clash would cost only an extra comparison, since the keys
  // themselves are compared as well.
  switch (k.kind()) {
    case Kind::kText:
      return HashText(k.as_text());
    case Kind::kNull:
      return Mix(1);
    case Kind::kBool:
      return Mix(2 + k.as_bool());
    case Kind::kInt:
      return Mix(static_cast<std::uint64_t>(k.as_int()) ^ 0x100);
    case Kind::kUint:
      return Mix(k.as_uint() ^ 0x200);
    case Kind::kDouble: {
      double d = k.as_double();
      if (d == 0) d = 0;  // -0 equals 0
      std::uint64_t bits;
      static_assert(sizeof bits == sizeof d);
      std::memcpy(&bits, &d, sizeof bits);
      return Mix(bits ^ 0x300);
    }
    case Kind::kTime: {
      const tree::Time& t = k.as_time();
      // All three fields take part, as they do in the equality of Time. The offset goes through
      // uint32_t because a negative one would otherwise be sign-extended over the nanoseconds in
      // the upper half.
      return Mix(static_cast<std::uint64_t>(t.unix_seconds) ^ Mix(static_cast<std::uint64_t>(t.nanos) << 32 |
                                                                   static_cast<std::uint32_t>(t.offset_seconds)));
    }
    default:
      return 0;  // collections are never keys
  }
}

}  // namespace

tree::Value DeepCopy(const tree::Value& v) {
  // A scalar holds no nested values, so the plain copy is already deep.
  if (!IsCollection(v)) return v;
  tree::Value root = EmptyLike(v);
  struct Job {
    const tree::Value* from;
    tree::Value* to;
  };
  std::vector<Job> jobs{{&v, &root}};
  // Each job fills one collection with its scalars and empty shells of its
  // collections; the shells' addresses stay put since the vector is not
  // touched again, and become jobs of their own.
  auto shell = [](const tree::Value& e) { return IsCollection(e) ? EmptyLike(e) : e; };
  // Text-keyed and any-keyed mappings alike.
  auto copy_map = [&](const auto& in, auto& out) {
    // Reserved up front, and jobs are pushed only once every entry is in place, so the addresses
    // they hold stay valid.
    out.reserve(in.size());
    for (const auto& [k, e] : in) out.emplace_back(k, shell(e));
    for (std::size_t i = 0; i < in.size(); ++i)
      if (IsCollection(in[i].second)) jobs.push_back({&in[i].second, &out[i].second});
  };
  // Depth costs space in the job list, not on the call stack. The order of the jobs does not
  // matter, since each one fills its own shell.
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    switch (job.from->kind()) {
      case Kind::kList: {
        const tree::List& in = job.from->as_list();
        tree::List& out = job.to->as_list();
        out.reserve(in.size());
        for (const tree::Value& e : in) out.push_back(shell(e));
        for (std::size_t i = 0; i < in.size(); ++i)
          if (IsCollection(in[i])) jobs.push_back({&in[i], &out[i]});
        break;
      }
      case Kind::kTextMap:
        copy_map(job.from->as_text_map(), job.to->as_text_map());
        break;
      default:
        copy_map(job.from->as_any_map(), job.to->as_any_map());
        break;
    }
  }
  return root;
}

void IndexTable::Insert(std::uint64_t hash, std::uint32_t index) {
  // At most half of the slots are in use, so a probe always reaches an empty one. The first
  // insertion makes 32 slots; the seventeenth would need 34 and doubles them to 64.
  if ((size_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 32 : old.size() * 2, Slot{0, kEmpty});
    size_ = 0;
    // Reinserting in slot order would break "oldest first" within a hash;
    // reinsert by index instead.
    std::vector<Slot> live;
    live.reserve(old.size());
    for (const Slot& s : old)
      if (s.index != kEmpty) live.push_back(s);
    // This takes a lower index to mean an earlier insertion, so callers must insert with rising
    // indexes.
    std::sort(live.begin(), live.end(), [](const Slot& a, const Slot& b) { return a.index < b.index; });
    for (const Slot& s : live) Insert(s.hash, s.index);
  }
  // The slot count is 32 doubled some number of times, a power of two, so the mask acts as a
  // remainder. A taken slot passes the entry on to the next, wrapping at the end.
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].index != kEmpty) i = (i + 1) & mask;
  slots_[i] = Slot{hash, index};
  ++size_;
}

std::uint64_t MapBuilder::WrittenHash(const WrittenKey& k) {
  // An alias key hashes by the number in alias_of, where 0 means that the key was written out as
  // text.
  return k.alias_of != 0 ? Mix(k.alias_of ^ 0x5bd1e995) : HashText(k.text);
}

// Returns whether an equal key was written before; the key is recorded either way.
bool MapBuilder::AddWrittenKey(WrittenKey key) {
  // Small mappings are searched in full; hashes only serve the index.
  bool collides = false;
  if (written_index_built_) {
    const std::uint64_t h = WrittenHash(key);
    // The search has to come before the move below, which empties the key it compares with.
    collides = written_index_.Find(h, [&](std::uint32_t i) { return SameWritten(written_[i], key); });
    written_.push_back(std::move(key));
    // A repeated key needs no slot of its own, since the equal one already there answers for it.
    if (!collides) written_index_.Insert(h, static_cast<std::uint32_t>(written_.size() - 1));
    return collides;
  }
  for (std::size_t i = 0; i < written_.size() && !collides; ++i) collides = SameWritten(written_[i], key);
  written_.push_back(std::move(key));
  // Past the limit the whole list is indexed at once, and from then on every call takes the branch
  // above.
  if (written_.size() > kLinearLimit) {
    for (std::size_t i = 0; i < written_.size(); ++i)
      written_index_.Insert(WrittenHash(written_[i]), static_cast<std::uint32_t>(i));
    written_index_built_ = true;
  }
  return collides;
}

// Entries keep their order, and a text key hashes as before, so an entry index already built stays
// valid. Calling it again does nothing.
void MapBuilder::MakeAnyKeyed() {
  if (any_keyed_) return;
  any_keyed_ = true;
  any_.reserve(text_.size() + 1);
  for (auto& [k, v] : text_) any_.emplace_back(tree::Value(std::move(k)), std::move(v));
  // Swapping with an empty vector frees the storage, which clear() would keep.
  tree::TextMap().swap(text_);
}

void MapBuilder::IndexEntry(std::uint64_t hash, std::size_t i) {
  // Before the index exists there is nothing to update; BuildEntryIndex picks up all entries when
  // it runs.
  if (entry_index_built_) entry_index_.Insert(hash, static_cast<std::uint32_t>(i));
}

void MapBuilder::BuildEntryIndex() {
  if (any_keyed_) {
    for (std::size_t i = 0; i < any_.size(); ++i) entry_index_.Insert(HashKey(any_[i].first), i);
  } else {
    for (std::size_t i = 0; i < text_.size(); ++i) entry_index_.Insert(HashText(text_[i].first), i);
  }
  entry_index_built_ = true;
}

// Sets one entry, keeping keys unique. If the key exists, its entry keeps its place and takes the
// new value, and the old value goes to discard: a:1, b:2, a:3 leaves a:3, b:2 and discards 1. A
// NaN key equals nothing, itself included, so it is always appended.
template <typename Entries, typename Key>
void MapBuilder::Put(Entries& entries, std::uint64_t hash, Key key, tree::Value value,
                     std::vector<tree::Value>* discard) {
  if (!entry_index_built_ && entries.size() >= kLinearLimit) BuildEntryIndex();
  std::size_t found = entries.size();
  if (entry_index_built_) {
    // Equal hashes only suggest a match; the key comparison decides, and returning true ends the
    // search with found set.
    entry_index_.Find(hash, [&](std::uint32_t i) { return entries[i].first == key ? (found = i, true) : false; });
  } else {
    for (std::size_t i = 0; i < entries.size() && found == entries.size(); ++i)
      if (entries[i].first == key) found = i;
  }
  if (found != entries.size()) {
    discard->push_back(std::move(entries[found].second));
    entries[found].second = std::move(value);
    return;
  }
  entries.emplace_back(std::move(key), std::move(value));
  IndexEntry(hash, entries.size() - 1);
}

void MapBuilder::SetText(std::string key, tree::Value value, std::vector<tree::Value>* discard) {
  // Without check_every_key_ nothing looks for an equal key, so the caller must know that this one
  // is new. After MakeAnyKeyed use SetAny instead, since Finish then returns any_ alone.
  if (!check_every_key_) {
    text_.emplace_back(std::move(key), std::move(value));
    return;
  }
  // Hashed before the key is moved into the call.
  const std::uint64_t h = HashText(key);
  Put(text_, h, std::move(key), std::move(value), discard);
}

void MapBuilder::SetAny(tree::Value key, tree::Value value, std::vector<tree::Value>* discard) {
  const std::uint64_t h = HashKey(key);
  Put(any_, h, std::move(key), std::move(value), discard);
}

void MapBuilder::MergeFrom(const tree::Value& from, std::vector<tree::Value>* discard) {
  // Any-keyed even when `from` has only text keys, so that both kinds of source go through SetAny.
  // Merged entries win: a:1 merged with a:2, b:3 gives a:2, b:3 and discards 1. `from` itself is
  // copied and stays as it was.
  MakeAnyKeyed();
  if (from.is(Kind::kTextMap)) {
    for (const auto& [k, v] : from.as_text_map()) SetAny(tree::Value(k), DeepCopy(v), discard);
  } else {
    for (const auto& [k, v] : from.as_any_map()) SetAny(k, DeepCopy(v), discard);
  }
}

// Gives the same entries as MergeFrom, though perhaps in another order, and empties `from` instead
// of copying it. The smaller side is the one inserted entry by entry: merging 1000 entries into 3
// costs 3 lookups in the larger mapping.
void MapBuilder::MergeMoving(tree::Value& from, IndexTable* from_index, std::vector<tree::Value>* discard) {
  MakeAnyKeyed();
  const std::size_t size = from.is(Kind::kTextMap) ? from.as_text_map().size() : from.as_any_map().size();
  if (size <= any_.size() || size < kLinearLimit) {
    if (from.is(Kind::kTextMap)) {
      for (auto& [k, v] : from.as_text_map()) SetAny(tree::Value(std::move(k)), std::move(v), discard);
    } else {
      for (auto& [k, v] : from.as_any_map()) SetAny(std::move(k), std::move(v), discard);
    }
    return;
  }
  // `from` is the larger: it becomes the storage, and the entries set so far
  // go in where `from` lacks their key (merged entries win over earlier ones).
  tree::AnyMap earlier = std::move(any_);
  any_ = tree::AnyMap();
  if (from.is(Kind::kTextMap)) {
    any_.reserve(size + earlier.size());
    for (auto& [k, v] : from.as_text_map()) any_.emplace_back(tree::Value(std::move(k)), std::move(v));
  } else {
    any_ = std::move(from.as_any_map());
  }
  // The old index refers to positions in `earlier`, which mean nothing in the new storage.
  entry_index_.Clear();
  // A text key hashes as its text, so a text-keyed index serves as it is.
  if (from_index && !from_index->empty()) {
    // Valid because the entries of `from` were moved over in order, so from_index must describe
    // exactly their present positions.
    entry_index_ = std::move(*from_index);
    entry_index_built_ = true;
  } else {
    BuildEntryIndex();
  }
  for (auto& entry : earlier) {
    const std::uint64_t h = HashKey(entry.first);
    if (entry_index_.Find(h, [&](std::uint32_t i) { return any_[i].first == entry.first; })) {
      // The key came with `from` too, whose value stands; the earlier one is given up.
      discard->push_back(std::move(entry.second));
    } else {
      any_.push_back(std::move(entry));
      // Indexed after the push, so that the position is that of the new last entry.
      IndexEntry(h, any_.size() - 1);
    }
  }
}

tree::Value MapBuilder::Finish(IndexTable* index) {
  // Its frame may not be used again soon: what the indexes hold goes now.
  const std::size_t size = any_keyed_ ? any_.size() : text_.size();
  // The index goes along only when the caller asks for it and the mapping is large enough to repay
  // it, for a later MergeMoving. Otherwise *index is left untouched.
  if (entry_index_built_ && index && size >= kHandOnIndex) {
    *index = std::move(entry_index_);
    entry_index_ = IndexTable();
  } else if (entry_index_built_) {
    entry_index_.Clear();
  }
  entry_index_built_ = false;
  if (written_index_built_) written_index_.Clear();
  written_index_built_ = false;
  // Only the index flags were cleared: any_keyed_ and check_every_key_ hold until Reset, which
  // must run before the next mapping.
  if (any_keyed_) return tree::Value(TakeSized(any_, &hint_));
  return tree::Value(TakeSized(text_, &hint_));
}

void MapBuilder::Reset(bool reserve) {
  text_.clear();
  any_.clear();
  // Only text_ gets room, because every mapping starts out text-keyed.
  if (reserve) text_.reserve(hint_);
  any_keyed_ = false;
  check_every_key_ = false;
  if (entry_index_built_) entry_index_.Clear();
  entry_index_built_ = false;
  written_.clear();
  if (written_index_built_) written_index_.Clear();
  written_index_built_ = false;
}

}  // namespace pbconv::yaml::internal
