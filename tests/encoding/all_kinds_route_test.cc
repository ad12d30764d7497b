// Every field kind through the object codec: random messages of the all-kinds
// schemas go binary -> JSON -> YAML -> binary through Objet2Bytes and
// Bytes2Object and stay the same message at every step; JSON and YAML texts
// are written the same way again from what they read back to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "encoding/pb/pb.h"
#include "tests/encoding/route_backends.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"

namespace pbconv::pb {
namespace {

using testing::Routes;

using demo_testing::Escaped;
using demo_testing::SameMessage;

// One step: `from` encoded as `type`, decoded into `to`, compared with `want`.
template <typename M>
std::string Step(const M& from, EncodingType type, M& to, const M& want) {
  base::Result<std::string> bytes = Routes().Objet2Bytes(from, type);
  EXPECT_TRUE(bytes) << bytes.error();
  if (!bytes) return "";
  base::Result<void> read = Routes().Bytes2Object(to, *bytes, type);
  EXPECT_TRUE(read) << read.error() << "\n" << Escaped(*bytes);
  std::string diff;
  EXPECT_TRUE(SameMessage(want, to, &diff)) << diff << "\n" << Escaped(*bytes);
  return *bytes;
}

template <typename M>
void RoundTrips(std::uint64_t seed, int rounds) {
  demo_testing::RandomMessage gen(seed);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    M msg, from_binary, from_json, from_yaml, back;
    gen.Fill(msg);
    Step(msg, EncodingTypeBinaryPB, from_binary, msg);
    const std::string json = Step(from_binary, EncodingTypeJSON, from_json, msg);
    const std::string yaml = Step(from_json, EncodingTypeYaml, from_yaml, msg);
    Step(from_yaml, EncodingTypeBinaryPB, back, msg);
    base::Result<std::string> json_again = Routes().Objet2Bytes(from_yaml, EncodingTypeJSON);
    ASSERT_TRUE(json_again) << json_again.error();
    EXPECT_EQ(*json_again, json);
    base::Result<std::string> yaml_again = Routes().Objet2Bytes(from_yaml, EncodingTypeYaml);
    ASSERT_TRUE(yaml_again) << yaml_again.error();
    EXPECT_EQ(*yaml_again, yaml);
    if (::testing::Test::HasFailure()) return;
  }
}

class AllKindsRoute : public testing::RouteTest {};
PBCONV_ROUTES_OVER_BACKENDS(AllKindsRoute);

TEST_P(AllKindsRoute, KeepsEveryProto3Kind) { RoundTrips<demo::kinds::AllKinds3>(21, 150); }

TEST_P(AllKindsRoute, KeepsEveryProto2Kind) { RoundTrips<demo::kinds2::AllKinds2>(22, 150); }

// The number -0 of a float or double keeps its sign through every form.
TEST_P(AllKindsRoute, KeepsTheSignOfNegativeZero) {
  demo::kinds::AllKinds3 msg;
  msg.set_f_double(-0.0);
  msg.add_r_double(-0.0);
  msg.set_o_float(-0.0f);
  for (EncodingType type : {EncodingTypeBinaryPB, EncodingTypeJSON, EncodingTypeYaml}) {
    SCOPED_TRACE(type);
    demo::kinds::AllKinds3 back;
    Step(msg, type, back, msg);
    EXPECT_TRUE(std::signbit(back.f_double()));
    ASSERT_EQ(back.r_double_size(), 1);
    EXPECT_TRUE(std::signbit(back.r_double(0)));
    EXPECT_TRUE(back.has_o_float() && std::signbit(back.o_float()));
  }
}

}  // namespace
}  // namespace pbconv::pb
