// The YAML 1.2 core schema's resolution of plain scalars (null, booleans,
// integers in decimal, octal "0o" and hexadecimal "0x", floats with .inf and
// .nan; every other plain scalar is text), and the numbers it gives in the
// form of a JSON number, for readers that hand them on to JSON rules. No
// timestamps, no YAML 1.1 octal "0777", no yes/no/on/off: those are text.
#ifndef YAML_CORE_SCHEMA_H_
#define YAML_CORE_SCHEMA_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace pbconv::yaml {

enum class CoreKind : std::uint8_t { kNull, kBool, kInt, kFloat, kText };

// What the plain scalar `text` resolves to.
CoreKind ResolveCore(std::string_view text);

// For a plain scalar: true for "true", "True" and "TRUE" (*value true) and
// the same forms of false.
bool CoreBool(std::string_view text, bool* value);

// The plain scalar's number as JSON number text in *json, when it resolves
// to an integer or a finite float: a sign "+" and leading zeros dropped, an
// integer in "0o" or "0x" given in decimal, "1." as "1", ".5" as "0.5".
// False for anything else, and for an integer of more than 64 bits in octal
// or hexadecimal.
bool CoreNumberAsJson(std::string_view text, std::string* json);

// For a plain scalar that resolves to an infinity or NaN: the JSON form's
// text of that value ("Infinity", "-Infinity", "NaN"); empty otherwise.
std::string_view CoreNonFinite(std::string_view text);

}  // namespace pbconv::yaml

#endif  // YAML_CORE_SCHEMA_H_
