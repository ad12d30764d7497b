/*
 * Checks what type and value the resolver gives to a plain (unquoted) YAML scalar. One table
 * drives the bulk of it: a row's text goes through ResolvePlain, and tree::Dump turns the result
 * into a string naming both kind and value, so int(8) and double(8) count as different answers.
 * The remaining tests look inside a value at its text, instant, offset or sign bit, and try
 * IsMergeKey, a separate question because ResolvePlain gives back "<<" as ordinary text.
 */
#include "yaml/resolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "tree/dump.h"

namespace pbconv::yaml {
namespace {

// One row: the scalar as it stands in the YAML text, and the exact dump expected for it. A text
// that resolves to nothing special is expected as text("...") with its characters unchanged.
struct Case {
  std::string_view plain, tree;
};

// Neighbouring rows mark where one kind gives way to the next. Unsigned decimals are int up to
// 9223372036854775807, uint up to 18446744073709551615 and double beyond. A plus sign rules uint
// out, so +9223372036854775808 is a double. Hexadecimal past 64 bits has no float form to fall
// back on and stays text. A leading zero means octal, making 010 int(8), while 08 has a digit
// octal lacks and becomes double(8). Too large a float is text, but too small a one is zero.
constexpr Case kCases[] = {
    // Null and booleans: only these spellings.
    {"", "null"},
    {"~", "null"},
    {"null", "null"},
    {"Null", "null"},
    {"NULL", "null"},
    {"nULL", "text(\"nULL\")"},
    {"~~", "text(\"~~\")"},
    {"true", "true"},
    {"True", "true"},
    {"TRUE", "true"},
    {"false", "false"},
    {"False", "false"},
    {"FALSE", "false"},
    {"tRUE", "text(\"tRUE\")"},
    {"yes", "text(\"yes\")"},
    {"on", "text(\"on\")"},
    {"n", "text(\"n\")"},
    // Infinities, NaN, the merge key.
    {".inf", "double(inf)"},
    {".Inf", "double(inf)"},
    {".INF", "double(inf)"},
    {"+.inf", "double(inf)"},
    {"+.Inf", "double(inf)"},
    {"+.INF", "double(inf)"},
    {"-.inf", "double(-inf)"},
    {"-.Inf", "double(-inf)"},
    {"-.INF", "double(-inf)"},
    {".nan", "double(nan)"},
    {".NaN", "double(nan)"},
    {".NAN", "double(nan)"},
    {".iNF", "text(\".iNF\")"},
    {"-.nan", "text(\"-.nan\")"},
    {"+.nan", "text(\"+.nan\")"},
    {"<<", "text(\"<<\")"},
    // Beginning with a point.
    {".5", "double(0.5)"},
    {".5e3", "double(500)"},
    {".5E-1", "double(0.05)"},
    {".", "text(\".\")"},
    {".e3", "text(\".e3\")"},
    {".5_0", "text(\".5_0\")"},
    {"..5", "text(\"..5\")"},
    {".5e", "text(\".5e\")"},
    {".1e999", "text(\".1e999\")"},
    // Decimal integers and their range.
    {"0", "int(0)"},
    {"8080", "int(8080)"},
    {"+8080", "int(8080)"},
    {"-8080", "int(-8080)"},
    {"-0", "int(0)"},
    {"8_080", "int(8080)"},
    {"1__0_", "int(10)"},
    {"-_1", "int(-1)"},
    {"9223372036854775807", "int(9223372036854775807)"},
    {"-9223372036854775808", "int(-9223372036854775808)"},
    {"9223372036854775808", "uint(9223372036854775808)"},
    {"18446744073709551615", "uint(18446744073709551615)"},
    {"18446744073709551616", "double(18446744073709551616)"},
    {"99999999999999999999", "double(1e+20)"},
    {"-9223372036854775809", "double(-9223372036854775808)"},
    {"+9223372036854775808", "double(9223372036854775808)"},
    // Hexadecimal, octal in both notations, binary.
    {"0x1F90", "int(8080)"},
    {"0X1f90", "int(8080)"},
    {"-0x10", "int(-16)"},
    {"+0x10", "int(16)"},
    {"0x_1F_90", "int(8080)"},
    {"0x7FFFFFFFFFFFFFFF", "int(9223372036854775807)"},
    {"0x8000000000000000", "uint(9223372036854775808)"},
    {"-0x8000000000000000", "int(-9223372036854775808)"},
    {"0xFFFFFFFFFFFFFFFF", "uint(18446744073709551615)"},
    {"0x10000000000000000", "text(\"0x10000000000000000\")"},
    {"-0x8000000000000001", "text(\"-0x8000000000000001\")"},
    {"0x", "text(\"0x\")"},
    {"0xG", "text(\"0xG\")"},
    {"0x-1", "text(\"0x-1\")"},
    {"010", "int(8)"},
    {"-010", "int(-8)"},
    {"00", "int(0)"},
    {"0o17", "int(15)"},
    {"0O17", "int(15)"},
    {"0o", "text(\"0o\")"},
    {"0o8", "text(\"0o8\")"},
    {"0b1010", "int(10)"},
    {"0B1_0", "int(2)"},
    {"-0b1", "int(-1)"},
    {"0b2", "text(\"0b2\")"},
    {"01777777777777777777777", "uint(18446744073709551615)"},
    // Not octal, so the float pattern takes them.
    {"08", "double(8)"},
    {"09", "double(9)"},
    {"-08", "double(-8)"},
    {"0_8", "double(8)"},
    // The float pattern and the double range.
    {"8080.0", "double(8080)"},
    {"8.08e3", "double(8080)"},
    {"1e+06", "double(1e+06)"},
    {"1E3", "double(1000)"},
    {"1.", "double(1)"},
    {"+1.5", "double(1.5)"},
    {"-.5", "double(-0.5)"},
    {"+.5", "double(0.5)"},
    {"1_000.5", "double(1000.5)"},
    {"1.5_", "double(1.5)"},
    {"1.7976931348623157e308", "double(1.7976931348623157e+308)"},
    {"1.8e308", "text(\"1.8e308\")"},
    {"-1e400", "text(\"-1e400\")"},
    {"1e99999999999999999999", "text(\"1e99999999999999999999\")"},
    {"5e-324", "double(5e-324)"},
    {"1e-400", "double(0)"},
    {"-1e-400", "double(-0)"},
    {"0.000000000000000000000000000000000000001e-300", "double(0)"},
    {"1e-99999999999999999999", "double(0)"},
    {"0e999999", "double(0)"},
    {"1e", "text(\"1e\")"},
    {"1e+", "text(\"1e+\")"},
    {"1.5.2", "text(\"1.5.2\")"},
    {"1,5", "text(\"1,5\")"},
    {"1 ", "text(\"1 \")"},
    {"-", "text(\"-\")"},
    {"+", "text(\"+\")"},
    {"-x", "text(\"-x\")"},
    {"+-1", "text(\"+-1\")"},
    {"--1", "text(\"--1\")"},
    {"0.0.0.0", "text(\"0.0.0.0\")"},
    {"1:30", "text(\"1:30\")"},
    {"12:30:00", "text(\"12:30:00\")"},
    {"inf", "text(\"inf\")"},
    {"1inf", "text(\"1inf\")"},
    {"_1", "text(\"_1\")"},
    // Timestamps.
    {"2001-12-14", "time(2001-12-14T00:00:00Z)"},
    {"2001-1-2", "time(2001-01-02T00:00:00Z)"},
    {"2001-12-14t21:59:43.10-05:00", "time(2001-12-14T21:59:43.1-05:00)"},
    {"2001-12-14T21:59:43Z", "time(2001-12-14T21:59:43Z)"},
    {"2001-12-14T1:2:3+1:30", "time(2001-12-14T01:02:03+01:30)"},
    {"2001-12-14 21:59:43.10", "time(2001-12-14T21:59:43.1Z)"},
    {"2001-12-14 21:59:43.123456789", "time(2001-12-14T21:59:43.123456789Z)"},
    {"2001-12-14 21:59:43", "time(2001-12-14T21:59:43Z)"},
    {"1969-12-31T23:59:59.5Z", "time(1969-12-31T23:59:59.5Z)"},
    {"0000-01-01", "time(0000-01-01T00:00:00Z)"},
    {"2000-02-29", "time(2000-02-29T00:00:00Z)"},
    {"1900-02-29", "text(\"1900-02-29\")"},
    {"2001-13-01", "text(\"2001-13-01\")"},
    {"2001-04-31", "text(\"2001-04-31\")"},
    {"2001-00-10", "text(\"2001-00-10\")"},
    {"2001-12-14T21:59:43", "text(\"2001-12-14T21:59:43\")"},
    {"2001-12-14 21:59:43Z", "text(\"2001-12-14 21:59:43Z\")"},
    {"2001-12-14  21:59:43", "text(\"2001-12-14  21:59:43\")"},
    {"2001-12-14 21:59:43 -5", "text(\"2001-12-14 21:59:43 -5\")"},
    {"2001-12-14 24:00:00", "text(\"2001-12-14 24:00:00\")"},
    {"2001-12-14 21:60:00", "text(\"2001-12-14 21:60:00\")"},
    {"2001-12-14 21:59:60", "text(\"2001-12-14 21:59:60\")"},
    {"2001-12-14 21:59:43.", "text(\"2001-12-14 21:59:43.\")"},
    {"2001-12-14 21:59:43.1234567890", "text(\"2001-12-14 21:59:43.1234567890\")"},
    {"2001-12-14T21:59:43+05", "text(\"2001-12-14T21:59:43+05\")"},
    {"2001-12-14T21:59:43z", "text(\"2001-12-14T21:59:43z\")"},
    {"2001-012-14", "text(\"2001-012-14\")"},
    {"2001-12-", "text(\"2001-12-\")"},
    {"20011-12-14", "text(\"20011-12-14\")"},
    {"-2001-12-14", "text(\"-2001-12-14\")"},
    {"2001-12-14x", "text(\"2001-12-14x\")"},
    // Everything else is text.
    {"abc", "text(\"abc\")"},
    {"a b", "text(\"a b\")"},
    {"127.0.0.1:80", "text(\"127.0.0.1:80\")"},
};

TEST(YamlResolver, ResolvesPlainScalars) {
  for (const Case& c : kCases) {
    // The rows share a single expectation, so the trace is what names the failing scalar in the
    // output.
    SCOPED_TRACE(std::string(c.plain));
    // EXPECT rather than ASSERT lets the loop go on, so one run lists the rows that fail instead
    // of only the first.
    EXPECT_EQ(tree::Dump(ResolvePlain(c.plain)), c.tree);
  }
}

TEST(YamlResolver, KeepsTextAsWritten) {
  // A text that fails every numeric try comes back with its underscores.
  tree::Value v = ResolvePlain("1_2_x");
  // ASSERT ends the test here on a wrong kind, before as_text is asked of a value that holds no
  // text.
  ASSERT_TRUE(v.is(tree::Value::Kind::kText));
  EXPECT_EQ(v.as_text(), "1_2_x");
}

TEST(YamlResolver, ReadsTimestampsAsInstants) {
  tree::Value v = ResolvePlain("2001-12-14t21:59:43.10-05:00");
  ASSERT_TRUE(v.is(tree::Value::Kind::kTime));
  // 21:59:43 at five hours behind UTC is 02:59:43 on the next day. The seconds count the UTC
  // instant, and the offset is kept beside them, so the local time can still be written back.
  EXPECT_EQ(v.as_time().unix_seconds, 1008385183);  // 2001-12-15T02:59:43Z
  // The digits after the point are a fraction, not a count: .10 is a tenth of a second, 100000000
  // nanoseconds, and not 10.
  EXPECT_EQ(v.as_time().nanos, 100000000);
  EXPECT_EQ(v.as_time().offset_seconds, -5 * 3600);
  // A date alone means midnight UTC. This one lies a day before the epoch, so the count has to go
  // negative: -24 * 3600 = -86400.
  EXPECT_EQ(ResolvePlain("1969-12-31").as_time().unix_seconds, -86400);
}

// Zero and minus zero compare equal as doubles, so only the sign bit tells them apart. 1e-400 lies
// below the smallest double, about 5e-324, and both texts therefore round to a zero.
TEST(YamlResolver, UnderflowKeepsTheSign) {
  EXPECT_TRUE(std::signbit(ResolvePlain("-1e-400").as_double()));
  EXPECT_FALSE(std::signbit(ResolvePlain("1e-400").as_double()));
}

// The match is on the whole text, neither a prefix nor a part of it. A reader has to ask this for
// plain keys before resolving them, since the value from ResolvePlain no longer shows whether "<<"
// was quoted.
TEST(YamlResolver, MergeKeyIsOnlyTheTwoAngles) {
  EXPECT_TRUE(IsMergeKey("<<"));
  EXPECT_FALSE(IsMergeKey("<<<"));
  EXPECT_FALSE(IsMergeKey("<"));
}

}  // namespace
}  // namespace pbconv::yaml
