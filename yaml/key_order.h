// The natural order in which the YAML writer sorts mapping keys: keys compare
// character by character, letters by code, runs of decimal digits as numbers
// (so member2 goes before member10), and a key before every longer key it begins.
#ifndef YAML_KEY_ORDER_H_
#define YAML_KEY_ORDER_H_

#include <string_view>

namespace pbconv::yaml {

// Negative when key `a` goes before key `b`, positive when after, 0 only when
// the two are the same bytes. Keys are read as UTF-8; a byte that is not part
// of a well-formed sequence counts as a character of its own, ordered after
// every Unicode character. The order is total, so any sort gives one result.
int NaturalCompare(std::string_view a, std::string_view b);

inline bool NaturalLess(std::string_view a, std::string_view b) { return NaturalCompare(a, b) < 0; }

}  // namespace pbconv::yaml

#endif  // YAML_KEY_ORDER_H_
