// The YAML reader: the first document of a YAML 1.1 stream as a generic tree.
// libyaml scans and parses (its event API); composing the tree, resolving the
// scalars, and every rule about keys, merges, anchors, aliases and limits are
// here. The YAML writer and the bridge live elsewhere.
#ifndef YAML_READER_H_
#define YAML_READER_H_

#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace pbconv::yaml {

// Nesting limit of collections, counting both block indentation and flow
// brackets; it also bounds the depth that an alias may expand to.
inline constexpr int kMaxDepth = 10000;

// The tree of the first document of `text`: UTF-8, or UTF-8, UTF-16LE or
// UTF-16BE behind a byte-order mark. Later documents are ignored; no document,
// or one without content, gives null. Plain scalars resolve by
// yaml::ResolvePlain, other scalars are text; tags, merges ("<<"), anchors and
// aliases (each a fresh copy) are applied; a mapping is text-keyed when all its
// keys read as text, else any-keyed.
//
// Every error text begins with "yaml: ": "yaml: line N: <problem>" for syntax
// (N from 1), "yaml: exceeded max depth of 10000", "yaml: unmarshal errors:\n  "
// and one line per pair of duplicate keys (once the text reaches 1 MiB, one
// last line "... and N more duplicate keys" counts the pairs left out), and
// the texts of bad merges, keys, anchors, tags (a scalar's tag on a
// collection, or !!seq on a mapping and !!map on a sequence, reads
// "yaml: cannot decode !!map `<the mapping, abridged>` as a !!str") and
// excessive aliasing. Each line a text shows is a position of the error (a
// duplicate key's line names two: the later key, then the earlier), with its
// byte offset and column. Time and memory are linear in the size of the text
// and of the tree.
base::Result<tree::Value> Read(std::string_view text);

}  // namespace pbconv::yaml

#endif  // YAML_READER_H_
