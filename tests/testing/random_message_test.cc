// The random message generator reaches every field of the all-kinds schemas,
// and what it makes is valid: the runtime's parser and JSON printer take it.
#include "tests/testing/random_message.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Full names of the fields and extensions `msg` sets, at every level.
void CollectSet(const Message& msg, std::set<std::string>& seen) {
  std::vector<const FieldDescriptor*> fields;
  msg.GetReflection()->ListFields(msg, &fields);
  for (const FieldDescriptor* fd : fields) {
    seen.insert(fd->full_name());
    if (fd->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    const google::protobuf::Reflection* r = msg.GetReflection();
    if (fd->is_repeated()) {
      for (int i = 0; i < r->FieldSize(msg, fd); ++i) CollectSet(r->GetRepeatedMessage(msg, fd, i), seen);
    } else {
      CollectSet(r->GetMessage(msg, fd), seen);
    }
  }
}

template <typename M>
void CheckReachesEveryField(std::uint64_t seed, bool has_extensions) {
  demo_testing::RandomMessage gen(seed);
  std::set<std::string> seen;
  for (int round = 0; round < 300; ++round) {
    M msg;
    gen.Fill(msg);
    ASSERT_TRUE(msg.IsInitialized()) << msg.InitializationErrorString();
    M parsed;
    ASSERT_TRUE(parsed.ParseFromString(msg.SerializeAsString()));
    std::string diff;
    ASSERT_TRUE(demo_testing::SameMessage(msg, parsed, &diff)) << diff;
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &json).ok()) << msg.DebugString();
    CollectSet(msg, seen);
  }
  const Descriptor* d = M::descriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* fd = d->field(i);
    // A NullValue without presence has only its default: never listed as set.
    if (fd->enum_type() != nullptr && fd->enum_type()->value_count() == 1 && !fd->has_presence()) continue;
    EXPECT_TRUE(seen.count(fd->full_name())) << fd->full_name();
  }
  std::vector<const FieldDescriptor*> extensions;
  d->file()->pool()->FindAllExtensions(d, &extensions);
  EXPECT_EQ(extensions.empty(), !has_extensions);
  for (const FieldDescriptor* fd : extensions) EXPECT_TRUE(seen.count(fd->full_name())) << fd->full_name();
}

TEST(RandomMessage, ReachesEveryFieldOfTheProto3Schema) { CheckReachesEveryField<demo::kinds::AllKinds3>(1, false); }

TEST(RandomMessage, ReachesEveryFieldOfTheProto2Schema) { CheckReachesEveryField<demo::kinds2::AllKinds2>(2, true); }

TEST(RandomMessage, IsDeterministicForOneSeed) {
  demo_testing::RandomMessage a(7), b(7), c(8);
  demo::kinds::AllKinds3 ma, mb, mc;
  a.Fill(ma);
  b.Fill(mb);
  c.Fill(mc);
  // Compared as messages: map entries serialize in no fixed order.
  std::string diff;
  EXPECT_TRUE(demo_testing::SameMessage(ma, mb, &diff)) << diff;
  EXPECT_FALSE(demo_testing::SameMessage(ma, mc, &diff));
}

TEST(RandomMessage, KeepsWithinItsMessageBudget) {
  demo_testing::RandomMessageOptions options;
  options.max_messages = 10;
  options.field_one_in = 1;  // every field, every time
  demo_testing::RandomMessage gen(3, options);
  for (int round = 0; round < 20; ++round) {
    demo::kinds::AllKinds3 msg;
    gen.Fill(msg);
    // Every map of messages and every Any adds a few messages past the budget,
    // never a tree of them.
    EXPECT_LT(msg.ByteSizeLong(), 200000u);
  }
}

}  // namespace
