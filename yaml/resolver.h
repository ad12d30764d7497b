// The YAML 1.1 resolution of plain scalars without a tag: the one resolver
// that the reader uses to give plain scalars their kind and the writer uses to
// decide whether a text must be quoted to read back as text.
#ifndef YAML_RESOLVER_H_
#define YAML_RESOLVER_H_

#include <string_view>

#include "tree/value.h"

namespace pbconv::yaml {

// The value a plain scalar `text` stands for: null, bool, int (signed 64-bit),
// uint (from 2^63 to 2^64-1), double, time, or the text itself. The merge key
// "<<" resolves to text here; whether it merges is the reader's business
// (see IsMergeKey).
tree::Value ResolvePlain(std::string_view text);

// ResolvePlain for texts that resolve to something other than text: sets *out
// and returns true. Returns false, leaving *out alone, when `text` resolves
// to itself, so that callers needing no copy of the text make none.
bool ResolveNonText(std::string_view text, tree::Value* out);

// True for the plain scalar "<<", which merges when it stands as a key.
inline bool IsMergeKey(std::string_view text) { return text == "<<"; }

}  // namespace pbconv::yaml

#endif  // YAML_RESOLVER_H_
