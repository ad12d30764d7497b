// Tree-building helpers of the YAML reader: an iterative deep copy (aliases
// are read as fresh copies, and a copy must not recurse once per level), and
// the builder of one mapping with its written-key duplicate check.
#ifndef YAML_INTERNAL_READER_TREE_H_
#define YAML_INTERNAL_READER_TREE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tree/value.h"

namespace pbconv::yaml::internal {

// A copy of `v` made with a work list rather than recursion.
tree::Value DeepCopy(const tree::Value& v);

// Frames are reused, and each collection starts with room for as many
// elements as the last one in its place had (up to kMaxHint): records repeat
// their shapes, so most collections take one allocation of the right size and
// are moved out whole.
inline constexpr std::size_t kMaxHint = 64;

template <typename T>
std::vector<T> TakeSized(std::vector<T>& building, std::size_t* hint) {
  *hint = building.size() < kMaxHint ? building.size() : kMaxHint;
  std::vector<T> out = std::move(building);
  building = std::vector<T>();
  return out;
}

// A set of entry indices in open addressing, keyed by hashes that the caller
// computes; equality is the caller's too, so entries can live elsewhere.
class IndexTable {
 public:
  void Insert(std::uint64_t hash, std::uint32_t index);
  bool empty() const { return size_ == 0; }
  // Empties the table; a small one keeps its room for the next mapping, a
  // large one gives it back, since frames of every depth are kept.
  void Clear() {
    if (slots_.size() > kKeepSlots) {
      std::vector<Slot>().swap(slots_);
    } else {
      slots_.clear();
    }
    size_ = 0;
  }

  // Calls fn(index) for each index inserted with `hash`, oldest first, until
  // fn returns true; returns whether one did.
  template <typename Fn>
  bool Find(std::uint64_t hash, Fn fn) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.index == kEmpty) return false;
      if (s.hash == hash && fn(s.index)) return true;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
  static constexpr std::size_t kKeepSlots = 256;
  struct Slot {
    std::uint64_t hash;
    std::uint32_t index;
  };
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// One key as written in a mapping, for the duplicate check: scalar keys
// collide by their text, aliases by the anchor definition they name.
struct WrittenKey {
  std::string text;
  std::uint64_t alias_of = 0;  // anchor definition id, 0 for a scalar
  std::uint32_t line = 0;      // from 1
  std::uint32_t column = 0;    // from 1
  std::uint64_t pos = 0;       // character index in the document

  // What two keys collide by, compared as a whole (tree::ForEachRepeatedKey).
  std::pair<std::uint64_t, std::string_view> Identity() const {
    return {alias_of, alias_of != 0 ? std::string_view() : std::string_view(text)};
  }
};

// The entries of one mapping under construction. It stays text-keyed until a
// key that does not read as text (or a merge) turns it any-keyed. Setting a
// key that is already present replaces its value; replaced values go to the
// caller's `discard` so that nothing an anchor points into is freed early.
class MapBuilder {
 public:
  // Records `key`; returns whether it collides with an earlier written key.
  // Colliding keys are not indexed again, so many equal keys cost constant
  // time each.
  bool AddWrittenKey(WrittenKey key);
  // Every key recorded, in the order written.
  const std::vector<WrittenKey>& written() const { return written_; }

  bool any_keyed() const { return any_keyed_; }
  // Turns the entries so far into any-keyed ones.
  void MakeAnyKeyed();
  // From now on keys are compared by value on every Set (needed once an alias
  // key or a merge can repeat a key that the written-key check let through).
  void CheckEveryKey() { check_every_key_ = true; }

  // For a text-keyed builder.
  void SetText(std::string key, tree::Value value, std::vector<tree::Value>* discard);
  // For an any-keyed builder; `key` is a scalar.
  void SetAny(tree::Value key, tree::Value value, std::vector<tree::Value>* discard);

  // Sets copies of every entry of the mapping `from` (text- or any-keyed).
  void MergeFrom(const tree::Value& from, std::vector<tree::Value>* discard);
  // Sets every entry of the mapping `from`, moved out of it: for a source that
  // nothing else points into. `from_index`, when not null, is the index that
  // Finish gave `from` (it is taken). The larger side keeps its storage and
  // index and the smaller is set into it, so that nested merges cost the size
  // of the result rather than a copy or a rehash per level.
  void MergeMoving(tree::Value& from, IndexTable* from_index, std::vector<tree::Value>* discard);

  // The mapping built. `index`, when not null, receives the entry index of a
  // large mapping that has one, for a later MergeMoving of it.
  tree::Value Finish(IndexTable* index = nullptr);
  // Empties the builder for another mapping, with room for as many entries
  // as the last one had when `reserve`.
  void Reset(bool reserve);

 private:
  static constexpr std::size_t kLinearLimit = 8;
  // Smaller mappings rebuild an index at little cost, so Finish hands none on.
  static constexpr std::size_t kHandOnIndex = 64;
  static std::uint64_t WrittenHash(const WrittenKey& k);
  static bool SameWritten(const WrittenKey& a, const WrittenKey& b) {
    return a.alias_of == b.alias_of && (a.alias_of != 0 || a.text == b.text);
  }
  void IndexEntry(std::uint64_t hash, std::size_t i);
  void BuildEntryIndex();
  // Sets `key` (of hash `hash`) to `value` in `entries`, text_ or any_.
  template <typename Entries, typename Key>
  void Put(Entries& entries, std::uint64_t hash, Key key, tree::Value value, std::vector<tree::Value>* discard);

  tree::TextMap text_;
  tree::AnyMap any_;
  bool any_keyed_ = false;
  bool check_every_key_ = false;
  IndexTable entry_index_;
  bool entry_index_built_ = false;
  std::vector<WrittenKey> written_;
  IndexTable written_index_;
  bool written_index_built_ = false;
  std::size_t hint_ = 0;
};

}  // namespace pbconv::yaml::internal

#endif  // YAML_INTERNAL_READER_TREE_H_
