// YAML read by the schema: the rules `pbconv` reads YAML by, where the field
// a scalar stands in decides what it means (`demo` keeps its own rules, the
// generic tree's YAML 1.1 resolution, in encoding/yaml2json).
//
// - A string field takes the scalar's text as written (`2001-12-14`, `0777`
//   and `yes` stay text); a bytes field its text as Base64.
// - A number field takes the YAML 1.2 core forms of its kind (`12`, `+12`,
//   `0777` as 777, `0o17`, `0x1F`, `1e3`, `1.5`, `.5`, `.inf`, `-.inf`,
//   `.nan`) and any other text as the proto3 JSON form reads a quoted
//   number (`"12"`, `"1e3"`, `NaN`, `"Infinity"`); a bool field `true`, `True`,
//   `TRUE` and the same forms of false; an enum field a name or an integer.
// - The well-known types take their proto3 JSON texts, quoted or plain;
//   an Any mapping takes its `@type` from anywhere in it; Struct, Value and
//   ListValue resolve plain scalars by the YAML 1.2 core schema (null,
//   booleans, integers, floats; everything else is text).
// - `null`, `~`, an empty value and `!!null` leave a field unset, as JSON's
//   null does (a Value takes a null; a list element or map value refuses it).
// - The merge key `<<` works in every mapping at every depth, with a
//   mapping, an alias of one or a sequence of them; the mapping's own keys
//   win over merged ones, an earlier merge over a later one.
//
// Errors, in document order, each behind ErrorPrefix() unless it begins with
// "yaml:": the proto3 JSON reader's texts with "(line L:C): " where the
// faulty node (or the alias that stands for it) starts, values shown as the
// JSON reader shows them (text quoted, numbers and booleans bare); "duplicate
// field NAME, first at line L:C" and "duplicate map key KEY, first at line
// L:C" for a key given twice in one mapping; "field F takes a sequence, not
// V", "field F takes a mapping, not V", "key must be a scalar, not V"; and
// "yaml: line L:C: " with libyaml's description of a syntax error, "unknown
// anchor 'A' referenced", "anchor 'A' value contains itself", "map merge
// requires map or sequence of maps as the value"; "yaml: document contains
// excessive aliasing" (aliases expanding to many times the document);
// nesting past 10000 levels fails as the JSON reader does.
#ifndef PROTO_YAML_H_
#define PROTO_YAML_H_

#include <string_view>

#include "base/result.h"
#include "proto/json.h"
#include "proto/runtime_fwd.h"

namespace pbconv::proto {

// Clears `msg`, then reads the first YAML document of `text` into it (an
// empty or null document gives the empty message). Required fields of proto2
// messages are not checked.
base::Result<void> ReadYaml(std::string_view text, google::protobuf::Message& msg, const ReadJsonOptions& options = {});

}  // namespace pbconv::proto

#endif  // PROTO_YAML_H_
