// The proto3 JSON codec on every field kind: rule tables with exact error
// texts, and agreement with the runtime's own JSON utilities on a fixture of
// every kind.
#include <string>
#include <string_view>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/testing/escaped.h"

namespace {

using demo::kinds::AllKinds3;
using demo::kinds2::AllKinds2;
using demo_testing::Escaped;
using google::protobuf::Message;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;

class JsonKinds : public ::testing::Test {
 protected:
  void SetUp() override { proto::SetBuildBitForTesting(0); }
  void TearDown() override { proto::SetBuildBitForTesting(-1); }
};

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
  MessageDifferencer d;
  d.set_float_comparison(MessageDifferencer::EXACT);
  d.ReportDifferencesToString(diff);
  google::protobuf::util::DefaultFieldComparator cmp;
  cmp.set_treat_nan_as_equal(true);
  d.set_field_comparator(&cmp);
  return d.Compare(a, b);
}

// WriteJson then ReadJson gives the message back; returns the text.
template <typename M>
std::string RoundTrips(const M& want) {
  base::Result<std::string> ours = proto::WriteJson(want);
  EXPECT_TRUE(ours) << ours.error();
  if (!ours) return "";
  M got;
  base::Result<void> read = proto::ReadJson(*ours, got);
  EXPECT_TRUE(read) << read.error() << " reading " << Escaped(*ours);
  std::string diff;
  EXPECT_TRUE(Same(want, got, &diff)) << diff << " after " << Escaped(*ours);
  return *ours;
}

template <typename M>
void AgreesWithTheRuntime(std::string_view fixture) {
  const M want = FromText<M>(fixture);
  const std::string text = RoundTrips(want);
  const std::string* ours = &text;
  SCOPED_TRACE(Escaped(*ours));
  std::string diff;
  {
    SCOPED_TRACE("our text, read by the runtime");
    M got;
    auto status = google::protobuf::util::JsonStringToMessage(*ours, &got);
    ASSERT_TRUE(status.ok()) << status.ToString();
    diff.clear();
    EXPECT_TRUE(Same(want, got, &diff)) << diff;
  }
  {
    SCOPED_TRACE("the runtime's text, read by our reader");
    std::string theirs;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(want, &theirs).ok());
    SCOPED_TRACE(Escaped(theirs));
    M got;
    base::Result<void> read = proto::ReadJson(theirs, got);
    ASSERT_TRUE(read) << read.error();
    diff.clear();
    EXPECT_TRUE(Same(want, got, &diff)) << diff;
  }
}

TEST_F(JsonKinds, Proto3FixtureAgreesWithTheRuntime) { AgreesWithTheRuntime<AllKinds3>(kFixture3); }
TEST_F(JsonKinds, Proto2FixtureAgreesWithTheRuntime) { AgreesWithTheRuntime<AllKinds2>(kFixture2); }

TEST_F(JsonKinds, WritesExtensionsByBracketedNameAfterTheFields) {
  EXPECT_EQ(RoundTrips(FromText<AllKinds2>(kExtensions)),
            R"({"fInt32":1,"optionalgroup":{"a":1,"b":"g"},"repeatedgroup":[{"a":2,"c":["3"]},{}],"messageSet":{"[demo.kinds2.SetItem]":{"text":"t","count":"5"}},)"
            R"("[demo.kinds2.ext_int32]":0,"[demo.kinds2.ext_uint64]":"18446744073709551615",)"
            R"("[demo.kinds2.ext_strings]":["a","b"],"[demo.kinds2.ext_enum]":"CLOSED_ONE",)"
            R"("[demo.kinds2.ext_message]":{"fInt32":1},"[demo.kinds2.ext_packed]":[-1,2],)"
            R"("[demo.kinds2.extgroup]":{"a":5},"[demo.kinds2.ext_timestamp]":"1970-01-01T00:00:02Z",)"
            R"("[demo.kinds2.Scope.nested_ext]":{"s":"n"},"[demo.kinds2.Scope.nested_doubles]":["NaN",-0]})");
}

}  // namespace
