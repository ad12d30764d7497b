// YAML text to JSON text. The tree route (the YAML reader, y2jConvert, the
// generic JSON writer) defines the result; documents of the common shape are
// written straight from the YAML events instead, to the same bytes.
#ifndef ENCODING_YAML2JSON_YAML2JSON_H_
#define ENCODING_YAML2JSON_YAML2JSON_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tree/value.h"

namespace pbconv::yaml2json {

// One JSON text for the first YAML document in `buf` (null for a stream
// without one), as the tree route gives it, or that route's error (the YAML
// reader's, yaml/reader.h, or the generic JSON writer's, json/writer.h) and
// no text; "out of memory" when an allocation fails.
base::Result<std::string> Yaml2JSON(std::string_view buf);

// Where a key or value of the JSON text came from: its offset in the JSON
// text, and the line and column (from 1, the column in characters) where its
// YAML node starts, and that start as libyaml's character index (from which
// yaml::ByteOffsets finds its byte).
struct Place {
  std::size_t json_offset;
  std::size_t line, column;
  std::size_t index = 0;
};

// Yaml2JSON, the same text or error, also giving in `*places` the place of
// every key, scalar value and collection of the JSON text, in no particular
// order, so that an error the JSON reader finds can be shown where the user
// wrote it. Only the direct path knows them: `*places` is left empty when
// the document takes the tree route.
base::Result<std::string> Yaml2JSON(std::string_view buf, std::vector<Place>* places);

// The YAML place of JSON offset `offset`: that of the last key or value that
// starts at or before it. False when `places` has none.
bool FindPlace(const std::vector<Place>& places, std::size_t offset, Place* found);

// Turns any-keyed mappings reached from the top through lists and any-keyed
// mappings into text-keyed ones; a text-keyed mapping is left as it is and
// its values are not visited. A key that is not text takes the text a user
// would write for it: null, true, 1, 1.5, 1e+21, .inf, the RFC 3339 time.
// A mapping whose keys cannot all become distinct texts (1 and "1", or a
// collection as a key) stays any-keyed, so the JSON writer reports it rather
// than an entry being lost.
tree::Value y2jConvert(tree::Value i);

}  // namespace pbconv::yaml2json

#endif  // ENCODING_YAML2JSON_YAML2JSON_H_
