/*
 * Checks the layout of compact JSON text, one member or element to a line, by comparing whole
 * strings.
 */
#include "pbconv/cli/indent.h"

#include <gtest/gtest.h>

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

struct IndentCase {
  const char* name;
  const char* compact;
  int width;
  const char* want;
};

TEST(IndentJson, LaysOutOneMemberALine) {
  // Empty objects and arrays stay closed up, punctuation inside strings is left alone, and width 0
  // still breaks lines but indents nothing.
  const IndentCase cases[] = {
      {"empty object", "{}", 2, "{}"},
      {"nesting, both comma forms", "{\"a\":[1, 2],\"b\":{\"c\":{}, \"d\":[]}}", 2,
       "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {\n    \"c\": {},\n    \"d\": []\n  }\n}"},
      {"strings keep their bytes", "{\"k\":\"{[,:]} \\\" \\\\\",\"\\u00e9\":\"\"}", 1,
       "{\n \"k\": \"{[,:]} \\\" \\\\\",\n \"\\u00e9\": \"\"\n}"},
      {"width 0", "{\"a\":{\"b\":true}}", 0, "{\n\"a\": {\n\"b\": true\n}\n}"},
  };
  for (const IndentCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::IndentJson(c.compact, c.width), c.want);
  }
}

}  // namespace
