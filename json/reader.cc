#include "json/reader.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tree/repeated_keys.h"

namespace pbconv::json {
namespace {

using Member = std::pair<std::string, tree::Value>;

// From this many items or members on, a container that starts at the bottom
// of its scratch stack takes over that stack's storage (its spare capacity is
// mostly untouched pages) instead of copying out of it.
constexpr std::size_t kHandOverSize = 4096;

// The sink of ReadEvents that builds the tree. The entries of the open
// collections wait on two stacks, innermost last, and become a collection
// when it closes.
class TreeBuilder {
 public:
  bool Null() { return Place(tree::Value()); }
  bool Bool(bool b) { return Place(tree::Value(b)); }
  bool Number(double d) { return Place(tree::Value(d)); }
  bool String(std::string_view s) { return Place(tree::Value(std::string(s))); }
  bool BeginArray() {
    frames_.push_back({false, items_.size()});
    return true;
  }
  bool BeginObject() {
    frames_.push_back({true, members_.size()});
    return true;
  }
  bool Key(std::string_view name) {
    members_.emplace_back(std::string(name), tree::Value());
    return true;
  }
  bool EndArray() {
    const std::size_t start = frames_.back().start;
    frames_.pop_back();
    return Place(CloseArray(start));
  }
  bool EndObject() {
    const std::size_t start = frames_.back().start;
    frames_.pop_back();
    return Place(CloseObject(start));
  }

  tree::Value Take() { return std::move(root_); }

 private:
  // An open array or object: where its items or members start on the stacks.
  struct Frame {
    bool object;
    std::size_t start;
  };

  // Puts a completed value into the collection it belongs to.
  bool Place(tree::Value&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
    } else if (frames_.back().object) {
      members_.back().second = std::move(v);
    } else {
      items_.push_back(std::move(v));
    }
    return true;
  }
  tree::Value CloseArray(std::size_t start);
  tree::Value CloseObject(std::size_t start);

  std::vector<Frame> frames_;
  std::vector<tree::Value> items_;  // items of the open arrays
  std::vector<Member> members_;     // members of the open objects
  std::vector<std::size_t> order_;  // scratch of CloseObject
  tree::Value root_;
};

tree::Value TreeBuilder::CloseArray(std::size_t start) {
  if (start == 0 && items_.size() >= kHandOverSize) {
    // A large outermost array takes the scratch storage itself rather than a
    // copy of it, so its items are never held twice.
    tree::List list = std::move(items_);
    items_ = {};
    return tree::Value(std::move(list));
  }
  tree::List list(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(start)),
                  std::make_move_iterator(items_.end()));
  items_.resize(start);
  return tree::Value(std::move(list));
}

tree::Value TreeBuilder::CloseObject(std::size_t start) {
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const std::size_t n = members_.size() - start;
  // A repeated name keeps its last member.
  std::vector<bool> drop;
  tree::ForEachRepeatedKey(
      n, [first](std::size_t i) { return std::string_view(first[i].first); }, order_,
      [&](std::span<const std::size_t> run) {
        if (drop.empty()) drop.assign(n, false);
        for (std::size_t k = 0; k + 1 < run.size(); ++k) drop[run[k]] = true;
        return true;
      });
  tree::TextMap map;
  if (drop.empty() && start == 0 && n >= kHandOverSize) {
    map = std::move(members_);
    members_ = {};
    return tree::Value(std::move(map));
  }
  if (drop.empty()) {
    map.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
  } else {
    map.reserve(static_cast<std::size_t>(std::count(drop.begin(), drop.end(), false)));
    for (std::size_t i = 0; i < n; ++i)
      if (!drop[i]) map.push_back(std::move(first[i]));
  }
  members_.resize(start);
  return tree::Value(std::move(map));
}

}  // namespace

base::Result<tree::Value> Read(std::string_view text) {
  TreeBuilder builder;
  base::Result<ReadEnd> read = ReadEvents(text, builder);
  if (!read) return read.error();
  return builder.Take();
}

}  // namespace pbconv::json
