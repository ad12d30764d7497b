// Filling error texts: every module keeps each of its texts whole, as one
// pattern whose variable parts are places named in words ("line {line}:
// {problem}"), and fills it here when the error happens. Only failures pay
// for it, so nothing on a hot path calls this.
#ifndef BASE_FILL_H_
#define BASE_FILL_H_

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/number_text.h"

namespace pbconv::base {

// One named place of a pattern and the text it takes.
struct Place {
  std::string_view name;
  std::string_view value;
};

// `pattern` with each "{name}" for a name among `places` replaced by that
// place's value, which is copied as it is (never filled again). A brace that
// opens no such name stays as written, so patterns may show braces.
std::string Fill(std::string_view pattern, std::initializer_list<Place> places);

// A named place of a pattern that shows a position of an error: the place
// takes `form` with the position's "{line}", "{column}" and "{offset}"
// filled (see Error::Append), and moves with it.
struct PositionPlace {
  std::string_view name;
  Position at;
  std::string_view form;
};

// Fill for an error that points into its input: `pattern` with its text
// places and its position places filled. A position whose name `pattern`
// lacks is carried by the error all the same, shown nowhere.
Error FillError(std::string_view pattern, std::initializer_list<Place> places,
                std::initializer_list<PositionPlace> positions);

// Decimal digits of `v`, '-' first when negative: a number's text for Fill.
template <std::integral T>
std::string Decimal(T v) {
  std::string s;
  AppendInteger(s, v);
  return s;
}

}  // namespace pbconv::base

#endif  // BASE_FILL_H_
