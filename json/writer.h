// The generic JSON writer: one compact JSON text for a tree::Value, as the
// YAML route hands YAML documents on to the proto3 JSON reader.
//
// Objects have their members sorted by the bytes of their keys; integers are
// decimal; doubles take the shortest digits that read back, plain unless the
// magnitude is below 1e-6 or at least 1e21 (then 1e-7, 1e+21); points in time
// are RFC 3339 strings; text escapes ", \, control characters, <, >, &,
// U+2028 and U+2029, and each byte that is not valid UTF-8 becomes \ufffd.
#ifndef JSON_WRITER_H_
#define JSON_WRITER_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tree/value.h"

namespace pbconv::json {

// The JSON text of `v`, with no white space and no final line break. Fails,
// returning no text, with "json: unsupported value: NaN" (or "+Inf", "-Inf")
// for a double that is not finite, and with "json: unsupported type:
// tree::AnyMap" for an any-keyed mapping. Nests without recursion.
base::Result<std::string> Write(const tree::Value& v);

// The number form of the writer, for callers that need a double as JSON
// would show it (the bridge names non-text keys with it). `d` must be finite.
void AppendNumber(std::string& out, double d);

// The writer's form of one scalar `v` (any kind but the collections),
// appended to `out`; fails as Write does for a double that is not finite,
// leaving `out` as it was. For callers that lay out the collections
// themselves.
base::Result<void> AppendScalar(std::string& out, const tree::Value& v);

// The writer's form of a text: in quotation marks, with its escapes.
void AppendText(std::string& out, std::string_view s);

}  // namespace pbconv::json

#endif  // JSON_WRITER_H_
