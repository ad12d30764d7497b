// The YAML reader by the schema against the proto3 JSON reader: each YAML
// text must give the message its equivalent JSON text gives, field kind by
// field kind; and its errors, in document order, at the YAML place.
#include "proto/yaml.h"

#include <string>
#include <string_view>

#include <google/protobuf/arena.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "encoding/json2yaml/json2yaml.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using demo::kinds::AllKinds3;
using demo_testing::Escaped;

// One row of a table: two texts that must read to equal messages. The views point at string
// literals, which live for the whole run, so the tables can be constexpr and rows can be passed
// around freely. The name only labels a failure.
struct SameAs {
  std::string_view name, yaml, json;
};

// Reads both texts into fresh messages and compares the messages, not the texts, so different
// spellings such as 0x1F and 31 count as the same. It returns void because gtest's ASSERT macros
// need that. A failed ASSERT leaves only this function, so the caller's loop still runs the
// remaining rows.
void ExpectSameAsJson(const SameAs& c) {
  // Every row fails on the same source lines, so the trace is what tells which row it was. The
  // text is escaped because rows hold line breaks.
  SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.yaml));
  AllKinds3 want, got;
  // The JSON text is read first: a mistake in the expected side then stops the row here and is not
  // taken for a YAML failure.
  base::Result<void> json = proto::ReadJson(c.json, want);
  ASSERT_TRUE(json) << json.error();
  base::Result<void> yaml = proto::ReadYaml(c.yaml, got);
  ASSERT_TRUE(yaml) << yaml.error();
  std::string diff;
  google::protobuf::util::DefaultFieldComparator nan_equal;
  // NaN is unequal to itself by default, so the row with .NAN and 'NaN' in rDouble would fail even
  // when both readers agree.
  nan_equal.set_treat_nan_as_equal(true);
  google::protobuf::util::MessageDifferencer d;
  d.set_field_comparator(&nan_equal);
  // Must come before Compare, which is what writes the differences into diff.
  d.ReportDifferencesToString(&diff);
  EXPECT_TRUE(d.Compare(want, got)) << diff;
}

// Scalars by the type of the field they stand in.
constexpr SameAs kScalars[] = {
    {"string: plain text as written", "fString: 2001-12-14\noString: 0777\nrString: [yes, 'on', 1e3, .inf, 0x1F]\n",
     R"({"fString":"2001-12-14","oString":"0777","rString":["yes","on","1e3",".inf","0x1F"]})"},
    {"string: true and ~ quoted", "fString: 'true'\noString: \"~\"\n", R"({"fString":"true","oString":"~"})"},
    {"string: block scalar", "fString: |\n  a\n  b\n", R"({"fString":"a\nb\n"})"},
    {"bytes: Base64, plain or quoted", "fBytes: AP/+\noBytes: 'AQID'\n", R"({"fBytes":"AP/+","oBytes":"AQID"})"},
    {"int32: core forms", "rInt32: [12, +12, -7, 0777, 0o17, 0x1F, 1e3, 1.0, -0, '34', \"-5\"]\n",
     R"({"rInt32":[12,12,-7,777,15,31,1000,1,0,34,-5]})"},
    {"every integer kind", "fUint32: 0xFFFFFFFF\nfSint32: -2147483648\nfFixed32: 0o7\nfSfixed32: -1\nfInt64: "
     "-9223372036854775808\nfUint64: 0xFFFFFFFFFFFFFFFF\nfSint64: '-9'\nfFixed64: 18446744073709551615\n"
     "fSfixed64: 9007199254740993\n",
     R"({"fUint32":4294967295,"fSint32":-2147483648,"fFixed32":7,"fSfixed32":-1,"fInt64":"-9223372036854775808",
         "fUint64":"18446744073709551615","fSint64":"-9","fFixed64":"18446744073709551615",
         "fSfixed64":"9007199254740993"})"},
    {"float and double: core forms",
     "rDouble: [.5, 1., -1.5e-3, +2, .inf, -.Inf, .NAN, 0x10, 'NaN', '-Infinity', '1e2', NaN, Infinity]\n"
     "fFloat: 3.25\n",
     R"({"rDouble":[0.5,1,-0.0015,2,"Infinity","-Infinity","NaN",16,"NaN","-Infinity",100,"NaN","Infinity"],
         "fFloat":3.25})"},
    {"bool: the three spellings", "rBool: [true, True, TRUE, false, False, FALSE]\n",
     R"({"rBool":[true,true,true,false,false,false]})"},
    {"enum: name or number", "rEnum: [GREEN, 2, 0x1, 'BLUE']\n", R"({"rEnum":["GREEN",2,1,"BLUE"]})"},
    {"null, ~ and empty: not set", "fInt32: null\noInt32: ~\noString:\nfMessage: Null\noEnum: !!null x\n", "{}"},
    {"a null in a Value is a null", "wValue: ~\nrwValue: [null]\n", R"({"wValue":null,"rwValue":[null]})"},
    {"map keys by their kind", "mapInt32Int32: {0x10: 1, -1: 2, '7': 3}\nmapBoolBool: {True: false, 'false': true}\n"
     "mapStringString: {2001-12-14: yes, 1: 0777}\nmapUint64Enum: {0o10: RED}\n",
     R"({"mapInt32Int32":{"16":1,"-1":2,"7":3},"mapBoolBool":{"true":false,"false":true},
         "mapStringString":{"2001-12-14":"yes","1":"0777"},"mapUint64Enum":{"8":"RED"}})"},
    {"well-known types take their JSON text, quoted or plain",
     "wTimestamp: 2001-12-14T21:59:43.10-05:00\nrwTimestamp: ['2002-12-14T00:00:00Z']\nwDuration: 1.5s\n"
     "wFieldMask: a.b,cD\nwInt64Value: 0x10\nwStringValue: 2001-12-14\nwBoolValue: True\nwBytesValue: AQID\n"
     "wDoubleValue: .inf\nwEmpty: {}\n",
     R"({"wTimestamp":"2001-12-15T02:59:43.100Z","rwTimestamp":["2002-12-14T00:00:00Z"],"wDuration":"1.500s",
         "wFieldMask":"a.b,cD","wInt64Value":"16","wStringValue":"2001-12-14","wBoolValue":true,"wBytesValue":"AQID",
         "wDoubleValue":"Infinity","wEmpty":{}})"},
    {"Any: @type anywhere", "wAny: {a: 1, tags: [x], '@type': type.googleapis.com/demo.kinds.Nested}\n"
     "rwAny: [{'@type': type.googleapis.com/google.protobuf.Duration, value: 2s}, {}]\n",
     R"({"wAny":{"@type":"type.googleapis.com/demo.kinds.Nested","a":1,"tags":["x"]},
         "rwAny":[{"@type":"type.googleapis.com/google.protobuf.Duration","value":"2s"},{}]})"},
    {"schema names and JSON names", "f_int32: 1\nfieldName2: 2\nField_Name3: 3\n",
     R"({"fInt32":1,"fieldName2":2,"FieldName3":3})"},
    {"oneof", "oneofString: 0777\n", R"({"oneofString":"0777"})"},
    {"tags: !!str keeps text, !!int resolves", "fString: !!str 12\nfInt32: !!int '5'\noInt32: !!int 0x5\n",
     R"({"fString":"12","fInt32":5,"oInt32":5})"},
};

// The same spelling gives different results by field: 0777 stays the text "0777" in oString but is
// the decimal number 777 in rInt32, while 0o17 there is octal, 1 * 8 + 7 = 15.
TEST(YamlBySchema, ReadsScalarsByTheirFieldsType) {
  for (const SameAs& c : kScalars) ExpectSameAsJson(c);
}

// Where the schema gives no type: the YAML 1.2 core schema.
constexpr SameAs kCoreResolution[] = {
    {"null, booleans, integers, floats",
     "wValue: [~, null, '', True, false, 12, 0o17, 0x1F, 0777, 1e3, -.5, +1]\n",
     R"({"wValue":[null,null,"",true,false,12,15,31,777,1000,-0.5,1]})"},
    {"everything else is text: no timestamps, 1.1 octal or yes/on",
     "wStruct: {a: 2001-12-14, b: yes, c: on, d: 0b101, e: 1_000, f: '12', g: 1:30, h: .5.5, i: =, j: 0o8}\n",
     R"({"wStruct":{"a":"2001-12-14","b":"yes","c":"on","d":"0b101","e":"1_000","f":"12","g":"1:30","h":".5.5",
         "i":"=","j":"0o8"}})"},
    {"nested Struct and ListValue", "wListValue: [{a: [1, {b: ~}]}, []]\nwStruct: {}\n",
     R"({"wListValue":[{"a":[1,{"b":null}]},[]],"wStruct":{}})"},
    {"keys are text", "mapStringValue: {1: 1, true: true, ~: x}\n",
     R"({"mapStringValue":{"1":1,"true":true,"~":"x"}})"},
};

// These rows use Value, Struct, ListValue and a map of Values, so the spelling alone decides. In
// wValue 0777 is the number 777 and an empty quoted string stays a string, not a null. In wStruct
// 0o8 stays text, since 8 is no octal digit.
TEST(YamlBySchema, ResolvesUntypedScalarsByTheCoreSchema) {
  for (const SameAs& c : kCoreResolution) ExpectSameAsJson(c);
}

// The JSON side is the merge worked out by hand. In the merge inside a merge, the inner mapping's
// own fInt32: 4 beats the 3 it merges in, fBool passes up through both levels, and fString comes
// from the outer mapping. Keys are matched by what they mean, not by spelling: f_int32 and fInt32
// are one field, and 1 and 0x1 are one int32 map key.
constexpr SameAs kMerges[] = {
    {"at depth, the mapping's own key wins", "child: {child: {<<: {fInt32: 1, fString: a}, fString: b}}\n",
     R"({"child":{"child":{"fInt32":1,"fString":"b"}}})"},
    {"an anchored element merged into the next", "children: [&base {fInt32: 1, fString: x}, {<<: *base, fString: y}]\n",
     R"({"children":[{"fInt32":1,"fString":"x"},{"fInt32":1,"fString":"y"}]})"},
    {"a list of merges: the earlier wins", "child: {<<: [{fInt32: 1}, {fInt32: 2, fString: s}]}\n",
     R"({"child":{"fInt32":1,"fString":"s"}})"},
    {"a merge inside a merge", "child: {<<: {<<: {fInt32: 3, fBool: true}, fInt32: 4}, fString: t}\n",
     R"({"child":{"fInt32":4,"fBool":true,"fString":"t"}})"},
    {"the own key wins even when written before the merge", "child:\n  fInt32: 9\n  <<: {fInt32: 1}\n",
     R"({"child":{"fInt32":9}})"},
    {"a field named two ways counts once", "child: {<<: {f_int32: 1}, fInt32: 2}\n", R"({"child":{"fInt32":2}})"},
    {"in a map field", "mapStringString: {<<: {a: '1', b: '2'}, b: '3'}\nmapInt32Int32: {<<: {1: 1}, 0x1: 2}\n",
     R"({"mapStringString":{"a":"1","b":"3"},"mapInt32Int32":{"1":2}})"},
    {"in a Struct", "wStruct: {<<: {a: 1, b: x}, b: 2}\n", R"({"wStruct":{"a":1,"b":2}})"},
    {"an Any's @type from a merge", "wAny: {<<: {'@type': type.googleapis.com/demo.kinds.Nested}, a: 1}\n",
     R"({"wAny":{"@type":"type.googleapis.com/demo.kinds.Nested","a":1}})"},
    {"at the top", "<<: {fInt32: 5}\nfString: top\n", R"({"fInt32":5,"fString":"top"})"},
    {"a quoted << is no merge", "mapStringString: {'<<': x}\n", R"({"mapStringString":{"<<":"x"}})"},
};

TEST(YamlBySchema, MergesInEveryMappingAtEveryDepth) {
  for (const SameAs& c : kMerges) ExpectSameAsJson(c);
}

// A round trip: message to JSON, JSON to YAML, YAML back to a message, which must equal the first.
// A failure can come from any of the three steps, so each result is checked before it is used.
TEST(YamlBySchema, ReadsBackWhatPbconvWritesOfRandomMessages) {
  // Built once, outside the loop, so that the 300 calls of Fill carry on from one another and do
  // not start afresh each time.
  demo_testing::RandomMessage gen(11);
  for (int i = 0; i < 300; ++i) {
    AllKinds3 m;
    gen.Fill(m);
    base::Result<std::string> json = proto::WriteJson(m);
    ASSERT_TRUE(json) << json.error();
    base::Result<std::string> yaml = json2yaml::JSON2YamlForAnyReader(*json);
    ASSERT_TRUE(yaml) << yaml.error();
    AllKinds3 back;
    base::Result<void> read = proto::ReadYaml(*yaml, back);
    // The YAML is printed along with the error because its text is made at run time and cannot be
    // looked up in a table here.
    ASSERT_TRUE(read) << read.error() << "\n" << *yaml;
    std::string diff;
    // The condition runs before the streamed parts, so diff is already filled when it is printed.
    EXPECT_TRUE(demo_testing::SameMessage(m, back, &diff)) << diff << "\n" << *yaml;
  }
}

TEST(YamlBySchema, EmptyDocumentIsTheEmptyMessage) {
  // Four ways to have no content: no bytes at all, only a comment, an explicit null, and a
  // document opened and closed with nothing inside.
  for (std::string_view yaml : {"", "# nothing\n", "~\n", "---\n...\n"}) {
    SCOPED_TRACE(Escaped(yaml));
    AllKinds3 m;
    // Gives the message a field beforehand. Without it, a reader that returned success and left
    // the message untouched would pass.
    m.set_f_int32(1);
    base::Result<void> read = proto::ReadYaml(yaml, m);
    ASSERT_TRUE(read) << read.error();
    // A serialized size of zero shows that the old f_int32 is gone and nothing else was set.
    EXPECT_EQ(m.ByteSizeLong(), 0u);
  }
}

// Columns count from 1: in "fInt32: x" the key, colon and space fill 1 to 8, so the value stands
// at 9. An error in a value given by a scalar alias is placed at the alias, but one inside a
// merged or anchored mapping is placed at the value within that mapping. Texts start with "yaml:"
// for syntax, anchor and merge errors and with "proto:" for those against the schema.
TEST(YamlBySchema, ReportsTheFirstErrorInDocumentOrderAtItsPlace) {
  struct Case {
    std::string_view name, yaml, error;
  };
  const Case cases[] = {
      {"the earlier line, not the earlier key", "fString: x\nfInt32: x\nfBool: 1\n",
       "proto: (line 2:9): invalid value for int32 type: \"x\""},
      {"bool refuses yes", "fBool: yes\n", "proto: (line 1:8): invalid value for bool type: \"yes\""},
      {"bool refuses a quoted true", "fBool: 'true'\n", "proto: (line 1:8): invalid value for bool type: \"true\""},
      {"number out of range", "fInt32: 0x80000000\n", "proto: (line 1:9): invalid value for int32 type: 0x80000000"},
      {"a 1.1 sexagesimal number is no number", "fInt32: 1:30\n",
       "proto: (line 1:9): invalid value for int32 type: \"1:30\""},
      {"an alias shows where it stands", "fString: &a x\nfBool: *a\n",
       "proto: (line 2:8): invalid value for bool type: \"x\""},
      {"inside an anchored mapping", "children: [&c {fBool: 2}, *c]\n",
       "proto: (line 1:23): invalid value for bool type: 2"},
      {"a tag keeps its place", "fBool: !!str true\n", "proto: (line 1:8): invalid value for bool type: \"true\""},
      {"inside a merge", "child: {<<: {fInt32: z}}\n", "proto: (line 1:22): invalid value for int32 type: \"z\""},
      {"a key twice names both places", "fInt32: 1\nf_int32: 2\n",
       "proto: (line 2:1): duplicate field \"f_int32\", first at line 1:1"},
      {"a key twice inside a merged mapping", "child: {<<: {fInt32: 1,\n  fInt32: 2}}\n",
       "proto: (line 2:3): duplicate field \"fInt32\", first at line 1:14"},
      {"a map key twice in two forms", "mapInt32Int32: {1: 1, 0x1: 2}\n",
       "proto: (line 1:23): duplicate map key 0x1, first at line 1:17"},
      {"a Struct key twice", "wStruct: {a: 1,\n  a: 2}\n",
       "proto: (line 2:3): duplicate map key \"a\", first at line 1:11"},
      {"oneof set twice", "oneofInt32: 1\noneofString: x\n",
       "proto: (line 2:1): error parsing \"oneofString\", oneof demo.kinds.AllKinds3.choice is already set"},
      {"unknown field", "child:\n  nope: 1\n", "proto: (line 2:3): unknown field \"nope\""},
      {"a null element", "rInt32: [1, ~]\n", "proto: (line 1:13): invalid value for int32 type: ~"},
      {"a scalar for a list", "rInt32: 1\n",
       "proto: (line 1:9): field demo.kinds.AllKinds3.r_int32 takes a sequence, not 1"},
      {"a scalar for a map", "mapStringString: x\n",
       "proto: (line 1:18): field demo.kinds.AllKinds3.map_string_string takes a mapping, not \"x\""},
      {"a scalar for a message", "child: 5\n", "proto: (line 1:8): invalid value for demo.kinds.AllKinds3 type: 5"},
      {"a mapping for a scalar", "fInt32: {a: 1}\n", "proto: (line 1:9): invalid value for int32 type: a mapping"},
      {"a key that is no scalar", "child:\n  ? [a]\n  : 1\n",
       "proto: (line 2:5): key must be a scalar, not a sequence"},
      {"Any without @type", "wAny: {a: 1}\n", "proto: (line 1:7): missing \"@type\" field"},
      {"Any of an unknown type", "wAny: {'@type': x/no.Such}\n",
       "proto: (line 1:17): unable to resolve \"x/no.Such\": not found"},
      {"a Value out of the JSON form", "wValue: .inf\n",
       "proto: (line 1:9): invalid value for google.protobuf.Value type: .inf"},
      {"a merge of a scalar", "child: {<<: 1}\n",
       "yaml: line 1:13: map merge requires map or sequence of maps as the value"},
      {"a merge of a list holding a scalar", "child: {<<: [{}, x]}\n",
       "yaml: line 1:18: map merge requires map or sequence of maps as the value"},
      {"unknown anchor", "fInt32: *nope\n", "yaml: line 1:9: unknown anchor 'nope' referenced"},
      {"an anchor inside itself", "child: &c {child: *c}\n", "yaml: line 1:19: anchor 'c' value contains itself"},
      {"a syntax error shows its column", "fInt32: 1\nfString: [x\n",
       "yaml: line 3:1: did not find expected ',' or ']'"},
      {"a syntax error within a line", "rInt32: [1, 2]]\n", "yaml: line 1:15: did not find expected key"},
  };
  // Fixed before the loop because whole error texts are compared below. Both tests here that
  // expect "proto:" texts do this.
  proto::SetBuildBitForTesting(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.yaml));
    AllKinds3 m;
    base::Result<void> read = proto::ReadYaml(c.yaml, m);
    // ASSERT, not EXPECT: the next line takes the error out of the result, which must not happen
    // after a successful read.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), c.error);
  }
  proto::SetBuildBitForTesting(-1);
}

// What a fault is about, as data for hint lines: the same subjects the JSON
// reader gives.
TEST(YamlBySchema, ErrorsNameTheirSubject) {
  using K = base::Subject::Kind;
  // For a bad value the subject is the full schema name of the field, f_bool and not the fBool of
  // the text. An aliased value names the field where the alias stands, f_int32 and not f_string. A
  // list element names its list field without an index, and a bad map key and a bad map value both
  // name the map field. An unknown key gives the message type and the key.
  const struct {
    std::string_view yaml;
    base::Subject subject;
  } cases[] = {
      {"child:\n  nope: 1\n", {K::kUnknownMember, "demo.kinds.AllKinds3", "nope"}},
      {"fBool: yes\n", {K::kValue, "", "demo.kinds.AllKinds3.f_bool"}},
      {"fString: &a x\nfInt32: *a\n", {K::kValue, "", "demo.kinds.AllKinds3.f_int32"}},
      {"rInt32: [1, x]\n", {K::kValue, "", "demo.kinds.AllKinds3.r_int32"}},
      {"rInt32: 1\n", {K::kValue, "", "demo.kinds.AllKinds3.r_int32"}},
      {"mapInt32Int32: {x: 1}\n", {K::kValue, "", "demo.kinds.AllKinds3.map_int32_int32"}},
      {"mapInt32Int32: {1: x}\n", {K::kValue, "", "demo.kinds.AllKinds3.map_int32_int32"}},
      {"child: {<<: {wDuration: 5}}\n", {K::kValue, "", "demo.kinds.AllKinds3.w_duration"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Escaped(c.yaml));
    AllKinds3 m;
    base::Result<void> read = proto::ReadYaml(c.yaml, m);
    ASSERT_FALSE(read);
    // The subject is a pointer, so it is checked before the next line dereferences it.
    ASSERT_NE(read.error().subject(), nullptr) << read.error();
    EXPECT_EQ(*read.error().subject(), c.subject);
  }
}

// Unknown keys stand at the top and inside a merge within child. The first has a sequence as its
// value, so the reader must skip the whole value and still find fInt32 after it. The read must
// also succeed with fEnum: PURPLE, though the resulting enum value is not checked.
TEST(YamlBySchema, DiscardsUnknownKeysWhenAsked) {
  proto::ReadJsonOptions options;
  options.discard_unknown = true;
  AllKinds3 m;
  base::Result<void> read = proto::ReadYaml("nope: [1]\nfInt32: 2\nfEnum: PURPLE\nchild: {<<: {x: 1}}\n", m, options);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(m.f_int32(), 2);
  // The child is present although its only key was dropped: the mapping itself sets the field.
  EXPECT_TRUE(m.has_child());
}

// Each list holds ten aliases of the list before it. a0 has 10 scalars, a1 stands for 100, and a8
// for 10^9, all from a text of under 1,000 bytes. The reader has to refuse this and not expand it.
TEST(YamlBySchema, RefusesExcessiveAliasing) {
  // The two leading spaces matter: the lines become the block mapping under the "wStruct:" line
  // put in front of them at the read.
  std::string yaml = "  a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    const std::string name = std::to_string(i), last = std::to_string(i - 1);
    yaml += "  a";
    yaml += name;
    yaml += ": &a";
    yaml += name;
    yaml += " [";
    for (int k = 0; k < 10; ++k) {
      // The first alias has no comma before it, giving [*a0, *a0, ...].
      yaml += k == 0 ? "*a" : ", *a";
      yaml += last;
    }
    yaml += "]\n";
  }
  AllKinds3 m;
  base::Result<void> read = proto::ReadYaml("wStruct:\n" + yaml, m);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "yaml: document contains excessive aliasing");
}

TEST(YamlBySchema, BoundsDepthWithoutCrashing) {
  proto::SetBuildBitForTesting(0);
  // Owning strings here, not views as in the other tables, because these texts are built at run
  // time and views of them would dangle.
  const struct {
    std::string name, yaml, error;
  } cases[] = {
      {"100,000 flow levels", std::string(100000, '['), "yaml: exceeded max depth of 10000"},
      {"100,000 block levels", [] {
         std::string s;
         // Each "- " opens another sequence inside the one before, so a single line nests 100,000
         // block levels around one x.
         for (int i = 0; i < 100000; ++i) s += "- ";
         return s + "x\n";
       }(),
       "yaml: exceeded max depth of 10000"},
      // Aliases reach past the bound that the events alone keep.
      {"aliases nested past the bound", [] {
         // Neither list passes the bound as written: a is 6,000 deep, and b is 6,000 deep with *a
         // at its centre. Followed through the alias, b reaches 12,000, over 10,000. This bound is
         // therefore met while filling the message, and the text begins with "proto:" where the
         // two rows above have "yaml:".
         std::string s = "wValue:\n  a: &a " + std::string(6000, '[') + std::string(6000, ']') + "\n  b: " +
                         std::string(6000, '[') + "*a" + std::string(6000, ']') + "\n";
         return s;
       }(),
       "proto: message nesting exceeds the limit of 10000"},
  };
  // On an arena: the runtime's destructor of a message thousands of levels
  // deep would recurse as deep.
  google::protobuf::Arena arena;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arena owns the message and frees it at the end of the test; it must not be deleted here.
    AllKinds3& m = *google::protobuf::Arena::CreateMessage<AllKinds3>(&arena);
    base::Result<void> read = proto::ReadYaml(c.yaml, m);
    EXPECT_FALSE(read);
    // EXPECT_FALSE does not stop the test, so the result is tested again before its error is used.
    // A row with an empty error would ask only that the read fails.
    if (!read && !c.error.empty()) {
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
  // Just within the bound: messages 9,990 deep read, on whatever stack.
  std::string deep;
  // Each turn opens one more mapping. With the innermost {fInt32: 1} and the top-level mapping
  // that holds the first child, that makes 9,990 + 1 + 1 = 9,992 levels, eight short of 10,000.
  for (int i = 0; i < 9990; ++i) deep += "{child: ";
  deep += "{fInt32: 1}" + std::string(9990, '}');
  // A new message, so nothing left by the refused reads above plays a part.
  AllKinds3& m = *google::protobuf::Arena::CreateMessage<AllKinds3>(&arena);
  base::Result<void> read = proto::ReadYaml("child: " + deep, m);
  EXPECT_TRUE(read) << read.error();
  proto::SetBuildBitForTesting(-1);
}

}  // namespace
