// The registered schema and the build bit it is served with.
#include <unistd.h>

#include <fstream>
#include <string>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "proto/build_bit.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;

TEST(Schema, RegistersUnderItsRepositoryPath) {
  const auto* file = DescriptorPool::generated_pool()->FindFileByName("demo/demo.proto");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->package(), "foo.bar");
  EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO3);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  ASSERT_EQ(file->message_type_count(), 4);
  EXPECT_EQ(file->message_type(0)->full_name(), "foo.bar.A");
  EXPECT_EQ(file->message_type(1)->full_name(), "foo.bar.B");
  EXPECT_EQ(file->message_type(2)->full_name(), "foo.bar.BindAddr");
  EXPECT_EQ(file->message_type(3)->full_name(), "foo.bar.C");
}

struct FieldRow {
  const char* message;
  const char* field;
  int number;
  FieldDescriptor::Type type;
  const char* message_type;  // for message fields
  bool repeated;
  const char* json_name;
};

TEST(Schema, FieldsAreAsDeclared) {
  using T = FieldDescriptor;
  const FieldRow rows[] = {
      {"foo.bar.A", "def", 1, T::TYPE_MESSAGE, "foo.bar.A.A_def", false, "def"},
      {"foo.bar.A", "abc", 2, T::TYPE_STRING, nullptr, false, "abc"},
      {"foo.bar.A.A_def", "member1", 1, T::TYPE_STRING, nullptr, false, "member1"},
      {"foo.bar.A.A_def", "member2", 2, T::TYPE_MESSAGE, "foo.bar.B", false, "member2"},
      {"foo.bar.A.A_def", "member3", 3, T::TYPE_MESSAGE, "foo.bar.A.A_def.A_def_member3Elem", true, "member3"},
      {"foo.bar.A.A_def", "accessPoint", 4, T::TYPE_MESSAGE, "foo.bar.BindAddr", true, "accessPoint"},
      {"foo.bar.A.A_def.A_def_member3Elem", "name", 1, T::TYPE_STRING, nullptr, false, "name"},
      {"foo.bar.A.A_def.A_def_member3Elem", "valid", 2, T::TYPE_BOOL, nullptr, false, "valid"},
      {"foo.bar.B", "ghi", 1, T::TYPE_STRING, nullptr, true, "ghi"},
      {"foo.bar.B", "abc", 2, T::TYPE_STRING, nullptr, false, "abc"},
      {"foo.bar.B", "def", 3, T::TYPE_MESSAGE, "foo.bar.B.B_def", false, "def"},
      {"foo.bar.B.B_def", "member1", 1, T::TYPE_STRING, nullptr, false, "member1"},
      {"foo.bar.BindAddr", "addr", 1, T::TYPE_STRING, nullptr, false, "addr"},
      {"foo.bar.BindAddr", "port", 2, T::TYPE_INT32, nullptr, false, "port"},
      {"foo.bar.C", "BValue", 1, T::TYPE_MESSAGE, "foo.bar.B", false, "BValue"},
      {"foo.bar.C", "AValue", 2, T::TYPE_MESSAGE, "foo.bar.A", false, "AValue"},
  };
  std::string last;
  int index = 0;
  for (const FieldRow& r : rows) {
    SCOPED_TRACE(std::string(r.message) + "." + r.field);
    const Descriptor* d = DescriptorPool::generated_pool()->FindMessageTypeByName(r.message);
    ASSERT_NE(d, nullptr);
    index = last == r.message ? index + 1 : 0;
    last = r.message;
    ASSERT_LT(index, d->field_count());
    const FieldDescriptor* f = d->field(index);  // declaration order
    EXPECT_EQ(f->name(), r.field);
    EXPECT_EQ(f->number(), r.number);
    EXPECT_EQ(f->type(), r.type);
    EXPECT_EQ(f->is_repeated(), r.repeated);
    EXPECT_EQ(f->json_name(), r.json_name);
    EXPECT_FALSE(f->has_presence() && f->type() != T::TYPE_MESSAGE && !f->containing_oneof());
    if (r.message_type) {
      EXPECT_EQ(f->message_type()->full_name(), r.message_type);
    }
  }
  const Descriptor* c = foo::bar::C::descriptor();
  ASSERT_EQ(c->oneof_decl_count(), 1);
  EXPECT_EQ(c->oneof_decl(0)->full_name(), "foo.bar.C.select");
  EXPECT_EQ(c->oneof_decl(0)->field(0)->name(), "BValue");
  EXPECT_EQ(c->oneof_decl(0)->field(1)->name(), "AValue");
}

TEST(Schema, AbsentRecordsGiveDefaults) {
  foo::bar::A a;
  EXPECT_FALSE(a.has_def());
  EXPECT_EQ(a.abc(), "");
  EXPECT_EQ(a.def().member1(), "");  // read through the absent A_def
  foo::bar::C c;
  EXPECT_EQ(c.select_case(), foo::bar::C::SELECT_NOT_SET);
  EXPECT_FALSE(c.has_bvalue());
  EXPECT_FALSE(c.has_avalue());
  c.mutable_avalue();
  EXPECT_FALSE(c.has_bvalue());
  EXPECT_TRUE(c.has_avalue());
}

TEST(BuildBit, DerivationGivesZeroForUnreadableOrForeignFiles) {
  EXPECT_EQ(proto::DeriveBuildBit("/nonexistent/demo"), 0);
  EXPECT_EQ(proto::DeriveBuildBit("/"), 0);
  char path[] = "/tmp/demo-bit-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << "not an executable";
  EXPECT_EQ(proto::DeriveBuildBit(path), 0);
  unlink(path);
}

TEST(BuildBit, IsTheDerivationOfTheRunningExecutable) {
  proto::SetBuildBitForTesting(-1);
  EXPECT_EQ(proto::BuildBit(), proto::DeriveBuildBit("/proc/self/exe"));
  EXPECT_EQ(proto::DeriveBuildBit("/proc/self/exe"), proto::DeriveBuildBit("/proc/self/exe"));
}

TEST(BuildBit, HookForcesEitherPrefix) {
  proto::SetBuildBitForTesting(0);
  EXPECT_EQ(proto::ErrorPrefix(), "proto: ");
  proto::SetBuildBitForTesting(1);
  EXPECT_EQ(proto::BuildBit(), 1);
  EXPECT_EQ(proto::ErrorPrefix(), "proto:\xC2\xA0");
  proto::SetBuildBitForTesting(-1);
}

}  // namespace
