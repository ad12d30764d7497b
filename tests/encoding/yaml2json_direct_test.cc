/*
 * Holds the direct path from YAML text to JSON text against the route through a tree. DirectJSON
 * gives either a text or nullopt, and a text must equal, byte for byte, what reading, converting
 * and writing the tree gives. A table fixes for which documents a text must come, a second test
 * does so at the depth limit, and generated documents then widen the comparison. Where DirectJSON
 * gives nullopt the tree route is not run at all, so such a document may well be one that the
 * reader refuses.
 */
#include "encoding/yaml2json/internal/direct.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "base/result.h"
#include "encoding/yaml2json/yaml2json.h"
#include "json/writer.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_tree.h"
#include "tree/value.h"
#include "yaml/reader.h"
#include "yaml/writer.h"

namespace pbconv::yaml2json::internal {
namespace {

using demo_testing::Escaped;

// The tree route, which the direct path must match byte for byte.
base::Result<std::string> ThroughTree(std::string_view yaml) {
  base::Result<tree::Value> tree = yaml::Read(yaml);
  if (!tree) return tree.error();
  return json::Write(y2jConvert(std::move(*tree)));
}

// Checks that `yaml` takes the direct path or not as `direct` says, and that
// when it does, it gives the tree route's text.
void ExpectDirect(std::string_view yaml, bool direct) {
  SCOPED_TRACE(Escaped(yaml));
  const std::optional<std::string> got = DirectJSON(yaml);
  // The choice is checked before the text: a document that should have been declined stops here
  // and is not compared. It also means that a case expecting no text, such as "a: [\n", never
  // needs a readable document.
  ASSERT_EQ(got.has_value(), direct);
  if (!got) return;
  const base::Result<std::string> want = ThroughTree(yaml);
  ASSERT_TRUE(want) << want.error();
  EXPECT_EQ(*got, *want);
}

struct Case {
  const char* name;
  std::string_view yaml;
  // True where DirectJSON must give a text, false where it must give nullopt.
  bool direct;
};

TEST(DirectJSON, MatchesTheTreeRoute) {
  // Members are ordered by the bytes of their keys at each level. For "keys put in byte order"
  // that puts B (0x42) and Z (0x5A) before a (0x61) and b, and the key starting with 0xC3 last,
  // while the inner mappings become x before y and c before d.
  const Case cases[] = {
      {"empty stream", "", true},
      {"comments only", "# a\n\n", true},
      {"document without content", "---\n...\n", true},
      {"only the first document", "a: 1\n---\nb: [\n", true},
      {"record", "abc: x\ndef:\n    accessPoint:\n        - addr: h\n          port: 80\n    member1: m\n", true},
      {"keys put in byte order", "b: 1\nZ: 2\na: {y: 3, x: [4, {d: 5, c: 6}]}\n\xC3\xA9: 7\nB: 8\n", true},
      {"keys already in order", "a: 1\nb: 2\nc: 3\n", true},
      {"scalar kinds", "- ~\n- true\n- 010\n- 08\n- 0x1F90\n- 8_080\n- 1e+06\n- 18446744073709551615\n"
                       "- 99999999999999999999\n- 2001-12-14 21:59:43.10\n- 1.5e-7\n- -0.0\n- .5\n- 1:30\n", true},
      {"texts needing escapes", "- \"<a&b>\\t\\u2028\\x01\\\"\\\\\"\n- '\\'\n- |\n  two\n  lines\n- \"\\xff\"\n", true},
      {"quoted keys that look like other kinds", "\"1\": a\n'true': b\n\"<<\": c\n\"\": d\n", true},
      {"plain merge key as a value", "a: <<\n", true},
      {"nested and empty collections", "a: []\nb: {}\nc: [[], [{}], {k: []}]\n", true},
      {"flow style", "{z: [1, 2, {b: c, a: d}], y: null}\n", true},
      {"scalar root", "hello\n", true},
      {"escaped key bytes", "\"a\\0b\": 1\n\"a\": 2\n\"a\\tb\": 3\n", true},
      {"version 1.1", "%YAML 1.1\n---\na: 1\n", true},
      {"collection tags that fit", "!!map {a: !!seq [1], b: ! [], c: !x {}}\n", true},

      {"scalar tag", "a: !!str 1\n", false},
      {"other tag", "a: !x 1\n", false},
      {"scalar tag on a mapping", "a: !!str {b: 1}\n", false},
      {"mapping tag on a sequence", "a: !!map [1]\n", false},
      {"anchor and alias", "a: &x 1\nb: *x\n", false},
      {"anchored collection", "a: &x [1]\n", false},
      {"merge key", "a: {x: 1}\nb:\n  <<: {y: 2}\n", false},
      {"key that is not text", "1: a\n", false},
      {"null key", "~: a\n", false},
      {"collection as a key", "? [a]\n: b\n", false},
      {"duplicate keys in order", "a: 1\na: 2\n", false},
      {"duplicate keys out of order", "b: 1\na: 2\nb: 3\n", false},
      {"duplicate of a quoted key", "a: 1\n'a': 2\n", false},
      {"not finite", "a: .inf\n", false},
      {"nan", "- .nan\n", false},
      {"syntax error", "a: [\n", false},
      {"version 1.2", "%YAML 1.2\n---\na: 1\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectDirect(c.yaml, c.direct);
  }
}

TEST(DirectJSON, LeavesDepthBeyondTheLimitToTheTreeRoute) {
  std::string levels;
  // Counting from 1 gives kMaxDepth - 1 sequence levels, and the "[]" appended below is the last
  // one, so the first document is exactly kMaxDepth deep. The extra "- " of the second makes it
  // one level too deep.
  for (int i = 1; i < yaml::kMaxDepth; ++i) levels += "- ";
  ExpectDirect(levels + "[]\n", true);
  ExpectDirect("- " + levels + "[]\n", false);
}

// Random documents as the YAML writer lays them out: text-keyed mappings with
// tricky keys in any order, lists, and every scalar kind it writes.
constexpr double kRandomDoubles[] = {0, 1, -1, 8080, 1e6, 2147483647, -2147483648, 0.5, 1e-7, 1e21, 1.0 / 3};
// Pieces are joined into texts and keys. Many of them, such as "null", "1e3" or "<<", would read
// as another kind if written plain, and "\xFF" makes a text that is not UTF-8.
constexpr std::string_view kRandomPieces[] = {
    "a", "B", "z", "0", "12", " ", ":", "#", "-", "'", "\"", "\\", "\t", "\n", "<", "&", "~", ".", "<<", "null",
    "true", "1e3", "0x1F", "2001-12-14", "\xC3\xA9", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\x01", "\xFF"};

TEST(DirectJSON, MatchesTheTreeRouteOnRandomDocuments) {
  demo_testing::RandomTree maker(
      20260101, {.doubles = kRandomDoubles, .pieces = kRandomPieces, .max_text_pieces = 4, .max_map_entries = 6});
  int direct = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string yaml = yaml::Write(maker.Make(4));
    SCOPED_TRACE(Escaped(yaml));
    const std::optional<std::string> got = DirectJSON(yaml);
    if (!got) continue;  // !!binary texts (bytes that are not UTF-8)
    ++direct;
    const base::Result<std::string> want = ThroughTree(yaml);
    // An assertion ends the loop at the first document that differs, so one fault is not reported
    // for document after document.
    ASSERT_TRUE(want) << want.error();
    ASSERT_EQ(*got, *want);
  }
  // Declined documents are skipped above without a check. This bound keeps the test from passing
  // on skips alone: more than half of the 2000 documents must really have been compared.
  EXPECT_GT(direct, 1000);
}

}  // namespace
}  // namespace pbconv::yaml2json::internal
