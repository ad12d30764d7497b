/*
 * Checks the compiled schema tables, which hold one row per field, against the protobuf
 * descriptors they are built from. A Context turns a descriptor into its table, and the tests then
 * compare rows, links between tables, and lookups by name and number with literal expectations or
 * with the descriptor's own answers. The first three tests share the Context for generated types,
 * whose tables keep one address however often they are asked for. The last one builds short-lived
 * pools instead and runs whole JSON and binary conversions over them, where a Context, if kept, is
 * released before the pool it was made for.
 */
#include "proto/internal/schema/schema.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/json.h"
#include "proto/wire.h"
#include "tests/testing/wire_hex.h"

namespace {

using namespace pbconv;  // NOLINT(google-build-using-namespace)
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptorProto;
using proto::schema::Context;
using proto::schema::Field;
using proto::schema::Kind;
using proto::schema::ShapeKind;
using proto::schema::WellKnownKind;
using proto::schema::WireWriteKind;

// A definition that doesn't parse is reported here, but the file is returned all the same, so the
// caller's own check on building it fails as well.
FileDescriptorProto FileOf(std::string_view text) {
  FileDescriptorProto file;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &file));
  return file;
}

// After reporting an unknown name it returns the first row, since a reference must refer to
// something; this needs a table with at least one field. The test goes on, so later mismatches may
// only follow from the wrong name.
const Field& FieldNamed(const proto::schema::Message& t, std::string_view name) {
  for (const Field& f : t.fields)
    if (f.name == name) return f;
  ADD_FAILURE() << "no field " << name;
  return t.fields.front();
}

// The rows say what the file's syntax and options mean, so no codec asks the
// syntax again.
TEST(CompiledSchema, RowsHoldTheResolvedFeatures) {
  struct Case {
    std::string_view type, field;
    Kind kind;
    ShapeKind shape;
    WireWriteKind wire_write;
    bool explicit_presence, packed, closed_enum;
    std::string_view tag_hex;
  };
  // The tag bytes are the varint of the field number shifted left by three, plus the wire type.
  // "92 02" is 18 + 2 * 128 = 274, or 34 * 8 + 2: field 34, length-delimited. "EB 03" is 491, or
  // 61 * 8 + 3: field 61, the start of a group.
  const Case cases[] = {
      {"demo.kinds.AllKinds3", "f_int32", Kind::kInt32, ShapeKind::kSingular, WireWriteKind::kImplicit, false, false,
       false, "08"},
      {"demo.kinds.AllKinds3", "o_string", Kind::kString, ShapeKind::kSingular, WireWriteKind::kExplicit, true, false,
       false, "92 02"},
      {"demo.kinds.AllKinds3", "u_int32", Kind::kInt32, ShapeKind::kList, WireWriteKind::kRepeated, false, false, false,
       "E8 03"},
      {"demo.kinds.AllKinds3", "oneof_uint64", Kind::kUInt64, ShapeKind::kSingular, WireWriteKind::kExplicit, true,
       false, false, "80 07"},
      {"demo.kinds.AllKinds3", "map_int32_int32", Kind::kMessage, ShapeKind::kMap, WireWriteKind::kMap, false, false,
       false, "8A 05"},
      {"demo.kinds2.AllKinds2", "f_enum", Kind::kEnum, ShapeKind::kSingular, WireWriteKind::kExplicit, true, false,
       true, "80 01"},
      {"demo.kinds2.AllKinds2", "r_enum", Kind::kEnum, ShapeKind::kList, WireWriteKind::kRepeated, false, false, true,
       "A0 02"},
      {"demo.kinds2.AllKinds2", "p_enum", Kind::kEnum, ShapeKind::kList, WireWriteKind::kPacked, false, true, true,
       "C2 03"},
      {"demo.kinds2.AllKinds2", "optionalgroup", Kind::kGroup, ShapeKind::kSingular, WireWriteKind::kExplicit, true,
       false, false, "EB 03"},
  };
  Context& context = Context::Generated();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "." + std::string(c.field));
    const Descriptor* d =
        c.type == "demo.kinds.AllKinds3" ? demo::kinds::AllKinds3::descriptor() : demo::kinds2::AllKinds2::descriptor();
    // The choice above knows two types and takes the second for any other name, so a case with a
    // mistyped or new type stops here rather than being checked against the wrong table.
    ASSERT_EQ(d->full_name(), c.type);
    const Field& f = FieldNamed(context.Of(d), c.field);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.shape, c.shape);
    EXPECT_EQ(f.wire_write, c.wire_write);
    EXPECT_EQ(f.explicit_presence, c.explicit_presence);
    EXPECT_EQ(f.packed, c.packed);
    // The row holds a pointer to the enum's table where the enum is closed and null elsewhere, so
    // one field carries both the fact and the values to check against.
    EXPECT_EQ(f.closed_enum != nullptr, c.closed_enum);
    EXPECT_EQ(demo_testing::ToHex(std::string(f.tag, f.tag_len)), c.tag_hex);
  }
}

TEST(CompiledSchema, LinksSubTablesMapRowsAndWellKnownTypes) {
  Context& context = Context::Generated();
  const proto::schema::Message& t = context.Of(demo::kinds::AllKinds3::descriptor());
  const Field& map = FieldNamed(t, "map_string_timestamp");
  // Must stop the test when null, as the key's row is read right after.
  ASSERT_NE(map.map_key, nullptr);
  EXPECT_EQ(map.map_key->kind, Kind::kString);
  EXPECT_EQ(map.map_value->kind, Kind::kMessage);
  // A map's row carries the well-known kind of its value type, although the row's own message is
  // the entry type, as the next lines show.
  EXPECT_EQ(map.well_known, WellKnownKind::kTimestamp);
  EXPECT_TRUE(map.message->map_entry);
  EXPECT_EQ(map.value_message()->well_known, WellKnownKind::kTimestamp);
  EXPECT_EQ(FieldNamed(t, "w_any").well_known, WellKnownKind::kAny);
  // Recursion closes its loop: the map's value table is the table itself.
  EXPECT_EQ(FieldNamed(t, "map_int64_self").value_message(), &t);
  EXPECT_TRUE(t.may_hold_maps);
  // Both the JSON name and the name as declared lead to the same row, because JSON input may use
  // either.
  EXPECT_EQ(t.FindJson("fInt32"), &FieldNamed(t, "f_int32"));
  EXPECT_EQ(t.FindJson("f_int32"), &FieldNamed(t, "f_int32"));
  EXPECT_EQ(t.Find(16), &FieldNamed(t, "f_enum"));
  EXPECT_EQ(t.Find(2000), nullptr);
  // The same table every time, from any thread.
  const proto::schema::Message* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes its own element of the array, so no lock is needed, and joining them all
  // makes the writes visible to the comparison.
  for (auto& s : seen) threads.emplace_back([&] { s = &context.Of(demo::kinds::AllKinds3::descriptor()); });
  for (std::thread& th : threads) th.join();
  for (const auto* s : seen) EXPECT_EQ(s, &t);
}

// The codecs read enums, names and oneofs from the rows alone: the rows must
// answer as the descriptors do (aliases: the first declared name shows).
TEST(CompiledSchema, EnumTablesAndNamesAnswerAsTheDescriptorsDo) {
  Context& context = Context::Generated();
  for (const Descriptor* d : {demo::kinds::AllKinds3::descriptor(), demo::kinds2::AllKinds2::descriptor()}) {
    const proto::schema::Message& t = context.Of(d);
    EXPECT_EQ(t.full_name, d->full_name());
    EXPECT_EQ(t.name, d->name());
    for (const Field& f : t.fields) {
      SCOPED_TRACE(f.cold->descriptor->full_name());
      EXPECT_EQ(f.cold->full_name, f.cold->descriptor->full_name());
      // The oneof that protobuf makes up for a proto3 optional field doesn't count as real, so
      // such a field is expected to have an empty oneof name.
      const auto* oneof = f.cold->descriptor->real_containing_oneof();
      EXPECT_EQ(f.cold->oneof_name, oneof == nullptr ? "" : oneof->full_name());
      const google::protobuf::EnumDescriptor* e = f.cold->descriptor->enum_type();
      // Both sides must be null together; past the next line, both can be followed.
      ASSERT_EQ(f.enum_type == nullptr, e == nullptr);
      if (e == nullptr) continue;
      EXPECT_EQ(f.enum_type->full_name, e->full_name());
      // Whether an enum is closed depends on the file that declares the enum, not on the message
      // that uses it, hence the enum's own file is asked.
      EXPECT_EQ(f.closed_enum != nullptr, e->file()->syntax() == google::protobuf::FileDescriptor::SYNTAX_PROTO2);
      EXPECT_EQ(f.enum_type->null_value, e->full_name() == "google.protobuf.NullValue");
      for (int i = 0; i < e->value_count(); ++i) {
        const auto* v = e->value(i);
        const proto::schema::EnumValue* by_name = f.enum_type->FindName(v->name());
        ASSERT_NE(by_name, nullptr) << v->name();
        EXPECT_EQ(by_name->number, v->number());
        const proto::schema::EnumValue* by_number = f.enum_type->FindNumber(v->number());
        ASSERT_NE(by_number, nullptr);
        // Compared with the descriptor's lookup by number rather than with this value's own name,
        // which differs for an alias: for CRIMSON, number 1 must give RED.
        EXPECT_EQ(by_number->name, e->FindValueByNumber(v->number())->name());
      }
      EXPECT_EQ(f.enum_type->FindName("NO_SUCH_VALUE"), nullptr);
      EXPECT_EQ(f.enum_type->FindNumber(12345), nullptr);
    }
  }
  const google::protobuf::EnumDescriptor* color = demo::kinds::Color_descriptor();
  const Field& f_enum = FieldNamed(context.Of(demo::kinds::AllKinds3::descriptor()), "f_enum");
  ASSERT_EQ(f_enum.enum_type->full_name, color->full_name());
  EXPECT_EQ(f_enum.enum_type->FindNumber(1)->name, "RED");  // not its alias CRIMSON
  // Six names share five numbers, since CRIMSON repeats the number of RED: the table by number
  // keeps one entry for the two, the table by name keeps both.
  EXPECT_EQ(f_enum.enum_type->by_number.size(), 5u);
  EXPECT_EQ(f_enum.enum_type->by_name.size(), 6u);
}

// One file name, one type name, two shapes: each pool built in turn must be
// read by its own rows, with or without a Context kept for it, though the
// second pool's descriptors may lie where the first one's lay.
TEST(CompiledSchema, AFreedPoolNeverLeavesAStaleTable) {
  // Both shapes use field number 1 but differ in name and type, so rows left from the other pool
  // would show. The string "x" is tag 0A, length 1, byte 78; the integer 7 is tag 08, byte 07.
  const std::string_view shapes[] = {
      R"(name: "s.proto" package: "s" syntax: "proto3"
         message_type { name: "M"
                        field { name: "a" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING json_name: "a" } })",
      R"(name: "s.proto" package: "s" syntax: "proto3"
         message_type { name: "M"
                        field { name: "b" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 json_name: "b" } })",
  };
  const std::string_view json[] = {R"({"a":"x"})", R"({"b":7})"};
  const std::string_view wire[] = {"0A 01 78", "08 07"};
  for (bool keep_context : {false, true}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(keep_context ? "with" : "without") + " a Context, round " + std::to_string(round));
      // Alternating the shape gives each pool a different layout from the one freed just before
      // it.
      const int k = round % 2;
      auto pool = std::make_unique<DescriptorPool>();
      ASSERT_NE(pool->BuildFile(FileOf(shapes[k])), nullptr);
      std::unique_ptr<Context> context;
      if (keep_context) context = std::make_unique<Context>(pool.get());
      {
        // The inner scope ends the message first and then its factory, both of which depend on the
        // pool's descriptors, before the Context and the pool go.
        google::protobuf::DynamicMessageFactory factory(pool.get());
        std::unique_ptr<google::protobuf::Message> m(
            factory.GetPrototype(pool->FindMessageTypeByName("s.M"))->New());
        base::Result<void> read = proto::ReadJson(json[k], *m);
        ASSERT_TRUE(read) << read.error();
        base::Result<std::string> bytes = proto::EncodeBinary(*m);
        ASSERT_TRUE(bytes) << bytes.error();
        EXPECT_EQ(demo_testing::ToHex(*bytes), wire[k]);
        ASSERT_TRUE(proto::DecodeBinary(*bytes, *m));
        base::Result<std::string> text = proto::WriteJson(*m);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, json[k]);
      }
      context.reset();  // before its pool
    }
  }
}

}  // namespace
