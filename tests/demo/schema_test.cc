// The schema's registration: messages reach the runtime's pool under the
// path the schema is known by, which the runtime shows in its own texts.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "demo/demo.pb.h"

namespace {

TEST(Schema, RegistersUnderItsRepositoryPath) {
  const google::protobuf::FileDescriptor* file =
      google::protobuf::DescriptorPool::generated_pool()->FindFileByName("demo/demo.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(foo::bar::A::descriptor()->file(), file);
  EXPECT_EQ(foo::bar::C::descriptor()->file(), file);
}

}  // namespace
