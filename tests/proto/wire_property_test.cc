// Cross-check of the binary decoder against the runtime's parser: random
// messages of A and C with every field set now and then, random unknown data
// of every wire type in every message (groups nested up to the runtime's own
// limit), serialized by the runtime.
#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <string>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/wire.h"
#include "tests/proto/backends.h"
#include "tests/testing/random_message.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using google::protobuf::UnknownFieldSet;
using google::protobuf::util::MessageDifferencer;

// The runtime's parser refuses more than 100 levels of messages and groups
// below the top-level message.
constexpr int kRuntimeDepth = 100;

template <typename M>
void CrossCheck(std::uint64_t seed, int rounds) {
  demo_testing::RandomMessageOptions options;
  options.unknown_fields = true;
  options.unknown_group_depth = kRuntimeDepth;
  demo_testing::RandomMessage gen(seed, options);
  for (int i = 0; i < rounds; ++i) {
    M original;
    gen.Fill(original);
    const std::string bytes = original.SerializeAsString();
    SCOPED_TRACE("round " + std::to_string(i) + ": " + demo_testing::ToHex(bytes.substr(0, 200)));

    M theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    M ours;
    base::Result<void> r = Codecs().DecodeBinary(bytes, ours);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(MessageDifferencer::Equals(ours, theirs));
    base::Result<std::string> out = Codecs().EncodeBinary(ours);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(demo_testing::ToHex(*out), demo_testing::ToHex(bytes));
  }
  // The generator must have reached the deep chains it aims at.
  EXPECT_GT(gen.deep_chains(), rounds / 20);
}

class WireProperty : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(WireProperty);

TEST_P(WireProperty, AgreesWithTheRuntimeOnA) { CrossCheck<foo::bar::A>(1, 3000); }

TEST_P(WireProperty, AgreesWithTheRuntimeOnC) { CrossCheck<foo::bar::C>(2, 3000); }

// Every field kind, extensions, groups and a MessageSet. Map entries leave in
// no fixed order, so the bytes written are compared as what they parse to.
template <typename M>
void CrossCheckAllKinds(std::uint64_t seed, int rounds) {
  demo_testing::RandomMessageOptions options;
  options.unknown_fields = true;
  options.unknown_group_depth = 8;
  demo_testing::RandomMessage gen(seed, options);
  for (int i = 0; i < rounds; ++i) {
    M original;
    gen.Fill(original);
    const std::string bytes = original.SerializeAsString();
    SCOPED_TRACE("round " + std::to_string(i) + ": " + demo_testing::ToHex(bytes.substr(0, 200)));
    M theirs, ours;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    base::Result<void> r = Codecs().DecodeBinary(bytes, ours);
    ASSERT_TRUE(r) << r.error();
    std::string diff;
    ASSERT_TRUE(demo_testing::SameMessage(ours, theirs, &diff)) << diff;
    base::Result<std::string> out = Codecs().EncodeBinary(ours);
    ASSERT_TRUE(out) << out.error();
    M back;
    ASSERT_TRUE(back.ParseFromString(*out));
    ASSERT_TRUE(demo_testing::SameMessage(back, theirs, &diff)) << diff;
  }
}

TEST_P(WireProperty, AgreesWithTheRuntimeOnEveryProto3Kind) { CrossCheckAllKinds<demo::kinds::AllKinds3>(3, 300); }

TEST_P(WireProperty, AgreesWithTheRuntimeOnEveryProto2Kind) { CrossCheckAllKinds<demo::kinds2::AllKinds2>(4, 300); }

// The chains of the cross-check end where the runtime gives up; the decoder
// goes on beyond it.
TEST_P(WireProperty, TakesGroupsDeeperThanTheRuntime) {
  for (int levels : {kRuntimeDepth, kRuntimeDepth + 1}) {
    SCOPED_TRACE(levels);
    foo::bar::A a;
    UnknownFieldSet* g = a.GetReflection()->MutableUnknownFields(&a);
    for (int l = 0; l < levels; ++l) g = g->AddGroup(1);
    const std::string bytes = a.SerializeAsString();
    foo::bar::A theirs, ours;
    EXPECT_EQ(theirs.ParseFromString(bytes), levels <= kRuntimeDepth);
    ASSERT_TRUE(Codecs().DecodeBinary(bytes, ours));
    EXPECT_EQ(*Codecs().EncodeBinary(ours), bytes);
  }
}

}  // namespace
