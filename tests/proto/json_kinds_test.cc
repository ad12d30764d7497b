// The proto3 JSON codec on every field kind: rule tables with exact error
// texts, and agreement with the runtime's own JSON utilities on a fixture of
// every kind.
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/proto/backends.h"
#include "tests/testing/address_limit.h"
#include "tests/testing/escaped.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo::kinds::AllKinds3;
using demo::kinds2::AllKinds2;
using demo_testing::Escaped;
using google::protobuf::Message;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

// The exact texts below hold under bit 0 only: it gives the error prefix with a plain space and
// JSON without a space after commas. The base fixture forces that bit for the length of a test and
// also sets the back-end that Codecs() returns.
class JsonKinds : public proto::testing::BackendBitZeroTest {};

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. When the
// text does not parse, the test is marked failed but goes on with whatever the message holds by
// then.
template <typename M>
M FromText(std::string_view text) {
  M m;
  EXPECT_TRUE(TextFormat::ParseFromString(std::string(text), &m)) << text;
  return m;
}

// Every kind at once, with the values that break naive codecs: 64-bit values
// beyond 2^53, NaN and infinities, -0.0, bytes that are not text, enum
// numbers without a name, map keys of every kind, well-known types.
constexpr std::string_view kFixture3 = R"pb(
  f_int32: -2147483648 f_int64: 9007199254740993 f_uint32: 4294967295 f_uint64: 18446744073709551615
  f_sint32: -5 f_sint64: -9223372036854775808 f_fixed32: 7 f_fixed64: 18446744073709551614
  f_sfixed32: -9 f_sfixed64: 9223372036854775807 f_float: 3.4028235e38 f_double: -1.5
  f_bool: true f_string: "s\"\\\n\x01é" f_bytes: "\x00\xff\xfe" f_enum: BLUE
  f_message { a: 1 inner { color: RED } tags: "x" }
  o_int32: 0 o_int64: 0 o_uint64: 0 o_float: 0 o_double: 0 o_bool: false o_string: "" o_bytes: "" o_enum: COLOR_UNSPECIFIED
  o_message {}
  r_int32: [1, -1] r_int64: [-9007199254740993] r_uint64: [0, 18446744073709551615]
  r_float: [inf, -inf, nan, 1.5, 1e-45] r_double: [nan, 1e300, 5e-324, 0.1] r_bool: [true, false]
  r_string: ["", "a"] r_bytes: ["", "\x01"] r_enum: [RED, GREEN, INFRARED] r_message { } r_message { a: 2 }
  u_sint64: [-1, 1] u_fixed32: [4294967295] u_enum: [COLOR_UNSPECIFIED]
  map_int32_int32 { key: -1 value: 1 } map_int32_int32 { key: 2 value: -2 }
  map_int64_int64 { key: -9007199254740993 value: 9007199254740993 }
  map_uint64_uint64 { key: 18446744073709551615 value: 1 }
  map_bool_bool { key: true value: false } map_bool_bool { key: false value: true }
  map_string_string { key: "" value: "" } map_string_string { key: "k\"" value: "v" }
  map_int32_float { key: 1 value: nan } map_string_bytes { key: "b" value: "\xff" }
  map_string_enum { key: "e" value: GREEN } map_string_message { key: "m" value { a: 3 } }
  map_bool_message { key: false value {} } map_uint64_enum { key: 5 value: INFRARED }
  map_string_value { key: "v" value { list_value { values { null_value: NULL_VALUE } values { number_value: 2.5 } } } }
  map_string_timestamp { key: "t" value { seconds: 1 nanos: 500000000 } }
  map_int64_self { key: -3 value { f_int32: 4 } }
  oneof_null_value: NULL_VALUE
  other_wrapper { value: -9007199254740993 }
  child { children { f_string: "deep" } }
  w_any { [type.googleapis.com/demo.kinds.Nested] { a: 9 tags: "t" } }
  w_duration { seconds: -1 nanos: -500000000 }
  w_empty {}
  w_field_mask { paths: "f_int32" paths: "child.f_message.inner" }
  w_list_value { values { string_value: "x" } values { struct_value { } } }
  w_struct { fields { key: "a" value { bool_value: true } } fields { key: "b" value { struct_value { fields { key: "c" value { null_value: NULL_VALUE } } } } } }
  w_timestamp { seconds: 253402300799 nanos: 999999999 }
  w_value { number_value: -1e-7 }
  w_double_value { value: nan } w_float_value { value: -inf } w_int64_value { value: 0 }
  w_uint64_value { value: 18446744073709551615 } w_int32_value {} w_uint32_value { value: 4294967295 }
  w_bool_value { value: false } w_string_value { value: "" } w_bytes_value { value: "\x80" }
  rw_any { [type.googleapis.com/google.protobuf.Duration] { seconds: 3 } }
  rw_any { [type.googleapis.com/google.protobuf.Any] { [type.googleapis.com/google.protobuf.Int32Value] { value: 1 } } }
  rw_any {}
  rw_timestamp { seconds: -62135596800 } rw_timestamp { seconds: 0 nanos: 1000 }
  rw_value { null_value: NULL_VALUE } rw_value { string_value: "s" }
  rw_null_value: [NULL_VALUE] rw_int64_value { value: 1 } rw_bytes_value { }
  field_name1: 1 fieldName2: 2 Field_Name3: 3 field__name4: 4 renamed: "r" highest_number: 1
)pb";

// Proto2 fields have presence, so the empty f_bytes and the empty name in required_list are set
// fields and must come back as set: the comparison in Same counts a set field and an absent one as
// different. Both required messages give id and name, since the text parser refuses a message that
// lacks a required field.
constexpr std::string_view kFixture2 = R"pb(
  f_int32: -7 f_uint64: 18446744073709551615 f_float: inf f_bool: true f_string: "dflt" f_enum: CLOSED_NEG
  f_bytes: "" r_enum: [CLOSED_ONE, CLOSED_TWO] p_fixed64: [18446744073709551615] p_double: [-0.0]
  map_int32_closed_enum { key: 1 value: CLOSED_HIGH } map_string_self { key: "s" value { f_int32: 0 } }
  map_sint64_bytes { key: -1 value: "\x00" }
  oneof_timestamp { seconds: 1 }
  required_holder { id: 1 name: "n" } required_list { id: 2 name: "" }
)pb";

// Groups, extensions and MessageSet items, which the runtime's JSON utilities
// of this version do not carry (groups fail, extensions and items are not
// written, extensions scoped in a message not read): ours only.
constexpr std::string_view kExtensions = R"pb(
  f_int32: 1
  OptionalGroup { a: 1 b: "g" } RepeatedGroup { a: 2 c: [3] } RepeatedGroup {}
  message_set { [demo.kinds2.SetItem.message_set_extension] { text: "t" count: 5 } }
  [demo.kinds2.ext_int32]: 0 [demo.kinds2.ext_uint64]: 18446744073709551615 [demo.kinds2.ext_strings]: ["a", "b"]
  [demo.kinds2.ext_enum]: CLOSED_ONE [demo.kinds2.ext_message] { f_int32: 1 } [demo.kinds2.ext_packed]: [-1, 2]
  [demo.kinds2.extgroup] { a: 5 } [demo.kinds2.ext_timestamp] { seconds: 2 }
  [demo.kinds2.Scope.nested_ext] { s: "n" } [demo.kinds2.Scope.nested_doubles]: [nan, -0.0]
)pb";

// Compares with NaN equal to NaN: the fixtures hold NaNs on purpose.
bool Same(const Message& a, const Message& b, std::string* diff) {
  // The exact comparison works with ==, by which -0.0 equals 0.0. The sign of a zero is therefore
  // pinned where texts are compared, as in the rows that expect -0, and not by this function.
  MessageDifferencer d;
  d.set_float_comparison(MessageDifferencer::EXACT);
  // Only the pointer is kept here; the report is written into the string while Compare runs, so
  // the string must live until then.
  d.ReportDifferencesToString(diff);
  google::protobuf::util::DefaultFieldComparator cmp;
  cmp.set_treat_nan_as_equal(true);
  // The differencer does not take ownership of the comparator, which must therefore stay alive
  // through the call to Compare.
  d.set_field_comparator(&cmp);
  return d.Compare(a, b);
}

// WriteJson then ReadJson gives the message back; returns the text.
template <typename M>
std::string RoundTrips(const M& want) {
  base::Result<std::string> ours = Codecs().WriteJson(want);
  EXPECT_TRUE(ours) << ours.error();
  // EXPECT does not leave the function, so this return keeps the lines below from dereferencing a
  // result that holds an error.
  if (!ours) return "";
  M got;
  base::Result<void> read = Codecs().ReadJson(*ours, got);
  EXPECT_TRUE(read) << read.error() << " reading " << Escaped(*ours);
  std::string diff;
  EXPECT_TRUE(Same(want, got, &diff)) << diff << " after " << Escaped(*ours);
  return *ours;
}

// Three passes over one fixture: RoundTrips takes our text through our own reader, then the two
// blocks cross over, our text into the runtime and the runtime's text into our reader. An error
// that our writer and reader share would cancel out in the first pass, and the crossings bring it
// to light. All three compare with the message parsed from the fixture, never text with text,
// since the two writers may differ in form.
template <typename M>
void AgreesWithTheRuntime(std::string_view fixture) {
  const M want = FromText<M>(fixture);
  const std::string text = RoundTrips(want);
  const std::string* ours = &text;
  SCOPED_TRACE(Escaped(*ours));
  std::string diff;
  {
    // The trace lasts until the end of its block, so a failure is labelled with the direction it
    // happened in and not with both.
    SCOPED_TRACE("our text, read by the runtime");
    M got;
    auto status = google::protobuf::util::JsonStringToMessage(*ours, &got);
    // A failed ASSERT returns from the whole function, not just from this block, so the second
    // direction is then not tried.
    ASSERT_TRUE(status.ok()) << status.ToString();
    diff.clear();
    EXPECT_TRUE(Same(want, got, &diff)) << diff;
  }
  {
    SCOPED_TRACE("the runtime's text, read by our reader");
    std::string theirs;
    // Default print options are used here; the differential tests go through the other ones.
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(want, &theirs).ok());
    SCOPED_TRACE(Escaped(theirs));
    M got;
    base::Result<void> read = Codecs().ReadJson(theirs, got);
    ASSERT_TRUE(read) << read.error();
    diff.clear();
    EXPECT_TRUE(Same(want, got, &diff)) << diff;
  }
}

// Registers the suite once per back-end, under names such as
// Backends/JsonKinds.ReadsAndWritesMaps/RuntimeMessage, the last part being what the back-end's
// Name() returns. The tests may follow the instantiation, because gtest pairs the two only when it
// starts up.
PBCONV_OVER_BACKENDS(JsonKinds);

// The value 9007199254740993 in this fixture is 2^53 + 1. A codec that passed it through a double
// would give 9007199254740992, and the comparison would fail.
TEST_P(JsonKinds, Proto3FixtureAgreesWithTheRuntime) { AgreesWithTheRuntime<AllKinds3>(kFixture3); }
// The fixture for proto2 leaves out groups and extensions, which only our own codec carries; they
// have their own text in kExtensions.
TEST_P(JsonKinds, Proto2FixtureAgreesWithTheRuntime) { AgreesWithTheRuntime<AllKinds2>(kFixture2); }

// Extensions follow the ordinary fields, and not in alphabetical order: ext_uint64 stands before
// ext_strings. RoundTrips also reads the text back, so this test covers the reader on the same
// members.
TEST_P(JsonKinds, WritesExtensionsByBracketedNameAfterTheFields) {
  // The exact text pins several rules at once. A group goes by its lowercase field name,
  // "optionalgroup". The MessageSet item goes by its type, "[demo.kinds2.SetItem]", although the
  // fixture names the extension. ext_int32 is written at 0 because it is set, the 64-bit count is
  // a string, and the list of NaN and -0.0 becomes ["NaN",-0].
  EXPECT_EQ(RoundTrips(FromText<AllKinds2>(kExtensions)),
            R"({"fInt32":1,"optionalgroup":{"a":1,"b":"g"},"repeatedgroup":[{"a":2,"c":["3"]},{}],"messageSet":{"[demo.kinds2.SetItem]":{"text":"t","count":"5"}},)"
            R"("[demo.kinds2.ext_int32]":0,"[demo.kinds2.ext_uint64]":"18446744073709551615",)"
            R"("[demo.kinds2.ext_strings]":["a","b"],"[demo.kinds2.ext_enum]":"CLOSED_ONE",)"
            R"("[demo.kinds2.ext_message]":{"fInt32":1},"[demo.kinds2.ext_packed]":[-1,2],)"
            R"("[demo.kinds2.extgroup]":{"a":5},"[demo.kinds2.ext_timestamp]":"1970-01-01T00:00:02Z",)"
            R"("[demo.kinds2.Scope.nested_ext]":{"s":"n"},"[demo.kinds2.Scope.nested_doubles]":["NaN",-0]})");
}

// NewMessage looks these names up at run time in the generated pool, which knows a type only when
// its generated code is linked into the test.
constexpr std::string_view k3 = "demo.kinds.AllKinds3";
constexpr std::string_view k2 = "demo.kinds2.AllKinds2";

// The views own nothing, so a row must be made of literals or of text that outlives the call to
// Check. There is no flag for success or failure: the last member is compared with whatever
// ReadThenWrite returns.
struct Case {
  std::string_view type, json, want;  // want: the JSON written back, or the exact error
};

// Goes from name to descriptor to prototype. The prototype is a shared default instance that
// belongs to the factory, so New() makes a separate message, and the caller owns it through the
// returned pointer.
std::unique_ptr<Message> NewMessage(std::string_view type) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(type));
  EXPECT_NE(d, nullptr) << type;
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// Folds the three possible outcomes into one string, which lets a table row state any of them in
// the same column: the text of a read error, a marked write error, or the JSON written back. A
// successful row thus tests reader and writer together, and its result shows the order and form
// the writer chooses, not those of the input.
std::string ReadThenWrite(std::string_view type, std::string_view json, const proto::ReadJsonOptions& options = {}) {
  auto msg = NewMessage(type);
  base::Result<void> read = Codecs().ReadJson(json, *msg, options);
  if (!read) return read.error().text();
  base::Result<std::string> written = Codecs().WriteJson(*msg);
  // The mark tells a refusal by the writer from one by the reader. A row that expects a plain
  // error text therefore also pins that the reader raised it, before anything was written.
  if (!written) return "write failed: " + written.error().text();
  return *written;
}

// Runs the whole table even when a row fails, with the type and input of the row in the trace. The
// options go to the reader only; the writer runs with its defaults.
void Check(const Case* begin, const Case* end, const proto::ReadJsonOptions& options = {}) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->type) + " " + Escaped(c->json));
    // Both sides are escaped alike, which leaves equality as it is for rows with control
    // characters or non-ASCII bytes and makes a mismatch readable.
    EXPECT_EQ(Escaped(ReadThenWrite(c->type, c->json, options)), Escaped(c->want));
  }
}

// Error columns count from 1 and point at the refused value: in {"fInt64":1.5} the brace is column
// 1, the quoted name takes 2 to 9 and the colon 10, so the value is at 11. Output follows the
// writer's field order, hence fUint64 before fSint64 where the input had them reversed. A field
// without presence is dropped when it ends up at zero: 1e-50 is below the smallest float, becomes
// 0 and leaves {}.
constexpr Case kScalarCases[] = {
    // 64-bit integers: strings on writing, numbers or strings on reading, exact.
    {k3, R"({"fInt64":"9007199254740993"})", R"({"fInt64":"9007199254740993"})"},
    {k3, R"({"fInt64":9007199254740993})", R"({"fInt64":"9007199254740993"})"},
    {k3, R"({"fInt64":"-9223372036854775808","fSfixed64":9223372036854775807})",
     R"({"fInt64":"-9223372036854775808","fSfixed64":"9223372036854775807"})"},
    {k3, R"({"fInt64":"-9223372036854775809"})",
     R"(proto: (line 1:11): invalid value for int64 type: "-9223372036854775809")"},
    {k3, R"({"fUint64":18446744073709551615})", R"({"fUint64":"18446744073709551615"})"},
    {k3, R"({"fUint64":18446744073709551616})", "proto: (line 1:12): invalid value for uint64 type: 18446744073709551616"},
    {k3, R"({"fFixed64":-1})", "proto: (line 1:13): invalid value for fixed64 type: -1"},
    {k3, R"({"fSint64":1e18,"fUint64":"1.8e19"})", R"({"fUint64":"18000000000000000000","fSint64":"1000000000000000000"})"},
    {k3, R"({"fInt64":1.5})", "proto: (line 1:11): invalid value for int64 type: 1.5"},
    {k3, R"({"fInt64":" 1"})", R"(proto: (line 1:11): invalid value for int64 type: " 1")"},
    {k3, R"({"fInt64":true})", "proto: (line 1:11): invalid value for int64 type: true"},
    // 32-bit integers: numbers, each kind in its own range.
    {k3, R"({"fUint32":"4294967295","fFixed32":4294967295,"fSint32":-2147483648,"fSfixed32":-1})",
     R"({"fUint32":4294967295,"fSint32":-2147483648,"fFixed32":4294967295,"fSfixed32":-1})"},
    {k3, R"({"fUint32":4294967296})", "proto: (line 1:12): invalid value for uint32 type: 4294967296"},
    {k3, R"({"fFixed32":-1})", "proto: (line 1:13): invalid value for fixed32 type: -1"},
    {k3, R"({"fSint32":2147483648})", "proto: (line 1:12): invalid value for sint32 type: 2147483648"},
    {k3, R"({"fSfixed32":1e10})", "proto: (line 1:14): invalid value for sfixed32 type: 1e10"},
    // Floating point: shortest digits, float at float precision; NaN and the
    // infinities as strings; beyond float range is an error.
    {k3, R"({"fFloat":0.1,"fDouble":0.1})", R"({"fFloat":0.1,"fDouble":0.1})"},
    {k3, R"({"fFloat":3.4028235e38})", R"({"fFloat":3.4028235e+38})"},
    {k3, R"({"fFloat":3.5e38})", "proto: (line 1:11): invalid value for float type: 3.5e38"},
    {k3, R"({"fFloat":-1e39})", "proto: (line 1:11): invalid value for float type: -1e39"},
    {k3, R"({"fDouble":1e400})", "proto: (line 1:12): invalid value for double type: 1e400"},
    {k3, R"({"fFloat":"NaN","fDouble":"-Infinity","rDouble":["Infinity",1e-7,"2.5"]})",
     R"({"fFloat":"NaN","fDouble":"-Infinity","rDouble":["Infinity",1e-7,2.5]})"},
    {k3, R"({"fDouble":"nan"})", R"(proto: (line 1:12): invalid value for double type: "nan")"},
    {k3, R"({"fDouble":"1e400"})", R"(proto: (line 1:12): invalid value for double type: "1e400")"},
    {k3, R"({"fDouble":true})", "proto: (line 1:12): invalid value for double type: true"},
    // -0.0 differs from 0.0 in its bits, as in the binary form: populated.
    {k3, R"({"fDouble":-0,"fFloat":-0.0})", R"({"fFloat":-0,"fDouble":-0})"},
    {k3, R"({"fDouble":0,"fFloat":1e-50})", "{}"},
    // Bytes: standard Base64 with padding on writing; either alphabet, padding
    // optional, on reading.
    {k3, R"({"fBytes":"-_8","rBytes":["+/8=",""]})", R"({"fBytes":"+/8=","rBytes":["+/8=",""]})"},
    {k3, R"({"fBytes":"A"})", R"(proto: (line 1:11): invalid value for bytes type: "A")"},
    {k3, R"({"fBytes":1})", "proto: (line 1:11): invalid value for bytes type: 1"},
    // Enums: by name, the number when unnamed; names exactly.
    {k3, R"({"fEnum":"GREEN","rEnum":[1,"CRIMSON",7,-1]})", R"({"fEnum":"GREEN","rEnum":["RED","RED",7,"BLUE"]})"},
    {k3, R"({"fEnum":"green"})", R"(proto: (line 1:10): invalid value for enum type: "green")"},
    {k3, R"({"fEnum":1.5})", "proto: (line 1:10): invalid value for enum type: 1.5"},
    {k3, R"({"fEnum":"1"})", R"(proto: (line 1:10): invalid value for enum type: "1")"},
    {k3, R"({"fEnum":0,"oEnum":0})", R"({"oEnum":"COLOR_UNSPECIFIED"})"},
    {k2, R"({"fEnum":-3,"rEnum":[1]})", R"({"fEnum":"CLOSED_NEG","rEnum":["CLOSED_ONE"]})"},
    {k2, R"({"fEnum":5})", "proto: (line 1:10): invalid value for enum type: 5"},
    {k2, R"({"mapInt32ClosedEnum":{"1":3}})", "proto: (line 1:28): invalid value for enum type: 3"},
    // Explicit presence: written when set, even at the default.
    {k3, R"({"oInt64":"0","oBytes":"","oMessage":{},"oneofUint64":"0"})",
     R"({"oInt64":"0","oBytes":"","oMessage":{},"oneofUint64":"0"})"},
    {k2, R"({"fInt32":-7,"fString":"dflt","fBool":false})", R"({"fInt32":-7,"fBool":false,"fString":"dflt"})"},
    {k3, R"({"oneofInt32":1,"oneofEnum":null,"oneofString":"x"})",
     R"(proto: (line 1:34): error parsing "oneofString", oneof demo.kinds.AllKinds3.choice is already set)"},
    {k3, R"({"fBool":"true"})", R"(proto: (line 1:10): invalid value for bool type: "true")"},
};

// Some rows worked out: "-_8" in the URL alphabet is the bytes FB FF, written back as "+/8=" in
// the standard one. CRIMSON and 1 are the same enum number and both come out as RED, while an
// unnamed 7 stays a number in proto3; the proto2 enum refuses 5. In the oneof row the null for
// oneofEnum sets nothing, so the error comes from oneofString at column 34, which clashes with
// oneofInt32.
TEST_P(JsonKinds, ReadsAndWritesScalarKinds) { Check(std::begin(kScalarCases), std::end(kScalarCases)); }

// The order of keys is that of the key's kind, not of its text: "9" comes before
// "18446744073709551615", which a comparison of strings would reverse. String keys go by bytes, so
// the empty key is first and "é", C3 A9 in UTF-8, comes after the ASCII letters.
constexpr Case kMapCases[] = {
    // Keys sorted: numerically, false before true, strings by bytes.
    {k3, R"({"mapInt32Int32":{"2":1,"-10":2,"-9":3}})", R"({"mapInt32Int32":{"-10":2,"-9":3,"2":1}})"},
    {k3, R"({"mapUint64Enum":{"18446744073709551615":"RED","9":0}})",
     R"({"mapUint64Enum":{"9":"COLOR_UNSPECIFIED","18446744073709551615":"RED"}})"},
    {k3, R"({"mapBoolBool":{"true":true,"false":false}})", R"({"mapBoolBool":{"false":false,"true":true}})"},
    {k3, R"({"mapStringString":{"é":"","b":"","a":"","":""}})",
     "{\"mapStringString\":{\"\":\"\",\"a\":\"\",\"b\":\"\",\"\xc3\xa9\":\"\"}}"},
    {k3, R"({"mapStringMessage":{"b":{},"a":{"a":1}},"mapInt64Self":{"-1":{"mapBoolMessage":{"true":{}}}}})",
     R"({"mapStringMessage":{"a":{"a":1},"b":{}},"mapInt64Self":{"-1":{"mapBoolMessage":{"true":{}}}}})"},
    {k3, R"({"mapStringValue":{"a":null,"b":[{}]},"mapStringTimestamp":{"t":"1970-01-01T00:00:00Z"}})",
     R"({"mapStringValue":{"a":null,"b":[{}]},"mapStringTimestamp":{"t":"1970-01-01T00:00:00Z"}})"},
    {k3, R"({"mapInt32Int32":{}})", "{}"},
    // A key with escapes keeps its text while a value with escapes is read.
    {k3, R"({"mapStringString":{"a\"b":"c\"d","\t":"\u00e9"}})",
     "{\"mapStringString\":{\"\\t\":\"\xc3\xa9\",\"a\\\"b\":\"c\\\"d\"}}"},
    // A key must parse as the key kind; no key twice; no null value.
    {k3, R"({"mapInt32Int32":{"1":1, "1":2}})", R"(proto: (line 1:26): duplicate map key "1")"},
    {k3, R"({"mapInt32Int32":{"01":1}})", R"(proto: (line 1:19): invalid value for int32 type: "01")"},
    {k3, R"({"mapInt32Int32":{"2147483648":1}})", R"(proto: (line 1:19): invalid value for int32 type: "2147483648")"},
    {k3, R"({"mapBoolBool":{"1":true}})", R"(proto: (line 1:17): invalid value for bool type: "1")"},
    {k3, R"({"mapInt32Int32":{"1":null}})", "proto: (line 1:23): invalid value for int32 type: null"},
    {k3, R"({"mapStringMessage":{"a":null}})", "proto: (line 1:26): invalid value for message type: null"},
    {k3, R"({"mapInt32Int32":{"1":"x"}})", R"(proto: (line 1:23): invalid value for int32 type: "x")"},
    {k3, R"({"mapInt32Int32":[]})", "proto: syntax error (line 1:18): unexpected token ["},
    {k3, R"({"mapInt32Int32":{"1":1,}})", "proto: syntax error (line 1:25): unexpected token }"},
    {k3, R"({"mapInt32Int32":{"1" 1}})", R"(proto: syntax error (line 1:23): unexpected character 1, missing ":" after field name)"},
    {k3, R"({"mapInt32Int32":{"1":1)", "proto: unexpected EOF"},
};

// Keys are held to one spelling, so "01" is refused and cannot name the same entry as "1". The
// duplicate error points at the second key, column 26 in its row, where a space follows the comma.
// A null is refused as the value of an int32 or message entry but kept in mapStringValue, where
// null is itself a value. Input that ends early gives "unexpected EOF" without a position.
TEST_P(JsonKinds, ReadsAndWritesMaps) { Check(std::begin(kMapCases), std::end(kMapCases)); }

// Times are checked after the offset is applied: midnight at +01:30 becomes 22:30 of the day
// before, and 0001-01-01T00:00:00+00:01 is refused because in UTC it falls one minute before the
// earliest time allowed. Fractions are padded to a group of three digits, so .1 becomes .100, and
// a tenth digit is an error even where it would not change the value much.
constexpr Case kWellKnownCases[] = {
    // Timestamp: RFC 3339, written in UTC with 0, 3, 6 or 9 fraction digits.
    {k3, R"({"wTimestamp":"1970-01-01T00:00:00+01:30","rwTimestamp":["2000-02-29T12:00:00.1Z","1999-12-31T23:59:59.123456789-00:00"]})",
     R"({"wTimestamp":"1969-12-31T22:30:00Z","rwTimestamp":["2000-02-29T12:00:00.100Z","1999-12-31T23:59:59.123456789Z"]})"},
    {k3, R"({"wTimestamp":"0001-01-01T00:00:00Z","rwTimestamp":["9999-12-31T23:59:59.999999Z"]})",
     R"({"wTimestamp":"0001-01-01T00:00:00Z","rwTimestamp":["9999-12-31T23:59:59.999999Z"]})"},
    {k3, R"({"wTimestamp":"0001-01-01T00:00:00+00:01"})",
     R"(proto: (line 1:15): invalid value for google.protobuf.Timestamp type: "0001-01-01T00:00:00+00:01")"},
    {k3, R"({"wTimestamp":"1970-01-01 00:00:00Z"})",
     R"(proto: (line 1:15): invalid value for google.protobuf.Timestamp type: "1970-01-01 00:00:00Z")"},
    {k3, R"({"wTimestamp":"2001-02-29T00:00:00Z"})",
     R"(proto: (line 1:15): invalid value for google.protobuf.Timestamp type: "2001-02-29T00:00:00Z")"},
    {k3, R"({"wTimestamp":"1970-01-01T00:00:00.0000000001Z"})",
     R"(proto: (line 1:15): invalid value for google.protobuf.Timestamp type: "1970-01-01T00:00:00.0000000001Z")"},
    {k3, R"({"wTimestamp":0})", "proto: (line 1:15): invalid value for google.protobuf.Timestamp type: 0"},
    // Duration: seconds with 0, 3, 6 or 9 fraction digits and "s".
    {k3, R"({"wDuration":"1.5s","rwDuration":["-0.000001s","0s","-315576000000.999999999s"]})",
     R"({"wDuration":"1.500s","rwDuration":["-0.000001s","0s","-315576000000.999999999s"]})"},
    {k3, R"({"wDuration":"315576000001s"})",
     R"(proto: (line 1:14): invalid value for google.protobuf.Duration type: "315576000001s")"},
    {k3, R"({"wDuration":"1"})", R"(proto: (line 1:14): invalid value for google.protobuf.Duration type: "1")"},
    {k3, R"({"wDuration":"+1s"})", R"(proto: (line 1:14): invalid value for google.protobuf.Duration type: "+1s")"},
    // FieldMask: lowerCamel paths joined by commas.
    {k3, R"({"wFieldMask":"fInt32,child.fMessage.inner","rwFieldMask":["",""]})",
     R"({"wFieldMask":"fInt32,child.fMessage.inner","rwFieldMask":["",""]})"},
    {k3, R"({"wFieldMask":"f_int32"})", R"(proto: (line 1:15): invalid value for google.protobuf.FieldMask type: "f_int32")"},
    {k3, R"({"wFieldMask":"a,,b"})", R"(proto: (line 1:15): invalid value for google.protobuf.FieldMask type: "a,,b")"},
    // Struct, Value, ListValue: any JSON value; null is a value here.
    {k3, R"({"wValue":{"b":[1,"x",true,null,{}],"a":{}},"wStruct":{},"wListValue":[[]]})",
     R"({"wListValue":[[]],"wStruct":{},"wValue":{"a":{},"b":[1,"x",true,null,{}]}})"},
    {k3, R"({"wValue":null,"rwValue":[null,-0.5]})", R"({"wValue":null,"rwValue":[null,-0.5]})"},
    {k3, R"({"wStruct":{"a":1,"a":2}})", R"(proto: (line 1:19): duplicate map key "a")"},
    {k3, R"({"wStruct":[]})", "proto: (line 1:12): invalid value for google.protobuf.Struct type: ["},
    {k3, R"({"wListValue":{}})", "proto: (line 1:15): invalid value for google.protobuf.ListValue type: {"},
    {k3, R"({"wValue":1e400})", "proto: (line 1:11): invalid value for google.protobuf.Value type: 1e400"},
    {k3, R"({"wValue":[1,]})", "proto: syntax error (line 1:14): unexpected token ]"},
    {k3, R"({"wValue":{"a" 1}})", R"(proto: syntax error (line 1:16): unexpected character 1, missing ":" after field name)"},
    {k3, R"({"wStruct":{"a":[})", "proto: syntax error (line 1:18): unexpected token }"},
    {k3, R"({"wStruct":{"a":[)", "proto: unexpected EOF"},
    // Wrappers: the bare value; Empty: an empty object; NullValue: null.
    {k3, R"({"wInt64Value":"5","wBoolValue":false,"wStringValue":"","wBytesValue":"","wFloatValue":"NaN","wInt32Value":null})",
     R"({"wFloatValue":"NaN","wInt64Value":"5","wBoolValue":false,"wStringValue":"","wBytesValue":""})"},
    {k3, R"({"wUint32Value":-1})", "proto: (line 1:17): invalid value for uint32 type: -1"},
    {k3, R"({"rwInt32Value":[1,null]})", "proto: syntax error (line 1:20): unexpected token null"},
    {k3, R"({"wEmpty":{},"rwEmpty":[{}]})", R"({"wEmpty":{},"rwEmpty":[{}]})"},
    {k3, R"({"wNullValue":null,"oneofNullValue":null,"rwNullValue":[null,"NULL_VALUE"]})",
     R"({"oneofNullValue":null,"rwNullValue":[null,null]})"},
    // A number NullValue does not name is kept as a number: null would read back as 0.
    {k3, R"({"wNullValue":2,"rwNullValue":[null,-1]})", R"({"wNullValue":2,"rwNullValue":[null,-1]})"},
    {k3, R"({"oneofNullValue":2})", R"({"oneofNullValue":2})"},
    // Any: "@type" first, wherever it was read; a well-known payload as "value".
    {k3, R"({"wAny":{"a":1,"@type":"type.googleapis.com/demo.kinds.Nested","tags":[]}})",
     R"({"wAny":{"@type":"type.googleapis.com/demo.kinds.Nested","a":1}})"},
    {k3, R"({"wAny":{"@type":"x.com/google.protobuf.Timestamp","value":"1970-01-01T00:00:01Z"},"rwAny":[{}]})",
     R"({"wAny":{"@type":"x.com/google.protobuf.Timestamp","value":"1970-01-01T00:00:01Z"},"rwAny":[{}]})"},
    {k3, R"({"wAny":{"@type":"a/google.protobuf.Any","value":{"@type":"a/google.protobuf.Struct","value":{"k":[]}}}})",
     R"({"wAny":{"@type":"a/google.protobuf.Any","value":{"@type":"a/google.protobuf.Struct","value":{"k":[]}}}})"},
    {k3, R"({"wAny":{"@type":"a/demo.kinds.AllKinds3","wAny":{"@type":"a/demo.kinds.Nested","color":"RED"}}})",
     R"({"wAny":{"@type":"a/demo.kinds.AllKinds3","wAny":{"@type":"a/demo.kinds.Nested","color":"RED"}}})"},
    // A payload's lists, and Anys in a list, go on after their elements.
    {k3, R"({"rwAny":[{"@type":"a/demo.kinds.AllKinds3","rMessage":[{"a":1},{}],"rwAny":[{}]},{}]})",
     R"({"rwAny":[{"@type":"a/demo.kinds.AllKinds3","rMessage":[{"a":1},{}],"rwAny":[{}]},{}]})"},
    {k3, R"({"rwAny":[{"@type":"a/google.protobuf.Any","value":{"@type":"a/demo.kinds.Nested","tags":["x"]}},{}]})",
     R"({"rwAny":[{"@type":"a/google.protobuf.Any","value":{"@type":"a/demo.kinds.Nested","tags":["x"]}},{}]})"},
    {k3, R"({"wAny":{"@type":"type.googleapis.com/no.Such"}})",
     R"(proto: (line 1:18): unable to resolve "type.googleapis.com/no.Such": not found)"},
    {k3, R"({"wAny":{"@type":"no slash"}})", R"(proto: (line 1:18): unable to resolve "no slash": not found)"},
    {k3, R"({"wAny":{"a":1}})", R"(proto: (line 1:9): missing "@type" field)"},
    {k3, R"({"wAny":{"@type":"a/demo.kinds.Nested","b":1}})", R"(proto: (line 1:40): unknown field "b")"},
    {k3, R"({"wAny":{"@type":"a/demo.kinds.Nested","@type":"a/demo.kinds.Nested"}})",
     R"(proto: (line 1:40): duplicate field "@type")"},
    {k3, R"({"wAny":{"@type":"a/google.protobuf.Duration","seconds":1}})", R"(proto: (line 1:47): unknown field "seconds")"},
    {k3, R"({"wAny":{"@type":"a/google.protobuf.Duration","value":"x"}})",
     R"(proto: (line 1:55): invalid value for google.protobuf.Duration type: "x")"},
    // A well-known payload without "value" is its empty message, except a
    // Value: with no kind set it has no JSON form, so it is refused here, at
    // the Any, rather than when written.
    {k3, R"({"wAny":{"@type":"a/google.protobuf.Struct"},"rwAny":[{"@type":"a/google.protobuf.ListValue"}]})",
     R"({"wAny":{"@type":"a/google.protobuf.Struct","value":{}},"rwAny":[{"@type":"a/google.protobuf.ListValue","value":[]}]})"},
    {k3, R"({"wAny":{"@type":"a/google.protobuf.Value","value":null}})",
     R"({"wAny":{"@type":"a/google.protobuf.Value","value":null}})"},
    {k3, R"({"wAny":{"@type":"type.googleapis.com/google.protobuf.Value"}})",
     R"(proto: (line 1:9): missing "value" field)"},
    {k3, R"({"rwAny":[{}, {"@type":"a/google.protobuf.Any","value":{"@type":"a/google.protobuf.Value"}}]})",
     R"(proto: (line 1:56): missing "value" field)"},
};

// The meaning of null depends on the place. It leaves wInt32Value unset, is an error as an element
// of rwInt32Value, and is a real value for wValue. For wNullValue it reads as number 0, which a
// field without presence does not write, while the oneof member has presence and is written. A
// missing "@type" or "value" is reported at the opening brace of the Any concerned, the inner one
// at column 56 in the last row.
TEST_P(JsonKinds, ReadsAndWritesWellKnownTypes) { Check(std::begin(kWellKnownCases), std::end(kWellKnownCases)); }

// Brackets alone do not make a name valid: the message must accept that extension.
// "[demo.kinds2.SetItem]" is therefore known in messageSet and unknown in child, and the proto3
// message knows no extension at all. The second ext_int32 is a duplicate even though its value is
// null, and is reported at its name, column 30.
constexpr Case kExtensionCases[] = {
    {k2, R"({"[demo.kinds2.ext_enum]":"CLOSED_TWO","fInt32":1,"[demo.kinds2.Scope.nested_ext]":{}})",
     R"({"fInt32":1,"[demo.kinds2.ext_enum]":"CLOSED_TWO","[demo.kinds2.Scope.nested_ext]":{}})"},
    // A MessageSet item goes by its type's name, or by the extension's.
    {k2, R"({"messageSet":{"[demo.kinds2.OtherSetItem.message_set_extension]":{"color":"CLOSED_ONE"}}})",
     R"({"messageSet":{"[demo.kinds2.OtherSetItem]":{"color":"CLOSED_ONE"}}})"},
    {k2, R"({"[demo.kinds2.nope]":1})", R"(proto: (line 1:2): unknown field "[demo.kinds2.nope]")"},
    {k2, R"({"child":{"[demo.kinds2.SetItem]":{}}})", R"(proto: (line 1:11): unknown field "[demo.kinds2.SetItem]")"},
    {k3, R"({"[demo.kinds2.ext_int32]":1})", R"(proto: (line 1:2): unknown field "[demo.kinds2.ext_int32]")"},
    {k2, R"({"[demo.kinds2.ext_int32]":1,"[demo.kinds2.ext_int32]":null})",
     R"(proto: (line 1:30): duplicate field "[demo.kinds2.ext_int32]")"},
    // Groups by their field's name; required fields are not checked.
    {k2, R"({"optionalgroup":{"a":1},"repeatedgroup":[{}],"requiredHolder":{}})",
     R"({"optionalgroup":{"a":1},"repeatedgroup":[{}],"requiredHolder":{}})"},
    {k2, R"({"OptionalGroup":{}})", R"(proto: (line 1:2): unknown field "OptionalGroup")"},
};

// Reading takes two names for a MessageSet item but writing uses one, so the row that goes in by
// "message_set_extension" comes out by the type's name. For groups the lowercase field name is the
// only one taken; the capitalised "OptionalGroup" is an unknown field.
TEST_P(JsonKinds, ReadsAndWritesExtensionsAndGroups) {
  Check(std::begin(kExtensionCases), std::end(kExtensionCases));
}

// With unknown members discarded, a member that names no field is skipped
// with its whole value, and an enum name the enum lacks leaves the field
// unset; the grammar is still checked.
constexpr Case kDiscardCases[] = {
    {k3, R"({"nope":{"x":[1,{"y":null}],"z":"\u00e9"},"fInt32":1,"[a.b]":[]})", R"({"fInt32":1})"},
    {k3, R"({"fEnum":"NOPE","rEnum":["NOPE","RED"],"mapStringEnum":{"a":"NOPE","b":"GREEN"}})",
     R"({"rEnum":["RED"],"mapStringEnum":{"b":"GREEN"}})"},
    {k3, R"({"wAny":{"@type":"a/demo.kinds.Nested","nope":1}})", R"({"wAny":{"@type":"a/demo.kinds.Nested"}})"},
    {k3, R"({"nope":[1 2]})", "proto: syntax error (line 1:12): unexpected token 2"},
    {k3, R"({"nope":{"a":1,}})", "proto: syntax error (line 1:16): unexpected token }"},
    {k3, R"({"nope":{"a" 1}})", R"(proto: syntax error (line 1:14): unexpected character 1, missing ":" after field name)"},
    {k3, R"({"nope":[)", "proto: unexpected EOF"},
    {k3, R"({"nope":}})", "proto: syntax error (line 1:9): unexpected token }"},
    {k3, R"({"fEnum":5.5})", "proto: (line 1:10): invalid value for enum type: 5.5"},
    {k3, R"({"fInt32":1,"fInt32":2})", R"(proto: (line 1:13): duplicate field "fInt32")"},
};

// The option forgives unknown names and nothing else. An unknown enum name drops just the element
// or map entry that holds it: ["NOPE","RED"] leaves ["RED"], and the entry "a" disappears while
// "b" stays. A number such as 5.5 for an enum, a repeated field and broken syntax within a skipped
// value are still errors.
TEST_P(JsonKinds, DiscardsUnknownMembersWhenAsked) {
  proto::ReadJsonOptions discard;
  discard.discard_unknown = true;
  Check(std::begin(kDiscardCases), std::end(kDiscardCases), discard);
  // Off by default.
  EXPECT_EQ(ReadThenWrite(k3, R"({"fInt32":1,"nope":2})"), R"(proto: (line 1:13): unknown field "nope")");
  // The same enum input as in the table, now without the option, is an error at the value instead
  // of an unset field.
  EXPECT_EQ(ReadThenWrite(k3, R"({"fEnum":"NOPE"})"), R"(proto: (line 1:10): invalid value for enum type: "NOPE")");
}

// A well-known type at the top takes its own JSON form both ways.
TEST_P(JsonKinds, ReadsAndWritesWellKnownTypesAtTheTop) {
  // At the top the text need not be an object: a string, a list or a number is taken if the type's
  // form is one. White space around the value is accepted, but a second value is not, and is
  // reported at its own column, 6 after "1s" and a space. Empty input is a syntax error at column
  // 1 whose token is empty, unlike input cut off inside a value. In the Any row the brace is at
  // column 2 because of the leading space.
  const Case cases[] = {
      {"google.protobuf.Timestamp", R"( "1970-01-01T00:00:00.5Z" )", R"("1970-01-01T00:00:00.500Z")"},
      {"google.protobuf.Value", "[1,{}]", "[1,{}]"},
      {"google.protobuf.Int64Value", "1", R"("1")"},
      {"google.protobuf.Any", R"({"@type":"a/google.protobuf.Empty"})", R"({"@type":"a/google.protobuf.Empty"})"},
      {"google.protobuf.Any", R"( {"@type":"a/google.protobuf.Value"})", R"(proto: (line 1:2): missing "value" field)"},
      {"google.protobuf.Duration", "", "proto: syntax error (line 1:1): unexpected token "},
      {"google.protobuf.Duration", R"("1s" 1)", "proto: syntax error (line 1:6): unexpected token 1"},
  };
  Check(std::begin(cases), std::end(cases));
}

// Deep values are refused with an error, neither crashing nor recursing: a
// Value of nested lists, and nested objects a discarded member holds.
TEST_P(JsonKinds, RefusesOrSkipsDeepNestingWithoutRecursion) {
  // The prefix takes 10 columns, so the bracket numbered n stands at column 10 + n. Column 10010
  // is thus the 10000th bracket, which together with the outer message makes 10001 levels, one
  // more than the limit.
  const std::string lists = R"({"wValue":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(ReadThenWrite(k3, lists), "proto: (line 1:10010): message nesting exceeds the limit of 10000");
  std::string structs = R"({"wStruct":)";
  // Here a level takes 5 columns after a prefix of 11, so the brace numbered n is at 5n + 7.
  // Column 50007 is again the 10000th, which shows that objects and lists are counted alike.
  for (int i = 0; i < 20000; ++i) structs += R"({"a":)";
  structs += "1" + std::string(20000, '}') + "}";
  EXPECT_EQ(ReadThenWrite(k3, structs), "proto: (line 1:50007): message nesting exceeds the limit of 10000");
  proto::ReadJsonOptions discard;
  discard.discard_unknown = true;
  // A skipped value is not held to the limit: ten times as many brackets pass, and the member
  // after them must still be read, which shows that the skipping ends at the right place.
  const std::string skipped = R"({"nope":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"fInt32":1})";
  EXPECT_EQ(ReadThenWrite(k3, skipped, discard), R"({"fInt32":1})");
  // Anys with their types last: each would scan ahead through all those
  // inside it, so the scans share a budget (a few times the input).
  auto nested_anys = [](int depth) {
    std::string text = R"({"wAny":)";
    // Opens the objects from the outside in; the loop after the innermost Any closes them from the
    // inside out, so the outermost "@type" is the last one in the text. The reader meets "wAny"
    // before it knows which message the member belongs to, and has to look ahead past all the
    // inner objects to find out.
    for (int i = 0; i < depth; ++i) text += R"({"wAny":)";
    text += R"({"@type":"a/google.protobuf.Empty"})";
    for (int i = 0; i < depth; ++i) text += R"(,"@type":"a/demo.kinds.AllKinds3"})";
    return text + "}";
  };
  // A shallow case first, to show that a late "@type" is accepted and moved to the front on
  // writing. Without it, the refusal below could come from the order of members instead of the
  // depth.
  EXPECT_EQ(ReadThenWrite(k3, nested_anys(2)),
            R"({"wAny":{"@type":"a/demo.kinds.AllKinds3","wAny":{"@type":"a/demo.kinds.AllKinds3",)"
            R"("wAny":{"@type":"a/google.protobuf.Empty"}}}})");
  // An opening here takes 8 columns, so the brace of the Any numbered n is at 8n + 1, and column
  // 177 is that of the 22nd. The reader gives up there, far from the innermost of the 5001 Anys.
  EXPECT_EQ(ReadThenWrite(k3, nested_anys(5000)), R"(proto: (line 1:177): "@type" field too far into nested objects)");
  // The writer bounds the same depth (in a message deeper than a decoder makes).
  if (!Codecs().HoldsWhatReadersRefuse()) return;
  AllKinds3 m;
  google::protobuf::Value* v = m.mutable_w_value();
  // The pointer moves into the value just added, so the loop builds a chain of 10001 lists with
  // one element apiece, not one list of 10001 elements.
  for (int i = 0; i < 10001; ++i) v = v->mutable_list_value()->add_values();
  // A Value with no kind set is refused as well; giving the innermost one a kind leaves the depth
  // as the only reason for the writer to fail.
  v->set_bool_value(true);
  base::Result<std::string> written = Codecs().WriteJson(m);
  ASSERT_FALSE(written);
  // The writer has no input text to point into, so its error names the message type where the
  // limit was passed instead of a line and column.
  EXPECT_EQ(written.error().text(), "proto: message nesting exceeds the limit of 10000 at google.protobuf.ListValue");
}

// Anys nested thousands deep, from binary: each level's payload is parsed
// from the bytes of the level above, and what has been parsed must not stay
// alive as the writer goes down, or the memory grows with the square of the
// depth (at 4000 levels, hundreds of megabytes before this was mended).
TEST_P(JsonKinds, WritesDeeplyNestedAnysInMemoryLinearInTheInput) {
  // In the plain chain a level adds about 45 bytes, a 39-byte URL with tags and lengths, so the
  // outermost value is some 180 kB. Keeping the bytes of all levels alive at once would take about
  // 4000 * 4000 / 2 * 45 bytes, or 360 MB, which does not fit in the 256 MiB allowed below.
  constexpr int kDepth = 4000;
  const std::string any_url = "type.googleapis.com/google.protobuf.Any";
  const std::string kinds_url = "type.googleapis.com/demo.kinds.AllKinds3";
  // An Any directly in an Any, and an Any in an AllKinds3 in an Any: the
  // writer frees the bytes behind a well-known payload and a plain one alike.
  for (bool through_message : {false, true}) {
    AllKinds3 bottom;
    bottom.set_f_int32(7);
    google::protobuf::Any any;
    any.set_type_url(kinds_url);
    any.set_value(bottom.SerializeAsString());
    // The expected text grows along with the bytes: whatever wraps the Any in the loop wraps this
    // string in the same way, so at the end it describes the whole chain.
    std::string want = R"({"@type":")" + kinds_url + R"(","fInt32":7})";
    // Starts at 1 because the Any around the bottom message is already the first level, which
    // makes kDepth Anys in all.
    for (int i = 1; i < kDepth; ++i) {
      google::protobuf::Any outer;
      if (through_message) {
        // The holder puts an ordinary message between two Anys. Its fields stand beside "@type" in
        // the JSON, so the inner Any appears under "wAny" and not under "value".
        AllKinds3 holder;
        *holder.mutable_w_any() = any;
        outer.set_type_url(kinds_url);
        outer.set_value(holder.SerializeAsString());
        want = R"({"@type":")" + kinds_url + R"(","wAny":)" + want + "}";
      } else {
        outer.set_type_url(any_url);
        // An Any is a well-known type, so as a payload it is written whole under "value", with its
        // own "@type" inside.
        outer.set_value(any.SerializeAsString());
        want = R"({"@type":")" + any_url + R"(","value":)" + want + "}";
      }
      // The level just built becomes the payload of the next. The move hands over its value
      // without another copy of bytes that grow with the depth.
      any = std::move(outer);
    }
    AllKinds3 top;
    *top.mutable_w_any() = std::move(any);
    want = R"({"wAny":)" + want + "}";
    // Returns a verdict and makes no gtest check itself, because the same code also runs in
    // another process, from which only an exit status comes back.
    auto writes = [&] {
      base::Result<std::string> got = Codecs().WriteJson(top);
      return got && *got == want;
    };
    SCOPED_TRACE(through_message ? "through AllKinds3" : "Any in Any");
    // Where the address limit does not apply, the memory bound cannot be measured, and the test
    // still checks that the text is right.
    if (!demo_testing::kAddressLimitApplies) {
      EXPECT_TRUE(writes());
      continue;
    }
    // The limit is 256 * 2^20 = 268435456 bytes. A wrong text and a failed write both give exit
    // status 1, while running out of memory may also end the process in some other way.
    const int status = demo_testing::RunUnderAddressLimit(0, std::size_t{256} << 20, [&] { return writes() ? 0 : 1; });
    // The exit status means something only if the process ended by itself, so WIFEXITED is asked
    // first; a process killed by a signal fails the check too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  }
}

// What the writer refuses: values that the JSON form cannot carry.
TEST_P(JsonKinds, RefusesValuesWithoutAJsonForm) {
  // An unexpected success comes back as "wrote " and the JSON, which matches no error text and
  // shows in the failure what was written. The one case below that should succeed relies on the
  // same form.
  auto fails = [](const Message& m) {
    base::Result<std::string> got = Codecs().WriteJson(m);
    return got ? "wrote " + *got : got.error().text();
  };
  AllKinds3 m;
  // One second past the range: 253402300799 is 9999-12-31T23:59:59Z, the last second with a
  // four-digit year.
  m.mutable_w_timestamp()->set_seconds(253402300800);
  EXPECT_EQ(fails(m), "proto: google.protobuf.Timestamp: invalid value (seconds 253402300800, nanos 0)");
  // The seconds go back to a good value so that the negative nanos are the only thing left to
  // refuse. In a Timestamp nanos count forward from the second, even before 1970.
  m.mutable_w_timestamp()->set_seconds(0);
  m.mutable_w_timestamp()->set_nanos(-1);
  EXPECT_EQ(fails(m), "proto: google.protobuf.Timestamp: invalid value (seconds 0, nanos -1)");
  // The message is reused, and a bad field left in it could be the one the next error names, so it
  // is emptied between the cases.
  m.Clear();
  m.mutable_w_duration()->set_seconds(1);
  // In a Duration negative nanos are allowed, but not beside positive seconds: the two must not
  // have opposite signs.
  m.mutable_w_duration()->set_nanos(-1);
  EXPECT_EQ(fails(m), "proto: google.protobuf.Duration: invalid value (seconds 1, nanos -1)");
  m.Clear();
  // A path that would not read back as itself: its lowerCamel form is not
  // one, or it holds the separator, or it is empty (the mask would read back
  // without it).
  // Alone and behind a good path: the text names the bad one.
  for (const char* path : {"a_1", "aB", "a,b", ",", ""}) {
    // Traced through the lowerCamel form: "a_1" would become "a1" and read back without its
    // underscore, "aB" would read back as "a_b", and "a,b" would read back as two paths.
    for (bool alone : {true, false}) {
      // The path "a_b" is a good one, with the form "aB", so the writer has already accepted a
      // path when it meets the bad one.
      if (!alone) m.mutable_w_field_mask()->add_paths("a_b");
      m.mutable_w_field_mask()->add_paths(path);
      EXPECT_EQ(fails(m), std::string("proto: google.protobuf.FieldMask: invalid value path \"") + path + "\"")
          << path;
      m.Clear();
    }
  }
  // A double field writes infinity as the string "Infinity", but inside a Value that would read
  // back as a string and not as a number, so it is refused.
  m.mutable_w_value()->mutable_list_value()->add_values()->set_number_value(std::numeric_limits<double>::infinity());
  EXPECT_EQ(fails(m), "proto: google.protobuf.Value: invalid value number Infinity");
  m.Clear();
  (*m.mutable_w_struct()->mutable_fields())["k"];
  // The map's operator[] has inserted the key "k" with a default Value, which has no kind and so
  // no JSON form, not even null.
  EXPECT_EQ(fails(m), "proto: google.protobuf.Value: no kind is set");
  m.Clear();
  // The value is left empty: the type must resolve before there is anything to write, even when
  // the payload has no bytes.
  m.mutable_w_any()->set_type_url("type.googleapis.com/no.Such");
  EXPECT_EQ(fails(m), R"(proto: unable to resolve "type.googleapis.com/no.Such": not found)");
  m.mutable_w_any()->set_type_url("type.googleapis.com/demo.kinds.Nested");
  // The byte FF has its continuation bit set and nothing follows, so the payload ends inside its
  // first tag. The type set just above resolves, which takes the writer as far as parsing the
  // bytes.
  m.mutable_w_any()->set_value("\xff");
  EXPECT_EQ(fails(m), "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested");
  m.Clear();
  // The same byte in a bytes field is no error. Its eight bits fill one Base64 digit with 63, "/",
  // and the next with 48, "w", and two signs of padding follow.
  m.set_f_bytes("\xff");  // bytes are not text
  EXPECT_EQ(fails(m), R"(wrote {"fBytes":"/w=="})");
  // The cases from here on put strings that are not UTF-8 into the message, so they run only on a
  // back-end that can hold them.
  if (!Codecs().HoldsWhatReadersRefuse()) return;
  m.Clear();
  (*m.mutable_map_string_string())["\xff"] = "";
  // A bad key and a bad value give the same text, which names the map field and not the side of
  // the entry.
  EXPECT_EQ(fails(m), "proto: field demo.kinds.AllKinds3.map_string_string contains invalid UTF-8");
  m.Clear();
  (*m.mutable_map_string_string())["k"] = "\xff";
  EXPECT_EQ(fails(m), "proto: field demo.kinds.AllKinds3.map_string_string contains invalid UTF-8");
  m.Clear();
  m.mutable_w_value()->set_string_value("\xff");
  // Here the error names the field that holds the string, inside Value, and not the w_value field
  // through which the writer reached it.
  EXPECT_EQ(fails(m), "proto: field google.protobuf.Value.string_value contains invalid UTF-8");
}

}  // namespace
