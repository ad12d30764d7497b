// Number text for every codec: integer digits, the shortest digits of a double
// (or a float, at float precision) laid out by JSON's rules and by YAML's, and
// a double reader that tells a value too large for a double from one too
// small. The writers write into a caller's buffer of kNumberTextRoom bytes,
// or append to a string; none allocates beyond that. Which texts a codec
// accepts as numbers, and its error texts, stay with the codec.
#ifndef BASE_NUMBER_TEXT_H_
#define BASE_NUMBER_TEXT_H_

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

namespace pbconv::base {

// Room any one text written here needs at most.
inline constexpr std::size_t kNumberTextRoom = 32;

// Decimal digits of `v`, '-' first when negative, written at p; returns the
// end.
template <std::integral T>
char* WriteInteger(char* p, T v) {
  return std::to_chars(p, p + kNumberTextRoom, v).ptr;
}

template <std::integral T>
void AppendInteger(std::string& out, T v) {
  char buf[kNumberTextRoom];
  out.append(buf, WriteInteger(buf, v));
}

// The shortest digits that read back as the finite `d` (a float at float
// precision), laid out as a JSON number: plain for zero and for
// 1e-6 <= |d| < 1e21 ("0.000001", "100", "-0", "1.5"), otherwise the first
// digit, '.' and the others when there are more, then "e+" or "e-" and the
// exponent without leading zeros ("1e+21", "1.5e-7"). Returns the end.
char* WriteJsonDouble(char* p, double d);
char* WriteJsonFloat(char* p, float f);
void AppendJsonDouble(std::string& out, double d);

// The same digits laid out as a YAML 1.1 float: ".nan", ".inf", "-.inf";
// plain for decimal exponents -4 to 5 ("0.0001", "123456", "-0", "2.5"),
// otherwise the mantissa, 'e', the exponent's sign and two or more digits
// ("1e+06", "1.5e-05"). Returns the end.
char* WriteYamlDouble(char* p, double d);
void AppendYamlDouble(std::string& out, double d);

// std::to_chars' own shortest form of the finite `d` (the shorter of plain and
// exponent forms: "1e+21", "0.1"), for texts that show a value to a person.
void AppendShortestDouble(std::string& out, double d);

enum class DoubleRead {
  kOk,
  kUnderflow,  // nonzero but too small for a double; *out holds zero of its sign
  kOverflow,   // too large for a double; *out holds infinity of its sign
  kInvalid,    // not a decimal number text
};

// Reads the whole of `text` as a decimal number: an optional sign ('+' too),
// digits with an optional '.', an optional exponent (e or E, optional sign,
// digits). Stores the nearest double in *out. Words (inf, nan) and hex
// forms are kInvalid: which spellings stand for those is the codec's rule.
DoubleRead ReadDouble(std::string_view text, double* out);

}  // namespace pbconv::base

#endif  // BASE_NUMBER_TEXT_H_
