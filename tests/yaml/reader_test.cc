/*
 * Feeds YAML text to Read and compares the outcome with an exact expectation: the tree as
 * tree::Dump prints it, or the whole error text. Most tests are tables of cases handed one by one
 * to ExpectReads or ExpectFails. Documents too large or too regular to write out are built by
 * Repeat, NestedMerges, AliasDocument and Utf16, which produce text only. The tests on positions,
 * byte offsets and copy independence look past the dump, at the error object, at ByteOffsets
 * itself and at the mutable tree. Tests share no state, so they can run in any order.
 */
#include "yaml/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tree/dump.h"
#include "tests/testing/escaped.h"
#include "yaml/events.h"

namespace pbconv::yaml {
namespace {

using namespace std::string_literals;

using demo_testing::Escaped;

// A count of 0 gives an empty string, which AliasDocument relies on. n must not be negative:
// multiplied with the unsigned size it would ask reserve for a huge amount.
std::string Repeat(std::string_view unit, int n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// yaml owns its bytes because some inputs are computed and some contain NULs; name and tree are
// views, so they must point at text that outlives the case, as literals do. In tree, `map{...}`
// stands for a mapping read as text-keyed and `anymap{...}` for one with keys of any kind, so the
// two are different results even with equal entries.
struct ReadCase {
  std::string_view name;
  std::string yaml;
  std::string_view tree;
};

// The ASSERT leaves only this helper, not the calling test, so a document that fails to read does
// not keep the rest of the table from running. Every case fails at the same source line, and the
// trace tells which one it was.
void ExpectReads(const ReadCase& c) {
  SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.yaml));
  base::Result<tree::Value> got = Read(c.yaml);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(tree::Dump(*got), c.tree);
}

// The error is the complete text, including the "yaml: " prefix and any line numbers, so rewording
// a message in the reader means changing the cases here too.
struct ErrorCase {
  std::string_view name;
  std::string yaml;
  std::string_view error;
};

// Counterpart of ExpectReads. When a document is unexpectedly accepted, the failure prints the
// tree that was read, which usually shows how the input was understood. Positions attached to the
// error are not compared here; ErrorsCarryThePlacesTheirTextShows does that.
void ExpectFails(const ErrorCase& c) {
  SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.yaml));
  base::Result<tree::Value> got = Read(c.yaml);
  ASSERT_FALSE(got) << tree::Dump(*got);
  EXPECT_EQ(got.error().text(), c.error);
}

// One call reads one document, the first. In "later document not parsed" the second document is an
// unclosed `[`, a syntax error if it were parsed, so the case passes only when reading stops at
// the end of the first. Input without content is a null value, not an error.
TEST(YamlReader, ReadsDocuments) {
  // The byte-order mark is a literal of its own because a hex escape takes in all hex digits that
  // follow: written together, `\xBF` and the `a` after it would be one escape.
  const ReadCase cases[] = {
      {"empty stream", "", "null"},
      {"comments only", "# a\n  # b\n", "null"},
      {"white space only", "  \n\n", "null"},
      {"marker only", "---\n", "null"},
      {"marker and end", "---\n...\n", "null"},
      {"scalar document", "--- 5\n", "int(5)"},
      {"first of two", "a: 1\n---\nb: 2\n", "map{a:int(1)}"},
      {"later document not parsed", "a: 1\n...\n--- [\n", "map{a:int(1)}"},
      {"yaml 1.1 directive", "%YAML 1.1\n---\na: 1\n", "map{a:int(1)}"},
      {"tag directive", "%TAG !e! tag:yaml.org,2002:\n---\na: !e!int '7'\n", "map{a:int(7)}"},
      {"utf-8 bom", "\xEF\xBB\xBF" "a: 1\n", "map{a:int(1)}"},
      {"json text", R"({"abc": "x", "def": {"member1": "m", "member3": [{"name": "n", "valid": true}]}})",
       R"(map{abc:text("x"),def:map{member1:text("m"),member3:list[map{name:text("n"),valid:true}]}})"},
      {"record in block style",
       "abc: x\ndef:\n    accessPoint:\n        - addr: h\n          port: 80\n    member1: m\n",
       R"(map{abc:text("x"),def:map{accessPoint:list[map{addr:text("h"),port:int(80)}],member1:text("m")}})"},
      {"empty value", "abc:\n", "map{abc:null}"},
      {"empty collections", "a: {}\nb: []\n", "map{a:map{},b:list[]}"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

// Plain scalars take their type from their spelling, while quoted and block scalars stay text
// whatever they contain. Spelling decides between number kinds as well: 8080.0 and 8.08e3 are
// doubles although their values are whole. 0x1F90 is 4096 + 3840 + 144 = 8080. A leading 0 means
// octal, so 010 is 8, but 08 has a digit octal lacks and is read as the double 8.
TEST(YamlReader, ReadsScalarsByStyle) {
  // In the escapes case the input is a raw string, so the YAML reader receives the backslashes and
  // decodes them itself. The expectation is an ordinary literal: the compiler turns `\xC3\xA9`
  // into the two bytes of U+00E9, while `\\x09` stays as the escape Dump prints for a tab.
  const ReadCase cases[] = {
      {"port plain", "port: 8080", "map{port:int(8080)}"},
      {"port hex", "port: 0x1F90", "map{port:int(8080)}"},
      {"port underscores", "port: 8_080", "map{port:int(8080)}"},
      {"port exponent", "port: 8.08e3", "map{port:double(8080)}"},
      {"port point zero", "port: 8080.0", "map{port:double(8080)}"},
      {"port quoted", "port: \"8080\"", R"(map{port:text("8080")})"},
      {"port single-quoted", "port: '8080'", R"(map{port:text("8080")})"},
      {"octal", "a: 010", "map{a:int(8)}"},
      {"not octal", "a: 08", "map{a:double(8)}"},
      {"exponent", "a: 1e+06", "map{a:double(1e+06)}"},
      {"infinity", "a: .inf", "map{a:double(inf)}"},
      {"timestamp", "a: 2001-12-14", "map{a:time(2001-12-14T00:00:00Z)}"},
      {"quoted timestamp", "a: '2001-12-14'", R"(map{a:text("2001-12-14")})"},
      {"quoted null", "a: 'null'", R"(map{a:text("null")})"},
      {"quoted empty", "a: ''", R"(map{a:text("")})"},
      {"literal", "a: |\n  x\n  y\n", R"(map{a:text("x\x0ay\x0a")})"},
      {"literal number", "a: |-\n  12\n", R"(map{a:text("12")})"},
      {"folded", "a: >\n  x\n  y\n", R"(map{a:text("x y\x0a")})"},
      {"multi-line plain", "a: x\n  y\n", R"(map{a:text("x y")})"},
      {"double-quoted escapes", R"(a: "\x41\u00e9\t")", "map{a:text(\"A\xC3\xA9\\x09\")}"},
      {"merge key as a value", "- <<\n- '<<'\n", R"(list[text("<<"),text("<<")])"},
      {"top-level scalar", "hello", R"(text("hello"))"},
      {"nested lists", "- [1, [2, []]]\n- - x\n", R"(list[list[int(1),list[int(2),list[]]],list[text("x")]])"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

// A tag that fits overrides what the spelling would give: `!!str ~` is the text "~", and `!!int
// "12"` is a number despite its quotes. Tags the reader has no conversion for make a scalar text,
// but leave a collection as it is, so `!x 12` is text and `!x {c: 1}` an ordinary mapping.
TEST(YamlReader, ReadsTags) {
  // Base64 data may be broken by line ends, as in the wrapped and CR LF cases, and may decode to
  // bytes that are not UTF-8, such as /w== to the single byte 0xFF. The uint 18446744073709551615
  // is 2^64 - 1, which a double cannot hold, so `!!float` rounds it to 18446744073709551616.
  const ReadCase cases[] = {
      {"str", "a: !!str 12", R"(map{a:text("12")})"},
      {"str of null", "a: !!str ~", R"(map{a:text("~")})"},
      {"binary", "a: !!binary aGk=", R"(map{a:text("hi")})"},
      {"binary wrapped", "a: !!binary |\n  aGVs\n  bG8=\n", R"(map{a:text("hello")})"},
      {"binary crlf", "a: !!binary \"aGVs\\r\\nbG8=\"", R"(map{a:text("hello")})"},
      {"binary not utf-8", "a: !!binary /w==", "map{a:text(\"\\xff\")}"},
      {"binary empty", "a: !!binary ''", "map{a:text(\"\")}"},
      {"null", "a: !!null ''", "map{a:null}"},
      {"bool", "a: !!bool 'True'", "map{a:true}"},
      {"int quoted", "a: !!int \"12\"", "map{a:int(12)}"},
      {"int unsigned", "a: !!int 18446744073709551615", "map{a:uint(18446744073709551615)}"},
      {"float of int", "a: !!float 1", "map{a:double(1)}"},
      {"float of uint", "a: !!float 18446744073709551615", "map{a:double(18446744073709551616)}"},
      {"float", "a: !!float '1.5'", "map{a:double(1.5)}"},
      {"timestamp", "a: !!timestamp '2001-12-14 1:2:3'", "map{a:time(2001-12-14T01:02:03Z)}"},
      {"long form", "a: !<tag:yaml.org,2002:int> '3'", "map{a:int(3)}"},
      {"long form str", "a: !<tag:yaml.org,2002:str> 3", R"(map{a:text("3")})"},
      {"own tag", "a: !x 12", R"(map{a:text("12")})"},
      {"non-specific tag", "a: ! 12", R"(map{a:text("12")})"},
      {"other yaml tag", "a: !!merge 12", R"(map{a:text("12")})"},
      {"collection tags that fit", "a: !!seq [1]\nb: !!map {c: 1}\nc: ! [2]\nd: ! {e: 3}",
       "map{a:list[int(1)],b:map{c:int(1)},c:list[int(2)],d:map{e:int(3)}}"},
      {"collection tags of the author's own", "a: !x {c: 1}\nb: !!set {d: }\nc: !<tag:yaml.org,2002:seq> []",
       "map{a:map{c:int(1)},b:map{d:null},c:list[]}"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

// The message names the type the value has without the tag, then the tag it was given. That first
// type can surprise: `yes` is text, not a bool, and 1e999 is text because it does not fit a
// double. A tag in long form is reported by its short name.
TEST(YamlReader, RejectsTagsThatDoNotFit) {
  // Spaces inside base64 are rejected although line breaks are accepted. For collections the value
  // is shown after reading, so merges are already applied, 1e6 appears as 1e+06, and a mapping
  // with a duplicate key shows just the entry before the collision. In that last case the tag
  // error is returned instead of the duplicate report.
  const ErrorCase cases[] = {
      {"int of text", "a: !!int abc", "yaml: cannot decode !!str `abc` as a !!int"},
      {"int of float", "a: !!int 1.5", "yaml: cannot decode !!float `1.5` as a !!int"},
      {"bool of int", "a: !!bool 1", "yaml: cannot decode !!int `1` as a !!bool"},
      {"bool of yes", "a: !!bool yes", "yaml: cannot decode !!str `yes` as a !!bool"},
      {"null of text", "a: !!null x", "yaml: cannot decode !!str `x` as a !!null"},
      {"float of bool", "a: !!float true", "yaml: cannot decode !!bool `true` as a !!float"},
      {"float too large", "a: !!float 1e999", "yaml: cannot decode !!str `1e999` as a !!float"},
      {"timestamp of null", "a: !!timestamp ~", "yaml: cannot decode !!null `~` as a !!timestamp"},
      {"int of timestamp", "a: !!int 2001-12-14", "yaml: cannot decode !!timestamp `2001-12-14` as a !!int"},
      {"long form named short", "a: !<tag:yaml.org,2002:int> x", "yaml: cannot decode !!str `x` as a !!int"},
      {"binary bad character", "a: !!binary a*==", "yaml: !!binary value contains invalid base64 data"},
      {"binary no padding", "a: !!binary aGk", "yaml: !!binary value contains invalid base64 data"},
      {"binary spaces", "a: !!binary aGVs bG8=", "yaml: !!binary value contains invalid base64 data"},
      {"binary data after padding", "a: !!binary aA==aA==", "yaml: !!binary value contains invalid base64 data"},
      {"binary lone padding", "a: !!binary a===", "yaml: !!binary value contains invalid base64 data"},
      // A collection shows what was read, as an invalid key does.
      {"str of a mapping", "def: !!str {member1: m}", "yaml: cannot decode !!map `{\"member1\": \"m\"}` as a !!str"},
      {"int of a block mapping", "def: !!int\n  a: 1\n", "yaml: cannot decode !!map `{\"a\": 1}` as a !!int"},
      {"seq of a mapping", "a: !!seq {b: [1, x]}", "yaml: cannot decode !!map `{\"b\": [1, \"x\"]}` as a !!seq"},
      {"map of a sequence", "- !!map [1, 2]", "yaml: cannot decode !!seq `[1, 2]` as a !!map"},
      {"binary of an empty sequence", "a: !!binary []", "yaml: cannot decode !!seq `[]` as a !!binary"},
      {"long form", "a: !<tag:yaml.org,2002:null> {}", "yaml: cannot decode !!map `{}` as a !!null"},
      {"on a mapping with a merge", "a: !!bool {<<: {b: 1}}", "yaml: cannot decode !!map `{\"b\": 1}` as a !!bool"},
      {"top level", "!!float [1]", "yaml: cannot decode !!seq `[1]` as a !!float"},
      {"on a collided mapping", "a: !!str {b: 1, b: 2}", "yaml: cannot decode !!map `{\"b\": 1}` as a !!str"},
      {"special floats shown", "a: !!str [.inf, -.inf, .nan, 1e6]",
       "yaml: cannot decode !!seq `[.inf, -.inf, .nan, 1e+06]` as a !!str"},
  };
  for (const ErrorCase& c : cases) ExpectFails(c);
}

// A mapping dumps as `map` when its keys are all ordinary text and as `anymap` as soon as one is
// not. A key with an own tag or `!!binary` makes it an `anymap` even though the key itself is
// text. The choice is made for each mapping alone, so an outer and an inner mapping can differ
// either way. An `anymap` is not dumped in written order: in "mixed" the 2 comes before the a.
TEST(YamlReader, ClassesEachMappingByItsOwnKeys) {
  const ReadCase cases[] = {
      {"text keys", "a: 1\n'b': 2\n\"c\": 3\n? |\n  d\n: 4\n", "map{a:int(1),b:int(2),c:int(3),\"d\\x0a\":int(4)}"},
      {"quoted number key", "'1': a", R"(map{1:text("a")})"},
      {"str-tagged key", "!!str 1: a", R"(map{1:text("a")})"},
      {"number key", "1: a", R"(anymap{int(1):text("a")})"},
      {"bool key", "true: a", R"(anymap{true:text("a")})"},
      {"null key", "~: a", R"(anymap{null:text("a")})"},
      {"empty key", "? \n: a\n", R"(anymap{null:text("a")})"},
      {"double key", "1.5: a", R"(anymap{double(1.5):text("a")})"},
      {"time key", "2001-12-14: a", R"(anymap{time(2001-12-14T00:00:00Z):text("a")})"},
      {"own-tag key", "!x a: 1", R"(anymap{text("a"):int(1)})"},
      {"binary key", "!!binary aGk=: 1", R"(anymap{text("hi"):int(1)})"},
      {"mixed", "a: 1\n2: b\n", R"(anymap{int(2):text("b"),text("a"):int(1)})"},
      {"inner any-keyed only", "a:\n  1: x\n", R"(map{a:anymap{int(1):text("x")}})"},
      {"outer any-keyed only", "1:\n  a: x\n", R"(anymap{int(1):map{a:text("x")}})"},
      {"alias of text key", "- &k a\n- {*k: 1}\n", R"(list[text("a"),map{a:int(1)}])"},
      {"alias of number key", "- &k 1\n- {*k: 1}\n", R"(list[int(1),anymap{int(1):int(1)}])"},
      // Keys equal as values but not as written do not collide: the later wins.
      {"01 and 1", "01: a\n1: b\n", R"(anymap{int(1):text("b")})"},
      {"alias and scalar of one text", "- &k a\n- {a: 1, *k: 2}\n", R"(list[text("a"),map{a:int(2)}])"},
      {"null spellings", "~: a\nnull: b\n", R"(anymap{null:text("b")})"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

// A merge takes effect where it stands. It replaces entries written before it and is overridden by
// those written after: `y: 3` followed by a merge of y: 2 gives 2, the reverse order gives 3.
// Within a list of sources the earlier mapping wins instead. A merge, even of an empty list, makes
// the mapping an `anymap`, whatever its keys.
TEST(YamlReader, Merges) {
  const ReadCase cases[] = {
      {"top level", "a: &a {x: 1, y: 2}\n<<: *a\n", "anymap{text(\"a\"):map{x:int(1),y:int(2)},text(\"x\"):int(1),text(\"y\"):int(2)}"},
      {"later entries win", "<<: {x: 1, y: 2}\ny: 3\n", "anymap{text(\"x\"):int(1),text(\"y\"):int(3)}"},
      {"merge replaces earlier entries", "y: 3\n<<: {x: 1, y: 2}\n", "anymap{text(\"x\"):int(1),text(\"y\"):int(2)}"},
      {"earlier mappings of a list win", "<<: [{x: 1}, {x: 2, y: 2}]\n", "anymap{text(\"x\"):int(1),text(\"y\"):int(2)}"},
      {"list of aliases", "- &a {x: 1}\n- &b {x: 2, z: 3}\n- <<: [*b, *a]\n",
       "list[map{x:int(1)},map{x:int(2),z:int(3)},anymap{text(\"x\"):int(2),text(\"z\"):int(3)}]"},
      {"empty list", "<<: []\na: 1\n", "anymap{text(\"a\"):int(1)}"},
      {"any-keyed source", "<<: {1: x}\n", "anymap{int(1):text(\"x\")}"},
      {"inside def", "abc: x\ndef:\n  <<: {member1: m}\n",
       "map{abc:text(\"x\"),def:anymap{text(\"member1\"):text(\"m\")}}"},
      {"merged values are copies", "a: &a {x: [1]}\nb:\n  <<: *a\n",
       "map{a:map{x:list[int(1)]},b:anymap{text(\"x\"):list[int(1)]}}"},
      {"anchored merge source stays whole", "a:\n  <<: &m {x: 1}\nb: *m\n",
       "map{a:anymap{text(\"x\"):int(1)},b:map{x:int(1)}}"},
      {"quoted << is a key", "'<<': {x: 1}\n", "map{\"<<\":map{x:int(1)}}"},
      // A source larger than what the mapping holds so far becomes its storage.
      {"large source over earlier entries", "{a: 0, z: 0, <<: {a: 1, b: 1, c: 1, d: 1, e: 1, f: 1, g: 1, h: 1}, b: 2}",
       "anymap{text(\"a\"):int(1),text(\"b\"):int(2),text(\"c\"):int(1),text(\"d\"):int(1),text(\"e\"):int(1),"
       "text(\"f\"):int(1),text(\"g\"):int(1),text(\"h\"):int(1),text(\"z\"):int(0)}"},
      {"large merged source over earlier entries",
       "{a: 0, <<: {<<: {a: 1, b: 1, c: 1, d: 1, e: 1, f: 1, g: 1, h: 1}, i: 1}, i: 2, 1: 3}",
       "anymap{int(1):int(3),text(\"a\"):int(1),text(\"b\"):int(1),text(\"c\"):int(1),text(\"d\"):int(1),"
       "text(\"e\"):int(1),text(\"f\"):int(1),text(\"g\"):int(1),text(\"h\"):int(1),text(\"i\"):int(2)}"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
  // The merge value must be a mapping or a list whose elements are mappings. An empty list meets
  // that, while null and a list inside the list do not. An alias is judged by what it names, so
  // one that stands for a scalar fails like the scalar itself.
  const ErrorCase errors[] = {
      {"scalar", "<<: 1\n", "yaml: map merge requires map or sequence of maps as the value"},
      {"null", "<<:\n", "yaml: map merge requires map or sequence of maps as the value"},
      {"list with a scalar", "<<: [{x: 1}, 2]\n", "yaml: map merge requires map or sequence of maps as the value"},
      {"list of lists", "<<: [[{x: 1}]]\n", "yaml: map merge requires map or sequence of maps as the value"},
      {"alias of a scalar", "a: &a 1\nb:\n  <<: *a\n", "yaml: map merge requires map or sequence of maps as the value"},
  };
  for (const ErrorCase& c : errors) ExpectFails(c);
}

// {<<: {<<: ... {k<n-1>: v} ..., k1: v}, k0: v}: every level merges the one
// inside it, so the top holds all n keys. Written in flow style, or in block
// style with one column of indentation per level.
std::string NestedMerges(int n, bool flow) {
  // For n = 3 the flow form is `{<<: {<<: {k2: v}, k1: v}, k0: v}`. n must be at least 1, since
  // the innermost level is always written and its indentation is n - 1.
  std::string s;
  // The innermost level has no merge, hence n - 1 openings. In block style the indentation adds up
  // quadratically: 8000 levels hold about 64 MB of spaces, which bounds how far the level count
  // can sensibly be raised.
  for (int i = 0; i < n - 1; ++i) s += flow ? "{<<: " : std::string(i, ' ') + "<<:\n";
  s += flow ? "{k" + std::to_string(n - 1) + ": v}" : std::string(n - 1, ' ') + "k" + std::to_string(n - 1) + ": v\n";
  // Closing runs from the inside out, so i counts down and each key lands at the column of the
  // `<<` with the same i. A key at another column would belong to a different level or break the
  // syntax.
  for (int i = n - 2; i >= 0; --i) s += flow ? ", k" + std::to_string(i) + ": v}" : std::string(i, ' ') + "k" + std::to_string(i) + ": v\n";
  return s;
}

// Each level's merged entries are moved into the next rather than copied:
// 8000 levels once took gigabytes and ran out of memory.
TEST(YamlReader, MergesNestedMergesWhole) {
  // Must stay below the nesting limit of 10000, or Read would fail with the depth error before the
  // merges are tested.
  constexpr int kLevels = 8000;
  for (bool flow : {true, false}) {
    SCOPED_TRACE(flow ? "flow" : "block");
    base::Result<tree::Value> got = Read(NestedMerges(kLevels, flow));
    ASSERT_TRUE(got) << got.error();
    ASSERT_TRUE(got->is(tree::Value::Kind::kAnyMap));
    const tree::AnyMap& m = got->as_any_map();
    ASSERT_EQ(m.size(), static_cast<std::size_t>(kLevels));
    // Together with the size check, marking each index once proves that k0 to k7999 are all
    // present without relying on the order of iteration. Dumping the whole tree and comparing it
    // would make a failure unreadable.
    std::vector<bool> seen(kLevels);
    for (const auto& [k, v] : m) {
      ASSERT_TRUE(k.is(tree::Value::Kind::kText));
      ASSERT_EQ(tree::Dump(v), "text(\"v\")");
      const int i = std::stoi(k.as_text().substr(1));
      ASSERT_FALSE(seen[i]) << k.as_text();
      seen[i] = true;
    }
  }
  // The three-level document is small enough to compare as a whole, which pins the exact tree the
  // large runs check only piece by piece.
  EXPECT_EQ(tree::Dump(*Read(NestedMerges(3, true))),
            R"(anymap{text("k0"):text("v"),text("k1"):text("v"),text("k2"):text("v")})");
  // With a key written before each merge, the merged one wins at every level,
  // so the innermost value reaches the top.
  std::string doc;
  // Builds `{j: 0, <<: {j: 1, <<: ... {j: 7999}, k7998: v} ..., k0: v}`. The result has the 7999 k
  // keys and a single j, 8000 entries in all, and that j must be 7999, since each merge replaces
  // the j written before it.
  for (int i = 0; i < kLevels - 1; ++i) doc += "{j: " + std::to_string(i) + ", <<: ";
  doc += "{j: " + std::to_string(kLevels - 1) + "}";
  for (int i = kLevels - 2; i >= 0; --i) doc += ", k" + std::to_string(i) + ": v}";
  base::Result<tree::Value> earlier = Read(doc);
  ASSERT_TRUE(earlier) << earlier.error();
  ASSERT_EQ(earlier->as_any_map().size(), static_cast<std::size_t>(kLevels));
  int js = 0;
  for (const auto& [k, v] : earlier->as_any_map()) {
    if (k.as_text() != "j") continue;
    ++js;
    EXPECT_EQ(tree::Dump(v), "int(" + std::to_string(kLevels - 1) + ")");
  }
  EXPECT_EQ(js, 1);
}

// Moving entries must not disturb what anchors name: an anchored source is
// copied, and an anchored value inside a moved source keeps its content.
TEST(YamlReader, MergesAroundAnchors) {
  // In each case b reads an anchor again after a has merged it. Had the merge moved the anchored
  // nodes away, b would come out empty or changed. The nested case checks three levels at once: *c
  // still has only z, *b has y and z, and *a has all three.
  const ReadCase cases[] = {
      {"anchored source", "a: {<<: &m {x: [1]}}\nb: *m\n", "map{a:anymap{text(\"x\"):list[int(1)]},b:map{x:list[int(1)]}}"},
      {"anchored value in a source", "a: {<<: {x: &l [1], y: 2}}\nb: *l\n",
       "map{a:anymap{text(\"x\"):list[int(1)],text(\"y\"):int(2)},b:list[int(1)]}"},
      {"anchored list of sources", "a: {<<: &l [{x: 1}, {y: 2}]}\nb: *l\n",
       "map{a:anymap{text(\"x\"):int(1),text(\"y\"):int(2)},b:list[map{x:int(1)},map{y:int(2)}]}"},
      {"anchored element of a list", "a: {<<: [&e {x: 1}, {x: 2}]}\nb: *e\n",
       "map{a:anymap{text(\"x\"):int(1)},b:map{x:int(1)}}"},
      {"anchored nested merges", "a: &a {<<: &b {<<: &c {z: 1}, y: 2}, x: 3}\nb: [*a, *b, *c]\n",
       "map{a:anymap{text(\"x\"):int(3),text(\"y\"):int(2),text(\"z\"):int(1)},"
       "b:list[anymap{text(\"x\"):int(3),text(\"y\"):int(2),text(\"z\"):int(1)},"
       "anymap{text(\"y\"):int(2),text(\"z\"):int(1)},map{z:int(1)}]}"},
      {"replaced value stays for its anchor", "a: {x: &l [1], <<: {x: 2}}\nb: *l\n",
       "map{a:anymap{text(\"x\"):int(2)},b:list[int(1)]}"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
}

// Copies that merges make of anchored mappings count as alias readings, so
// anchoring every level of a deep nest cannot make the copies quadratic.
TEST(YamlReader, LimitsCopiesOfAnchoredMergeSources) {
  std::string doc;
  // The source at the innermost merge has one entry, the next two, and the outermost 7999, so
  // copying each would make 7999 * 8000 / 2 = 31,996,000 entries. The nest stays under the depth
  // limit of 10000, which leaves aliasing as the reason for the failure although the document
  // contains no `*` at all.
  constexpr int kLevels = 8000;
  for (int i = 0; i < kLevels - 1; ++i) doc += "{<<: &a" + std::to_string(i) + " ";
  doc += "{k: v}";
  for (int i = kLevels - 2; i >= 0; --i) doc += ", k" + std::to_string(i) + ": v}";
  base::Result<tree::Value> got = Read(doc);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "yaml: document contains excessive aliasing");
}

// An alias stands for the latest value completed under its name. In "inner redefinition" the
// scalar 1 takes the name x while the outer list is still open, so the *x inside is 1; when the
// list closes it takes the name back, and the *x after it is the whole list. An anchored value
// also outlives its entry: key 0x1 replaces key 1, yet *x still gives [1].
TEST(YamlReader, ExpandsAliasesAsCopies) {
  const ReadCase cases[] = {
      {"scalar", "a: &x 1\nb: *x\n", "map{a:int(1),b:int(1)}"},
      {"list", "a: &x [1, {b: c}]\nb: *x\n", R"(map{a:list[int(1),map{b:text("c")}],b:list[int(1),map{b:text("c")}]})"},
      {"any-keyed mapping", "a: &x {1: 2}\nb: *x\n", "map{a:anymap{int(1):int(2)},b:anymap{int(1):int(2)}}"},
      {"redefined anchor", "- &x 1\n- *x\n- &x 2\n- *x\n", "list[int(1),int(1),int(2),int(2)]"},
      {"inner redefinition", "- &x [&x 1, *x]\n- *x\n", "list[list[int(1),int(1)],list[int(1),int(1)]]"},
      {"alias in alias", "- &a [1]\n- &b [*a, *a]\n- *b\n", "list[list[int(1)],list[list[int(1)],list[int(1)]],list[list[int(1)],list[int(1)]]]"},
      {"anchored value replaced later", "- {1: &x [1], 0x1: 2}\n- *x\n", "list[anymap{int(1):int(2)},list[int(1)]]"},
  };
  for (const ReadCase& c : cases) ExpectReads(c);
  // An alias cannot refer forward, so a name defined further down is as unknown as one never
  // defined. Inside the value being anchored the name is known but unfinished, which has its own
  // message at whatever depth it occurs.
  const ErrorCase errors[] = {
      {"unknown", "a: *x\n", "yaml: unknown anchor 'x' referenced"},
      {"defined after", "a: *x\nb: &x 1\n", "yaml: unknown anchor 'x' referenced"},
      {"itself", "a: &x [1, *x]\n", "yaml: anchor 'x' value contains itself"},
      {"itself deeper", "a: &x {b: [c, *x]}\n", "yaml: anchor 'x' value contains itself"},
  };
  for (const ErrorCase& c : errors) ExpectFails(c);
}

// Each alias reading is a fresh copy that the caller owns.
TEST(YamlReader, AliasCopiesAreIndependent) {
  base::Result<tree::Value> got = Read("a: &x [1]\nb: *x\n");
  ASSERT_TRUE(got) << got.error();
  tree::TextMap& m = got->as_text_map();
  ASSERT_EQ(m.size(), 2u);
  // Grows the list under a, the value the anchor was set on. If b shared its storage, the added
  // element would show up in the dump of b.
  m[0].second.as_list().emplace_back(true);
  EXPECT_EQ(tree::Dump(m[1].second), "list[int(1)]");
}

// Keys collide by their text, not by their value: 1 and "1" are duplicates although one is a
// number, while 01 and 1 are not, as ClassesEachMappingByItsOwnKeys shows. Every pair is reported,
// sorted by the earlier key and then the later, so three equal keys give the pairs 2-1, 3-1, 3-2
// and the line numbers need not rise from one message to the next.
TEST(YamlReader, CollectsDuplicateKeys) {
  // Reading goes on after a collision in one mapping, so that later mappings are reported as well.
  // Keys are shown in quotes with escapes: control characters, the no-break space, private-use and
  // unassigned characters are escaped, while printable ones such as U+00E9 and U+1F600 appear as
  // they are.
  const ErrorCase cases[] = {
      {"abc twice", "abc: 1\nabc: 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"abc\" already defined at line 1"},
      {"three equal keys", "a: 1\na: 2\na: 3\n",
       "yaml: unmarshal errors:\n"
       "  line 2: mapping key \"a\" already defined at line 1\n"
       "  line 3: mapping key \"a\" already defined at line 1\n"
       "  line 3: mapping key \"a\" already defined at line 2"},
      {"ordered by the earlier key", "a: 1\nb: 1\nb: 2\na: 2\n",
       "yaml: unmarshal errors:\n"
       "  line 4: mapping key \"a\" already defined at line 1\n"
       "  line 3: mapping key \"b\" already defined at line 2"},
      {"plain and quoted", "1: a\n\"1\": b\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"1\" already defined at line 1"},
      {"escaped form of one text", "a: 1\n\"\\x61\": 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\" already defined at line 1"},
      {"str tag", "'1': a\n!!str 1: b\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"1\" already defined at line 1"},
      {"two aliases of one anchor", "- &k a\n- *k: 1\n  *k: 2\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 2"},
      {"several mappings", "a:\n  x: 1\n  x: 2\nb:\n  y: 1\n  y: 2\n",
       "yaml: unmarshal errors:\n"
       "  line 3: mapping key \"x\" already defined at line 2\n"
       "  line 6: mapping key \"y\" already defined at line 5"},
      {"in flow", "{a: 1, b: 2, a: 3}",
       "yaml: unmarshal errors:\n  line 1: mapping key \"a\" already defined at line 1"},
      // The mapping with a collision is read no further: nothing inside it is
      // reported, neither before nor after the collision.
      {"inner collisions dropped", "a:\n  x: 1\n  x: 2\na: 3\n",
       "yaml: unmarshal errors:\n  line 4: mapping key \"a\" already defined at line 1"},
      {"later content not read", "a: 1\na: 2\nb: !!int x\nc: {y: 1, y: 2}\n<<: 5\nd: !!str [1]\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\" already defined at line 1"},
      {"sibling after a collided mapping", "- {a: 1, a: 2, b: {c: 1, c: 2}}\n- {d: 1, d: 2}\n",
       "yaml: unmarshal errors:\n"
       "  line 1: mapping key \"a\" already defined at line 1\n"
       "  line 2: mapping key \"d\" already defined at line 2"},
      {"merge keys", "<<: {}\n<<: {}\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"<<\" already defined at line 1"},
      {"escapes", "\"a\\tb\\\"\\\\\": 1\n\"a\\tb\\\"\\\\\": 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key \"a\\tb\\\"\\\\\" already defined at line 1"},
      {"non-printable", "\"\\x01\\x7f\\u00a0\\ue000\\U0010fffd\\u00e9\\U0001F600\": 1\n"
                        "\"\\x01\\x7f\\u00a0\\ue000\\U0010fffd\\u00e9\\U0001F600\": 2\n",
       "yaml: unmarshal errors:\n  line 2: mapping key "
       "\"\\x01\\x7f\\u00a0\\ue000\\U0010fffd\xC3\xA9\xF0\x9F\x98\x80\" already defined at line 1"},
  };
  for (const ErrorCase& c : cases) ExpectFails(c);
}

// N equal keys make N(N-1)/2 lines: past 1 MiB of text the rest are counted.
TEST(YamlReader, CapsTheDuplicateKeyText) {
  // 3000 equal keys make 3000 * 2999 / 2 = 4,498,500 pairs. At 52 to 58 bytes a message, the full
  // text would be around 250 MB.
  constexpr int kKeys = 3000;
  std::string doc;
  for (int i = 0; i < kKeys; ++i) doc += "a: 1\n";
  base::Result<tree::Value> got = Read(doc);
  ASSERT_FALSE(got);
  const std::string& text = got.error().text();
  const std::string_view head =
      "yaml: unmarshal errors:\n"
      "  line 2: mapping key \"a\" already defined at line 1\n"
      "  line 3: mapping key \"a\" already defined at line 1\n";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The last line is the summary of what was left out, so its start is also the size of everything
  // shown before it. That size may not pass 1 MiB, and it must come within 100 bytes of it, since
  // a further message of at most 58 bytes would otherwise still have fit.
  const std::size_t last = text.rfind("\n  ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_LE(last, std::size_t{1} << 20);
  EXPECT_GT(last, (std::size_t{1} << 20) - 100);
  // Every line shown is the next pair in order: the earlier key, then the later.
  std::size_t shown = 0;
  int earlier = 1, later = 2;
  // Starts at the first message, after the heading, and stops before the summary line. shown ends
  // up as the number of messages, which the final comparison needs.
  for (std::size_t at = text.find("\n  "); at < last; at = text.find("\n  ", at + 1), ++shown) {
    const std::string want = "\n  line " + std::to_string(later) + ": mapping key \"a\" already defined at line " +
                             std::to_string(earlier);
    ASSERT_EQ(text.compare(at, want.size(), want), 0) << "line " << shown;
    // Steps to the next pair: the later key runs to the last line, then the earlier one moves on
    // and the later restarts just behind it. After 3000-1 comes 3-2.
    if (++later > kKeys) later = ++earlier + 1;
  }
  const std::uint64_t pairs = std::uint64_t{kKeys} * (kKeys - 1) / 2;
  EXPECT_EQ(text.substr(last), "\n  ... and " + std::to_string(pairs - shown) + " more duplicate keys");
}

// The count runs over every mapping, and one key longer than the cap is
// still shown whole.
TEST(YamlReader, CountsDuplicatesPastTheCapEverywhere) {
  // The key alone is as long as the whole cap, so the first message cannot fit within it and tests
  // that one message is shown regardless.
  const std::string key(std::size_t{1} << 20, 'k');
  const std::string doc = "x:\n  ? " + key + "\n  : 1\n  ? " + key + "\n  : 2\n  ? " + key + "\n  : 3\ny: {b: 1, b: 2}\n";
  base::Result<tree::Value> got = Read(doc);
  ASSERT_FALSE(got);
  const std::string want = "yaml: unmarshal errors:\n  line 4: mapping key \"" + key +
                           "\" already defined at line 2\n  ... and 3 more duplicate keys";
  // Not EXPECT_EQ: a failure would print megabytes.
  EXPECT_TRUE(got.error().text() == want) << Escaped(got.error().text().substr(0, 80)) << " ... "
                                          << Escaped(got.error().text().substr(got.error().text().size() - 80));
}

// A conversion or syntax error outside the collided mapping is returned alone, and the duplicates
// collected so far are dropped, whichever comes first in the document. Inside a collided mapping a
// bad value goes unnoticed instead, as "later content not read" in CollectsDuplicateKeys shows.
TEST(YamlReader, FatalErrorsOutsideACollidedMappingStillStop) {
  const ErrorCase cases[] = {
      {"before", "a: !!int x\nb: {c: 1, c: 2}\n", "yaml: cannot decode !!str `x` as a !!int"},
      {"after", "b: {c: 1, c: 2}\na: !!int x\n", "yaml: cannot decode !!str `x` as a !!int"},
      {"syntax", "b: {c: 1, c: 2}\na: [\n", "yaml: line 3: did not find expected node content"},
  };
  for (const ErrorCase& c : cases) ExpectFails(c);
}

// A list or mapping as a key ends the reading at once, also when it comes in through an alias. The
// message shows the key in flow style with texts quoted, and cuts it off by depth: of six nested
// lists five are printed and the sixth becomes `...`.
TEST(YamlReader, RejectsCollectionKeys) {
  const ErrorCase cases[] = {
      {"list", "? [1, a]\n: x\n", "yaml: invalid map key: [1, \"a\"]"},
      {"mapping", "? {a: 1}\n: x\n", "yaml: invalid map key: {\"a\": 1}"},
      {"flow", "{[a]: 1}", "yaml: invalid map key: [\"a\"]"},
      {"alias of a list", "- &l [1]\n- {*l : 2}\n", "yaml: invalid map key: [1]"},
      {"deep", "? [[[[[[1]]]]]]\n: x\n", "yaml: invalid map key: [[[[[...]]]]]"},
  };
  for (const ErrorCase& c : cases) ExpectFails(c);
}

TEST(YamlReader, ReportsSyntaxErrorsWithLines) {
  // Inputs with NUL bytes need the `s` suffix. Without it the string would be built from a pointer
  // and end at the first NUL, and the case would test a shorter document.
  const ErrorCase cases[] = {
      {"unclosed flow", "a: [1, 2\n", "yaml: line 2: did not find expected ',' or ']'"},
      {"mapping value", "a: b: c\n", "yaml: line 1: mapping values are not allowed in this context"},
      {"bad indentation", "a:\n  b: 1\n c: 2\n", "yaml: line 3: did not find expected key"},
      {"tab", "a:\n\tb: 1\n", "yaml: line 2: found character that cannot start any token"},
      {"control character", "a: 1\nb: \x01\n", "yaml: line 2: control characters are not allowed"},
      {"nul", "a: \0"s, "yaml: line 1: control characters are not allowed"},
      {"invalid utf-8", "a: 1\n\n c: \xff\n", "yaml: line 3: invalid leading UTF-8 octet"},
      {"cut utf-8", "a: \xC3", "yaml: line 1: incomplete UTF-8 octet sequence"},
      {"utf-16 lone surrogate", "\xFF\xFE" "a\0:\0 \0\n\0\x00\xDC"s, "yaml: line 2: unexpected low surrogate area"},
      {"utf-16 odd length", "\xFE\xFF\0a\0"s, "yaml: line 1: incomplete UTF-16 character"},
      {"yaml 1.2", "%YAML 1.2\n---\na: 1\n", "yaml: line 1: found incompatible YAML document"},
      {"yaml 1.0", "%YAML 1.0\n---\na: 1\n", "yaml: line 1: found incompatible YAML document"},
      {"yaml 2.0 after a comment", "# c\n%YAML 2.0\n---\na: 1\n", "yaml: line 2: found incompatible YAML document"},
      {"undefined tag handle", "a: !e!x 1\n", "yaml: line 1: found undefined tag handle"},
  };
  for (const ErrorCase& c : cases) ExpectFails(c);
}

// Widens each char to one 16-bit unit by adding a zero byte, so the input must be ASCII; the bytes
// of a longer UTF-8 character would become separate characters. With the leading mark, "a" becomes
// FF FE 61 00 in little-endian order and FE FF 00 61 in big-endian order.
std::string Utf16(std::string_view ascii, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (little_endian) {
      out.push_back(c);
      out.push_back('\0');
    } else {
      out.push_back('\0');
      out.push_back(c);
    }
  }
  return out;
}

// The UTF-8 reading serves as the expectation, so both byte orders must agree with it in structure
// and in how scalars are resolved, including the hex port.
TEST(YamlReader, ReadsUtf16LikeUtf8) {
  const std::string_view text = "abc: x\ndef:\n  member1: m\n  port: 0x1F90\n";
  base::Result<tree::Value> utf8 = Read(text);
  ASSERT_TRUE(utf8) << utf8.error();
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "LE" : "BE");
    base::Result<tree::Value> got = Read(Utf16(text, le));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(tree::Dump(*got), tree::Dump(*utf8));
  }
  // A character outside the BMP, as a surrogate pair.
  base::Result<tree::Value> pair = Read("\xFF\xFE" "a\0:\0 \0\x3D\xD8\x00\xDE"s);
  ASSERT_TRUE(pair) << pair.error();
  // The units D83D and DE00 combine to 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, and the tree
  // holds it as the four UTF-8 bytes F0 9F 98 80. Text in the tree is UTF-8 whatever the input
  // was.
  EXPECT_EQ(tree::Dump(*pair), "map{a:text(\"\xF0\x9F\x98\x80\")}");
  ExpectFails({"utf-16 error line", Utf16("a: 1\nb: [\n", true), "yaml: line 3: did not find expected node content"});
}

// The lines an error text shows are its positions, with their byte offsets
// (a byte-order mark and characters of several bytes or units counted) and
// columns; a duplicate key's line names the later key, then the earlier.
TEST(YamlReader, ErrorsCarryThePlacesTheirTextShows) {
  struct Case {
    std::string_view name;
    std::string yaml;
    std::vector<base::Position> at;
  };
  const Case cases[] = {
      {"syntax, after a mark and a two-byte character", "\xEF\xBB\xBF" "a: \xC3\xA9\nb: [x\n", {{15, 3, 1}}},
      {"invalid UTF-8: the byte, no column", "a: 1\n\n c: \xff\n", {{10, 3, 0}}},
      {"yaml version", "# c\n%YAML 2.0\n---\na: 1\n", {{4, 2, 1}}},
      {"utf-16 with a surrogate pair", "\xFF\xFE" "a\0:\0 \0\x3D\xD8\x00\xDE\n\0b\0:\0 \0[\0\n\0"s, {{24, 3, 1}}},
      {"duplicates", "a: 1\n\xC3\xA9: 2\na: 3\n\xC3\xA9: 4\n", {{11, 3, 1}, {0, 1, 1}, {16, 4, 1}, {5, 2, 1}}},
      {"duplicates in flow", "- {a: 1, a: 2}\n", {{9, 1, 10}, {3, 1, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.yaml));
    base::Result<tree::Value> got = Read(c.yaml);
    ASSERT_FALSE(got) << tree::Dump(*got);
    const std::span<const base::Position> at = got.error().positions();
    // Copied into a vector because std::span has no equality operator. The span refers to storage
    // it does not own, so got has to stay alive until here.
    EXPECT_EQ(std::vector<base::Position>(at.begin(), at.end()), c.at) << got.error();
  }
}

// Of turns a character index into a byte offset. The mark is not counted as a character but its
// bytes are, so index 0 is byte 3. From there a is at 3, U+00E9 at 4, CR at 6, LF at 7, U+1F600 at
// 8 and z at 12.
TEST(YamlByteOffsets, CountCharactersAsLibyamlDoesInAnyOrder) {
  // U+00E9 is two bytes, U+1F600 four; CR LF two characters.
  ByteOffsets utf8("\xEF\xBB\xBF" "a\xC3\xA9\r\n\xF0\x9F\x98\x80z");
  // The order of these calls is part of the test: the index first rises, then drops from 5 to 1,
  // then goes past the end. Sorting them would lose the backward step.
  EXPECT_EQ(utf8.Of(0), 3u);
  EXPECT_EQ(utf8.Of(2), 6u);
  EXPECT_EQ(utf8.Of(5), 12u);
  EXPECT_EQ(utf8.Of(1), 4u);  // backwards: read again from the start
  EXPECT_EQ(utf8.Of(99), 13u);  // past the end: the end
  const std::string utf16 = "\xFE\xFF\0a\xD8\x3D\xDE\x00\0z"s;  // a, U+1F600, z
  ByteOffsets be(utf16);
  // The surrogate pair is one character of four bytes, so z, the character with index 2, starts at
  // byte 8: two for the mark, two for a, four for the pair. Index 3 is the end of the text.
  EXPECT_EQ(be.Of(2), 8u);
  EXPECT_EQ(be.Of(3), 10u);
}

TEST(YamlReader, BoundsNestingDepth) {
  const std::string_view kTooDeep = "yaml: exceeded max depth of 10000";
  // 10000 levels are fine, in flow and in block style.
  base::Result<tree::Value> flow = Read(Repeat("[", 10000) + Repeat("]", 10000));
  // Read must cope with the deepest allowed document, and the walk that follows goes down it in a
  // loop rather than by recursion.
  ASSERT_TRUE(flow) << flow.error();
  const tree::Value* v = &*flow;
  int depth = 0;
  while (v->is(tree::Value::Kind::kList) && !v->as_list().empty()) v = &v->as_list()[0], ++depth;
  // The innermost of the 10000 lists is empty, so the walk from the outermost one takes 9999
  // steps.
  EXPECT_EQ(depth, 9999);
  base::Result<tree::Value> block = Read(Repeat("- ", 9999) + "[]\n");
  ASSERT_TRUE(block) << block.error();
  // The long flow inputs are never closed, yet they must report depth rather than a missing
  // bracket, which shows that the limit is applied while nesting is still going on and not after
  // the whole document is parsed. For the alias, 4002 + 5999 = 10001 levels is one too many.
  const ErrorCase cases[] = {
      {"flow 10001", Repeat("[", 10001) + Repeat("]", 10001), kTooDeep},
      {"block 10001", Repeat("- ", 10000) + "[]\n", kTooDeep},
      {"flow 100000", Repeat("[", 100000), kTooDeep},
      {"flow mappings 100000", Repeat("{a: ", 100000), kTooDeep},
      {"block 100000", Repeat("- ", 100000), kTooDeep},
      // An alias may not expand beyond the limit either: the anchored list
      // is 5999 levels high, the alias stands at level 4002.
      {"alias", "- &a\n  " + Repeat("- ", 5999) + "x\n- " + Repeat("- ", 4001) + "*a\n", kTooDeep},
  };
  for (const ErrorCase& c : cases) {
    // ExpectFails is not used because it would put the whole document, up to 400,000 bytes here,
    // into the trace.
    SCOPED_TRACE(c.name);
    base::Result<tree::Value> got = Read(c.yaml);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.error);
  }
  // One level less above the alias gives 4001 + 5999 = 10000, exactly the limit, and is accepted.
  base::Result<tree::Value> alias = Read("- &a\n  " + Repeat("- ", 5999) + "x\n- " + Repeat("- ", 4000) + "*a\n");
  EXPECT_TRUE(alias) << alias.error();
}

// A list of filler + 1 zeros, a list anchored as &a of m zeros, then k
// aliases of it: k(m + 1) alias readings of k(m + 1) + filler + m + 4.
std::string AliasDocument(int filler, int m, int k) {
  // m must be at least 1, since the anchored list always ends in a zero of its own.
  // AliasDocument(0, 2, 1) gives `- [0]`, `- &a [0,0]` and `- *a`: 3 alias readings (the list and
  // its two zeros) of 9, the other 6 being the nodes as written.
  std::string s = "- [" + Repeat("0,", filler) + "0]\n- &a [" + Repeat("0,", m - 1) + "0]\n";
  s += Repeat("- *a\n", k);
  return s;
}

// The allowed share of alias readings depends on how many readings there are in total, so the
// documents come in pairs that hold one of the two nearly fixed and vary the other. Filler adds
// ordinary readings and thereby sets the share.
TEST(YamlReader, LimitsAliasing) {
  const std::string_view kExcessive = "yaml: document contains excessive aliasing";
  // 101 aliases of 100 nodes: 10100 of 10203 readings (0.98990), within 0.99;
  // 102 make 10200 of 10303 (0.990003).
  base::Result<tree::Value> ok = Read(AliasDocument(0, 99, 101));
  EXPECT_TRUE(ok) << ok.error();
  base::Result<tree::Value> over = Read(AliasDocument(0, 99, 102));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), kExcessive);
  // A share of 0.9 is fine among 100,000 readings but not among 1,000,000,
  // where the limit has fallen to about 0.84.
  base::Result<tree::Value> small = Read(AliasDocument(9000, 999, 90));
  // 90 aliases of 1000 nodes make 90,000 of 100,003 readings; the large document has 900,000 of
  // 1,000,003. The shares are practically equal, so only the total can explain the different
  // outcomes.
  EXPECT_TRUE(small) << small.error();
  base::Result<tree::Value> large = Read(AliasDocument(99000, 999, 900));
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text(), kExcessive);
  // Few readings never count as excessive, whatever the share.
  base::Result<tree::Value> tiny = Read(AliasDocument(0, 1, 400));
  // 400 aliases of 2 nodes make 800 of 805 readings, a share of 0.994. That is above even the 0.99
  // that the first pair of documents tests, yet it is accepted.
  EXPECT_TRUE(tiny) << tiny.error();
}

// Long texts count by their length, so that few aliases of a long text cannot
// multiply memory either: 900 copies of 64 KB would be 58 MB from 64 KB.
TEST(YamlReader, LimitsAliasesOfLongTexts) {
  const std::string text(65536, 'x');
  // Five aliases of the long text are accepted, so length alone does not make a document
  // excessive.
  base::Result<tree::Value> few = Read("a: &a " + text + "\nb: [" + Repeat("*a, ", 4) + "*a]\n");
  EXPECT_TRUE(few) << few.error();
  // Counted by nodes this document would have about 905 readings, hardly more than the 805 that
  // LimitsAliasing accepts. It is the length of the text that has to tip it over.
  base::Result<tree::Value> many = Read("a: &a " + text + "\nb: [" + Repeat("*a, ", 899) + "*a]\n");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().text(), "yaml: document contains excessive aliasing");
}

// a holds 9 texts and each following letter 9 aliases of the one before, so b stands for 81 texts
// and z for 9^26, about 6.5 * 10^24. The limit therefore has to act while aliases are being
// expanded; a check on the finished tree would never be reached.
TEST(YamlReader, StopsABillionLaughs) {
  std::string doc = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (char c = 'b'; c <= 'z'; ++c) {
    const char prev = static_cast<char>(c - 1);
    doc += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) doc += std::string(i ? ", *" : "*") + prev;
    doc += "]\n";
  }
  base::Result<tree::Value> got = Read(doc);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "yaml: document contains excessive aliasing");
}

}  // namespace
}  // namespace pbconv::yaml
