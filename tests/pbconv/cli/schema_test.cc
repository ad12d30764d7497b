/*
 * Checks how a schema is loaded and how a message type is picked from it. Most tests build a
 * descriptor set in memory, pass its bytes through Load to LoadFiles, and then call ChooseType,
 * which is where the files a type needs get built in the pool. The pool is shared by all lookups
 * on one SchemaFiles, so what an earlier lookup or conversion built stays built, and the order of
 * the checks in a test matters. The last test goes through LoadSchema instead, with a .proto
 * source on disk.
 */
#include "pbconv/cli/schema.h"

#include <memory>
#include <string>

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include "base/buffer.h"
#include "pbconv/cli/convert.h"
#include "pbconv/cli/runtime_log.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::cli {
namespace {

namespace gp = google::protobuf;

// PREFIX, the number, SUFFIX (appended in steps: GCC 12's -Wrestrict misfires
// on a chain of + here).
std::string Named(const char* prefix, int i, const char* suffix = "") {
  std::string out = prefix;
  out += std::to_string(i);
  out += suffix;
  return out;
}

// A set of `count` files: f<i>.proto (package p<i>) imports f<i-1>.proto and
// defines M with a field of p<i-1>.M and an Any; e.proto extends p0.M.
std::string ChainSet(int count) {
  gp::FileDescriptorSet set;
  // The runtime's own any.proto goes into the set because each f<i>.proto names it as a
  // dependency.
  gp::Any::descriptor()->file()->CopyTo(set.add_file());
  for (int i = 0; i < count; ++i) {
    gp::FileDescriptorProto* f = set.add_file();
    f->set_name(Named("f", i, ".proto"));
    f->set_package(Named("p", i));
    f->add_dependency("google/protobuf/any.proto");
    gp::DescriptorProto* m = f->add_message_type();
    m->set_name("M");
    // The end of an extension range is exclusive, so this one covers 100 to 199 and takes in the
    // number 150 that e.proto uses.
    m->add_extension_range()->set_start(100);
    m->mutable_extension_range(0)->set_end(200);
    gp::FieldDescriptorProto* name = m->add_field();
    name->set_name("name");
    name->set_number(1);
    name->set_type(gp::FieldDescriptorProto::TYPE_STRING);
    name->set_label(gp::FieldDescriptorProto::LABEL_OPTIONAL);
    gp::FieldDescriptorProto* any = m->add_field();
    any->set_name("any");
    any->set_number(2);
    any->set_type(gp::FieldDescriptorProto::TYPE_MESSAGE);
    any->set_type_name(".google.protobuf.Any");
    any->set_label(gp::FieldDescriptorProto::LABEL_OPTIONAL);
    if (i > 0) {
      // Each file imports only the one before it, so building f3.proto needs f2, f1 and f0 but
      // nothing above. The tests read from this which files a lookup may have touched.
      f->add_dependency(Named("f", i - 1, ".proto"));
      gp::FieldDescriptorProto* prev = m->add_field();
      prev->set_name("prev");
      prev->set_number(3);
      prev->set_type(gp::FieldDescriptorProto::TYPE_MESSAGE);
      prev->set_type_name(Named(".p", i - 1, ".M"));
      prev->set_label(gp::FieldDescriptorProto::LABEL_OPTIONAL);
    }
  }
  gp::FileDescriptorProto* e = set.add_file();
  e->set_name("e.proto");
  e->set_package("e");
  // The import goes from e.proto to f0.proto and not back, so building p0.M does not bring in the
  // extension by itself.
  e->add_dependency("f0.proto");
  gp::FieldDescriptorProto* ext = e->add_extension();
  ext->set_name("tag");
  ext->set_number(150);
  ext->set_type(gp::FieldDescriptorProto::TYPE_INT32);
  ext->set_label(gp::FieldDescriptorProto::LABEL_OPTIONAL);
  ext->set_extendee(".p0.M");
  return set.SerializeAsString();
}

// Compact JSON with either comma of the build bit.
std::string Compact(std::string_view json) {
  std::string out(json);
  // Each pass drops the blank after one comma and searches again from the start, so `1,  2` loses
  // both blanks. A ", " inside a string value would be shortened too, so the expected texts must
  // not hold one.
  for (std::size_t at; (at = out.find(", ")) != std::string::npos;) out.erase(at + 1, 1);
  return out;
}

SchemaFiles Load(const std::string& bytes) {
  SchemaSource source;
  // Only a name for the source: the bytes are handed over in memory and no file of this name is
  // written here.
  source.descriptor_set = "chain.desc";
  source.descriptor_set_bytes = bytes;
  base::Result<SchemaFiles> files = LoadFiles(source);
  EXPECT_TRUE(files) << files.error().text();
  return *files;
}

TEST(SchemaSet, BuildsOnlyTheFilesALookupReaches) {
  SchemaFiles files = Load(ChainSet(50));
  // Must come before the first ChooseType: it shows that loading alone builds nothing, not even
  // the file at the bottom of the chain.
  EXPECT_FALSE(files.pool->InternalIsFileLoaded("f0.proto"));
  base::Result<Schema> schema = ChooseType(files, "p3.M");
  ASSERT_TRUE(schema) << schema.error().text();
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // p3.M lives in f3.proto, whose imports lead down to f0.proto, so exactly the files 0 to 3 are
    // built out of 50.
    EXPECT_EQ(files.pool->InternalIsFileLoaded(Named("f", i, ".proto")), i <= 3);
  }
  EXPECT_FALSE(files.pool->InternalIsFileLoaded("e.proto"));

  // An Any's type and an extension's file are built when the input names them.
  ConvertOptions c;
  c.from = pb::EncodingTypeJSON;
  c.to = pb::EncodingTypeJSON;
  base::Buffer out;
  Reading reading;
  // The input names p40.M only inside the Any, so f40.proto is looked up during the conversion.
  // Its imports run downwards, which is why f41.proto must still be unbuilt afterwards.
  base::Result<void> done =
      Convert(schema->table, R"({"any": {"@type": "type.googleapis.com/p40.M", "name": "x"}})", c, reading, out);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(Compact(out.view()), R"({"any":{"@type":"type.googleapis.com/p40.M","name":"x"}})");
  EXPECT_TRUE(files.pool->InternalIsFileLoaded("f40.proto"));
  EXPECT_FALSE(files.pool->InternalIsFileLoaded("f41.proto"));

  base::Result<Schema> first = ChooseType(files, "p0.M");
  ASSERT_TRUE(first);
  c.from = pb::EncodingTypeBinaryPB;
  // Field 150 (an extension of p0.M defined in e.proto), varint 7.
  done = Convert(first->table, std::string("\xB0\x09\x07", 3), c, reading, out);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(Compact(out.view()), R"({"[e.tag]":7})");
}

TEST(SchemaSet, ChoosesByShortNamesFromTheIndex) {
  SchemaFiles files = Load(ChainSet(3));
  struct Case {
    const char* given;
    const char* chosen_or_error;
  };
  // A short name matches whole trailing parts of a full name: "protobuf.Any" finds one type, while
  // "M" fits three and is refused with the list. For the empty name, nothing imports f2.proto or
  // e.proto, and e.proto defines no message, so p2.M is the only candidate.
  const Case cases[] = {
      {"p2.M", "p2.M"},
      {".p2.M", "p2.M"},
      {"M", "M names several message types: p0.M, p1.M, p2.M (give more of the full name)"},
      {"Any", "google.protobuf.Any"},
      {"protobuf.Any", "google.protobuf.Any"},
      {"p9.M", "unknown message type p9.M\nnearest message types: p0.M, p1.M, p2.M"},
      {"N", "unknown message type N"},
      {"", "p2.M"},  // the one top-level message of the files nothing imports
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    base::Result<Schema> schema = ChooseType(files, c.given);
    EXPECT_EQ(schema ? schema->type->full_name() : schema.error().text(), c.chosen_or_error);
  }
}

// The runtime's parser logs a text that is not UTF-8 and goes on; such a
// file is refused when a lookup reaches it, in our words, and nothing is logged.
TEST(SchemaSet, RefusesAFileWithInvalidUtf8WhenReached) {
  gp::FileDescriptorSet set;
  gp::FileDescriptorProto* f = set.add_file();
  f->set_name("bad.proto");
  f->set_package("bad");
  gp::FieldDescriptorProto* field = f->add_message_type()->add_field();
  f->mutable_message_type(0)->set_name("M");
  field->set_name("name");
  field->set_number(1);
  field->set_type(gp::FieldDescriptorProto::TYPE_STRING);
  // The byte FF cannot occur in UTF-8, so this one field makes the whole file invalid.
  field->set_json_name("\xFF");
  std::string bytes;
  {
    // The inner scope ends `quiet` before stderr is captured below, so it plays no part in the
    // check that the lookup logs nothing.
    RuntimeLog quiet;  // the runtime's serializer logs the same
    bytes = set.SerializeAsString();
  }
  SchemaFiles files = Load(bytes);
  // Load has already succeeded on these bytes; the refusal is expected from ChooseType. The
  // capture therefore surrounds just that call.
  testing::internal::CaptureStderr();
  base::Result<Schema> schema = ChooseType(files, "M");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().text(), "bad.proto: invalid UTF-8 in google.protobuf.FieldDescriptorProto.json_name");
}

// Each well-known file is found without an include path, under its own name.
TEST(SchemaFiles, WellKnownFilesNeedNoIncludePath) {
  demo_testing::TempDir dir;
  // The order is tied to the fields of W below: entry i must be the file that defines the type of
  // field i, as "wrappers" at index 9 goes with DoubleValue, field number 10.
  const char* kFiles[] = {"any", "api", "duration", "empty", "field_mask", "source_context", "struct", "timestamp",
                          "type", "wrappers", "descriptor"};
  std::string text = "syntax = \"proto3\";\n";
  for (const char* f : kFiles) text += std::string("import \"google/protobuf/") + f + ".proto\";\n";
  text +=
      "message W { google.protobuf.Any a = 1; google.protobuf.Api b = 2; google.protobuf.Duration c = 3;\n"
      "  google.protobuf.Empty d = 4; google.protobuf.FieldMask e = 5; google.protobuf.SourceContext f = 6;\n"
      "  google.protobuf.Struct g = 7; google.protobuf.Timestamp h = 8; google.protobuf.Type i = 9;\n"
      "  google.protobuf.DoubleValue j = 10; google.protobuf.FileDescriptorProto k = 11; }\n";
  // The directory holds w.proto alone, so the google/protobuf imports cannot be found through the
  // include path.
  dir.Write("w.proto", text);
  SchemaSource source;
  source.protos = {"w.proto"};
  source.proto_paths = {dir.path().string()};
  base::Result<Schema> schema = LoadSchema(source);
  ASSERT_TRUE(schema) << schema.error().text();
  // Stops the test on a wrong count, so that the loop does not ask for a field that is not there.
  ASSERT_EQ(schema->type->field_count(), 11);
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(kFiles[i]);
    EXPECT_EQ(schema->type->field(i)->message_type()->file()->name(),
              std::string("google/protobuf/") + kFiles[i] + ".proto");
  }
}

}  // namespace
}  // namespace pbconv::cli
