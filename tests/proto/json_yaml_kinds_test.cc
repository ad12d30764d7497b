// Every field kind through the YAML route the converter has: message -> JSON
// text -> YAML, and YAML -> JSON text -> message.
#include <string>
#include <string_view>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "encoding/json2yaml/json2yaml.h"
#include "encoding/yaml2json/yaml2json.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/proto/backends.h"
#include "tests/testing/escaped.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo::kinds::AllKinds3;
using demo_testing::Escaped;

// Adds no members of its own, so setup and the test parameter come from the base; the separate
// type gives the two TEST_P cases below one suite name.
class YamlKinds : public proto::testing::BackendBitZeroTest {};

// The message read from YAML, written back as JSON, or the error.
std::string FromYaml(std::string_view yaml) {
  base::Result<std::string> json = yaml2json::Yaml2JSON(yaml);
  // Failures come back as ordinary text rather than stopping the test. Every expected string in
  // the table starts with a brace, so an error shows up as a mismatch that prints its reason, and
  // the prefix tells a YAML failure from a JSON one.
  if (!json) return "Yaml2JSON: " + json.error().text();
  AllKinds3 m;
  base::Result<void> read = Codecs().ReadJson(*json, m);
  // Carries the intermediate JSON along, which shows whether the YAML step already produced
  // something the reader could not take.
  if (!read) return read.error().text() + " reading " + *json;
  base::Result<std::string> out = Codecs().WriteJson(m);
  return out ? *out : out.error().text();
}

PBCONV_OVER_BACKENDS(YamlKinds);

TEST_P(YamlKinds, ReadsEveryKindFromYaml) {
  // The right-hand side is the writer's own form, not an echo of the input: enum number 1 returns
  // as RED, the plain 2 in rInt64 as a quoted string, and wAny is written first although the YAML
  // gives it last. The timestamp 21:59:43.10 at -05:00 gains five hours and so lands on the next
  // day, 02:59:43.100Z.
  const std::pair<std::string_view, std::string_view> cases[] = {
      // Integers beyond 2^53 reach 64-bit fields exactly, plain or quoted.
      {"fInt64: 9007199254740993\nfUint64: 18446744073709551615\nfSint64: -9223372036854775808\n",
       R"({"fInt64":"9007199254740993","fUint64":"18446744073709551615","fSint64":"-9223372036854775808"})"},
      {"fUint64: '18446744073709551615'\nrInt64: ['-1', 2]\n", R"({"fUint64":"18446744073709551615","rInt64":["-1","2"]})"},
      {"fFloat: 1.5\nfDouble: 'NaN'\nrDouble: [\"-Infinity\", 1e-7]\n",
       R"({"fFloat":1.5,"fDouble":"NaN","rDouble":["-Infinity",1e-7]})"},
      {"fBytes: AP/+\nfEnum: GREEN\nrEnum: [1, BLUE]\n", R"({"fBytes":"AP/+","fEnum":"GREEN","rEnum":["RED","BLUE"]})"},
      // Map keys of every kind come as YAML keys: text, since the JSON form
      // names members by strings.
      {"mapInt32Int32: {'-1': 1}\nmapBoolBool: {'true': true}\nmapStringString: {k: v}\n",
       R"({"mapInt32Int32":{"-1":1},"mapBoolBool":{"true":true},"mapStringString":{"k":"v"}})"},
      // YAML timestamps reach Timestamp fields.
      {"wTimestamp: 2001-12-14t21:59:43.10-05:00\nrwTimestamp: [2002-12-14]\n",
       R"({"wTimestamp":"2001-12-15T02:59:43.100Z","rwTimestamp":["2002-12-14T00:00:00Z"]})"},
      {"wDuration: 1.5s\nwValue: {a: [1, null, x]}\nwAny: {'@type': type.googleapis.com/demo.kinds.Nested, a: 1}\n",
       R"({"wAny":{"@type":"type.googleapis.com/demo.kinds.Nested","a":1},"wDuration":"1.500s","wValue":{"a":[1,null,"x"]}})"},
  };
  for (const auto& [yaml, want] : cases) {
    SCOPED_TRACE(Escaped(yaml));
    EXPECT_EQ(FromYaml(yaml), want);
  }
}

// A message of every kind goes to YAML and comes back the same.
TEST_P(YamlKinds, RoundTripsEveryKind) {
  AllKinds3 want;
  // Values are picked for what a lossy step would change. 9007199254740993 is 2^53 + 1, which a
  // double would round to 9007199254740992. The strings "true", "null", "~" and "2001-01-01" would
  // turn into other YAML types if written without quotes. The timestamp is the start of year 1,
  // the lowest a Timestamp allows.
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(R"pb(
    f_int64: 9007199254740993 f_uint64: 18446744073709551615 f_float: -inf f_double: nan f_bool: true
    f_string: "true" f_bytes: "\x00\xff" f_enum: BLUE r_string: ["1", "null", "~", "", "2001-01-01"]
    r_float: [1e-45, 3.4028235e38, nan] o_double: -0.0
    map_int64_int64 { key: -9007199254740993 value: 1 } map_bool_bool { key: false value: true }
    map_uint64_enum { key: 18446744073709551615 value: RED } map_string_bytes { key: "1" value: "" }
    w_timestamp { seconds: -62135596800 } w_duration { seconds: -1 nanos: -1000 }
    w_value { struct_value { fields { key: "n" value { number_value: 1e300 } } } }
    w_field_mask { paths: "a.b_c" } w_uint64_value { value: 1 }
    w_any { [type.googleapis.com/google.protobuf.Int64Value] { value: -1 } }
  )pb", &want));
  base::Result<std::string> json = Codecs().WriteJson(want);
  // ASSERT rather than EXPECT at each stage, because the next one dereferences this result.
  ASSERT_TRUE(json) << json.error();
  base::Result<std::string> yaml = json2yaml::JSON2Yaml(*json);
  ASSERT_TRUE(yaml) << yaml.error();
  SCOPED_TRACE(*yaml);
  base::Result<std::string> back = yaml2json::Yaml2JSON(*yaml);
  ASSERT_TRUE(back) << back.error();
  AllKinds3 got;
  base::Result<void> read = Codecs().ReadJson(*back, got);
  ASSERT_TRUE(read) << read.error() << " reading " << *back;
  google::protobuf::util::MessageDifferencer d;
  google::protobuf::util::DefaultFieldComparator cmp;
  // NaN never equals itself, and both f_double and r_float hold one, so without this even a
  // perfect round trip would compare as different.
  cmp.set_treat_nan_as_equal(true);
  d.set_field_comparator(&cmp);
  std::string diff;
  // Has to precede Compare, which fills the string as it finds differences.
  d.ReportDifferencesToString(&diff);
  EXPECT_TRUE(d.Compare(want, got)) << diff;
}

}  // namespace
