// The JSON print options (proto names, default values, enum numbers), every
// combination of the three, held against the runtime's JsonPrintOptions on
// random messages of the all-kinds schemas: the same members with the same
// values in every object (the runtime orders them differently), and our text
// read back by us and by the runtime as the message written.
//
// Where the runtime (3.21) writes what no reader takes as the message, we
// write the message's value; the comparison allows exactly these, and each
// has its test below pinning both sides:
// - a proto2 bytes default is C-escaped before Base64 ("\001\377" comes out
//   as "XDAwMVwzNzc="), and a float default of inf comes out as 0;
// - an unset group is written as null;
// - a google.protobuf.NullValue field without presence is written as
//   "NULL_VALUE" (0 with enum numbers), where its JSON form is null;
// - an Any whose payload has no bytes is written as its "@type" alone, and
//   one holding a FieldMask gets "paths":[] beside its "value".
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/buffer.h"
#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "json/reader.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/proto/backends.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"
#include "tree/dump.h"
#include "tree/value.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::WriteJsonOptions;
using proto::testing::Codecs;

using demo_testing::Escaped;
using demo_testing::RandomMessage;
using demo_testing::RandomMessageOptions;
using demo_testing::SameMessage;
using google::protobuf::util::JsonPrintOptions;

constexpr int kRounds = 40;

// Combination `bits` of the three options: 1 proto names, 2 defaults, 4 enum numbers.
WriteJsonOptions Ours(int bits) {
  WriteJsonOptions o;
  o.proto_names = (bits & 1) != 0;
  o.emit_defaults = (bits & 2) != 0;
  o.enum_numbers = (bits & 4) != 0;
  return o;
}

JsonPrintOptions Theirs(int bits) {
  JsonPrintOptions o;
  o.preserve_proto_field_names = (bits & 1) != 0;
  o.always_print_primitive_fields = (bits & 2) != 0;
  o.always_print_enums_as_ints = (bits & 4) != 0;
  return o;
}

std::string OptionsName(int bits) {
  return std::string("proto_names=") + ((bits & 1) ? "1" : "0") + " emit_defaults=" + ((bits & 2) ? "1" : "0") +
         " enum_numbers=" + ((bits & 4) ? "1" : "0");
}

base::Result<std::string> WriteOurs(const google::protobuf::Message& msg, int bits) {
  base::Buffer out = base::Buffer::InString();
  if (base::Result<void> r = Codecs().WriteJson(msg, out, Ours(bits)); !r) return r.error();
  return out.TakeString();
}

const tree::Value* Member(const tree::TextMap& m, std::string_view key) {
  for (const auto& [k, v] : m) {
    if (k == key) return &v;
  }
  return nullptr;
}

bool IsText(const tree::Value* v, std::string_view text) {
  return v != nullptr && v->is(tree::Value::Kind::kText) && v->as_text() == text;
}
bool IsNull(const tree::Value* v) { return v != nullptr && v->is(tree::Value::Kind::kNull); }

bool IsNumber(const tree::Value& v, double* out) {
  switch (v.kind()) {
    case tree::Value::Kind::kInt: *out = static_cast<double>(v.as_int()); return true;
    case tree::Value::Kind::kUint: *out = static_cast<double>(v.as_uint()); return true;
    case tree::Value::Kind::kDouble: *out = v.as_double(); return true;
    default: return false;
  }
}

bool IsZero(const tree::Value* v) {
  double x;
  return v != nullptr && IsNumber(*v, &x) && x == 0;
}

// The runtime writes a float with 9 digits and a double with 17, we with the
// shortest that read back: the same value of the field's type.
bool SameNumber(const tree::Value& a, const tree::Value& b) {
  double x, y;
  if (!IsNumber(a, &x) || !IsNumber(b, &y)) return false;
  return x == y || static_cast<float>(x) == static_cast<float>(y);
}

// A member the runtime writes differently, as the file comment lists them.
bool KnownMemberDifference(std::string_view key, const tree::Value* ours, const tree::Value* theirs) {
  if (key == "optionalgroup") return ours == nullptr && IsNull(theirs);
  if (key == "fBytes" || key == "f_bytes") return IsText(ours, "Af8=") && IsText(theirs, "XDAwMVwzNzc=");
  if (key == "fFloat" || key == "f_float") return IsText(ours, "Infinity") && IsZero(theirs);
  if (key == "wNullValue" || key == "w_null_value") {
    return IsNull(ours) && (IsText(theirs, "NULL_VALUE") || IsZero(theirs));
  }
  return false;
}

// Our tree against the runtime's, objects as sets of members; the first
// difference goes to `diff` with its path.
bool SameJson(const tree::Value& ours, const tree::Value& theirs, const std::string& path, std::string* diff) {
  using Kind = tree::Value::Kind;
  if (ours.is(Kind::kTextMap) && theirs.is(Kind::kTextMap)) {
    const tree::TextMap& a = ours.as_text_map();
    const tree::TextMap& b = theirs.as_text_map();
    const tree::Value* type = Member(b, "@type");
    if (type != nullptr && b.size() == 1) {
      if (Member(a, "@type") != nullptr && *Member(a, "@type") == *type) return true;  // an Any of no bytes
    }
    const bool mask_in_any = type != nullptr && IsText(type, "type.googleapis.com/google.protobuf.FieldMask");
    for (const auto& [key, theirs_value] : b) {
      if (mask_in_any && key == "paths") continue;
      const tree::Value* ours_value = Member(a, key);
      if (KnownMemberDifference(key, ours_value, &theirs_value)) continue;
      if (ours_value == nullptr) {
        *diff = path + "." + key + ": only the runtime writes " + tree::Dump(theirs_value);
        return false;
      }
      if (!SameJson(*ours_value, theirs_value, path + "." + key, diff)) return false;
    }
    for (const auto& [key, ours_value] : a) {
      if (Member(b, key) == nullptr && !KnownMemberDifference(key, &ours_value, nullptr)) {
        *diff = path + "." + key + ": only we write " + tree::Dump(ours_value);
        return false;
      }
    }
    return true;
  }
  if (ours.is(Kind::kList) && theirs.is(Kind::kList) && ours.as_list().size() == theirs.as_list().size()) {
    for (std::size_t i = 0; i < ours.as_list().size(); ++i) {
      if (!SameJson(ours.as_list()[i], theirs.as_list()[i], path + "[" + std::to_string(i) + "]", diff)) return false;
    }
    return true;
  }
  if (ours == theirs || SameNumber(ours, theirs)) return true;
  *diff = path + ": we write " + tree::Dump(ours) + ", the runtime " + tree::Dump(theirs);
  return false;
}

template <typename M>
void AgreesWithTheRuntime(std::uint64_t seed) {
  RandomMessageOptions gen_options;
  gen_options.runtime_json = true;
  RandomMessage gen(seed, gen_options);
  for (int round = 0; round < kRounds; ++round) {
    M msg;
    gen.Fill(msg);
    for (int bits = 0; bits < 8; ++bits) {
      proto::SetBuildBitForTesting(bits & 1);
      std::string theirs;
      ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs, Theirs(bits)).ok());
      base::Result<std::string> ours = WriteOurs(msg, bits);
      ASSERT_TRUE(ours) << ours.error();
      SCOPED_TRACE("round " + std::to_string(round) + ", " + OptionsName(bits) + "\nours:   " + Escaped(*ours) +
                   "\ntheirs: " + Escaped(theirs));
      base::Result<tree::Value> a = json::Read(*ours);
      base::Result<tree::Value> b = json::Read(theirs);
      ASSERT_TRUE(a && b);
      std::string diff;
      ASSERT_TRUE(SameJson(*a, *b, "", &diff)) << diff;

      // Both readers take our text back to the message, but for emitted
      // proto2 defaults, which read back as set fields.
      if ((bits & 2) != 0 && msg.GetDescriptor()->file()->syntax() ==
                                 google::protobuf::FileDescriptor::SYNTAX_PROTO2) {
        continue;
      }
      M back;
      base::Result<void> read = Codecs().ReadJson(*ours, back);
      ASSERT_TRUE(read) << read.error();
      ASSERT_TRUE(SameMessage(msg, back, &diff)) << diff;
      M runtime_back;
      ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(*ours, &runtime_back).ok());
      ASSERT_TRUE(SameMessage(msg, runtime_back, &diff)) << diff;
    }
  }
  proto::SetBuildBitForTesting(-1);
}

class JsonOptions : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(JsonOptions);

TEST_P(JsonOptions, AgreeWithTheRuntimeOnProto3) { AgreesWithTheRuntime<demo::kinds::AllKinds3>(21); }
TEST_P(JsonOptions, AgreeWithTheRuntimeOnProto2) { AgreesWithTheRuntime<demo::kinds2::AllKinds2>(22); }

template <typename M>
M FromText(std::string_view text) {
  M msg;
  google::protobuf::TextFormat::Parser parser;
  EXPECT_TRUE(parser.ParseFromString(std::string(text), &msg)) << text;
  return msg;
}

class JsonOptionsTexts : public proto::testing::BackendBitZeroTest {};
PBCONV_OVER_BACKENDS(JsonOptionsTexts);

// What each option changes, on small messages.
TEST_P(JsonOptionsTexts, WriteExactly) {
  struct Case {
    std::string_view name;
    std::string_view message;  // text format of AllKinds3, or of AllKinds2 when proto2
    bool proto2;
    int bits;
    std::string_view json;
  };
  const Case kCases[] = {
      {"names as declared", R"(field_name1: 1 Field_Name3: 2 renamed: "x")", false, 1,
       R"({"field_name1":1,"Field_Name3":2,"renamed":"x"})"},
      {"a map keeps its keys", R"(map_string_message { key: "fInt32" value { a: 1 } })", false, 1,
       R"({"map_string_message":{"fInt32":{"a":1}}})"},
      {"enum numbers everywhere, NullValue null",
       R"(f_enum: RED r_enum: [BLUE, 7] map_string_enum { key: "k" value: GREEN } oneof_null_value: NULL_VALUE)",
       false, 4,
       R"({"fEnum":1,"rEnum":[-1,7],"mapStringEnum":{"k":2},"oneofNullValue":null})"},
      {"defaults in a nested message, not in unset ones", R"(o_message { })", false, 2,
       R"({"fInt32":0,"fInt64":"0","fUint32":0,"fUint64":"0","fSint32":0,"fSint64":"0","fFixed32":0,"fFixed64":"0",)"
       R"("fSfixed32":0,"fSfixed64":"0","fFloat":0,"fDouble":0,"fBool":false,"fString":"","fBytes":"",)"
       R"("fEnum":"COLOR_UNSPECIFIED","oMessage":{"a":0,"tags":[],"color":"COLOR_UNSPECIFIED"},"rInt32":[]})"},
      {"proto2 defaults as declared", R"(required_holder { id: 1 name: "n" })", true, 2 | 4,
       R"({"fInt32":-7,"fInt64":"-9007199254740993","fUint64":"18446744073709551615","fFloat":"Infinity",)"
       R"("fDouble":1.5,"fBool":true,"fString":"dflt","fBytes":"Af8=","fEnum":2,"requiredHolder":)"
       R"({"id":1,"name":"n","extra":"0"},"requiredList":[]})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> got =
        c.proto2 ? WriteOurs(FromText<demo::kinds2::AllKinds2>(c.message), c.bits)
                 : WriteOurs(FromText<demo::kinds::AllKinds3>(c.message), c.bits);
    ASSERT_TRUE(got) << got.error();
    if ((c.bits & 2) == 0) {
      EXPECT_EQ(*got, c.json);
      continue;
    }
    // With defaults, the members named in the case, in the order written.
    base::Result<tree::Value> want = json::Read(c.json);
    base::Result<tree::Value> have = json::Read(*got);
    ASSERT_TRUE(want && have);
    const tree::TextMap& members = have->as_text_map();
    for (const auto& [key, value] : want->as_text_map()) {
      const tree::Value* found = Member(members, key);
      ASSERT_NE(found, nullptr) << key << " missing from " << *got;
      EXPECT_EQ(tree::Dump(*found), tree::Dump(value)) << key;
    }
    for (std::string_view absent : {"oInt32", "oneofInt32", "child", "fMessage", "optionalgroup", "wAny"}) {
      EXPECT_EQ(Member(members, absent), nullptr) << absent << " in " << *got;
    }
  }
}

// The runtime's own texts for the cases listed in the file comment, and ours.
TEST_P(JsonOptionsTexts, KnownDifferencesWithTheRuntime) {
  struct Case {
    std::string_view name;
    std::string_view message;
    bool proto2;
    std::string_view member;  // as the runtime writes it, then as we do
    std::string_view theirs;
    std::string_view ours;
  };
  const Case kCases[] = {
      {"bytes default", "", true, "fBytes", R"("XDAwMVwzNzc=")", R"("Af8=")"},
      {"float default inf", "", true, "fFloat", "0", R"("Infinity")"},
      {"unset group", "", true, "optionalgroup", "null", ""},
      {"NullValue without presence", "", false, "wNullValue", R"("NULL_VALUE")", "null"},
      {"Any of no bytes", R"(w_any { [type.googleapis.com/demo.kinds.Nested] { } })", false, "wAny",
       R"({"@type":"type.googleapis.com/demo.kinds.Nested"})",
       R"({"@type":"type.googleapis.com/demo.kinds.Nested","a":0,"tags":[],"color":"COLOR_UNSPECIFIED"})"},
      {"Any of a FieldMask", R"(w_any { [type.googleapis.com/google.protobuf.FieldMask] { paths: "a" } })", false,
       "wAny", R"({"@type":"type.googleapis.com/google.protobuf.FieldMask","paths":[],"value":"a"})",
       R"({"@type":"type.googleapis.com/google.protobuf.FieldMask","value":"a"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string theirs;
    base::Result<std::string> ours = std::string();
    if (c.proto2) {
      const auto msg = FromText<demo::kinds2::AllKinds2>(c.message);
      ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs, Theirs(2)).ok());
      ours = WriteOurs(msg, 2);
    } else {
      const auto msg = FromText<demo::kinds::AllKinds3>(c.message);
      ASSERT_TRUE(google::protobuf::util::MessageToJsonString(msg, &theirs, Theirs(2)).ok());
      ours = WriteOurs(msg, 2);
    }
    ASSERT_TRUE(ours) << ours.error();
    std::string head = "\"";
    head.append(c.member).append("\":");
    EXPECT_NE(theirs.find(head + std::string(c.theirs)), std::string::npos) << "the runtime now writes " << theirs;
    if (c.ours.empty()) {
      EXPECT_EQ(ours->find(head), std::string::npos) << *ours;
    } else {
      EXPECT_NE(ours->find(head + std::string(c.ours)), std::string::npos) << *ours;
    }
  }
}

// Input takes both names and both enum forms, whatever the writer's options.
TEST_P(JsonOptionsTexts, ReaderTakesEitherForm) {
  const auto want = FromText<demo::kinds::AllKinds3>(
      R"(f_int32: 1 field_name1: 2 renamed: "x" f_enum: RED r_enum: [GREEN, BLUE]
         map_uint64_enum { key: 1 value: INFRARED })");
  constexpr std::string_view kTexts[] = {
      R"({"fInt32":1,"fieldName1":2,"otherName":"x","fEnum":"RED","rEnum":["GREEN","BLUE"],)"
      R"("mapUint64Enum":{"1":"INFRARED"}})",
      R"({"f_int32":1,"field_name1":2,"renamed":"x","f_enum":1,"r_enum":[2,-1],"map_uint64_enum":{"1":2147483647}})",
      R"({"fInt32":1,"field_name1":2,"renamed":"x","fEnum":"CRIMSON","rEnum":[2,"BLUE"],)"
      R"("mapUint64Enum":{"1":2147483647}})",
  };
  for (std::string_view text : kTexts) {
    SCOPED_TRACE(Escaped(text));
    demo::kinds::AllKinds3 got;
    base::Result<void> read = Codecs().ReadJson(text, got);
    ASSERT_TRUE(read) << read.error();
    std::string diff;
    EXPECT_TRUE(SameMessage(want, got, &diff)) << diff;
  }
  // A field named twice, once in each form, is one field given twice.
  demo::kinds::AllKinds3 twice;
  base::Result<void> read = Codecs().ReadJson(R"({"fInt32":1,"f_int32":2})", twice);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), std::string(proto::ErrorPrefix()) + "(line 1:13): duplicate field \"f_int32\"");
}

}  // namespace
