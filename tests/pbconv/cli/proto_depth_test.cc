// The brace-depth guard before the runtime's .proto parser: braces in
// comments and string literals do not count, positions are the tokenizer's.
#include "pbconv/cli/proto_depth.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/testing/escaped.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

// Gives the fault as "line:column", or "none", so that one string in a table row can state either
// outcome.
std::string Found(std::string_view text, int max_depth) {
  const cli::BraceDepthFault f = cli::FindTooDeepBrace(text, max_depth);
  return f.found ? std::to_string(f.line) + ":" + std::to_string(f.column) : "none";
}

TEST(ProtoBraceDepth, FindsTheFirstBraceTooDeep) {
  struct Case {
    const char* name;
    std::string text;
    const char* found;  // at depth 2
  };
  // Lines and columns count from 1. In "third level" the braces of A and B stand at columns 11 and
  // 23, and C's, the first past depth 2, at 35. In the tab row the first tab puts b at column 9
  // and its brace at 11, and the second tab moves on to 17.
  const Case cases[] = {
      {"two levels pass", "message A { message B { } }", "none"},
      {"third level", "message A { message B { message C {} } }", "1:35"},
      {"siblings do not add up", "a { b {} c {} d {} }", "none"},
      {"stray closers do not go below zero", "} } } a { b { } }", "none"},
      {"line comment", "a { // { {\n b { } }", "none"},
      {"block comment", "a { /* { { */ b { } }", "none"},
      {"block comment over lines", "a {\n/* {\n{ */ b {\n c {", "4:4"},
      {"\"/*/\" opens a comment only", "a { /*/ { */ b { } }", "none"},
      {"strings", "a { s = \"{{\"; t = '{\\'{'; b { } }", "none"},
      {"escaped quote", "a { s = \"\\\"{\"; b { c {", "1:22"},
      {"a string ends at the line's end", "a { s = \"{\n b { c {", "2:8"},
      {"tabs to multiples of 8", "a {\n\tb {\t{", "2:17"},
      {"the slash of a division is no comment", "a { x = 1 / 2; b { c {", "1:22"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(demo_testing::Escaped(c.text));
    EXPECT_EQ(Found(c.text, 2), c.found);
  }
}

TEST(ProtoBraceDepth, DeepNestingAtTheBound) {
  const int n = cli::kMaxProtoBraceDepth;
  std::string ok;
  for (int i = 0; i < n; ++i) ok += "message M {";
  // A depth equal to the bound still passes.
  EXPECT_EQ(Found(ok + std::string(static_cast<std::size_t>(n), '}'), n), "none");
  // 30,000 levels: the one past the bound is reported, at its column.
  std::string deep;
  for (int i = 0; i < 30000; ++i) deep += "message M {";
  // "message M {" has 11 characters and ends in its brace, so n of them fill n * 11 columns and
  // the brace of level n + 1 stands 11 further on.
  EXPECT_EQ(Found(deep, n), "1:" + std::to_string(n * 11 + 11));
}

}  // namespace
