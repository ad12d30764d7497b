// The proto3 JSON codec on every field kind, held against the runtime's own
// JSON utilities on random messages of the all-kinds schemas: our reader takes
// the runtime's text (in several of its print options) to the same message,
// the runtime takes ours to the same message, and our write-then-read is
// identity.
//
// Known differences with the runtime's utilities (3.21); the random messages
// of the cross-checks avoid them (RandomMessageOptions::runtime_json) and each
// has its own test below, pinning both sides:
// - groups and extensions: the runtime's utilities drop them on writing and
//   misplace group members on reading; we write and read them (an extension
//   as "[full.name]").
// - a FieldMask path with two one-letter words in a row ("a_b_c"): the runtime
//   writes "aBC" and reads that back as "a_bc"; we read "aBC" as "a_b_c".
// - an Any holding a ListValue: the runtime refuses its own text for it
//   ("Cannot start root message with ListValue"); we read it.
// - the number -0 in a float or double field: the runtime writes -0.0 so and
//   reads it back as 0.0 (no value, without presence); we keep the sign.
// The print option always_print_primitive_fields is left out: with it the
// runtime writes unset proto2 fields at their defaults (a bytes default
// C-escaped before Base64) and "paths":[] beside "value" in an Any holding a
// FieldMask, texts of other messages than the one printed.
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/proto/backends.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo_testing::Escaped;
using demo_testing::RandomMessage;
using demo_testing::RandomMessageOptions;
using demo_testing::SameMessage;
using google::protobuf::util::JsonPrintOptions;

constexpr int kRounds = 150;

RandomMessageOptions RuntimeOptions() {
  RandomMessageOptions options;
  options.runtime_json = true;
  return options;
}

// The runtime's print options whose texts our reader must all take: names in
// lowerCamel or as in the schema, enums as numbers, spacing.
JsonPrintOptions PrintOptions(int variant) {
  JsonPrintOptions options;
  switch (variant % 3) {
    case 1:
      options.preserve_proto_field_names = true;
      break;
    case 2:
      options.always_print_enums_as_ints = true;
      options.add_whitespace = true;
      break;
    default:
      break;
  }
  return options;
}

template <typename M>
void ReadsTheRuntimesText(std::uint64_t seed) {
  RandomMessage gen(seed, RuntimeOptions());
  for (int round = 0; round < kRounds; ++round) {
    proto::SetBuildBitForTesting(round & 1);
    M msg;
    gen.Fill(msg);
    std::string theirs;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs, PrintOptions(round)).ok());
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Escaped(theirs));
    M ours;
    base::Result<void> read = Codecs().ReadJson(theirs, ours);
    ASSERT_TRUE(read) << read.error();
    std::string diff;
    ASSERT_TRUE(SameMessage(msg, ours, &diff)) << diff;
  }
  proto::SetBuildBitForTesting(-1);
}

template <typename M>
void RuntimeReadsOurText(std::uint64_t seed) {
  RandomMessage gen(seed, RuntimeOptions());
  for (int round = 0; round < kRounds; ++round) {
    proto::SetBuildBitForTesting(round & 1);
    M msg;
    gen.Fill(msg);
    base::Result<std::string> ours = Codecs().WriteJson(msg);
    ASSERT_TRUE(ours) << ours.error();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Escaped(*ours));
    M theirs;
    const auto status = google::protobuf::util::JsonStringToMessage(*ours, &theirs);
    ASSERT_TRUE(status.ok()) << status.ToString();
    std::string diff;
    ASSERT_TRUE(SameMessage(msg, theirs, &diff)) << diff;
  }
  proto::SetBuildBitForTesting(-1);
}

// With everything the generator makes: groups, extensions, a MessageSet,
// unknown enum numbers, NaN and infinities, -0.0. The text is deterministic:
// writing the message read back gives the same bytes.
template <typename M>
void WriteThenReadIsIdentity(std::uint64_t seed) {
  RandomMessage gen(seed);
  for (int round = 0; round < kRounds; ++round) {
    proto::SetBuildBitForTesting(round & 1);
    M msg;
    gen.Fill(msg);
    base::Result<std::string> text = Codecs().WriteJson(msg);
    ASSERT_TRUE(text) << text.error() << "\n" << msg.DebugString();
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Escaped(*text));
    M back;
    base::Result<void> read = Codecs().ReadJson(*text, back);
    ASSERT_TRUE(read) << read.error();
    std::string diff;
    ASSERT_TRUE(SameMessage(msg, back, &diff)) << diff;
    base::Result<std::string> again = Codecs().WriteJson(back);
    ASSERT_TRUE(again) << again.error();
    ASSERT_EQ(*again, *text);
  }
  proto::SetBuildBitForTesting(-1);
}

class JsonDifferential : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(JsonDifferential);

TEST_P(JsonDifferential, ReadsTheRuntimesProto3Text) { ReadsTheRuntimesText<demo::kinds::AllKinds3>(11); }
TEST_P(JsonDifferential, ReadsTheRuntimesProto2Text) { ReadsTheRuntimesText<demo::kinds2::AllKinds2>(12); }
TEST_P(JsonDifferential, RuntimeReadsOurProto3Text) { RuntimeReadsOurText<demo::kinds::AllKinds3>(13); }
TEST_P(JsonDifferential, RuntimeReadsOurProto2Text) { RuntimeReadsOurText<demo::kinds2::AllKinds2>(14); }
TEST_P(JsonDifferential, WriteThenReadIsIdentityOnProto3) {
  WriteThenReadIsIdentity<demo::kinds::AllKinds3>(15);
}
TEST_P(JsonDifferential, WriteThenReadIsIdentityOnProto2) { WriteThenReadIsIdentity<demo::kinds2::AllKinds2>(16); }

template <typename M>
M FromText(std::string_view text) {
  M msg;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &msg)) << text;
  return msg;
}

template <typename M>
void ExpectReads(std::string_view json, const M& want) {
  SCOPED_TRACE(Escaped(json));
  M got;
  base::Result<void> read = Codecs().ReadJson(json, got);
  ASSERT_TRUE(read) << read.error();
  std::string diff;
  EXPECT_TRUE(SameMessage(want, got, &diff)) << diff;
}

// Texts the random messages met, each read by the runtime and by us.
TEST_P(JsonDifferential, ReadsAsTheRuntimeDoes) {
  constexpr std::string_view kTexts[] = {
      R"({"mapStringString":{"a\"b":"c\"d"}})",  // key and value both unescaped
      R"({"mapStringString":{"a\u00e9":"\u00e8\u00e8"}})",
      R"({"mapStringMessage":{"\t":{"tags":["\n"]}}})",
      R"({"wAny":{"@type":"type.googleapis.com/demo.kinds.AllKinds3","rMessage":[{"a":1}]}})",
      R"({"rwAny":[{"@type":"type.googleapis.com/demo.kinds.Nested","tags":["x","y"],"inner":{"a":2}}]})",
  };
  for (std::string_view text : kTexts) {
    demo::kinds::AllKinds3 theirs;
    const auto status = google::protobuf::util::JsonStringToMessage(text, &theirs);
    ASSERT_TRUE(status.ok()) << status.ToString() << "\n" << text;
    ExpectReads(text, theirs);
  }
}

class JsonKnownDifference : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(JsonKnownDifference);

TEST_P(JsonKnownDifference, GroupsAndExtensionsAreKept) {
  const auto msg = FromText<demo::kinds2::AllKinds2>(
      R"(OptionalGroup { a: 1 b: "x" } RepeatedGroup { a: 2 } [demo.kinds2.ext_int32]: 3
         [demo.kinds2.Scope.nested_ext] { s: "y" } [demo.kinds2.extgroup] { a: 4 }
         message_set { [demo.kinds2.SetItem.message_set_extension] { text: "z" } })");
  std::string theirs;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs).ok());
  demo::kinds2::AllKinds2 runtime_back;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(theirs, &runtime_back).ok());
  std::string diff;
  EXPECT_FALSE(SameMessage(msg, runtime_back, &diff)) << "the runtime now keeps them: " << theirs;

  base::Result<std::string> ours = Codecs().WriteJson(msg);
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_NE(ours->find(R"("[demo.kinds2.ext_int32]":3)"), std::string::npos) << *ours;
  ExpectReads(*ours, msg);
}

TEST_P(JsonKnownDifference, FieldMaskPathsOfOneLetterWordsReadBack) {
  const auto msg = FromText<demo::kinds::AllKinds3>(R"(w_field_mask { paths: "a_b_c" paths: "x.y_z" })");
  std::string theirs;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs).ok());
  EXPECT_EQ(theirs, R"({"wFieldMask":"aBC,x.yZ"})");
  demo::kinds::AllKinds3 runtime_back;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(theirs, &runtime_back).ok());
  EXPECT_EQ(runtime_back.w_field_mask().paths(0), "a_bc") << "the runtime now reads it back";
  base::Result<std::string> ours = Codecs().WriteJson(msg);
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_EQ(*ours, theirs);
  ExpectReads(theirs, msg);
}

TEST_P(JsonKnownDifference, AnyHoldingAListValueReads) {
  constexpr std::string_view kText =
      R"({"wAny":{"@type":"type.googleapis.com/google.protobuf.ListValue","value":[1,"a",null]}})";
  demo::kinds::AllKinds3 runtime_msg;
  EXPECT_FALSE(google::protobuf::util::JsonStringToMessage(kText, &runtime_msg).ok()) << "the runtime now reads it";
  google::protobuf::ListValue list;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(values { number_value: 1 } values { string_value: "a" } values { null_value: NULL_VALUE })", &list));
  demo::kinds::AllKinds3 want;
  want.mutable_w_any()->PackFrom(list);
  ExpectReads(kText, want);
}

TEST_P(JsonKnownDifference, NegativeZeroKeepsItsSign) {
  constexpr std::string_view kText = R"({"fFloat":-0,"fDouble":-0,"oFloat":-0,"oDouble":-0})";
  proto::SetBuildBitForTesting(0);  // no space after the commas
  demo::kinds::AllKinds3 msg;
  msg.set_f_float(-0.0f);
  msg.set_f_double(-0.0);
  msg.set_o_float(-0.0f);
  msg.set_o_double(-0.0);
  std::string theirs;
  ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs).ok());
  EXPECT_EQ(theirs, kText);
  demo::kinds::AllKinds3 runtime_back;
  ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(kText, &runtime_back).ok());
  EXPECT_FALSE(std::signbit(runtime_back.f_float()) || std::signbit(runtime_back.o_double()))
      << "the runtime now keeps the sign";

  demo::kinds::AllKinds3 ours;
  base::Result<void> read = Codecs().ReadJson(kText, ours);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(std::signbit(ours.f_float()) && std::signbit(ours.f_double()));
  EXPECT_TRUE(std::signbit(ours.o_float()) && std::signbit(ours.o_double()));
  base::Result<std::string> written = Codecs().WriteJson(ours);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, kText);
  proto::SetBuildBitForTesting(-1);
}

}  // namespace
