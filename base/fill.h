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

// Decimal digits of `v`, '-' first when negative: a number's text for Fill.
template <std::integral T>
std::string Decimal(T v) {
  std::string s;
  AppendInteger(s, v);
  return s;
}

}  // namespace pbconv::base

#endif  // BASE_FILL_H_
