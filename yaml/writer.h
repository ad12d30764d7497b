// The YAML writer: one block-style YAML document for a generic tree, with the
// layout, key order (yaml/key_order.h) and scalar styles this converter
// writes. Reading YAML is yaml/reader.h's business.
#ifndef YAML_WRITER_H_
#define YAML_WRITER_H_

#include <string>

#include "tree/value.h"

namespace yaml {

// The YAML text of `v`: one document without markers, in UTF-8 with line
// feeds, ending with a line feed, block style, mappings sorted by key. What is
// written reads back as `v` (a whole-number double as the integer of the same
// value); a text that is not valid UTF-8 goes as a !!binary scalar of its
// bytes, and a key that is a collection in the explicit "? " form. Never
// fails; the tree's depth costs heap, not stack.
std::string Write(const tree::Value& v);

}  // namespace yaml

#endif  // YAML_WRITER_H_
