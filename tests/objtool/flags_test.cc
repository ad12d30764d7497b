/*
 * Checks how FlagSet parses command arguments into registered strings, and the usage text it
 * prints. A caller registers each option with a name, a description and a target string, then
 * calls Parse, which reports an outcome and a message and fills the targets as it goes.
 */
#include "objtool/flags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pbconv::objtool {
namespace {

// The last three fields are what the targets of -if, -of and -tofmt must hold after Parse,
// whatever the outcome.
struct ParseCase {
  const char* name;
  std::vector<std::string_view> args;
  FlagSet::Outcome outcome;
  const char* message;  // for errors
  const char* in, *of, *tofmt;
};

// Parsing stops at the first argument that is no option, so in the row with extra, -of b is never
// read. Values set before a stop, an error or a help request remain: -if a -h gives kHelp with in
// already a. An undefined option is reported with one dash however it was typed, while a syntax
// error repeats the argument unchanged.
const ParseCase kParseCases[] = {
    {"nothing", {}, FlagSet::Outcome::kOk, "", "", "", ""},
    {"separate value", {"-if", "a.json"}, FlagSet::Outcome::kOk, "", "a.json", "", ""},
    {"equals value", {"-if=a.json"}, FlagSet::Outcome::kOk, "", "a.json", "", ""},
    {"two dashes", {"--if", "a.json", "--of=b"}, FlagSet::Outcome::kOk, "", "a.json", "b", ""},
    {"empty after equals", {"-of=", "-if", "x"}, FlagSet::Outcome::kOk, "", "x", "", ""},
    {"value with equals", {"-if=a=b"}, FlagSet::Outcome::kOk, "", "a=b", "", ""},
    {"value looks like an option", {"-if", "-of"}, FlagSet::Outcome::kOk, "", "-of", "", ""},
    {"last occurrence wins", {"-tofmt", "json", "-tofmt", "yaml"}, FlagSet::Outcome::kOk, "", "", "", "yaml"},
    {"stops at a non-option", {"-if", "a", "extra", "-of", "b"}, FlagSet::Outcome::kOk, "", "a", "", ""},
    {"stops at a single hyphen", {"-", "-if", "a"}, FlagSet::Outcome::kOk, "", "", "", ""},
    {"double dash is dropped", {"-if", "a", "--", "-of", "b"}, FlagSet::Outcome::kOk, "", "a", "", ""},
    {"missing value", {"-if"}, FlagSet::Outcome::kError, "flag needs an argument: -if", "", "", ""},
    {"undefined", {"-x"}, FlagSet::Outcome::kError, "flag provided but not defined: -x", "", "", ""},
    {"undefined with value", {"--x=1"}, FlagSet::Outcome::kError, "flag provided but not defined: -x", "", "", ""},
    {"case-sensitive", {"-IF", "a"}, FlagSet::Outcome::kError, "flag provided but not defined: -IF", "", "", ""},
    {"three dashes", {"---if"}, FlagSet::Outcome::kError, "bad flag syntax: ---if", "", "", ""},
    {"name starts with equals", {"-=x"}, FlagSet::Outcome::kError, "bad flag syntax: -=x", "", "", ""},
    {"double dash equals", {"--=x"}, FlagSet::Outcome::kError, "bad flag syntax: --=x", "", "", ""},
    {"help", {"-help"}, FlagSet::Outcome::kHelp, "", "", "", ""},
    {"h", {"-h"}, FlagSet::Outcome::kHelp, "", "", "", ""},
    {"help with value", {"--help=1"}, FlagSet::Outcome::kHelp, "", "", "", ""},
    {"help after options", {"-if", "a", "-h", "-x"}, FlagSet::Outcome::kHelp, "", "a", "", ""},
    {"error before help", {"-x", "-h"}, FlagSet::Outcome::kError, "flag provided but not defined: -x", "", "", ""},
};

TEST(FlagSet, ParsesByTheCommandRules) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    // Fresh targets and a fresh set for each row, since a value left from an earlier row would
    // pass for one that Parse had set.
    std::string in, of, tofmt;
    FlagSet flags;
    flags.String("if", "input", &in);
    flags.String("of", "output", &of);
    flags.String("tofmt", "format", &tofmt);
    FlagSet::ParseResult r = flags.Parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(of, c.of);
    EXPECT_EQ(tofmt, c.tofmt);
  }
}

TEST(FlagSet, UsageListsOptionsInByteOrder) {
  std::string a, b, c;
  FlagSet flags;
  // Registered out of order on purpose: the listing must come out as if, of, tofmt, each with its
  // own description.
  flags.String("tofmt", "third", &c);
  flags.String("if", "first", &a);
  flags.String("of", "second", &b);
  EXPECT_EQ(flags.Usage("./demo"),
            "Usage of ./demo:\n"
            "  -if string\n    \tfirst\n"
            "  -of string\n    \tsecond\n"
            "  -tofmt string\n    \tthird\n");
}

}  // namespace
}  // namespace pbconv::objtool
