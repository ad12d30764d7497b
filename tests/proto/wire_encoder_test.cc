// The encoder for messages of non-generated classes against the runtime's
// deterministic serializer, byte for byte: DynamicMessages of the all-kinds
// schemas, built in a pool of their own (the well-known types too), filled at
// random and by hand; plus its faults (UTF-8 by the rule of the old check of
// written bytes, the size limit, memory running out).
#include <gtest/gtest.h>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/wrappers.pb.h>

#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/internal/binary/encoder.h"
#include "proto/internal/binary/utf8_scan.h"
#include "proto/internal/schema/schema.h"
#include "proto/wire.h"
#include "tests/proto/backends.h"
#include "tests/testing/address_limit.h"
#include "tests/testing/random_message.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo_testing::FromHex;
using demo_testing::ToHex;
using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::DynamicMessageFactory;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::UnknownFieldSet;
using proto::internal::EncodeFaultKind;

// Both names are looked up in the pool that DynamicKinds fills, never in the generated pool,
// although generated classes carry the same full names.
constexpr std::string_view kKinds3 = "demo.kinds.AllKinds3";
constexpr std::string_view kKinds2 = "demo.kinds2.AllKinds2";

// Copies of the all-kinds files and all they import in a fresh pool, so
// every message the factory makes is a DynamicMessage.
class DynamicKinds {
 public:
  // The second file may share imports with the first. Add finds those already in the pool and
  // leaves them alone, so the order of these two calls does not matter.
  DynamicKinds() {
    Add(demo::kinds::AllKinds3::descriptor()->file());
    Add(demo::kinds2::AllKinds2::descriptor()->file());
  }

  // Null for a name the pool does not hold, else a message the caller owns. Its prototype stays
  // with factory_, which must therefore outlive the message.
  std::unique_ptr<Message> New(std::string_view type) {
    const Descriptor* d = pool_.FindMessageTypeByName(std::string(type));
    if (d == nullptr) return nullptr;
    return std::unique_ptr<Message>(factory_.GetPrototype(d)->New());
  }
  // One on `arena`, which owns it.
  Message* New(std::string_view type, google::protobuf::Arena* arena) {
    // The raw pointer must not be deleted: the message goes away with the arena.
    const Descriptor* d = pool_.FindMessageTypeByName(std::string(type));
    return d == nullptr ? nullptr : factory_.GetPrototype(d)->New(arena);
  }

 private:
  // Depth first, because BuildFile resolves imports only among files already in this pool, so each
  // dependency has to be built before the file that names it. The early return keeps a file
  // reached by two import paths from being built twice.
  void Add(const FileDescriptor* file) {
    if (pool_.FindFileByName(file->name()) != nullptr) return;
    for (int i = 0; i < file->dependency_count(); ++i) Add(file->dependency(i));
    FileDescriptorProto copy;
    file->CopyTo(&copy);
    // BuildFile gives null on a schema error. Aborting here stops the run at the cause, where
    // carrying on would show up later as null messages in unrelated tests.
    if (pool_.BuildFile(copy) == nullptr) std::abort();
  }

  // Declared before factory_ on purpose: the factory takes this pool's address, and members are
  // destroyed in reverse order, so the factory goes first while the descriptors it uses still
  // exist.
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
};

// Built on the first call and shared by the tests afterwards. The object is never deleted, so no
// message can outlive its factory or pool at exit.
DynamicKinds& Kinds() {
  static auto* kinds = new DynamicKinds;
  return *kinds;
}

// The runtime's bytes, as EncodeBinary wrote them before it had an encoder
// of its own.
std::string RuntimeBytes(const Message& m) {
  // This call does more than size the string: it fills the size caches throughout the message
  // tree, which SerializeWithCachedSizes below reads for its length prefixes. Changing the message
  // between the two would give wrong lengths.
  const std::size_t size = m.ByteSizeLong();
  std::string out(size, '\0');
  google::protobuf::io::ArrayOutputStream array(out.data(), static_cast<int>(size));
  google::protobuf::io::CodedOutputStream coded(&array);
  // Without this, map entries would come out in hash order, which is not fixed, and a byte
  // comparison would mean nothing.
  coded.SetSerializationDeterministic(true);
  m.SerializeWithCachedSizes(&coded);
  return out;
}

// Where two byte strings part, with the bytes around it, or "" when equal.
std::string Difference(std::string_view ours, std::string_view theirs) {
  // The empty result is what callers expect, so a failed check prints a short excerpt and not two
  // strings that may be megabytes long.
  if (ours == theirs) return "";
  // When one string is a prefix of the other, this stops at the shorter length, and that length is
  // the offset reported.
  std::size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  // Starts 16 bytes before the difference, or at 0 when there are fewer, since the unsigned
  // subtraction would wrap. A difference at 20 shows bytes 4 to 51 of each side. As from never
  // exceeds at, substr stays within both strings.
  const std::size_t from = at < 16 ? 0 : at - 16;
  return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + ", first difference at " +
         std::to_string(at) + "\n  ours:   " + ToHex(ours.substr(from, 48)) +
         "\n  theirs: " + ToHex(theirs.substr(from, 48));
}

// Ours against the runtime's, with and without the UTF-8 check, and through
// the std::string form. `codecs` is the back-end of the running test unless
// a test of the runtime's own storage forms names the runtime's.
void ExpectRuntimeBytes(const Message& m, const proto::testing::CodecBackend& codecs = Codecs()) {
  // Guards the premise of the comparison: a message from the generated factory would not exercise
  // the encoder for dynamic classes. A failed ASSERT leaves only this helper, and the calling test
  // runs on.
  ASSERT_NE(m.GetReflection()->GetMessageFactory(), MessageFactory::generated_factory());
  const std::string theirs = RuntimeBytes(m);
  // kCaller asks for the UTF-8 check and kDecoder goes without it. Messages passed here hold only
  // well-formed strings, so both must succeed with the same bytes.
  for (proto::StringsFrom strings : {proto::StringsFrom::kCaller, proto::StringsFrom::kDecoder}) {
    base::Buffer out;
    base::Result<void> r = codecs.EncodeBinary(m, out, strings);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(Difference(out.view(), theirs), "");
  }
  base::Result<std::string> s = codecs.EncodeBinary(m);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(Difference(*s, theirs), "");
}

// Tries the message's own fields first, then takes the name as the full name of an extension in
// the same pool, such as "demo.kinds2.ext_strings". Map entries are found the same way, by "key"
// and "value". An unknown name records a test failure and returns null.
const FieldDescriptor* FieldNamed(const Message& m, std::string_view name) {
  const Descriptor* d = m.GetDescriptor();
  const FieldDescriptor* fd = d->FindFieldByName(std::string(name));
  if (fd == nullptr) fd = d->file()->pool()->FindExtensionByName(std::string(name));
  if (fd == nullptr) ADD_FAILURE() << "no field " << name << " in " << d->full_name();
  return fd;
}

// MutableMessage creates the sub-message and marks it present, so calling this and ignoring the
// result is enough to have an empty record written. It is for singular fields; lists and maps need
// AddMessage.
Message& Sub(Message& m, std::string_view name) { return *m.GetReflection()->MutableMessage(&m, FieldNamed(m, name)); }

void SetString(Message& m, std::string_view name, std::string_view value) {
  m.GetReflection()->SetString(&m, FieldNamed(m, name), std::string(value));
}

// Codecs() names the back-end under test, so the cases below go through it and ask it, by
// HoldsWhatReadersRefuse, whether it can represent malformed strings or repeated map keys.
class WireEncoder : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(WireEncoder);

TEST_P(WireEncoder, WritesTheRuntimesBytesForRandomMessagesOfEveryKind) {
  for (std::string_view type : {kKinds3, kKinds2}) {
    // The seed drives both the random content and the options, so the traced type and seed are
    // enough to repeat a failure.
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE(std::string(type) + " seed " + std::to_string(seed));
      demo_testing::RandomMessageOptions options;
      options.unknown_fields = true;
      // Every third seed gets unknown groups up to depth 8. With the list bound below, which
      // depends on even or odd, the mixes repeat every six seeds: seed 6 has deep groups and short
      // lists, seed 3 deep groups and long ones.
      options.unknown_group_depth = seed % 3 == 0 ? 8 : 0;
      options.max_elements = seed % 2 == 0 ? 4 : 12;
      demo_testing::RandomMessage gen(seed, options);
      std::unique_ptr<Message> m = Kinds().New(type);
      gen.Fill(*m);
      ExpectRuntimeBytes(*m);
      // On an arena (as pbconv's streams keep them) the strings are the arena's.
      google::protobuf::Arena arena;
      Message* on_arena = Kinds().New(type, &arena);
      ASSERT_NE(on_arena, nullptr);
      // CopyFrom needs both messages to share a descriptor, which holds because both come from the
      // one factory.
      on_arena->CopyFrom(*m);
      ExpectRuntimeBytes(*on_arena);
    }
  }
}

// Values whose bytes are easy to get wrong, each alone in an AllKinds3.
TEST_P(WireEncoder, WritesEdgeValuesAsTheRuntimeDoes) {
  struct Case {
    std::string_view name;
    std::function<void(Message&, const Reflection*)> set;
    // The exact output as hex. It pins the bytes on their own, besides the comparison with the
    // runtime.
    std::string_view bytes;
  };
  // A tag is the field number shifted left by three, plus the wire type: 8A 01 is 138, so field 17
  // with a length. Plain proto3 fields are left out at zero, while fields with presence, oneof
  // members, list elements and the two halves of a map entry are written even then. Negative zero
  // is written too, since its bits are not all zero. The last case has the largest field number,
  // 536870911, whose tag fills five bytes.
  const Case cases[] = {
      {"empty message", [](Message&, const Reflection*) {}, ""},
      {"empty sub-message", [](Message& m, const Reflection*) { Sub(m, "f_message"); }, "8A 01 00"},
      {"zero without presence", [](Message& m, const Reflection* r) { r->SetInt32(&m, FieldNamed(m, "f_int32"), 0); },
       ""},
      {"zero with presence", [](Message& m, const Reflection* r) { r->SetInt32(&m, FieldNamed(m, "o_int32"), 0); },
       "A8 01 00"},
      {"-0.0 double", [](Message& m, const Reflection* r) { r->SetDouble(&m, FieldNamed(m, "f_double"), -0.0); },
       "61 00 00 00 00 00 00 00 80"},
      {"-0.0 float", [](Message& m, const Reflection* r) { r->SetFloat(&m, FieldNamed(m, "f_float"), -0.0F); },
       "5D 00 00 00 80"},
      {"NaN with a payload",
       [](Message& m, const Reflection* r) {
         // Built from its bits, because arithmetic or a named constant would not fix the payload.
         // The exponent is all ones and the lowest mantissa bit is set; the eight bytes go out
         // lowest first, unchanged.
         r->SetDouble(&m, FieldNamed(m, "f_double"), std::bit_cast<double>(std::uint64_t{0xFFF0000000000001}));
       },
       "61 01 00 00 00 00 00 F0 FF"},
      {"negative enum", [](Message& m, const Reflection* r) { r->SetEnumValue(&m, FieldNamed(m, "f_enum"), -1); },
       "80 01 FF FF FF FF FF FF FF FF FF 01"},
      {"negative int32", [](Message& m, const Reflection* r) { r->SetInt32(&m, FieldNamed(m, "f_int32"), -2); },
       "08 FE FF FF FF FF FF FF FF FF 01"},
      {"zigzag", [](Message& m, const Reflection* r) { r->SetInt64(&m, FieldNamed(m, "f_sint64"), INT64_MIN); },
       "30 FF FF FF FF FF FF FF FF FF 01"},
      {"packed negative enums",
       [](Message& m, const Reflection* r) {
         // The length must count encoded bytes, not elements: -1 is sign-extended to 64 bits and
         // takes ten bytes, 2 takes one, which makes the 0B.
         r->AddEnumValue(&m, FieldNamed(m, "r_enum"), -1);
         r->AddEnumValue(&m, FieldNamed(m, "r_enum"), 2);
       },
       "C2 03 0B FF FF FF FF FF FF FF FF FF 01 02"},
      {"unpacked bools",
       [](Message& m, const Reflection* r) {
         // Each element carries its own tag, and false is still written, since dropping it would
         // shorten the list.
         r->AddBool(&m, FieldNamed(m, "u_bool"), true);
         r->AddBool(&m, FieldNamed(m, "u_bool"), false);
       },
       "C8 04 01 C8 04 00"},
      {"packed doubles",
       [](Message& m, const Reflection* r) {
         // Two elements of eight bytes give the length 10 hex, and the second keeps its sign bit.
         r->AddDouble(&m, FieldNamed(m, "r_double"), 1.0);
         r->AddDouble(&m, FieldNamed(m, "r_double"), -0.0);
       },
       "A2 03 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 80"},
      {"map entry of defaults",
       [](Message& m, const Reflection* r) {
         // Through reflection a map field is a list of entry messages, so this adds an entry
         // without touching key or value. Both are still written, as 08 00 and 10 00.
         Message* e = r->AddMessage(&m, FieldNamed(m, "map_int32_int32"));
         (void)e;
       },
       "8A 05 04 08 00 10 00"},
      {"map entry with an unset message value",
       [](Message& m, const Reflection* r) { r->AddMessage(&m, FieldNamed(m, "map_string_message")); },
       "8A 06 04 0A 00 12 00"},
      {"oneof member at zero",
       [](Message& m, const Reflection* r) { r->SetInt32(&m, FieldNamed(m, "oneof_int32"), 0); }, "F8 06 00"},
      {"highest field number",
       [](Message& m, const Reflection* r) { r->SetInt32(&m, FieldNamed(m, "highest_number"), 1); },
       "F8 FF FF FF 0F 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new message for each case, so that the expected bytes hold one field and nothing left from
    // the case before.
    std::unique_ptr<Message> m = Kinds().New(kKinds3);
    c.set(*m, m->GetReflection());
    ExpectRuntimeBytes(*m);
    base::Result<std::string> ours = Codecs().EncodeBinary(*m);
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(ToHex(*ours), c.bytes);
  }
}

// Entries go out by key as a stable sort of the entry list puts them: signed
// and unsigned keys by value, strings by their bytes, and entries sharing a
// key (a list never made a map) in the order they were added.
TEST_P(WireEncoder, WritesMapEntriesByKeyAsTheRuntimeDoes) {
  if (!Codecs().HoldsWhatReadersRefuse()) GTEST_SKIP() << "no map of this back-end holds a key twice";
  google::protobuf::LogSilencer quiet;  // the runtime complains of the shared keys
  std::unique_ptr<Message> m = Kinds().New(kKinds3);
  const Reflection* r = m->GetReflection();
  // Appends to the list form of the map, which allows repeated keys; setting entries through the
  // map form would overwrite the earlier one. The structured bindings below take the new entry and
  // its reflection.
  auto entry = [&](std::string_view map) {
    Message* e = r->AddMessage(m.get(), FieldNamed(*m, map));
    return std::make_pair(e, e->GetReflection());
  };
  // The keys cycle through -2, 0, 2, -1, 1, giving each eight entries. The value is the insertion
  // index, so key -2 must come out with 0, 5, 10 and so on up to 35; an unstable sort would show.
  for (int i = 0; i < 40; ++i) {
    auto [e, er] = entry("map_int32_int32");
    er->SetInt32(e, e->GetDescriptor()->map_key(), (i * 7) % 5 - 2);
    er->SetInt32(e, e->GetDescriptor()->map_value(), i);
  }
  // Expected order is 0, 1, 2^63, 2^64-1. Comparing these as signed numbers would put 2^63 first.
  for (std::uint64_t k : {std::uint64_t{1} << 63, std::uint64_t{1}, ~std::uint64_t{0}, std::uint64_t{0}}) {
    auto [e, er] = entry("map_uint64_uint64");
    er->SetUInt64(e, e->GetDescriptor()->map_key(), k);
  }
  // Expected order is INT64_MIN, -1, 5, INT64_MAX. Sorting by the zigzag form would go wrong:
  // there -1 becomes 1, but INT64_MIN becomes 2^64-1 and would land last.
  for (std::int64_t k : {std::int64_t{5}, INT64_MIN, std::int64_t{-1}, INT64_MAX}) {
    auto [e, er] = entry("map_sint64_sint64");
    er->SetInt64(e, e->GetDescriptor()->map_key(), k);
  }
  // Expected order is the empty key, a, ab, b, 7F, then C3 A9. The last two tell unsigned from
  // signed bytes, as C3 in a signed char is negative and would sort before the letters.
  for (std::string_view k : {"b", "\xC3\xA9", "", "a", "ab", "\x7F"}) {
    auto [e, er] = entry("map_string_string");
    er->SetString(e, e->GetDescriptor()->map_key(), std::string(k));
  }
  // The entry for false goes first, then both entries for true; neither of the two may be dropped
  // as a duplicate.
  for (bool k : {true, false, true}) {
    auto [e, er] = entry("map_bool_bool");
    er->SetBool(e, e->GetDescriptor()->map_key(), k);
    er->SetBool(e, e->GetDescriptor()->map_value(), !k);
  }
  ExpectRuntimeBytes(*m);
}

// A MessageSet writes its message extensions and its length-delimited
// unknown fields as items, and drops its other unknown fields.
TEST_P(WireEncoder, WritesMessageSetItemsAsTheRuntimeDoes) {
  std::unique_ptr<Message> m = Kinds().New(kKinds2);
  Message& set = Sub(*m, "message_set");
  SetString(Sub(set, "demo.kinds2.SetItem.message_set_extension"), "text", "t");
  // Of the three records added here only the length-delimited one, number 1236, has a form a
  // MessageSet item can carry. The varint 5 and the group 7 must leave no trace in the bytes.
  UnknownFieldSet* unknown = set.GetReflection()->MutableUnknownFields(&set);
  unknown->AddVarint(5, 1);
  unknown->AddLengthDelimited(1236, FromHex("08 01"));
  unknown->AddGroup(7)->AddVarint(1, 1);
  ExpectRuntimeBytes(*m);
  base::Result<std::string> ours = Codecs().EncodeBinary(*m);
  ASSERT_TRUE(ours) << ours.error();
  // EA 05 is field 93 and 13 hex is its length, 19: ten bytes for the extension's item and nine
  // for the unknown one. Within an item, 0B and 0C open and close the group, 10 precedes the type
  // id (D2 09 is 1234, D4 09 is 1236) and 1A the message.
  EXPECT_EQ(ToHex(*ours), "EA 05 13 0B 10 D2 09 1A 03 0A 01 74 0C 0B 10 D4 09 1A 02 08 01 0C");
}

// A message of a generated class inside a dynamic one goes out through the
// runtime's own serializer, its strings checked all the same.
TEST_P(WireEncoder, WritesGeneratedSubMessagesThroughTheRuntime) {
  // Layered over the generated pool, so the import of wrappers.proto resolves to the generated
  // descriptors without being built again here.
  DescriptorPool pool(DescriptorPool::generated_pool());
  FileDescriptorProto file;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"pb(
        name: "holder.proto"
        package: "dyn"
        syntax: "proto3"
        dependency: "google/protobuf/wrappers.proto"
        message_type {
          name: "Holder"
          field {
            name: "w"
            number: 1
            label: LABEL_OPTIONAL
            type: TYPE_MESSAGE
            type_name: ".google.protobuf.StringValue"
          }
          field {
            name: "ws"
            number: 2
            label: LABEL_REPEATED
            type: TYPE_MESSAGE
            type_name: ".google.protobuf.StringValue"
          }
          field { name: "s" number: 3 label: LABEL_OPTIONAL type: TYPE_STRING }
        }
      )pb",
      &file));
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  DynamicMessageFactory factory(&pool);
  // Makes the factory hand out the generated class for types whose descriptors come from the
  // generated pool. Holder is not among them and stays dynamic. It has to be set before
  // GetPrototype, which builds and keeps the prototypes.
  factory.SetDelegateToGeneratedFactory(true);
  std::unique_ptr<Message> m(factory.GetPrototype(built->message_type(0))->New());
  const Reflection* r = m->GetReflection();
  // The dynamic_cast proves the sub-message really is of the generated class, which the rest of
  // the test rests on.
  auto* w = dynamic_cast<google::protobuf::StringValue*>(r->MutableMessage(m.get(), FieldNamed(*m, "w")));
  ASSERT_NE(w, nullptr);
  w->set_value("one");
  // The empty string in the middle gives an element with no content, which must still be written
  // as a record of length zero.
  for (std::string_view v : {"two", "", "three"}) {
    static_cast<google::protobuf::StringValue*>(r->AddMessage(m.get(), FieldNamed(*m, "ws")))
        ->set_value(std::string(v));
  }
  SetString(*m, "s", "s");
  ExpectRuntimeBytes(*m);
  // The runtime fills the size caches of the generated messages it writes.
  w->set_value("four");
  ASSERT_TRUE(Codecs().EncodeBinary(*m));
  // A tag byte, a length byte and the four letters. The earlier encoding of "one" left 5 in the
  // cache, so a stale size would be noticed.
  EXPECT_EQ(w->GetCachedSize(), 6);

  // Returns and does not skip, because the checks above have already run for this back-end.
  if (!Codecs().HoldsWhatReadersRefuse()) return;
  google::protobuf::LogSilencer quiet;  // the runtime's serializer complains of the malformed string
  // The byte FF occurs nowhere in valid UTF-8.
  w->set_value("\xFF");
  base::Buffer out;
  base::Result<void> checked = Codecs().EncodeBinary(*m, out, proto::StringsFrom::kCaller);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "string field contains invalid UTF-8");
  // The same message and buffer as in the refused call: only the source of the strings differs,
  // and with it whether they are checked.
  EXPECT_TRUE(Codecs().EncodeBinary(*m, out, proto::StringsFrom::kDecoder));
}

// With the check, a malformed string anywhere the check of written bytes
// looked fails the encoding; without it the bytes are the runtime's. Each
// verdict is also the old check's on the runtime's bytes.
TEST_P(WireEncoder, ChecksTheStringFieldsTheOldCheckChecked) {
  struct Case {
    std::string_view name;
    std::string_view type;
    std::function<void(Message&)> set;
    // Whether the encoding with the check is expected to succeed.
    bool valid;
  };
  // C3 opens a two-byte character whose second byte is missing. The hex cases below spell the same
  // string as 61 C3. The lambdas in the table hold it by reference, so it must stay in scope while
  // they run.
  const std::string bad = "a\xC3";
  auto add = [](Message& m, std::string_view field, const std::string& v) {
    m.GetReflection()->AddString(&m, FieldNamed(m, field), v);
  };
  // The half of the entry a case leaves unset stays at its default, an empty and so valid string,
  // which leaves the verdict to the half it sets.
  auto map_entry = [](Message& m, std::string_view field) -> Message& {
    return *m.GetReflection()->AddMessage(&m, FieldNamed(m, field));
  };
  // The cases on unknown records follow from judging bytes alone: a record is treated by what the
  // schema says of its number, no matter that the message holds it as unknown. Number 14 is a
  // string field and fails, 15 is a bytes field and passes, 500 has no field and passes.
  const Case cases[] = {
      {"proto3 string", kKinds3, [&](Message& m) { SetString(m, "f_string", bad); }, false},
      {"proto3 bytes", kKinds3, [&](Message& m) { m.GetReflection()->SetString(&m, FieldNamed(m, "f_bytes"), bad); },
       true},
      {"element of a list", kKinds3,
       [&](Message& m) {
         // A good element comes first, so a check that stopped after one element would miss the
         // bad one.
         add(m, "r_string", "ok");
         add(m, "r_string", bad);
       },
       false},
      {"oneof member", kKinds3, [&](Message& m) { SetString(m, "oneof_string", bad); }, false},
      {"nested message", kKinds3, [&](Message& m) { add(Sub(Sub(m, "child"), "f_message"), "tags", bad); }, false},
      {"map key", kKinds3, [&](Message& m) { SetString(map_entry(m, "map_string_bytes"), "key", bad); }, false},
      {"map value", kKinds3, [&](Message& m) { SetString(map_entry(m, "map_string_string"), "value", bad); }, false},
      {"bytes map value", kKinds3,
       [&](Message& m) {
         Message& e = map_entry(m, "map_string_bytes");
         e.GetReflection()->SetString(&e, FieldNamed(e, "value"), bad);
       },
       true},
      {"well-known type", kKinds3, [&](Message& m) { SetString(Sub(m, "w_string_value"), "value", bad); }, false},
      {"proto2 string", kKinds2, [&](Message& m) { SetString(m, "f_string", bad); }, false},
      {"group member", kKinds2, [&](Message& m) { SetString(Sub(m, "optionalgroup"), "b", bad); }, false},
      {"extension", kKinds2, [&](Message& m) { add(m, "demo.kinds2.ext_strings", bad); }, false},
      {"MessageSet item", kKinds2,
       [&](Message& m) {
         SetString(Sub(Sub(m, "message_set"), "demo.kinds2.SetItem.message_set_extension"), "text", bad);
       },
       false},
      {"unknown record with a string field's number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(14, bad); }, false},
      {"unknown record with a bytes field's number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(15, bad); }, true},
      {"unknown record with an unused number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(500, bad); }, true},
      {"unknown record with a message field's number", kKinds2,
       [&](Message& m) {
         // The payload is itself read as a message: 72 is field 14 with a length, and its two
         // bytes are the malformed string. The check has to descend into unknown content whose
         // type the schema knows.
         m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(18, FromHex("72 02 61 C3"));  // f_string
       },
       false},
      {"unknown group with a group field's number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddGroup(61)->AddLengthDelimited(2, bad); },
       false},
      {"unknown group with an unused number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddGroup(600)->AddLengthDelimited(14, bad); },
       true},
      {"unknown record with an extension's number", kKinds2,
       [&](Message& m) { m.GetReflection()->MutableUnknownFields(&m)->AddLengthDelimited(1002, bad); }, false},
      {"unknown MessageSet item of a known type", kKinds2,
       [&](Message& m) {
         Message& set = Sub(m, "message_set");
         // 1234 is the type id of SetItem, so the payload is checked as that message, and 0A is
         // its text field.
         set.GetReflection()->MutableUnknownFields(&set)->AddLengthDelimited(1234, FromHex("0A 02 61 C3"));
       },
       false},
      {"unknown MessageSet item of an unknown type", kKinds2,
       [&](Message& m) {
         Message& set = Sub(m, "message_set");
         // The same payload under a type id that no extension has: nothing says its field 1 is a
         // string, so it passes.
         set.GetReflection()->MutableUnknownFields(&set)->AddLengthDelimited(1300, FromHex("0A 02 61 C3"));
       },
       true},
  };
  google::protobuf::LogSilencer quiet;  // the runtime's serializer complains of each malformed proto3 string
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> m = Kinds().New(c.type);
    c.set(*m);
    const std::string theirs = RuntimeBytes(*m);
    proto::schema::Use context(m->GetDescriptor());
    // Ties the table to the old check before the encoder is judged by it, so a wrong entry in the
    // table stops the test here.
    ASSERT_EQ(proto::internal::EncodedStringsValid(theirs, context->Of(m->GetDescriptor()), *context), c.valid);

    base::Buffer out;
    base::Result<void> checked = Codecs().EncodeBinary(*m, out, proto::StringsFrom::kCaller);
    EXPECT_EQ(static_cast<bool>(checked), c.valid);
    if (checked) {
      EXPECT_EQ(Difference(out.view(), theirs), "");
    } else {
      EXPECT_EQ(checked.error().text(), "string field contains invalid UTF-8");
    }
    // A back-end that cannot hold malformed strings has no unchecked output to compare, so only
    // the refusal above is tested for it.
    if (!c.valid && !Codecs().HoldsWhatReadersRefuse()) continue;
    base::Result<void> unchecked = Codecs().EncodeBinary(*m, out, proto::StringsFrom::kDecoder);
    ASSERT_TRUE(unchecked) << unchecked.error();
    EXPECT_EQ(Difference(out.view(), theirs), "");
  }
}

// Messages nested as deep as the decoder takes them: the same bytes as the
// runtime's, and they read back.
TEST_P(WireEncoder, WritesMessagesAtTheDecodersDepthLimit) {
  constexpr int kLevels = 10000;  // below the top, the decoder's bound
  std::unique_ptr<Message> m = Kinds().New(kKinds3);
  // Counts as the first level below the top; the loop adds the other 9999. Each pointer is to a
  // message owned by the one above it.
  Message* level = &Sub(*m, "f_message");
  for (int i = 1; i < kLevels; ++i) {
    // A different number at each level but the last, so that levels left out or swapped would
    // change the bytes.
    level->GetReflection()->SetInt32(level, FieldNamed(*level, "a"), i);
    level = &Sub(*level, "inner");
  }
  ExpectRuntimeBytes(*m);
  base::Result<std::string> ours = Codecs().EncodeBinary(*m);
  ASSERT_TRUE(ours) << ours.error();
  std::unique_ptr<Message> back = Kinds().New(kKinds3);
  base::Result<void> read = Codecs().DecodeBinary(*ours, *back);
  EXPECT_TRUE(read) << read.error();
}

// Long strings and long lists grow the buffer many times over, from empty
// and from a buffer that held other bytes.
TEST_P(WireEncoder, WritesAcrossBufferGrowth) {
  std::unique_ptr<Message> m = Kinds().New(kKinds3);
  const Reflection* r = m->GetReflection();
  // Three MiB of ASCII with a two-byte character at the very end, so the UTF-8 check must be right
  // after a long plain run.
  SetString(*m, "f_string", std::string(3 << 20, 'x') + "\xC3\xA9");
  // Zero takes one byte and each negative number ten, so the elements alone come to 499,991 bytes.
  for (int i = 0; i < 50000; ++i) r->AddInt64(m.get(), FieldNamed(*m, "r_int64"), -i);
  for (int i = 0; i < 3000; ++i) {
    Message* child = r->AddMessage(m.get(), FieldNamed(*m, "children"));
    // Lengths run from 0 to 699, so the length prefixes change from one byte to two at 128, while
    // the changing letter makes misplaced strings visible.
    SetString(*child, "f_string", std::string(static_cast<std::size_t>(i % 700), 'a' + i % 26));
  }
  SetString(*m, "renamed", std::string(5 << 20, 'y'));
  ExpectRuntimeBytes(*m);

  base::Buffer out;
  // These bytes must not survive: encoding replaces what the buffer held. The second call then
  // starts from a buffer already filled by the first, and the result must still be one copy of the
  // message.
  out.Append(std::string(100, 'z'));
  base::Result<void> r1 = Codecs().EncodeBinary(*m, out);
  ASSERT_TRUE(r1) << r1.error();
  base::Result<void> r2 = Codecs().EncodeBinary(*m, out);
  ASSERT_TRUE(r2) << r2.error();
  EXPECT_EQ(Difference(out.view(), RuntimeBytes(*m)), "");
}

// The size bound holds to the byte wherever the last record falls, and a
// value far beyond it fails before the buffer grows for it.
TEST_P(WireEncoder, RefusesBytesPastTheLimitToTheByte) {
  struct Case {
    std::string_view name;
    std::function<void(Message&, const Reflection*)> set;
  };
  const Case cases[] = {
      {"one long string", [](Message& m, const Reflection*) { SetString(m, "f_string", std::string(20000, 's')); }},
      {"many records",
       [](Message& m, const Reflection* r) {
         for (int i = 0; i < 3000; ++i) r->AddString(&m, FieldNamed(m, "r_string"), "xy");
       }},
      {"packed varints",
       [](Message& m, const Reflection* r) {
         // Ten bytes for each -1, so 30,000 bytes of elements.
         for (int i = 0; i < 3000; ++i) r->AddInt32(&m, FieldNamed(m, "r_int32"), -1);
       }},
      {"nested messages",
       [](Message& m, const Reflection* r) {
         // Each child holds only an empty f_message, the three bytes 8A 01 00, so the output is
         // mostly tags and lengths.
         for (int i = 0; i < 2000; ++i) Sub(*r->AddMessage(&m, FieldNamed(m, "children")), "f_message");
       }},
      {"unknown fields",
       [](Message& m, const Reflection* r) {
         UnknownFieldSet* u = r->MutableUnknownFields(&m);
         // Thirteen bytes for each group: two for the opening tag, nine for the fixed64 record and
         // two for the closing tag.
         for (int i = 0; i < 2000; ++i) u->AddGroup(1000)->AddFixed64(1, 7);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> m = Kinds().New(kKinds3);
    c.set(*m, m->GetReflection());
    const std::string theirs = RuntimeBytes(*m);
    base::Buffer out;
    // The limit is inclusive: a message of exactly that many bytes is accepted, and one byte less
    // of room must fail.
    ASSERT_EQ(Codecs().EncodeWire(*m, out, true, theirs.size()), EncodeFaultKind::kNone);
    EXPECT_EQ(Difference(out.view(), theirs), "");
    EXPECT_EQ(Codecs().EncodeWire(*m, out, true, theirs.size() - 1), EncodeFaultKind::kTooLarge);
  }

  std::unique_ptr<Message> m = Kinds().New(kKinds3);
  SetString(*m, "f_bytes", std::string(64 << 20, 'b'));
  base::Buffer out;
  EXPECT_EQ(Codecs().EncodeWire(*m, out, true, 1 << 20), EncodeFaultKind::kTooLarge);
  // The output would need 64 MiB and the limit is 1 MiB, yet the buffer stays below 64 KiB. The
  // length therefore has to be held against the limit before room is made for the value.
  EXPECT_LT(out.capacity(), std::size_t{64} << 10);
}

// Out of memory, the encoder throws std::bad_alloc for the caller to turn
// into its error.
TEST_P(WireEncoder, ThrowsBadAllocWhenMemoryRunsOut) {
  if (!demo_testing::kAddressLimitApplies) GTEST_SKIP() << "no address-space limit under a sanitizer";
  std::unique_ptr<Message> m = Kinds().New(kKinds3);
  const Reflection* r = m->GetReflection();
  const std::string chunk(1 << 20, 'c');
  // The 96 MiB are allocated before the limit is in force, so building the message is not what
  // fails. The output needs as much again, three times the 32 MiB given below.
  for (int i = 0; i < 96; ++i) r->AddString(m.get(), FieldNamed(*m, "r_bytes"), chunk);
  // The lambda's result becomes an exit status: 0 when bad_alloc was caught, 1 when the encoding
  // went through.
  const int status = demo_testing::RunUnderAddressLimit(0, std::size_t{32} << 20, [&] {
    try {
      base::Buffer out;
      (void)Codecs().EncodeBinary(*m, out, proto::StringsFrom::kDecoder);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    return 1;
  });
  // WIFEXITED is tested first, because a process ended by a signal has no exit code to read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

// Fields whose storage is of another form (cords, string pieces, lazy
// messages, extensions) and a type's default instance keep the runtime's
// bytes.
TEST(RuntimeBackend, WritesOtherStorageFormsAsTheRuntimeDoes) {
  DescriptorPool pool;
  FileDescriptorProto file;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"pb(
        name: "other.proto"
        package: "dyn"
        syntax: "proto2"
        message_type {
          name: "Other"
          field {
            name: "cord"
            number: 1
            label: LABEL_OPTIONAL
            type: TYPE_STRING
            options { ctype: CORD }
          }
          field {
            name: "piece"
            number: 2
            label: LABEL_REPEATED
            type: TYPE_BYTES
            options { ctype: STRING_PIECE }
          }
          field {
            name: "lazy"
            number: 3
            label: LABEL_OPTIONAL
            type: TYPE_MESSAGE
            type_name: ".dyn.Other"
            options { lazy: true }
          }
          field { name: "plain" number: 4 label: LABEL_OPTIONAL type: TYPE_STRING }
          extension_range { start: 100 end: 200 }
        }
        extension { name: "ext" number: 100 label: LABEL_OPTIONAL type: TYPE_INT32 extendee: ".dyn.Other" }
      )pb",
      &file));
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  DynamicMessageFactory factory(&pool);
  // The prototype is the type's default instance. It is encoded directly below, without New, and
  // must give no bytes.
  const Message* prototype = factory.GetPrototype(built->message_type(0));
  // Reflection belongs to the type and not to one message, so it serves the prototype and the
  // message made from it alike.
  const Reflection* r = prototype->GetReflection();
  base::Buffer out;
  ASSERT_EQ(proto::internal::EncodeReflected(*prototype, out, true), EncodeFaultKind::kNone);
  EXPECT_EQ(out.view(), "");
  std::unique_ptr<Message> m(prototype->New());
  SetString(*m, "cord", "c");
  r->AddString(m.get(), FieldNamed(*m, "piece"), "p1");
  r->AddString(m.get(), FieldNamed(*m, "piece"), "p2");
  // Two levels of the lazy field, so that a lazy message is also written from inside another.
  SetString(Sub(Sub(*m, "lazy"), "lazy"), "plain", "deep");
  SetString(*m, "plain", "x");
  r->SetInt32(m.get(), built->extension(0), 5);
  // The back-end is named because this is a plain TEST, with no back-end as its parameter.
  ExpectRuntimeBytes(*m, proto::testing::RuntimeBackend());
}

}  // namespace
