/*
 * Checks the YAML writer in two ways: by comparing its output with exact expected text, and by
 * reading that output back and comparing trees. ExpectReadsBack does the second. It writes a tree,
 * parses the text with ReadBack, which is built on libyaml's events and ResolvePlain, and usually
 * also with the converter's own Read, then compares dumps after Normalize has evened out
 * differences that YAML text cannot keep. Fixed cases cover layout, key order, explicit keys,
 * numbers, quoting and literal blocks; tricky texts and random trees then go through the round
 * trip, and very deep trees through Write alone.
 */
#include "yaml/writer.h"

#include <gtest/gtest.h>
#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/result.h"
#include "tree/dump.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_tree.h"
#include "tree/value.h"
#include "yaml/reader.h"
#include "yaml/resolver.h"

namespace pbconv::yaml {
namespace {

using tree::AnyMap;
using tree::List;
using tree::TextMap;
using tree::Value;
using Kind = tree::Value::Kind;

// Trees as the readers build them (Map) and as the bridge hands them over
// (AnyKeys: any-keyed, every key a text).
Value Map(std::initializer_list<std::pair<std::string, Value>> entries) { return Value(TextMap(entries)); }
// Same entries as Map but in an any-keyed mapping, the keys wrapped as text values. The writer has
// to treat both forms alike, and Normalize makes them comparable.
Value AnyKeys(std::initializer_list<std::pair<std::string, Value>> entries) {
  AnyMap m;
  for (const auto& [k, v] : entries) m.emplace_back(Value(k), v);
  return Value(std::move(m));
}
// Unlike AnyKeys, takes keys that are values themselves, so a key can be a number, null or a whole
// collection.
Value AnyMapOf(std::initializer_list<std::pair<Value, Value>> entries) { return Value(AnyMap(entries)); }
Value Items(std::initializer_list<Value> items) { return Value(List(items)); }
Value Text(std::string_view s) { return Value(std::string(s)); }

// ---------------------------------------------------------------------------
// Reading back: libyaml's event parser, and the resolver for plain scalars, as
// a YAML 1.1 reader reads the text. Only what the writer can write is handled.

struct Parser {
  yaml_parser_t p;
  Parser() { yaml_parser_initialize(&p); }
  ~Parser() { yaml_parser_delete(&p); }
};
struct Event {
  yaml_event_t e;
  // Frees what libyaml allocated for the event, on early returns too. libyaml zeroes the event
  // before parsing into it, so there is something valid to delete even when the parse fails.
  ~Event() { yaml_event_delete(&e); }
};

// The tree that `text` reads back as, or an error: a libyaml fault, a second
// document, a plain "<<" key (which would merge).
base::Result<Value> ReadBack(const std::string& text) {
  Parser parser;
  // libyaml keeps a pointer to these bytes and does not copy them, so `text` has to outlive the
  // parser.
  yaml_parser_set_input_string(&parser.p, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // A collection whose end event has not come yet. In a mapping, has_key tells that `key` is
  // filled and waits for its value; in a list both stay unused.
  struct Open {
    Value node;
    bool has_key = false;
    Value key;
  };
  std::vector<Open> stack;
  Value root;
  bool done = false;
  // Hands a finished node to the innermost open collection, or makes it the root when none is
  // open. A mapping takes nodes in turns: for "a: 1" the first call stores "a" as the key, the
  // second pairs it with 1 and clears has_key for the next entry.
  auto add = [&](Value v) {
    if (stack.empty()) {
      root = std::move(v);
      return;
    }
    Open& top = stack.back();
    if (top.node.is(Kind::kList)) {
      top.node.as_list().push_back(std::move(v));
    } else if (!top.has_key) {
      top.key = std::move(v);
      top.has_key = true;
    } else {
      top.node.as_any_map().emplace_back(std::move(top.key), std::move(v));
      top.has_key = false;
    }
  };
  for (;;) {
    Event ev;
    if (!yaml_parser_parse(&parser.p, &ev.e)) {
      // libyaml counts lines from 0, hence the 1 added, and may leave `problem` null.
      return base::Error("libyaml: line " + std::to_string(parser.p.problem_mark.line + 1) + ": " +
                         (parser.p.problem ? parser.p.problem : "?"));
    }
    switch (ev.e.type) {
      case YAML_STREAM_END_EVENT:
        return root;
      case YAML_DOCUMENT_START_EVENT:
        if (done) return base::Error("a second document");
        break;
      case YAML_DOCUMENT_END_EVENT:
        done = true;
        break;
      case YAML_SEQUENCE_START_EVENT:
        stack.push_back(Open{Value(List{}), false, Value()});
        break;
      case YAML_MAPPING_START_EVENT:
        stack.push_back(Open{Value(AnyMap{}), false, Value()});
        break;
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The collection must leave the stack before it is added. Otherwise add would find it at
        // the top as its own parent instead of the collection around it.
        Value v = std::move(stack.back().node);
        stack.pop_back();
        add(std::move(v));
        break;
      }
      case YAML_SCALAR_EVENT: {
        const auto& s = ev.e.data.scalar;
        const std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
        // An untagged scalar has a null tag, which must not reach string_view's constructor. For
        // tagged ones libyaml has already expanded the shorthand, so !!binary arrives as the long
        // name compared below.
        const std::string_view tag = s.tag ? reinterpret_cast<const char*>(s.tag) : "";
        const bool is_key = !stack.empty() && stack.back().node.is(Kind::kAnyMap) && !stack.back().has_key;
        if (tag == "tag:yaml.org,2002:binary") {
          std::string bytes;
          if (!base::DecodeBase64Lines(value, &bytes)) return base::Error("bad base64");
          // Decoded bytes become an ordinary text value, just as Text builds them, so a string
          // that was written as base64 compares equal to the original.
          add(Value(std::move(bytes)));
        } else if (!tag.empty()) {
          return base::Error("unexpected tag " + std::string(tag));
        } else if (s.style == YAML_PLAIN_SCALAR_STYLE) {
          // Refused only in key position. As a value a plain "<<" is just text, and
          // QuotesTheMergeKey expects the writer to leave it unquoted there.
          if (is_key && IsMergeKey(value)) return base::Error("a plain << key");
          // Only plain scalars are resolved; quoted and block ones are text whatever they say. So
          // a writer that forgot the quotes around the text "123" would be caught here, as the
          // tree would come back with a number.
          add(ResolvePlain(value));
        } else {
          add(Text(value));
        }
        break;
      }
      case YAML_ALIAS_EVENT:
        return base::Error("an alias");
      default:
        break;
    }
  }
}

// Integral doubles come back as integers and mappings of text keys as text-keyed:
// compare numbers as doubles and mappings by their keys' kinds alone.
Value Normalize(const Value& v) {
  switch (v.kind()) {
    // Above 2^53 a double cannot hold each integer, so neighbours such as 9007199254740992 and
    // 9007199254740993 compare equal after this. Exact digits of large integers need a check on
    // the written text.
    case Kind::kInt: return Value(static_cast<double>(v.as_int()));
    case Kind::kUint: return Value(static_cast<double>(v.as_uint()));
    case Kind::kList: {
      List l;
      for (const Value& item : v.as_list()) l.push_back(Normalize(item));
      return Value(std::move(l));
    }
    case Kind::kTextMap: {
      TextMap m;
      for (const auto& [k, val] : v.as_text_map()) m.emplace_back(k, Normalize(val));
      return Value(std::move(m));
    }
    case Kind::kAnyMap: {
      const AnyMap& in = v.as_any_map();
      // True for an empty mapping as well, which is needed: ReadBack builds any-keyed mappings
      // only, and an empty one has to match the text-keyed Map({}). A single key of another kind
      // keeps the whole mapping any-keyed. Entries stay in their order, while Write sorts them, so
      // equality also rests on how tree::Dump orders entries.
      if (std::all_of(in.begin(), in.end(), [](const auto& e) { return e.first.is(Kind::kText); })) {
        TextMap m;
        for (const auto& [k, val] : in) m.emplace_back(k.as_text(), Normalize(val));
        return Value(std::move(m));
      }
      AnyMap m;
      for (const auto& [k, val] : in) m.emplace_back(Normalize(k), Normalize(val));
      return Value(std::move(m));
    }
    default:
      return v;
  }
}

// YAML texts are shown line by line.
std::string Escaped(std::string_view s) { return demo_testing::Escaped(s, demo_testing::LineBreakKind::kKeep); }

// Writes `v`, reads the text back with libyaml's events and (unless the tree
// holds what the converter's own reader refuses: keys that are collections,
// or keys whose written texts collide) with that reader, and expects the same
// tree from both.
enum class Readers { kBoth, kLibyamlOnly };
void ExpectReadsBack(const Value& v, Readers readers = Readers::kBoth) {
  const std::string text = Write(v);
  const std::string want = tree::Dump(Normalize(v));
  base::Result<Value> back = ReadBack(text);
  // A failed ASSERT leaves only this helper, not the test that called it. Loops that should stop
  // at the first bad tree have to check HasFailure themselves.
  ASSERT_TRUE(back) << back.error() << "\n" << Escaped(text);
  EXPECT_EQ(tree::Dump(Normalize(*back)), want) << Escaped(text);
  if (readers == Readers::kLibyamlOnly) return;
  base::Result<Value> read = Read(text);
  ASSERT_TRUE(read) << read.error() << "\n" << Escaped(text);
  EXPECT_EQ(tree::Dump(Normalize(*read)), want) << Escaped(text);
}

// ---------------------------------------------------------------------------
// Document and layout.

TEST(YamlWriter, WritesTheRecordLayout) {
  // An A with abc x and def: member1 m, two member3 elements, one accessPoint,
  // shaped as the bridge gives it (numbers as doubles, any-keyed mappings).
  const Value a = AnyKeys({
      {"abc", "x"},
      {"def", AnyKeys({
                  {"member1", "m"},
                  {"member3", Items({AnyKeys({{"name", "n"}, {"valid", true}}), AnyKeys({{"name", "o"}})})},
                  {"accessPoint", Items({AnyKeys({{"addr", "h"}, {"port", 80.0}})})},
              })},
  });
  // The name "n" is quoted because YAML 1.1 readers may take it for a boolean, while "o" is no
  // such word. Keys come out sorted, so accessPoint moves ahead of member1, and the double 80.0
  // loses its fraction.
  EXPECT_EQ(Write(a),
            "abc: x\n"
            "def:\n"
            "    accessPoint:\n"
            "        - addr: h\n"
            "          port: 80\n"
            "    member1: m\n"
            "    member3:\n"
            "        - name: \"n\"\n"
            "          valid: true\n"
            "        - name: o\n");
  ExpectReadsBack(a);
}

// The expected text is an owned string because some cases put theirs together from long keys at
// run time.
struct LayoutCase {
  std::string_view name;
  Value tree;
  std::string yaml;
  Readers readers = Readers::kBoth;
};

TEST(YamlWriter, LaysOutCollections) {
  // A collection under a key starts at the next multiple of 4 right of that key: keys in column 0
  // nest in 4, those in 2 also in 4, 6 in 8 and 10 in 12. Inside a list, an item's content starts
  // 2 right of its hyphen. Empty collections have no lines of their own and are written as {} or
  // [].
  const LayoutCase cases[] = {
      {"empty mapping at the top", Map({}), "{}\n"},
      {"empty list at the top", Items({}), "[]\n"},
      {"empty collections as values", Map({{"a", Items({})}, {"b", Map({})}}), "a: []\nb: {}\n"},
      {"empty collections as items", Items({Items({}), Map({}), Items({Items({})})}), "- []\n- {}\n- - []\n"},
      {"scalars at the top", Items({"a", Value(), true}), "- a\n- null\n- true\n"},
      {"a list is indented under its key", Map({{"a", Items({1.0, 2.0})}, {"b", 3.0}}),
       "a:\n    - 1\n    - 2\nb: 3\n"},
      {"mappings nest by 4", Map({{"a", Map({{"b", Map({{"c", 1.0}})}})}}), "a:\n    b:\n        c: 1\n"},
      {"a list in a list starts on the hyphen's line", Items({Items({1.0, 2.0}), 3.0}), "- - 1\n  - 2\n- 3\n"},
      {"an item mapping starts 2 right of the hyphen", Items({Map({{"a", Map({{"b", 1.0}})}, {"c", 2.0}})}),
       "- a:\n    b: 1\n  c: 2\n"},
      {"keys in column 6 nest in column 8", Items({Items({Items({Map({{"a", Items({1.0})}, {"b", 2.0}})})})}),
       "- - - a:\n        - 1\n      b: 2\n"},
      {"keys in column 10 nest in column 12",
       Map({{"d", Map({{"l", Items({Map({{"k", Map({{"x", 1.0}})}, {"z", Items({Items({})})}})})}})}}),
       "d:\n    l:\n        - k:\n            x: 1\n          z:\n            - []\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(c.tree), c.yaml);
    ExpectReadsBack(c.tree, c.readers);
  }
}

TEST(YamlWriter, KeepsLongTextsOnOneLine) {
  std::string words;
  while (words.size() < 500) words += "word ";
  words += "end";
  std::string tabbed = words;
  // The tab forces double quotes, so the pair covers both a long plain scalar and a long quoted
  // one. Either is 503 bytes and must not be folded.
  tabbed[1] = '\t';
  for (const std::string& s : {words, tabbed}) {
    const std::string yaml = Write(Map({{"k", Text(s)}}));
    EXPECT_EQ(std::count(yaml.begin(), yaml.end(), '\n'), 1) << yaml;
    ExpectReadsBack(Map({{"k", Text(s)}}));
  }
}

// ---------------------------------------------------------------------------
// Key order and keys.

TEST(YamlWriter, SortsKeysInNaturalOrder) {
  EXPECT_EQ(Write(AnyKeys({{"member3", 1.0}, {"accessPoint", 2.0}, {"member2", 3.0}, {"member1", 4.0}})),
            "accessPoint: 2\nmember1: 4\nmember2: 3\nmember3: 1\n");
  // A run of digits compares by its value, so item2 comes before item10, although '1' sorts before
  // '2' byte by byte. Capitals come before small letters.
  EXPECT_EQ(Write(Map({{"item10", 1.0}, {"item2", 2.0}, {"alpha", 3.0}, {"Zeta", 4.0}})),
            "Zeta: 4\nalpha: 3\nitem2: 2\nitem10: 1\n");
  EXPECT_EQ(Write(Map({{"member10", 1.0}, {"ab", 2.0}, {"member2", 3.0}, {"a_b", 4.0}, {"member1", 5.0}})),
            "a_b: 4\nab: 2\nmember1: 5\nmember2: 3\nmember10: 1\n");
  // A tree that holds a key twice is the caller's: both entries are written, in their order.
  EXPECT_EQ(Write(Map({{"b", 1.0}, {"a", 2.0}, {"b", 3.0}})), "a: 2\nb: 1\nb: 3\n");

  // Beyond the small-mapping sort: keys k0..k39 given in reverse.
  TextMap many;
  std::string want;
  for (int i = 39; i >= 0; --i) {
    std::string key = "k";
    key += std::to_string(i);
    many.emplace_back(std::move(key), Value(static_cast<double>(i)));
  }
  // Expected in counting order. A comparison byte by byte would put k10 right after k1.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    want.append("k").append(n).append(": ").append(n).append("\n");
  }
  EXPECT_EQ(Write(Value(many)), want);
}

TEST(YamlWriter, SortsKeysOfOtherKindsByTheirText) {
  // int 3 and the text "3" tie on their text; the kind decides.
  const Value m = AnyMapOf({
      {Value(), "a"},
      {Value(true), "b"},
      {Value(std::int64_t{3}), "c"},
      {Value(1.5), "d"},
      {Text("b"), "e"},
      {Text("3"), "t"},
  });
  // Only the quotes keep the two keys apart in the text: 3 reads back as an integer and "3" as a
  // text. The integer comes first.
  EXPECT_EQ(Write(m), "1.5: d\n3: c\n\"3\": t\nb: e\nnull: a\ntrue: b\n");
  // Duplicates by their written text for the converter's reader: 3 and "3".
  ExpectReadsBack(m, Readers::kLibyamlOnly);
}

TEST(YamlWriter, QuotesTheMergeKey) {
  EXPECT_EQ(Write(Map({{"<<", 1.0}, {"a", "<<"}})), "\"<<\": 1\na: <<\n");
  // The value is a mapping on purpose: with a plain key a reader would merge x into the outer
  // mapping, and the "<<" entry would be gone.
  ExpectReadsBack(Map({{"<<", Map({{"x", 1.0}})}}));
}

TEST(YamlWriter, WritesExplicitKeys) {
  const std::string k128(128, 'k');
  const std::string k129(129, 'k');
  // A key gets the "? " form when it is longer than 128 bytes, holds a line break of whatever
  // kind, or is a collection with entries or an empty one. Its value then follows a colon on a
  // line of its own. The length counts the key's own bytes: the quoted case is "- " and 127 times
  // k, 129 before its quotes.
  const LayoutCase cases[] = {
      {"128 bytes stay implicit", Map({{k128, 1.0}}), k128 + ": 1\n"},
      {"129 bytes", Map({{k129, 1.0}}), "? " + k129 + "\n: 1\n"},
      {"129 bytes, quoted", Map({{"- " + k128.substr(1), 1.0}}), "? '- " + k128.substr(1) + "'\n: 1\n"},
      {"a line feed", Map({{"a\nb", 1.0}}), "? |-\n    a\n    b\n: 1\n"},
      {"a line feed at the end, kept", Map({{"a\n\n", 1.0}}), "? |+\n    a\n\n: 1\n"},
      {"a carriage return", Map({{"a\rb", 1.0}}), "? \"a\\rb\"\n: 1\n"},
      {"a line separator", Map({{"a\xE2\x80\xA8", 1.0}}), "? \"a\\L\"\n: 1\n"},
      {"a collection value", Map({{k129, Map({{"x", 1.0}})}}), "? " + k129 + "\n:\n    x: 1\n"},
      {"an empty collection value", Map({{k129, Items({})}}), "? " + k129 + "\n: []\n"},
      {"in a nested mapping", Map({{"d", Map({{"a\nb", "v"}})}}), "d:\n    ? |-\n        a\n        b\n    : v\n"},
      {"first in an item mapping", Items({Map({{"a\nb", 1.0}, {"c", 2.0}})}),
       "- ? |-\n    a\n    b\n  : 1\n  c: 2\n"},
      {"with the indicator, keys in column 2", Items({Map({{" a\nb", 1.0}})}), "- ? |4-\n       a\n      b\n  : 1\n"},
      // Collections as keys: YAML, but not for the converter's reader.
      {"a list as key", AnyMapOf({{Items({1.0, 2.0}), "v"}}), "?\n    - 1\n    - 2\n: v\n", Readers::kLibyamlOnly},
      {"a mapping as key, a list as value", AnyMapOf({{Map({{"a", 1.0}}), Items({"x"})}}),
       "?\n    a: 1\n:\n    - x\n", Readers::kLibyamlOnly},
      {"an empty list as key", AnyMapOf({{Items({}), "v"}}), "? []\n: v\n", Readers::kLibyamlOnly},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(c.tree), c.yaml);
    ExpectReadsBack(c.tree, c.readers);
  }
}

// ---------------------------------------------------------------------------
// Scalars.

struct ScalarCase {
  Value value;
  std::string_view yaml;
};

TEST(YamlWriter, WritesNumbersAndWords) {
  // Doubles switch to an exponent from a million up, so 999999 keeps its digits and 1000000
  // becomes 1e+06, and below 0.0001 at 1e-05. Integer values keep their digits at any size. Minus
  // zero needs its ".0", since a plain -0 resolves to int(0) and would lose the sign. For times,
  // the offset moves the clock shown and not the instant: 19800 seconds is 5:30, and 21:59:43 UTC
  // turns into 03:29:43 on the next day.
  const ScalarCase cases[] = {
      {Value(), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value(8080.0), "8080"},
      {Value(999999.0), "999999"},
      {Value(1000000.0), "1e+06"},
      {Value(2147483647.0), "2.147483647e+09"},
      {Value(-2147483648.0), "-2.147483648e+09"},
      {Value(123456.789), "123456.789"},
      {Value(0.0001), "0.0001"},
      {Value(0.00012), "0.00012"},
      {Value(0.00001), "1e-05"},
      {Value(-1.5), "-1.5"},
      {Value(0.1), "0.1"},
      {Value(0.0), "0"},
      {Value(-0.0), "-0.0"},
      {Value(1e21), "1e+21"},
      {Value(1.5e300), "1.5e+300"},
      {Value(5e-324), "5e-324"},
      {Value(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      {Value(std::numeric_limits<double>::infinity()), ".inf"},
      {Value(-std::numeric_limits<double>::infinity()), "-.inf"},
      {Value(std::numeric_limits<double>::quiet_NaN()), ".nan"},
      {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Value(tree::Time{1008367183, 100000000, 0}), "2001-12-14T21:59:43.1Z"},
      {Value(tree::Time{1008367183, 0, 19800}), "2001-12-15T03:29:43+05:30"},
      // An offset of whole seconds: the same instant in UTC.
      {Value(tree::Time{1008367183, 0, 30}), "2001-12-14T21:59:43Z"},
      // No timestamp form holds a five-digit year: its text, quoted.
      {Value(tree::Time{253402300800, 0, 0}), "\"10000-01-01T00:00:00Z\""},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.yaml);
    EXPECT_EQ(Write(c.value), std::string(c.yaml) + "\n");
    EXPECT_EQ(Write(Items({c.value})), "- " + std::string(c.yaml) + "\n");
  }
  // The written digits must be enough to give the same double again, which 1.0 / 3 tests hardest.
  // 8080 comes back as an integer, so the tree read back is normalized before comparing.
  for (double d : {8080.0, 1e6, 2147483647.0, -2147483648.0, 1e-5, 0.1, 1.0 / 3, 5e-324, 1e300}) {
    SCOPED_TRACE(d);
    base::Result<Value> back = ReadBack(Write(Value(d)));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(tree::Dump(Normalize(*back)), tree::Dump(Value(d)));
  }
  // Compared without Normalize, so the dump has to agree on the nanoseconds and the offset of
  // -05:00 too.
  base::Result<Value> when = ReadBack(Write(Items({Value(tree::Time{1008367183, 123456789, -18000})})));
  ASSERT_TRUE(when) << when.error();
  EXPECT_EQ(tree::Dump(*when), tree::Dump(Items({Value(tree::Time{1008367183, 123456789, -18000})})));
}

struct TextCase {
  // Views carry a length, so a text can hold a zero byte if its row gives the length explicitly; a
  // bare literal would end at that byte. Whether `yaml` includes the final line feed depends on
  // the table: kTextCases leaves it out, the literal block cases have it.
  std::string_view text, yaml;
};

// Texts without a line break, written the same as value and as key.
constexpr TextCase kTextCases[] = {
    // Double-quoted, as plain they would read as something else.
    {"", R"("")"},
    {"123", R"("123")"},
    {"true", R"("true")"},
    {"True", R"("True")"},
    {"null", R"("null")"},
    {"~", R"("~")"},
    {"1.5", R"("1.5")"},
    {".5", R"(".5")"},
    {"1e3", R"("1e3")"},
    {"0x1F", R"("0x1F")"},
    {"1_000", R"("1_000")"},
    {"-12", R"("-12")"},
    {".inf", R"(".inf")"},
    {"-.inf", R"("-.inf")"},
    {".NaN", R"(".NaN")"},
    {"2001-12-14", R"("2001-12-14")"},
    {"2001-12-14t21:59:43.10-05:00", R"("2001-12-14t21:59:43.10-05:00")"},
    {"99999999999999999999", R"("99999999999999999999")"},
    // The YAML 1.1 yes/no/on/off words and base-60 numbers.
    {"yes", R"("yes")"},
    {"n", R"("n")"},
    {"Y", R"("Y")"},
    {"On", R"("On")"},
    {"OFF", R"("OFF")"},
    {"12:30", R"("12:30")"},
    {"-1:30:59.5", R"("-1:30:59.5")"},
    {"1_0:5", R"("1_0:5")"},
    // Plain.
    {"it's", "it's"},
    {"o", "o"},
    {"0.0.0.0", "0.0.0.0"},
    {"127.0.0.1:80", "127.0.0.1:80"},
    {"-x", "-x"},
    {"--x", "--x"},
    {"a#b", "a#b"},
    {"a:b", "a:b"},
    {"?x", "?x"},
    {":x", ":x"},
    {"1:60", "1:60"},
    {"12:30:", "'12:30:'"},
    {"Yes!", "Yes!"},
    {"nulls", "nulls"},
    {"a \"b\" \\c", "a \"b\" \\c"},
    {"x, y [z] {w}", "x, y [z] {w}"},
    {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    {"\xC2\xA0" "a", "\xC2\xA0" "a"},  // no-break space is no YAML white space
    // Single-quoted: plain style cannot hold them.
    {"a: b", "'a: b'"},
    {"a:\tb", "\"a:\\tb\""},  // the tab wins: double quotes
    {"a:", "'a:'"},
    {"#x", "'#x'"},
    {"a #b", "'a #b'"},
    {"- x", "'- x'"},
    {"-", "'-'"},
    {"?", "'?'"},
    {": x", "': x'"},
    {" a", "' a'"},
    {"a ", "'a '"},
    {"---", "'---'"},
    {"...x", "'...x'"},
    {"it's a: b", "'it''s a: b'"},
    {"'", "''''"},
    {"!x", "'!x'"},
    {"\"x", "'\"x'"},
    {"%x", "'%x'"},
    {"&x", "'&x'"},
    {"*x", "'*x'"},
    {",x", "',x'"},
    {">x", "'>x'"},
    {"@x", "'@x'"},
    {"[x", "'[x'"},
    {"]x", "']x'"},
    {"`x", "'`x'"},
    {"{x", "'{x'"},
    {"}x", "'}x'"},
    {"|x", "'|x'"},
    // Double-quoted for their escapes, shortest form, upper-case hex.
    {"a\tb", R"("a\tb")"},
    {"\t", R"("\t")"},
    {"\x01", R"("\x01")"},
    {std::string_view("\0", 1), R"("\0")"},
    {"\a\b\v\f\x1B", R"("\a\b\v\f\e")"},
    {"\x7F", R"("\x7F")"},
    {"\xC2\x9F", R"("\x9F")"},
    {"\xEF\xBB\xBF" "a", R"("\uFEFFa")"},
    {"\xEF\xBF\xBE", R"("\uFFFE")"},
    {"\xF0\x9F\x98\x80", R"("\U0001F600")"},
    {"\xF4\x8F\xBF\xBF", R"("\U0010FFFF")"},
    {"#\t\"\\", R"("#\t\"\\")"},
    {" \x01 ", R"(" \x01 ")"},
    {"\xC3\xA9\x01", "\"\xC3\xA9\\x01\""},  // other non-ASCII stays as it is
    // Bytes that are not UTF-8.
    {"\xFF", "!!binary /w=="},
    {"ab\xFF", "!!binary YWL/"},
    {"\xC3", "!!binary ww=="},
};

TEST(YamlWriter, ChoosesTextStyles) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(Escaped(c.text));
    const std::string yaml(c.yaml);
    EXPECT_EQ(Write(Text(c.text)), yaml + "\n");
    EXPECT_EQ(Write(Map({{"k", Text(c.text)}})), "k: " + yaml + "\n");
    // Holds only while a row's text is written alike as key and as value. A text with a line break
    // or over 128 bytes would become an explicit key here, and "<<" is quoted as a key only, so
    // such texts belong in other tests.
    EXPECT_EQ(Write(Map({{std::string(c.text), 1.0}})), yaml + ": 1\n");
    ExpectReadsBack(Map({{std::string(c.text), Text(c.text)}, {"list", Items({Text(c.text)})}}));
  }
}

TEST(YamlWriter, DoubleQuotesOtherLineBreaks) {
  const TextCase cases[] = {
      {"a\rb", R"("a\rb")"},
      {"a\xC2\x85" "b", R"("a\Nb")"},
      // Single quotes would fold the spaces around LS away on reading.
      {"a \xE2\x80\xA8 b", R"("a \L b")"},
      {"\xE2\x80\xA9", R"("\P")"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(Escaped(c.text));
    // Tested as values only: as keys, texts with these breaks take the explicit "? " form.
    EXPECT_EQ(Write(Map({{"k", Text(c.text)}})), "k: " + std::string(c.yaml) + "\n");
    ExpectReadsBack(Map({{"k", Text(c.text)}}));
  }
}

TEST(YamlWriter, WritesLiteralBlocks) {
  // The sign after the bar records the trailing line feeds: "-" for none, no sign for one, "+" for
  // more, or for a text of nothing but line feeds. The 4 appears when the first line is empty or
  // starts with a space or tab, because a reader otherwise takes the indentation from the first
  // line with content. For " a\nb\n" it would guess 5 columns, and "b" at 4 would fall outside the
  // block.
  const TextCase cases[] = {
      {"a\nb", "|-\n    a\n    b\n"},
      {"a\nb\n", "|\n    a\n    b\n"},
      {"a\nb\n\n", "|+\n    a\n    b\n\n"},
      {"a\n\n\n", "|+\n    a\n\n\n"},
      {"\n", "|4+\n\n"},
      {"\n\n", "|4+\n\n\n"},
      {"\na", "|4-\n\n    a\n"},
      {" a\nb\n", "|4\n     a\n    b\n"},
      {"a\n\nb", "|-\n    a\n\n    b\n"},
      {"a\n  b", "|-\n    a\n      b\n"},
      {"a\tb\n\tc", "|-\n    a\tb\n    \tc\n"},
      // libyaml takes a leading tab for bad indentation unless the indicator is given.
      {"\ta\nb", "|4-\n    \ta\n    b\n"},
      {"# no comment\n- no item\n---\nkey: no", "|-\n    # no comment\n    - no item\n    ---\n    key: no\n"},
      {"\xC3\xA9\n\xE6\x97\xA5", "|-\n    \xC3\xA9\n    \xE6\x97\xA5\n"},
      // Block style cannot hold these: double quotes.
      {"a \nb", R"("a \nb")" "\n"},
      {"a\nb ", R"("a\nb ")" "\n"},
      {"a\n ", R"("a\n ")" "\n"},
      {"a\n\x01", R"("a\n\x01")" "\n"},
      {"a\r\nb", R"("a\r\nb")" "\n"},
      {"a\n\xC2\x85", R"("a\n\N")" "\n"},
      {"a\nb\xE2\x80\xA8" "c", R"("a\nb\Lc")" "\n"},
      {"a\n\xF0\x9F\x98\x80", R"("a\n\U0001F600")" "\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(Escaped(c.text));
    EXPECT_EQ(Write(Text(c.text)), c.yaml);
    ExpectReadsBack(Text(c.text));
  }
}

// Where a literal block's lines go: by the layout rule, and with the
// indentation indicator 4 columns right of the keys or hyphen that hold it.
TEST(YamlWriter, PlacesLiteralBlockLines) {
  // Without the indicator, lines go where a nested collection would: for keys in column 10, column
  // 12; for a hyphen in column 4, column 6. With it they stand exactly 4 right of the holder, so
  // the same keys give column 14, and a first line " x" shows 15 spaces, the last being its own.
  // Keys are given out of order in places, as in k before j, and come out sorted.
  const LayoutCase cases[] = {
      {"top-level value", Map({{"k", "a\nb"}, {"j", " a\nb"}}), "j: |4-\n     a\n    b\nk: |-\n    a\n    b\n"},
      {"keys in column 4", Map({{"d", Map({{"k", "a\nb"}, {"j", "\na"}})}}),
       "d:\n    j: |4-\n\n        a\n    k: |-\n        a\n        b\n"},
      {"list item", Items({"a\nb", "\na"}), "- |-\n  a\n  b\n- |4-\n\n    a\n"},
      {"list item in column 4", Map({{"l", Items({"a\nb", " a\nb"})}}),
       "l:\n    - |-\n      a\n      b\n    - |4-\n         a\n        b\n"},
      {"item mapping, keys in column 2", Items({Map({{"k", "a\nb"}, {"l", " a\nb"}})}),
       "- k: |-\n    a\n    b\n  l: |4-\n       a\n      b\n"},
      {"item mapping, keys in column 10", Map({{"d", Map({{"l", Items({Map({{"j", " x\ny"}, {"k", "x\ny"}})})}})}}),
       "d:\n    l:\n        - j: |4-\n               x\n              y\n          k: |-\n            x\n            y\n"},
      {"list in a list", Items({Items({"a\nb", "\nb"})}), "- - |-\n    a\n    b\n  - |4-\n\n      b\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Write(c.tree), c.yaml);
    ExpectReadsBack(c.tree, c.readers);
  }
}

// ---------------------------------------------------------------------------
// Reading back what is written.

// Texts that stress quoting, escaping and block indentation.
const std::vector<std::string>& TrickyTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    // Rows added to kTextCases are picked up here too and so get tested in nested positions.
    for (const TextCase& c : kTextCases) t.emplace_back(c.text);
    for (const char* s : {"a\nb", "a\nb\n", "a\n\n", "\n", "\n\n\n", " a\n b\n", "\n a", "  \n", "a\n \n", "\t\n\t",
                          "a\n#b", "a\n- b", "a\n: b", "a\n'b'\n\"c\"", "x\xE2\x80\xA8y\nz", "a\r", "\xC2\x85",
                          "a\\nb", "\"'\"", "\x1F\x7F\x80", "- \n-", "? a\n: b", "|\n>", "a\xEF\xBB\xBF"}) {
      t.emplace_back(s);
    }
    // Added apart from the loop above, whose const char* items would end at the first zero byte.
    t.emplace_back(std::string_view("a\0b\n\0", 5));
    t.emplace_back(200, ' ');
    t.push_back(std::string(140, 'x') + "\n" + std::string(140, 'y'));
    return t;
  }();
  return texts;
}

TEST(YamlWriter, ReadsBackTrickyTextsEverywhere) {
  for (const std::string& s : TrickyTexts()) {
    SCOPED_TRACE(Escaped(s));
    const Value t = Text(s);
    ExpectReadsBack(t);
    // The fixed keys that share a mapping with `s` in these trees, such as "z" here, must not
    // themselves be among the tricky texts: the converter's reader refuses a mapping whose keys
    // collide.
    ExpectReadsBack(Map({{s, t}, {"z", Items({t, Items({t})})}}));
    ExpectReadsBack(Map({{"d", Map({{"l", Items({Map({{s, t}, {"a", t}}), t})}, {s, Map({{s, t}})}})}}));
    ExpectReadsBack(Items({Map({{s, Items({t})}}), Items({Items({Map({{"k", t}, {s, t}})})})}));
    // Puts the text inside collections that serve as keys, which only the libyaml side can read.
    ExpectReadsBack(AnyMapOf({{Items({t}), Map({{s, t}})}, {Map({{s, t}}), t}}), Readers::kLibyamlOnly);
  }
}

// Random trees of tricky texts, numbers, words and collections, four levels deep.
constexpr double kRandomDoubles[] = {0, 1, -1, 8080, 1e6, 2147483647, -2147483648, 0.5, 1e-5, 1e21, 1.0 / 3};
// Joined together, these pieces meet the writer's choices in unplanned combinations: indicators,
// words that resolve to other types, line breaks and control characters. The lone byte FF is not
// UTF-8 and forces a whole text into !!binary.
constexpr std::string_view kRandomPieces[] = {
    "a",  "Zeta", "0",  "12", " ",  "  ", ":",    "#",    "-",     "?",     "'",    "\"",  "\\",  "\t", "\n",
    "\r", "!",    "|",  ">",  "%",  "@",  "`",    "{",    "[",     ",",     "&",    "*",   "~",   ".",  "<<",
    "null", "true", "yes", "1e3", "0x1F", "---", "...", "12:30", "2001-12-14", "\xC3\xA9", "\xE2\x80\xA8",
    "\xC2\x85", "\xF0\x9F\x98\x80", "\x01", "\x7F", "\xEF\xBB\xBF", "\xFF"};

TEST(YamlWriter, ReadsBackRandomTrees) {
  demo_testing::RandomTree maker(20240611, {.doubles = kRandomDoubles,
                                            .pieces = kRandomPieces,
                                            .max_text_pieces = 6,
                                            .max_map_entries = 5,
                                            .long_text_one_in = 40});
  for (int i = 0; i < 3000; ++i) {
    const Value v = maker.Make(4);
    ExpectReadsBack(v);
    // Stops at the first bad tree and prints it with its number; going on could bury it under
    // thousands of further failures.
    if (HasFailure()) {
      ADD_FAILURE() << "tree " << i << ": " << tree::Dump(v);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Depth.

TEST(YamlWriter, WritesDeepTreesWithoutRecursion) {
  constexpr int kDepth = 100'000;
  // Already one level deep, so the loop from 1 adds kDepth - 1 more. The expected text thus has
  // 99,999 hyphens before the innermost [].
  Value lists = Items({});
  for (int i = 1; i < kDepth; ++i) {
    List l;  // not Items({...}): an initializer list would copy the whole subtree
    l.push_back(std::move(lists));
    lists = Value(std::move(l));
  }
  std::string want;
  for (int i = 1; i < kDepth; ++i) want += "- ";
  want += "[]\n";
  // Compares text only. ExpectReadsBack would call Normalize, which recurses once per level and
  // could exhaust the stack at this depth.
  EXPECT_EQ(Write(lists), want);

  // Nested mappings indent by 4 per level, so their text grows with the square
  // of the depth: 2,000 levels make 8 MB.
  constexpr int kMapDepth = 2'000;
  Value maps = Value(1.0);
  for (int i = 0; i < kMapDepth; ++i) {
    TextMap m;
    m.emplace_back("a", std::move(maps));
    maps = Value(std::move(m));
  }
  const std::string yaml = Write(maps);
  EXPECT_EQ(std::count(yaml.begin(), yaml.end(), '\n'), kMapDepth);
  // Each mapping gives one line, and the innermost key sits below 1,999 others, 7,996 spaces in.
  // The line count and this ending stand in for comparing the full text.
  EXPECT_TRUE(yaml.ends_with(std::string(4 * (kMapDepth - 1), ' ') + "a: 1\n"));
}

}  // namespace
}  // namespace pbconv::yaml
