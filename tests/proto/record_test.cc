// The record itself, where the codec suites cannot see it: an unset field
// reads as its default (proto2 declared defaults too), strings view the
// input unless an escape was decoded, unknown data kept as read is dropped
// when asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "base/result.h"
#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "demo/demo.pb.h"
#include "proto/internal/backend/record_model.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/build_bit.h"
#include "proto/wire.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::internal::RecordModel;
using proto::record::Form;
using proto::schema::Kind;

// The record read from `in`, on `arena`; the test fails when it does not read.
const proto::record::Rec* Read(const google::protobuf::Descriptor* type, std::string_view in, Form from,
                               proto::record::Arena& arena) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  base::Result<proto::record::Rec*> r = proto::record::ReadRecord(context.Of(type), context, in, from, {}, arena);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : nullptr;
}

TEST(Record, UnsetFieldsReadTheirDefaults) {
  proto::record::Arena arena;
  const proto::record::Rec* r = Read(demo::kinds2::AllKinds2::descriptor(), "", Form::kBinary, arena);
  ASSERT_NE(r, nullptr);
  const demo::kinds2::AllKinds2& want = demo::kinds2::AllKinds2::default_instance();
  const google::protobuf::Reflection* reflection = want.GetReflection();
  int with_default = 0;
  for (const proto::schema::Field& f : proto::record::TableOf(r)->fields) {
    if (f.shape != proto::schema::ShapeKind::kSingular || proto::schema::IsMessageKind(f.kind)) continue;
    SCOPED_TRACE(f.name);
    const google::protobuf::FieldDescriptor* fd = f.cold->descriptor;
    if (fd->has_default_value()) ++with_default;
    EXPECT_FALSE(RecordModel::Has(r, f));
    std::string scratch;
    const proto::internal::JsonScalar v = RecordModel::Value(r, f, -1, &scratch);
    switch (fd->cpp_type()) {
      case google::protobuf::FieldDescriptor::CPPTYPE_INT32: EXPECT_EQ(v.i, reflection->GetInt32(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_INT64: EXPECT_EQ(v.i, reflection->GetInt64(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT32: EXPECT_EQ(v.u, reflection->GetUInt32(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_UINT64: EXPECT_EQ(v.u, reflection->GetUInt64(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_FLOAT: EXPECT_EQ(v.d, reflection->GetFloat(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE: EXPECT_EQ(v.d, reflection->GetDouble(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_BOOL: EXPECT_EQ(v.b, reflection->GetBool(want, fd)); break;
      case google::protobuf::FieldDescriptor::CPPTYPE_ENUM:
        EXPECT_EQ(v.i, reflection->GetEnumValue(want, fd));
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_STRING:
        EXPECT_EQ(v.s, reflection->GetString(want, fd));
        break;
      case google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE: break;
    }
  }
  EXPECT_GE(with_default, 9);  // the schema declares them: the loop saw them
}

// Whether `s` lies inside `in`.
bool Inside(std::string_view s, std::string_view in) {
  return s.data() >= in.data() && s.data() + s.size() <= in.data() + in.size();
}

TEST(Record, StringsViewTheInputUnlessAnEscapeWasDecoded) {
  const google::protobuf::Descriptor* type = demo::kinds::AllKinds3::descriptor();
  proto::record::Arena arena;
  const std::string json = R"({"fString":"plain","fBytes":"AQI=","rString":["a\"b","c"]})";
  const proto::record::Rec* r = Read(type, json, Form::kJson, arena);
  ASSERT_NE(r, nullptr);
  const proto::schema::Message& t = *proto::record::TableOf(r);
  const proto::schema::Field& f_string = *t.FindJson("fString");
  const proto::schema::Field& f_bytes = *t.FindJson("fBytes");
  const proto::schema::Field& r_string = *t.FindJson("rString");
  std::string scratch;
  EXPECT_EQ(RecordModel::Text(r, f_string, &scratch), "plain");
  EXPECT_TRUE(Inside(RecordModel::Text(r, f_string, &scratch), json));
  EXPECT_EQ(RecordModel::Text(r, f_bytes, &scratch), "\x01\x02");  // decoded from Base64: copied
  EXPECT_FALSE(Inside(RecordModel::Text(r, f_bytes, &scratch), json));
  const RecordModel::StringItems list = RecordModel::Strings(r, r_string);
  ASSERT_EQ(RecordModel::Count(list), 2);
  EXPECT_EQ(RecordModel::At(list, 0), "a\"b");
  EXPECT_FALSE(Inside(RecordModel::At(list, 0), json));
  EXPECT_TRUE(Inside(RecordModel::At(list, 1), json));

  // From binary, every string views the input.
  demo::kinds::AllKinds3 m;
  m.set_f_string("text");
  m.add_r_bytes(std::string(1, '\xff'));
  const std::string bin = m.SerializeAsString();
  const proto::record::Rec* b = Read(type, bin, Form::kBinary, arena);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(Inside(RecordModel::Text(b, f_string, &scratch), bin));
  const RecordModel::StringItems bytes = RecordModel::Strings(b, *t.FindJson("rBytes"));
  ASSERT_EQ(RecordModel::Count(bytes), 1);
  EXPECT_TRUE(Inside(RecordModel::At(bytes, 0), bin));
}

// A string's view holds its length in 16 bits and a list's first kilobyte
// grows on the arena, the rest in a block of its own: values and lists on
// both sides of each bound, through the record and back, as the runtime's
// message writes them (binary and JSON; from JSON with an escape, so that
// the value is copied to the arena rather than viewed).
TEST(Record, KeepsValuesOfEveryLengthAndListsOfEverySize) {
  const google::protobuf::Descriptor* type = demo::kinds::AllKinds3::descriptor();
  proto::schema::Context& context = proto::schema::Context::Generated();
  const proto::schema::Message& table = context.Of(type);
  auto through = [&](const std::string& in, Form from, Form to) {
    base::Buffer out;
    base::Result<void> r = proto::record::Convert(table, context, in, from, to, {}, out);
    return r ? out.ToString() : "error: " + r.error().text();
  };
  for (std::size_t length : {std::size_t{0}, std::size_t{65534}, std::size_t{65535}, std::size_t{70000}}) {
    for (int count : {1, 128, 129, 5000}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(count) + " elements");
      demo::kinds::AllKinds3 m;
      std::string value(length, 'x');
      if (length > 0) value[length / 2] = '"';
      m.set_f_string(value);
      for (int i = 0; i < count; ++i) {
        m.add_r_string(i == 0 || i == count - 1 ? value : std::to_string(i));
        m.add_r_message()->set_a(i);
        m.add_r_int64(-i);
      }
      const std::string bin = m.SerializeAsString();
      const base::Result<std::string> json = proto::WriteJson(m);
      ASSERT_TRUE(json) << json.error();
      EXPECT_TRUE(through(bin, Form::kBinary, Form::kBinary) == bin);
      EXPECT_TRUE(through(bin, Form::kBinary, Form::kJson) == *json);
      EXPECT_TRUE(through(*json, Form::kJson, Form::kBinary) == bin);
    }
  }
}

// The JSON reader's option through the conversion entry: unknown members and
// enum names refused, or skipped, as through a runtime message.
TEST(Record, ConvertsJsonWithUnknownNamesAsTheRuntimePathDoes) {
  const std::string json = R"({"fInt32":1,"nope":{"x":[1]},"rEnum":["NOPE","RED"],"fEnum":"NOPE"})";
  proto::schema::Context& context = proto::schema::Context::Generated();
  const proto::schema::Message& table = context.Of(demo::kinds::AllKinds3::descriptor());
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard ? "discarding" : "refusing");
    base::Buffer ours;
    base::Result<void> got =
        proto::record::Convert(table, context, json, Form::kJson, Form::kBinary, {discard}, ours);
    demo::kinds::AllKinds3 m;
    proto::ReadJsonOptions options;
    options.discard_unknown = discard;
    base::Result<void> want = proto::ReadJson(json, m, options);
    ASSERT_EQ(got.ok(), want.ok());
    if (!got) {
      EXPECT_EQ(got.error().text(), want.error().text());
      continue;
    }
    base::Result<std::string> theirs = proto::EncodeBinary(m);
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_EQ(ours.view(), *theirs);
    EXPECT_FALSE(ours.view().empty());
  }
}

// Unknown data kept as read goes as before when discarding is asked for,
// padded values and numbers only a group may hold among it, at every depth;
// what the rules refuse is refused all the same.
TEST(Record, DiscardingDropsUnknownDataKeptAsRead) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  const proto::schema::Message& table = context.Of(foo::bar::A::descriptor());
  auto convert = [&](std::string_view hex) {
    base::Buffer out;
    base::Result<void> r = proto::record::Convert(table, context, demo_testing::FromHex(hex), Form::kBinary,
                                                  Form::kBinary, {true}, out);
    return r ? demo_testing::ToHex(out.view()) : r.error().text();
  };
  EXPECT_EQ(convert("98 01 AA 80 00 0A 06 0A 01 79 20 87 00 12 01 78 9B 01 80 80 80 80 10 00 9C 01"),
            "0A 03 0A 01 79 12 01 78");
  EXPECT_EQ(convert("9B 01 0E 9C 01"), std::string(proto::ErrorPrefix()) + "cannot parse reserved wire type");
}

}  // namespace

namespace {

// A worker's arena is reset per record: it keeps only the block it hands out
// from (not a large request's block of its own), which serves again from its
// start, so a stream's memory stays that of its largest record.
TEST(Arena, ResetKeepsTheBlockInUseAndServesFromItsStart) {
  proto::record::Arena arena;
  for (int i = 0; i < 40; ++i) std::memset(arena.Allocate(100 << 10), 1, 100 << 10);  // blocks that double
  const std::size_t grown = arena.reserved();
  char* big = static_cast<char*>(arena.Allocate(std::size_t{40} << 20));  // a block of its own, listed first
  std::memset(big, 2, std::size_t{40} << 20);
  char* last = static_cast<char*>(arena.Allocate(8));
  arena.Reset();
  const std::size_t kept = arena.reserved();
  EXPECT_GT(kept, std::size_t{0});
  EXPECT_LT(kept, grown);
  for (int round = 0; round < 3; ++round) {
    char* first = static_cast<char*>(arena.Allocate(kept / 4));
    EXPECT_LE(first, last);  // from the start of the same block
    std::memset(first, 3, kept / 4);
    EXPECT_EQ(arena.reserved(), kept);
    arena.Reset();
    EXPECT_EQ(arena.reserved(), kept);
  }
}

}  // namespace
