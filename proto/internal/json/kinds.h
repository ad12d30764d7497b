// The table of field kinds of the proto3 JSON codec: one row per wire type of
// the schema language (int32, sint64, bytes, enum, message, …), giving the
// kind's name for error texts, the lexer hint for its values, which accessor
// reaches it, how a value is written, how one is read, and when an
// implicit-presence value counts as populated. The writer and the reader run
// the same code for every kind, singular, repeated or map value alike.
#ifndef PROTO_INTERNAL_JSON_KINDS_H_
#define PROTO_INTERNAL_JSON_KINDS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "json/lexer.h"
#include "proto/internal/json/output.h"
#include "proto/internal/schema/kind.h"

namespace pbconv::proto::schema {
struct Enum;
}  // namespace pbconv::proto::schema

namespace pbconv::proto::internal {

// What the lexer should expect first in a value.
using LexHint = json::Hint;
inline constexpr LexHint kHintNone = json::Hint::kNone, kHintString = json::Hint::kString,
                         kHintNumber = json::Hint::kNumber, kHintObject = json::Hint::kBeginObject,
                         kHintArray = json::Hint::kBeginArray;

// A scalar as the codec carries it between the text and the message.
// Which member holds the value follows from the kind.
struct JsonScalar {
  union {
    std::int64_t i = 0;  // the signed kinds and enums
    std::uint64_t u;     // the unsigned kinds
    double d;            // float (widened) and double
    bool b;
  };
  std::string_view s;  // string and bytes
};

enum class ReadOutcome : std::uint8_t {
  kOk,
  kInvalid,      // "invalid value for <kind> type: <value>"
  kUnknownName,  // an enum name the enum lacks: invalid, or skipped when unknown names are discarded
};

struct KindRow {
  std::string_view name;
  schema::Kind kind;
  LexHint hint;
  // Appends the value; false when the JSON form cannot carry it (a string
  // that is not UTF-8). Enums need their type for their names.
  bool (*write)(JsonOutput& out, const JsonScalar& v, const schema::Enum* type);
  // Reads a value token; `scratch` holds decoded bytes that `out->s` views.
  ReadOutcome (*read)(const json::Token& tok, const schema::Enum* type, JsonScalar* out, std::string* scratch);
  // An implicit-presence value that is not written (zero, false, empty; a
  // float or double only when +0.0, so -0.0 is written).
  bool (*is_default)(const JsonScalar& v);
};

// The row of `kind`.
const KindRow& KindRowFor(schema::Kind kind);

// The text of a map key, in the quotation marks of a member name; false for a
// string key that is not UTF-8.
bool AppendMapKey(JsonOutput& out, const JsonScalar& key, schema::Kind kind);

// The identity of a map key of `kind`: equal texts for equal keys, whatever
// form the key was read from.
std::string MapKeyIdentity(const JsonScalar& key, schema::Kind kind);

// Reads a map key of `row`'s kind from a member name (decoded): integers in
// decimal by the quoted-number rule, bools as true or false, strings as they
// are.
bool ReadMapKey(std::string_view name, const KindRow& row, JsonScalar* out);

}  // namespace pbconv::proto::internal

#endif  // PROTO_INTERNAL_JSON_KINDS_H_
