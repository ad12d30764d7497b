// The YAML writer: one block-style YAML document, of a generic tree or of a
// stream of nodes, with the layout, key order (yaml/key_order.h) and scalar
// styles this converter writes. Reading YAML is yaml/reader.h's business.
#ifndef YAML_WRITER_H_
#define YAML_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tree/value.h"

namespace pbconv::yaml {

// Which readers the text must read back as the same values in: this
// converter's own (demo's bytes), or YAML 1.1 readers too, which take more
// plain texts for other kinds ("2001-12-14", "0777", "1_000", "=", ...), so
// that more texts are quoted.
enum class Readers : std::uint8_t { kOwn, kYaml11Too };

// The YAML text of `v`: one document without markers, in UTF-8 with line
// feeds, ending with a line feed, block style, mappings sorted by key. What is
// written reads back as `v` (a whole-number double as the integer of the same
// value); a text that is not valid UTF-8 goes as a !!binary scalar of its
// bytes, and a key that is a collection in the explicit "? " form. Never
// fails; the tree's depth costs heap, not stack. It feeds the tree to a
// StreamWriter in key order.
std::string Write(const tree::Value& v, Readers readers = Readers::kOwn);

// The YAML writer, fed one node at a time, for a caller that reads its input
// once and holds no tree: the calls describe a tree depth first (Begin...,
// then for a mapping a key and a value per entry, End), and Finish gives
// exactly the text that Write gives for that tree.
class StreamWriter {
 public:
  // How the entries of a mapping come.
  enum class Order : std::uint8_t {
    // In any order, keyed by texts: each mapping is put in key order when it
    // ends, and two equal keys fail it.
    kSort,
    // In the order they are to be written, keyed by anything; nothing is
    // checked. Write's own.
    kGiven,
  };

  // `expected_size`: a guess of the text's length, reserved up front.
  explicit StreamWriter(std::size_t expected_size, Order order = Order::kSort, Readers readers = Readers::kOwn);
  ~StreamWriter();

  void BeginList();
  void BeginMap();
  // Ends the innermost collection. False, and nothing more may be written,
  // when two keys of the mapping are equal (kSort only): a YAML mapping
  // cannot hold both.
  [[nodiscard]] bool End();
  // The next entry's key, in a mapping.
  void Key(std::string_view key);
  // The next entry's key, a scalar but text (kGiven only).
  void ScalarKey(const tree::Value& key);
  // The next entry's key is the node that comes next, written in the explicit
  // form ("?" before it, ":" before the value): a collection (kGiven only).
  void ComplexKey();
  void Text(std::string_view s);
  // Any scalar but text (and no collection).
  void Scalar(const tree::Value& v);
  std::string Finish() { return std::move(out_); }

 private:
  struct Entry;
  struct Frame;
  struct Spot;

  // Writes what leads to the next node (a list's hyphen), and says where it goes.
  Spot Lead();
  // Writes what leads to the next entry's key (its indentation), and gives its mapping.
  Frame& NextEntry();
  void Open(Frame& f);
  void Begin(bool map);
  void Done();
  bool Reorder(Frame& f);
  void Rotate(std::size_t first, std::size_t middle, std::size_t last);

  // Mappings up to this many entries are reordered in place.
  static constexpr std::size_t kRotateLimit = 16;
  static constexpr std::size_t kKeepScratch = std::size_t{1} << 20;

  const Order order_mode_;
  const bool yaml11_;
  std::string out_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open; the rest keep their buffers
  std::size_t depth_ = 0;
  std::vector<std::size_t> order_, lengths_, current_;  // scratch of Reorder
  std::string scratch_;
};

}  // namespace pbconv::yaml

#endif  // YAML_WRITER_H_
