// Number text: integer digits, the JSON and YAML layouts of shortest digits,
// and the double reader's overflow and underflow.
#include "base/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pbconv::base {
namespace {

// Checks number text in both directions. Integers and doubles are written at the limits of their
// types, doubles in a JSON and a YAML layout that switch to exponents at different sizes, and
// floats with their own shorter digits. Random doubles then go through both layouts and back
// through ReadDouble, which ties the writers to the reader. A last table fixes how the reader
// tells overflow, underflow and malformed text apart.
TEST(NumberText, IntegerDigits) {
  std::string out;
  AppendInteger(out, std::numeric_limits<std::int64_t>::min());
  out += ' ';
  AppendInteger(out, std::numeric_limits<std::uint64_t>::max());
  out += ' ';
  AppendInteger(out, std::int32_t{-7});
  EXPECT_EQ(out, "-9223372036854775808 18446744073709551615 -7");
}

struct LayoutCase {
  double d;
  std::string_view json, yaml;
};

// The rows bracket the points where a layout changes. JSON stays plain from 1e-6 up to, but not
// including, 1e21; YAML turns to an exponent at 1e6 and below 0.0001, and pads it to two digits.
// So 1e6 is "1000000" in JSON and "1e+06" in YAML. 9007199254740993 lies between two doubles and
// is rounded to the even one, hence the final 2 in its text.
const LayoutCase kLayoutCases[] = {
    {0.0, "0", "0"},
    {-0.0, "-0", "-0.0"},
    {1.0, "1", "1"},
    {-42.0, "-42", "-42"},
    {0.1, "0.1", "0.1"},
    {1.5, "1.5", "1.5"},
    {123456.0, "123456", "123456"},
    {999999.5, "999999.5", "999999.5"},
    {1e6, "1000000", "1e+06"},
    {1234567.0, "1234567", "1.234567e+06"},
    {0.0001, "0.0001", "0.0001"},
    {0.00001, "0.00001", "1e-05"},
    {1.5e-5, "0.000015", "1.5e-05"},
    {1e-6, "0.000001", "1e-06"},
    {1e-7, "1e-7", "1e-07"},
    {-2.5e-7, "-2.5e-7", "-2.5e-07"},
    {1e20, "100000000000000000000", "1e+20"},
    {1e21, "1e+21", "1e+21"},
    {1.25e100, "1.25e+100", "1.25e+100"},
    {9007199254740993.0, "9007199254740992", "9.007199254740992e+15"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e+308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324", "5e-324"},
    {std::numeric_limits<double>::min(), "2.2250738585072014e-308", "2.2250738585072014e-308"},
    {0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
};

TEST(NumberText, LaysOutShortestDigits) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.json);
    // Appended after what the buffer holds.
    std::string json = "[", yaml = "[";
    AppendJsonDouble(json, c.d);
    AppendYamlDouble(yaml, c.d);
    EXPECT_EQ(std::string_view(json).substr(1), c.json);
    EXPECT_EQ(std::string_view(yaml).substr(1), c.yaml);
    EXPECT_EQ(json[0], '[');
  }
}

TEST(NumberText, YamlWordsForValuesNotFinite) {
  std::string out;
  // A NaN compares unequal to itself, so the words are collected and compared as text.
  for (double d : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    AppendYamlDouble(out, d);
    out += ' ';
  }
  EXPECT_EQ(out, ".nan .inf -.inf ");
}

// Float digits at float precision: the double of 0.1f has 17 digits, the
// float one; the JSON bounds are read off the digits.
TEST(NumberText, FloatAtFloatPrecision) {
  struct Case { float f; std::string_view json; };
  // 16777217 is 2^24 + 1, which a float cannot hold, so it becomes 16777216. The float nearest
  // 1e-6 is slightly below it as a double, yet must still get the plain layout.
  const Case cases[] = {
      {0.1f, "0.1"}, {-1.5f, "-1.5"}, {16777217.0f, "16777216"}, {1e-6f, "0.000001"}, {1e-7f, "1e-7"},
      {3.4028235e38f, "3.4028235e+38"}, {1e21f, "1e+21"}, {-0.0f, "-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    char buf[kNumberTextRoom];
    // The writer returns the end of what it wrote, so the length is that pointer minus the start;
    // no terminating zero is relied on.
    EXPECT_EQ(std::string_view(buf, WriteJsonFloat(buf, c.f) - buf), c.json);
  }
}

// Every layout reads back as the value it was written from.
TEST(NumberText, LayoutsReadBack) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    double d;
    const std::uint64_t bits = rng();
    // Random bits rather than random values reach the whole exponent range and both signs.
    // Patterns that are NaN or infinite are skipped below, as the reader refuses such words.
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    SCOPED_TRACE(bits);
    char json[kNumberTextRoom], yaml[kNumberTextRoom];
    const std::string_view texts[] = {{json, WriteJsonDouble(json, d)}, {yaml, WriteYamlDouble(yaml, d)}};
    for (std::string_view text : texts) {
      double back = 0;
      ASSERT_EQ(ReadDouble(text, &back), DoubleRead::kOk) << text;
      // Comparing bytes catches a lost sign of zero, which == would let through.
      ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
  }
}

struct ReadCase {
  std::string_view text;
  DoubleRead status;
  double value;
};

// The status follows from the value, not from the exponent alone: "0.001e312" is 1e309 and
// overflows, "1000e-400" is 1e-397 and underflows, and "0e999999" is plain zero. Exponents too
// long for a 64-bit integer still need the right answer.
const ReadCase kReadCases[] = {
    {"0", DoubleRead::kOk, 0.0},
    {"-0", DoubleRead::kOk, -0.0},
    {"+1.5", DoubleRead::kOk, 1.5},
    {"1E2", DoubleRead::kOk, 100.0},
    {"2.5e-3", DoubleRead::kOk, 0.0025},
    {".5", DoubleRead::kOk, 0.5},
    {"1e308", DoubleRead::kOk, 1e308},
    {"1e309", DoubleRead::kOverflow, HUGE_VAL},
    {"-1e309", DoubleRead::kOverflow, -HUGE_VAL},
    {"+1e309", DoubleRead::kOverflow, HUGE_VAL},
    {"1000e306", DoubleRead::kOverflow, HUGE_VAL},
    {"0.001e312", DoubleRead::kOverflow, HUGE_VAL},
    {"1e99999999999999999999", DoubleRead::kOverflow, HUGE_VAL},
    {"1e-400", DoubleRead::kUnderflow, 0.0},
    {"-1e-400", DoubleRead::kUnderflow, -0.0},
    {"0.0001e-330", DoubleRead::kUnderflow, 0.0},
    {"1000e-400", DoubleRead::kUnderflow, 0.0},
    {"1e-99999999999999999999", DoubleRead::kUnderflow, 0.0},
    {"0e999999", DoubleRead::kOk, 0.0},
    {"", DoubleRead::kInvalid, 0},
    {"-", DoubleRead::kInvalid, 0},
    {"+-1", DoubleRead::kInvalid, 0},
    {"inf", DoubleRead::kInvalid, 0},
    {"-nan", DoubleRead::kInvalid, 0},
    {"0x10", DoubleRead::kInvalid, 0},
    {"1e", DoubleRead::kInvalid, 0},
    {"1.5 ", DoubleRead::kInvalid, 0},
    {" 1", DoubleRead::kInvalid, 0},
};

TEST(NumberText, ReadsDoubleTellingOverflowFromUnderflow) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.text);
    double d = 42;
    ASSERT_EQ(ReadDouble(c.text, &d), c.status);
    // For malformed text the table's value is a filler, so nothing is claimed about the output.
    if (c.status == DoubleRead::kInvalid) continue;
    EXPECT_EQ(d, c.value);
    // 0.0 == -0.0 holds, so the sign of an underflowed negative number needs a check of its own.
    EXPECT_EQ(std::signbit(d), std::signbit(c.value));
  }
}

}  // namespace
}  // namespace pbconv::base
