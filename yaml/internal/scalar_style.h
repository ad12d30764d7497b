// Scalar styles of the YAML writer: what a text holds (Scan), the style that
// can hold it so that it reads back as the same text (ChooseStyle), and the
// writing of a scalar in that style. Where a scalar goes (lines, indentation,
// keys) is the writer's business (yaml/writer.cc).
#ifndef YAML_INTERNAL_SCALAR_STYLE_H_
#define YAML_INTERNAL_SCALAR_STYLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "tree/value.h"

namespace pbconv::yaml::internal {

// What a text holds, as far as the choice of its style goes.
struct TextScan {
  bool valid = true;            // well-formed UTF-8
  bool lf = false;              // holds a line feed
  bool other_break = false;     // holds CR, NEL, LS or PS
  bool ls_ps = false;           // holds LS or PS
  bool escape = false;          // holds a character that needs escaping (the tab aside)
  bool tab = false;
  bool space_before_lf = false;
  bool breaks_plain = false;    // ": ", ":\t", a final ':', " #" or "\t#"
};

TextScan Scan(std::string_view s);

enum class Style : std::uint8_t { kPlain, kSingle, kDouble, kLiteral, kBinary };

// The style that writes `s` (scanned as `t`) so that it reads back as the
// same text; `key` when it is a mapping key, where a plain "<<" would merge.
// With `yaml11`, also so that a YAML 1.1 reader reads it as that text (see
// PlainIsYaml11NonText).
Style ChooseStyle(std::string_view s, const TextScan& t, bool key, bool yaml11 = false);

// Whether a YAML 1.1 reader's resolver takes the plain scalar `s` for
// something other than text: null ("", "~", null), booleans (yes, No, ON,
// off, ...), integers (binary, octal "017", hexadecimal, "_" separators,
// sexagesimal "1:30"), floats ("1.", ".5", "1_0.5", "190:20:30.15", .inf,
// .NaN), timestamps ("2001-12-14", "2001-12-14 21:59:43.10 -5"), the merge
// key "<<" and the value key "=".
bool PlainIsYaml11NonText(std::string_view s);

// Whether a literal block of `s` needs the indentation indicator.
bool NeedsIndicator(std::string_view s);

// A literal block: the header, then each line of `s` (which holds a line feed)
// at `column`; empty lines stay empty. Ends with a line feed.
void AppendLiteral(std::string& out, std::string_view s, std::uint32_t column);

// `s` in a style other than the literal block, on the current line (a literal
// style gives double quotes).
void AppendFlowText(std::string& out, std::string_view s, Style style);

// Every scalar but text, and the empty collections: one word on one line, with
// no line feed. A point in time goes as a timestamp.
void AppendScalarWord(std::string& out, const tree::Value& v);

}  // namespace pbconv::yaml::internal

#endif  // YAML_INTERNAL_SCALAR_STYLE_H_
