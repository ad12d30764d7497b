// The tables the generator compiles into a program (schema::StaticTables)
// against the tables a descriptor pool gives, on the all-kinds schemas: the
// same rows, the same lookups, and the same outputs of every codec.
#include "proto/internal/schema/static_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "base/buffer.h"
#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "tests/testing/random_message.h"

namespace pbconv::demo_testing {
// Sets two sources of schema rows side by side: those built from kKindsTables, reached through
// Static(), and those Context::Generated() makes from descriptors. One test gathers descriptors
// from two schema files and their imports, looks each up in both sources and hands the pairs to
// ExpectSameRow, then tries lookups that must miss. The others send random messages through
// record::Convert once per source and compare the results as strings. The rows of the two sources
// are separate objects, so types are matched across them by name, and row pointers are compared
// only within Static().
extern const proto::schema::StaticTablesData kKindsTables;
}  // namespace pbconv::demo_testing

namespace {

using namespace pbconv;  // NOLINT(google-build-using-namespace)
using google::protobuf::Descriptor;
using proto::record::Form;
using proto::schema::Context;
using proto::schema::Field;
using proto::schema::Message;
using proto::schema::StaticTables;

// Built on the first call and never deleted, so the row pointers it hands out stay valid for every
// test and no destructor runs at exit.
StaticTables& Static() {
  static StaticTables* tables = new StaticTables(demo_testing::kKindsTables);
  return *tables;
}

std::string_view Name(const Message* t) { return t == nullptr ? "" : t->full_name; }

// What an unset slot shows: the bytes, or a string's text (its pointer
// differs between the two sources).
std::string DefaultOf(const Field& f) {
  if (f.shape == proto::schema::ShapeKind::kSingular &&
      (f.kind == proto::schema::Kind::kString || f.kind == proto::schema::Kind::kBytes)) {
    const char* data;
    std::size_t size;
    // The slot holds a pointer and then a size. Copying them out with memcpy needs no alignment of
    // the slot, but it fixes this layout: a change to how string slots are stored must be made
    // here too.
    std::memcpy(&data, f.default_slot, sizeof data);
    std::memcpy(&size, f.default_slot + sizeof data, sizeof size);
    // The prefix marks the case for callers: the template check in the row test skips fields whose
    // result starts with it, an empty string included.
    return "text:" + std::string(data, size);
  }
  return std::string(reinterpret_cast<const char*>(f.default_slot), sizeof f.default_slot);
}

// s is the row under test and p the pool's. A failed EXPECT lets the other comparisons go on; a
// failed ASSERT leaves only this function, and stands where a later line would dereference a
// pointer that one side lacks.
void ExpectSameRow(const Field& s, const Field& p) {
  SCOPED_TRACE(std::string(p.cold->full_name));
  EXPECT_EQ(s.cold->full_name, p.cold->full_name);
  EXPECT_EQ(s.name, p.name);
  EXPECT_EQ(s.json_name, p.json_name);
  EXPECT_EQ(s.cold->oneof_name, p.cold->oneof_name);
  EXPECT_EQ(s.number, p.number);
  EXPECT_EQ(s.index, p.index);
  EXPECT_EQ(s.kind, p.kind);
  EXPECT_EQ(s.shape, p.shape);
  EXPECT_EQ(s.wire_type, p.wire_type);
  EXPECT_EQ(s.explicit_presence, p.explicit_presence);
  EXPECT_EQ(s.packed, p.packed);
  EXPECT_EQ(s.packable, p.packable);
  EXPECT_EQ(s.utf8_checked, p.utf8_checked);
  EXPECT_EQ(s.extension, p.extension);
  EXPECT_EQ(s.required, p.required);
  EXPECT_EQ(s.oneof, p.oneof);
  EXPECT_EQ(Name(s.message), Name(p.message));
  EXPECT_EQ(s.well_known, p.well_known);
  EXPECT_EQ(s.wire_write, p.wire_write);
  EXPECT_EQ(std::string_view(s.tag, s.tag_len), std::string_view(p.tag, p.tag_len));
  EXPECT_EQ(std::string_view(s.end_tag, s.end_tag_len), std::string_view(p.end_tag, p.end_tag_len));
  EXPECT_EQ(s.row, p.row);
  EXPECT_EQ(s.json_write, p.json_write);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.head[i], p.head[i]);
  ASSERT_EQ(s.cold->proto_head == nullptr, p.cold->proto_head == nullptr);
  if (p.cold->proto_head != nullptr) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.cold->proto_head[i], p.cold->proto_head[i]);
  }
  EXPECT_EQ(s.json_default, p.json_default);
  EXPECT_EQ(s.hint, p.hint);
  EXPECT_EQ(s.element_hint, p.element_hint);
  EXPECT_EQ(s.null_is_value, p.null_is_value);
  EXPECT_EQ(s.slot, p.slot);
  EXPECT_EQ(s.has_bit, p.has_bit);
  EXPECT_EQ(s.oneof_case, p.oneof_case);
  EXPECT_EQ(DefaultOf(s), DefaultOf(p));
  // One check covers both pointers: a row with a map_key must have a map_value too. Names are
  // enough here, since the entry type is a nested type that AddTypes also lists, and its own rows
  // are compared there.
  ASSERT_EQ(s.map_key == nullptr, p.map_key == nullptr);
  if (p.map_key != nullptr) {
    EXPECT_EQ(s.map_key->cold->full_name, p.map_key->cold->full_name);
    EXPECT_EQ(s.map_value->cold->full_name, p.map_value->cold->full_name);
  }
  ASSERT_EQ(s.enum_type == nullptr, p.enum_type == nullptr);
  EXPECT_EQ(s.closed_enum == nullptr, p.closed_enum == nullptr);
  if (p.enum_type == nullptr) return;
  EXPECT_EQ(s.enum_type->full_name, p.enum_type->full_name);
  EXPECT_EQ(s.enum_type->null_value, p.enum_type->null_value);
  // Compares in order and by both ends, so a missing value or two names of one number in swapped
  // places fail, not just a wrong name or number.
  auto same = [](auto a, auto b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.name == y.name && x.number == y.number; });
  };
  EXPECT_TRUE(same(s.enum_type->by_number, p.enum_type->by_number));
  EXPECT_TRUE(same(s.enum_type->by_name, p.enum_type->by_name));
}

// Lists a type before its nested ones, at any depth. The entry types protobuf makes for map fields
// are nested types, so they are listed too.
void AddTypes(const Descriptor* d, std::vector<const Descriptor*>* out) {
  out->push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) AddTypes(d->nested_type(i), out);
}

TEST(StaticTables, HoldThePoolBuiltRowsOfEveryTypeAndExtension) {
  Context& pool = Context::Generated();
  std::vector<const Descriptor*> types;
  std::vector<const google::protobuf::FieldDescriptor*> extensions;
  for (const Descriptor* root : {demo::kinds::AllKinds3::descriptor(), demo::kinds2::AllKinds2::descriptor()}) {
    const google::protobuf::FileDescriptor* file = root->file();
    for (int i = 0; i < file->message_type_count(); ++i) AddTypes(file->message_type(i), &types);
    // Goes one import deep; a file imported by both schemas is listed twice and merely checked
    // twice.
    for (int i = 0; i < file->dependency_count(); ++i) {
      for (int k = 0; k < file->dependency(i)->message_type_count(); ++k)
        AddTypes(file->dependency(i)->message_type(k), &types);
    }
    for (int i = 0; i < file->extension_count(); ++i) extensions.push_back(file->extension(i));
  }
  for (const Descriptor* d : types) {
    for (int i = 0; i < d->extension_count(); ++i) extensions.push_back(d->extension(i));
  }
  // Guards the extension loop below against passing because it found next to nothing to check.
  ASSERT_GT(extensions.size(), 3u);
  for (const Descriptor* d : types) {
    SCOPED_TRACE(d->full_name());
    const Message* s = Static().Find(d->full_name());
    ASSERT_NE(s, nullptr);
    const Message& p = pool.Of(d);
    EXPECT_EQ(s->full_name, p.full_name);
    EXPECT_EQ(s->name, p.name);
    EXPECT_EQ(s->well_known, p.well_known);
    EXPECT_EQ(s->oneof_count, p.oneof_count);
    EXPECT_EQ(s->extendable, p.extendable);
    EXPECT_EQ(s->message_set, p.message_set);
    EXPECT_EQ(s->map_entry, p.map_entry);
    EXPECT_EQ(s->has_maps, p.has_maps);
    EXPECT_EQ(s->may_hold_maps, p.may_hold_maps);
    EXPECT_EQ(s->may_hold_any, p.may_hold_any);
    EXPECT_EQ(s->may_hold_required, p.may_hold_required);
    EXPECT_EQ(s->wire_flat, p.wire_flat);
    EXPECT_EQ(s->json_flat, p.json_flat);
    EXPECT_EQ(s->record_size, p.record_size);
    EXPECT_EQ(s->string_slot, p.string_slot);
    ASSERT_EQ(s->fields.size(), p.fields.size());
    for (std::size_t i = 0; i < p.fields.size(); ++i) {
      ExpectSameRow(s->fields[i], p.fields[i]);
      const Field& f = p.fields[i];
      EXPECT_EQ(s->Find(f.number), &s->fields[i]);
      // The expected index comes from the pool's lookup rather than from i: should a name fit two
      // fields, both tables must choose the same one.
      EXPECT_EQ(s->FindJson(f.json_name), &s->fields[p.FindJson(f.json_name)->index]);
      EXPECT_EQ(s->FindJson(f.name), &s->fields[p.FindJson(f.name)->index]);
    }
    ASSERT_EQ(s->by_number.size(), p.by_number.size());
    for (std::size_t i = 0; i < p.by_number.size(); ++i) EXPECT_EQ(s->by_number[i]->number, p.by_number[i]->number);
    ASSERT_EQ(s->strings.size(), p.strings.size());
    // A new record is the same block but for the table it names.
    ASSERT_EQ(s->record_template.size(), p.record_template.size());
    for (const Field& f : p.fields) {
      // Strings are skipped because their slots hold pointers into each source's own data.
      if (DefaultOf(f).rfind("text:", 0) == 0) continue;
      const auto* sb = reinterpret_cast<const unsigned char*>(s->record_template.data());
      const auto* pb = reinterpret_cast<const unsigned char*>(p.record_template.data());
      EXPECT_EQ(std::memcmp(sb + f.slot, pb + f.slot, 4), 0) << f.cold->full_name;
    }
    EXPECT_EQ(Static().AnyType(*s, "type.googleapis.com/" + d->full_name()), s);
  }
  for (const google::protobuf::FieldDescriptor* fd : extensions) {
    SCOPED_TRACE(fd->full_name());
    const Message& extendee = *Static().Find(fd->containing_type()->full_name());
    const Field* s = Static().Extension(extendee, static_cast<std::uint64_t>(fd->number()));
    ASSERT_NE(s, nullptr);
    ExpectSameRow(*s, pool.Extension(fd));
    // An extension's JSON name has brackets around it, and the lookup takes the name without them:
    // "[demo.kinds2.ext_int32]" is looked up as "demo.kinds2.ext_int32".
    const std::string member(pool.Extension(fd).json_name);
    EXPECT_EQ(Static().FindJsonExtension(extendee, member.substr(1, member.size() - 2)), s);
    EXPECT_EQ(Static().FindJsonExtension(extendee, fd->full_name()), s);
  }
  const Message& holder = *Static().Find("demo.kinds2.AllKinds2");
  EXPECT_EQ(Static().Extension(holder, 999999), nullptr);
  EXPECT_EQ(Static().FindJsonExtension(holder, "demo.kinds2.no_such_extension"), nullptr);
  EXPECT_EQ(Static().AnyType(holder, "type.googleapis.com/demo.NoSuchType"), nullptr);
  // Nothing follows the slash, so there is no type name to find.
  EXPECT_EQ(Static().AnyType(holder, "demo.kinds2.AllKinds2/"), nullptr);
  EXPECT_EQ(Static().Find("demo.kinds2"), nullptr);
}

// Turns a failure into a string as well, so one comparison covers both outcomes: the two tables
// must succeed alike or fail with the same text.
std::string Through(const Message& table, proto::schema::Tables& tables, std::string_view in, Form from, Form to) {
  base::Buffer out;
  base::Result<void> r = proto::record::Convert(table, tables, in, from, to, {}, out);
  return r ? std::string(out.view()) : "error: " + r.error().text();
}

// Every codec on the compiled-in tables gives the bytes and texts it gives on
// the pool's, errors included.
template <typename M>
void AgreeOnRandomMessages(std::uint64_t seed) {
  demo_testing::RandomMessageOptions options;
  options.unknown_fields = true;
  demo_testing::RandomMessage gen(seed, options);
  Context& pool = Context::Generated();
  const Message& p = pool.Of(M::descriptor());
  const Message& s = *Static().Find(M::descriptor()->full_name());
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    M msg;
    gen.Fill(msg);
    std::string bytes;
    // Partial, because a random proto2 message may lack required fields, whose absence the plain
    // call does not permit.
    ASSERT_TRUE(msg.SerializePartialToString(&bytes));
    for (Form to : {Form::kBinary, Form::kJson, Form::kText}) {
      EXPECT_EQ(Through(s, Static(), bytes, Form::kBinary, to), Through(p, pool, bytes, Form::kBinary, to));
    }
    // Made once with the pool's tables, so both readers get the same input. Had this conversion
    // failed, its error text would be the input, and both would still have to answer alike.
    const std::string json = Through(p, pool, bytes, Form::kBinary, Form::kJson);
    const std::string text = Through(p, pool, bytes, Form::kBinary, Form::kText);
    for (Form from : {Form::kJson, Form::kYaml}) {
      EXPECT_EQ(Through(s, Static(), json, from, Form::kBinary), Through(p, pool, json, from, Form::kBinary));
    }
    EXPECT_EQ(Through(s, Static(), text, Form::kText, Form::kBinary), Through(p, pool, text, Form::kText, Form::kBinary));
    // Losing its last byte leaves the input ending inside a field, which tests that the error
    // texts agree; a single byte would leave nothing to read.
    if (bytes.size() > 1) {
      const std::string cut = bytes.substr(0, bytes.size() - 1);
      EXPECT_EQ(Through(s, Static(), cut, Form::kBinary, Form::kJson), Through(p, pool, cut, Form::kBinary, Form::kJson));
    }
  }
}

TEST(StaticTables, AgreeWithThePoolBuiltTablesOnProto3) { AgreeOnRandomMessages<demo::kinds::AllKinds3>(31); }
TEST(StaticTables, AgreeWithThePoolBuiltTablesOnProto2) { AgreeOnRandomMessages<demo::kinds2::AllKinds2>(21); }

}  // namespace
