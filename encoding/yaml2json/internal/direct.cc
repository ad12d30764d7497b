#include "encoding/yaml2json/internal/direct.h"

#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/writer.h"
#include "tree/repeated_keys.h"
#include "tree/value.h"
#include "yaml/events.h"

namespace pbconv::yaml2json::internal {
namespace {

// One member of an open mapping: its key among the frame's key bytes, and
// its text "key":value in the output.
struct Entry {
  std::size_t key_begin, key_end;
  std::size_t begin, end;
};

// An open collection. Its JSON is written to the output as the events come;
// a mapping whose keys did not come in byte order is put in order when it
// closes (json::Write sorts members by the bytes of their keys).
struct Frame {
  bool map = false;
  bool expect_key = true;
  bool sorted = true;     // keys so far strictly increasing, hence also unique
  std::size_t start = 0;  // the opening bracket's offset in the output
  std::size_t elements = 0;
  std::size_t first_place = 0;  // the places recorded inside the collection begin here
  std::string keys;
  std::vector<Entry> entries;

  std::string_view Key(const Entry& e) const {
    return std::string_view(keys).substr(e.key_begin, e.key_end - e.key_begin);
  }
};

// A sink of yaml::ReadEvents. Each step fails (with no text: nobody shows
// it) for what the direct path leaves to the tree route.
class Direct {
 public:
  Direct(std::string_view in, std::vector<Place>* places) : in_(in), places_(places) {}

  std::optional<std::string> Run() {
    // The JSON of a record is about as long as its YAML: one allocation,
    // whose untouched end costs address space only.
    out_.reserve(in_.size());
    if (!yaml::ReadEvents(in_, *this)) return std::nullopt;
    if (!have_root_) out_ = "null";
    return std::move(out_);
  }

  base::Result<void> Alias(const yaml_event_t&) { return Decline(); }

  base::Result<void> Scalar(const yaml_event_t& e) {
    if (!yaml::AnchorOf(e).empty() || !yaml::TagOf(e).empty()) return Decline();
    const std::string_view text = yaml::ScalarText(e);
    tree::Value resolved;
    const bool is_text = yaml::UntaggedReadsAsText(e, &resolved);
    Frame* f = Top();
    if (f && f->map && f->expect_key) {
      if (!is_text || yaml::IsPlainMergeKey(e)) return Decline();
      Key(*f, text, e);
      return {};
    }
    BeginValue(f);
    Mark(e);
    if (is_text) {
      json::AppendText(out_, text);
    } else if (!json::AppendScalar(out_, resolved)) {
      return Decline();
    }
    EndValue(f);
    return {};
  }

  base::Result<void> Open(const yaml_event_t& e, bool map) {
    if (!yaml::AnchorOf(e).empty() || !yaml::CollectionTagFits(yaml::ClassifyTag(yaml::TagOf(e)), map))
      return Decline();
    Frame* parent = Top();
    if (parent && parent->map && parent->expect_key) return Decline();  // a collection as a key
    BeginValue(parent);
    Mark(e);
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.map = map;
    f.expect_key = true;
    f.sorted = true;
    f.start = out_.size();
    f.elements = 0;
    f.keys.clear();
    f.entries.clear();
    f.first_place = places_ ? places_->size() : 0;
    out_.push_back(map ? '{' : '[');
    return {};
  }

  base::Result<void> Close() {
    Frame& f = frames_[--depth_];
    if (f.map && !f.sorted && !Sort(f)) return Decline();
    out_.push_back(f.map ? '}' : ']');
    EndValue(Top());
    return {};
  }

 private:
  static base::Error Decline() { return base::Error(std::string()); }

  Frame* Top() { return depth_ == 0 ? nullptr : &frames_[depth_ - 1]; }

  // Where the next JSON text starts, the YAML node of `e` starts.
  void Mark(const yaml_event_t& e) {
    if (places_) places_->push_back(Place{out_.size(), e.start_mark.line + 1, e.start_mark.column + 1, e.start_mark.index});
  }

  void Key(Frame& f, std::string_view key, const yaml_event_t& e) {
    const std::size_t begin = f.keys.size();
    f.keys += key;
    if (!f.entries.empty()) {
      if (!(f.Key(f.entries.back()) < f.Key(Entry{begin, f.keys.size(), 0, 0}))) f.sorted = false;
      out_.push_back(',');
    }
    Mark(e);
    f.entries.push_back(Entry{begin, f.keys.size(), out_.size(), 0});
    json::AppendText(out_, key);
    out_.push_back(':');
    f.expect_key = false;
  }

  void BeginValue(Frame* f) {
    if (f && !f->map && f->elements++ > 0) out_.push_back(',');
  }

  void EndValue(Frame* f) {
    if (!f) {
      have_root_ = true;
    } else if (f->map) {
      f->entries.back().end = out_.size();
      f->expect_key = true;
    }
  }

  // Rewrites the members of `f` in key order; false when two keys are equal
  // (a duplicate key, which the tree route reports).
  bool Sort(Frame& f) {
    if (tree::HasRepeatedKey(f.entries.size(), [&f](std::size_t i) { return f.Key(f.entries[i]); }, positions_))
      return false;
    order_.clear();
    for (const Entry& e : f.entries) order_.push_back(&e);
    std::sort(order_.begin(), order_.end(), [&f](const Entry* a, const Entry* b) { return f.Key(*a) < f.Key(*b); });
    scratch_.assign(out_, f.start, std::string::npos);
    out_.resize(f.start + 1);
    if (places_) moved_.assign(f.entries.size(), 0);
    for (std::size_t k = 0; k < order_.size(); ++k) {
      if (k > 0) out_.push_back(',');
      if (places_) moved_[static_cast<std::size_t>(order_[k] - f.entries.data())] = out_.size();
      out_.append(scratch_, order_[k]->begin - f.start, order_[k]->end - order_[k]->begin);
    }
    if (places_) MovePlaces(f);
    return true;
  }

  // The places inside `f` follow their entries to where Sort put them. Each
  // lies within one entry; the entries are in the order they were written.
  void MovePlaces(const Frame& f) {
    for (std::size_t i = f.first_place; i < places_->size(); ++i) {
      Place& p = (*places_)[i];
      auto it = std::upper_bound(f.entries.begin(), f.entries.end(), p.json_offset,
                                 [](std::size_t off, const Entry& e) { return off < e.begin; });
      if (it == f.entries.begin()) continue;
      --it;
      const std::size_t k = static_cast<std::size_t>(it - f.entries.begin());
      p.json_offset = moved_[k] + (p.json_offset - it->begin);
    }
  }

  std::string_view in_;
  std::vector<Place>* places_;
  std::vector<std::size_t> moved_;  // Sort: the new offset of each entry
  std::string out_;
  bool have_root_ = false;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest keep their buffers
  std::size_t depth_ = 0;
  std::vector<const Entry*> order_;
  std::vector<std::size_t> positions_;  // for tree::HasRepeatedKey
  std::string scratch_;
};

}  // namespace

std::optional<std::string> DirectJSON(std::string_view buf, std::vector<Place>* places) {
  return Direct(buf, places).Run();
}

}  // namespace pbconv::yaml2json::internal
