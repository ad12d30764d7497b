// The generic JSON reader: one JSON text (RFC 8259) into a tree::Value, for
// the YAML route's JSON side. It is the grammar loop of json/events.h with a
// tree-building sink.
//
// Objects become text-keyed mappings, where a repeated name keeps its last
// member; arrays become lists; every number becomes a double; strings become
// text. Nesting is bounded (kMaxDepth) and read without recursion.
#ifndef JSON_READER_H_
#define JSON_READER_H_

#include <string_view>

#include "base/result.h"
#include "json/events.h"
#include "tree/value.h"

namespace pbconv::json {

// The tree of the one JSON value in `text`, with white space allowed around
// it. Errors: those of ReadEvents (json/events.h), with the place of the
// fault as 1-based line and column:
//   "unexpected end of JSON input" (empty, or cut anywhere)
//   "unexpected token T at line L, column C" (T as written)
//   "invalid value V at line L, column C" and the lexer's other string faults
//   "exceeded max depth of 10000 at line L, column C"
//   "number N is out of range at line L, column C" (beyond the double range;
//   numbers too small for a double read as a zero of their sign)
base::Result<tree::Value> Read(std::string_view text);

}  // namespace pbconv::json

#endif  // JSON_READER_H_
