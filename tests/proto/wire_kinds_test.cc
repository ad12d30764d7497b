// The binary codec on proto2 shapes the demo schema lacks: extensions and
// MessageSet items, read into the message (so the JSON form shows them) and
// written back without loss.
#include <string>
#include <string_view>

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"

#include "data/all_kinds_proto2.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "proto/wire.h"
#include "tests/proto/backends.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo::kinds::AllKinds3;
using demo::kinds2::AllKinds2;
using demo::kinds2::MessageSetHolder;
using demo::kinds2::SetItem;
using demo_testing::FromHex;
using demo_testing::ToHex;

// The expected texts are those of build bit 0 ("proto: ", no space after a
// comma): pinned, since the bit of the test executable may be either.
class WireKinds : public proto::testing::BackendBitZeroTest {};

struct Case {
  std::string_view name, in, out;  // hex
};

// Decodes `c.in` into M and encodes it again.
template <typename M>
void RoundTrip(const Case& c, M& msg) {
  SCOPED_TRACE(c.name);
  base::Result<void> read = Codecs().DecodeBinary(FromHex(c.in), msg);
  ASSERT_TRUE(read) << read.error();
  base::Result<std::string> written = Codecs().EncodeBinary(msg);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(ToHex(*written), c.out);
}

PBCONV_OVER_BACKENDS(WireKinds);

TEST_P(WireKinds, KeepsMessageSetItems) {
  // Item: 0B, type id (10 varint), message (1A length bytes), 0C.
  const Case cases[] = {
      {"known item", "0B 10 D2 09 1A 03 0A 01 74 0C", "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"message before type id", "0B 1A 03 0A 01 74 10 D2 09 0C", "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"unknown type id", "0B 10 E7 07 1A 03 0A 01 74 0C", "0B 10 E7 07 1A 03 0A 01 74 0C"},
      {"two items, one unknown", "0B 10 E7 07 1A 00 0C 0B 10 D3 09 1A 02 08 02 0C",
       "0B 10 D3 09 1A 02 08 02 0C 0B 10 E7 07 1A 00 0C"},
      {"other records inside an item are skipped", "0B 20 05 23 08 01 24 10 D2 09 1A 00 0C", "0B 10 D2 09 1A 00 0C"},
  };
  for (const Case& c : cases) {
    MessageSetHolder holder;
    RoundTrip(c, holder);
  }
  MessageSetHolder holder;
  ASSERT_TRUE(Codecs().DecodeBinary(FromHex("0B 10 D2 09 1A 05 0A 01 74 10 07 0C"), holder));
  EXPECT_EQ(holder.GetExtension(SetItem::message_set_extension).text(), "t");
  EXPECT_EQ(holder.GetExtension(SetItem::message_set_extension).count(), 7);
  base::Result<std::string> json = Codecs().WriteJson(holder);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, R"({"[demo.kinds2.SetItem]":{"text":"t","count":"7"}})");
}

TEST_P(WireKinds, RefusesBrokenMessageSetItems) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"0B 10 D2 09", "unexpected EOF"},
      {"0B 10 D2 09 1A 05 0A 01 0C", "unexpected EOF"},
      {"0B 10 D2 09 14", "proto: mismatching end group marker"},
      {"0B 10 D2 09 1A 02 0A 01 0C", "unexpected EOF"},
      {"0B 10 D2 09 1A 03 0A 01 FF 0C", "string field contains invalid UTF-8"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    MessageSetHolder holder;
    base::Result<void> read = Codecs().DecodeBinary(FromHex(in), holder);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), want);
  }
}

TEST_P(WireKinds, ReadsExtensionsIntoTheMessage) {
  // ext_int32 (1000) = 5, ext_strings (1002) "a", ext_packed (1005) [-1].
  AllKinds2 m;
  RoundTrip(Case{"extensions", "C0 3E 05 D2 3E 01 61 EA 3E 01 01", "C0 3E 05 D2 3E 01 61 EA 3E 01 01"}, m);
  EXPECT_EQ(m.GetExtension(demo::kinds2::ext_int32), 5);
  EXPECT_TRUE(m.unknown_fields().empty());
  base::Result<std::string> json = Codecs().WriteJson(m);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, R"({"[demo.kinds2.ext_int32]":5,"[demo.kinds2.ext_strings]":["a"],"[demo.kinds2.ext_packed]":[-1]})");
}

// Caller-built messages are checked for UTF-8 wherever a string field sits,
// extensions and MessageSet items included, and the decoder refuses the bytes
// those messages would have been written as (see issue 12's report).
TEST_P(WireKinds, ChecksStringsOfExtensionsAsOfOtherFields) {
  const std::string bad = "\xFF";
  struct BadCase {
    std::string_view name;
    void (*set)(AllKinds2&, const std::string&);
    std::string_view bytes;  // hex: the same message with "t" in place of the bad string
  };
  const BadCase cases[] = {
      {"proto2 string field", [](AllKinds2& m, const std::string& s) { m.set_f_string(s); }, "72 01 74"},
      {"repeated string extension",
       [](AllKinds2& m, const std::string& s) { m.AddExtension(demo::kinds2::ext_strings, s); }, "D2 3E 01 74"},
      {"string inside an extension's message",
       [](AllKinds2& m, const std::string& s) { m.MutableExtension(demo::kinds2::ext_message)->set_f_string(s); },
       "E2 3E 03 72 01 74"},
      {"extension declared in a message scope",
       [](AllKinds2& m, const std::string& s) { m.MutableExtension(demo::kinds2::Scope::nested_ext)->set_s(s); },
       "E2 44 03 0A 01 74"},
      {"MessageSet item",
       [](AllKinds2& m, const std::string& s) {
         m.mutable_message_set()->MutableExtension(SetItem::message_set_extension)->set_text(s);
       },
       "EA 05 0A 0B 10 D2 09 1A 03 0A 01 74 0C"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    AllKinds2 good;
    c.set(good, "t");
    base::Result<std::string> written = Codecs().EncodeBinary(good);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(ToHex(*written), c.bytes);

    AllKinds2 m;
    c.set(m, bad);
    base::Result<std::string> out = Codecs().EncodeBinary(m);
    EXPECT_FALSE(out) << ToHex(*out);
    if (!out) {
      EXPECT_EQ(out.error().text(), "string field contains invalid UTF-8");
    }

    std::string bytes = FromHex(c.bytes);
    bytes[bytes.rfind('t')] = '\xFF';
    AllKinds2 back;
    base::Result<void> read = Codecs().DecodeBinary(bytes, back);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "string field contains invalid UTF-8");
  }
}

// A map read twice under one key keeps the last entry, inside an extension's
// message too; the JSON form then names the key once.
TEST_P(WireKinds, KeepsTheLastMapEntryInsideExtensions) {
  // map_int32_closed_enum (71): key 1 twice, CLOSED_ZERO then CLOSED_HIGH;
  // alone, then inside ext_message (1004).
  const std::string_view entries = "BA 04 04 08 01 10 00 BA 04 04 08 01 10 64";
  for (const std::string& in : {std::string(entries), "E2 3E 0E " + std::string(entries)}) {
    SCOPED_TRACE(in);
    AllKinds2 m;
    ASSERT_TRUE(Codecs().DecodeBinary(FromHex(in), m));
    base::Result<std::string> json = Codecs().WriteJson(m);
    ASSERT_TRUE(json) << json.error();
    EXPECT_EQ(json->find("\"CLOSED_ZERO\""), std::string::npos) << *json;
    EXPECT_NE(json->find(R"("mapInt32ClosedEnum":{"1":"CLOSED_HIGH"})"), std::string::npos) << *json;
  }
}

// The runtime's deterministic serialization: map entries by key.
std::string TheirBytes(const google::protobuf::Message& msg) {
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  msg.SerializePartialToCodedStream(&coded);
  coded.Trim();
  return std::string(out.data(), coded.ByteCount());
}

// Decodes `in` as ours and as the runtime's parser does, and wants the same
// message, the same bytes written back, and those bytes stable on a second
// round.
template <typename M>
void ReadsAsTheRuntime(std::string_view name, std::string_view in) {
  SCOPED_TRACE(name);
  const std::string bytes = FromHex(in);
  M ours, theirs;
  ASSERT_TRUE(theirs.ParseFromString(bytes));
  base::Result<void> read = Codecs().DecodeBinary(bytes, ours);
  ASSERT_TRUE(read) << read.error();
  // Through bytes, what the runtime holds but never writes is not compared.
  if (Codecs().EdgesThroughBytes()) {
    ASSERT_TRUE(theirs.ParseFromString(TheirBytes(theirs)));
  }
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(ours, theirs))
      << "ours:\n" << ours.DebugString() << "theirs:\n" << theirs.DebugString();
  base::Result<std::string> written = Codecs().EncodeBinary(ours);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(ToHex(*written), ToHex(TheirBytes(theirs)));
  M again;
  ASSERT_TRUE(Codecs().DecodeBinary(*written, again));
  base::Result<std::string> rewritten = Codecs().EncodeBinary(again);
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_EQ(ToHex(*rewritten), ToHex(*written));
}

TEST_P(WireKinds, ReadsEnumsAndMapEntriesAsTheRuntime) {
  const std::pair<std::string_view, std::string_view> proto2[] = {
      // map_int32_closed_enum (71): 5 -> 104, which ClosedZero lacks; then
      // beside a valid entry, and under a key already read.
      {"closed enum map value unknown", "BA 04 04 08 05 10 68"},
      {"valid entry then unknown value", "BA 04 04 08 01 10 64 BA 04 04 08 05 10 68"},
      {"unknown value under a key read before", "BA 04 04 08 05 10 00 BA 04 04 08 05 10 68"},
      {"unknown value and an unknown field", "BA 04 06 08 05 10 68 18 01"},
      {"unknown value, then a known one", "BA 04 06 08 05 10 68 10 64"},
      {"known value, then an unknown one", "BA 04 06 08 05 10 64 10 68"},
      {"unknown value before the key", "BA 04 04 10 68 08 05"},
      {"unknown value without a key", "BA 04 02 10 68"},
      // f_enum (16), r_enum (36), p_enum (56): wider than 32 bits, negative,
      // and a 32-bit number no value has.
      {"closed enum above 32 bits", "80 01 FF FF FF FF 0F"},
      {"closed enum of 48 bits", "80 01 AF FF D3 A0 FF 97 3B"},
      {"closed enum negative", "80 01 FF FF FF FF FF FF FF FF FF 01"},
      {"closed enum 2^32 + 1", "80 01 81 80 80 80 10"},
      {"closed enum CLOSED_NEG in 10 bytes", "80 01 FD FF FF FF FF FF FF FF FF 01"},
      {"closed enum CLOSED_NEG in 5 bytes", "80 01 FD FF FF FF 0F"},
      {"repeated closed enum above 32 bits", "A0 02 01 A0 02 FF FF FF FF 0F A0 02 02"},
      {"packed closed enum above 32 bits", "C2 03 09 01 AF FF D3 A0 FF 97 3B 02"},
      // oneof_enum (83) and ext_enum (1003) are closed too.
      {"oneof closed enum above 32 bits", "98 05 FF FF FF FF 0F"},
      {"extension closed enum above 32 bits", "D8 3E FF FF FF FF 0F"},
  };
  for (const auto& [name, in] : proto2) ReadsAsTheRuntime<AllKinds2>(name, in);
  // message_set (93): the runtime keeps a record inside an item beside the
  // type id and message among the holder's unknown fields.
  ReadsAsTheRuntime<AllKinds2>("varint inside an item without type id", "EA 05 06 0B C0 01 BA 04 0C");
  ReadsAsTheRuntime<MessageSetHolder>("varint inside an item", "0B 10 05 1A 00 C0 01 BA 04 0C");
  ReadsAsTheRuntime<MessageSetHolder>("bytes inside a known item", "0B 10 D2 09 1A 00 22 01 61 0C");
  const std::pair<std::string_view, std::string_view> proto3[] = {
      // f_enum (16), r_enum packed (56), u_enum (76): an open enum takes the
      // low 32 bits.
      {"open enum above 32 bits", "80 01 FF FF FF FF 0F"},
      {"open enum of 48 bits", "80 01 AF FF D3 A0 FF 97 3B"},
      {"packed open enum above 32 bits", "C2 03 07 AF FF D3 A0 FF 97 3B"},
      {"unpacked open enum above 32 bits", "E0 04 AF FF D3 A0 FF 97 3B"},
      // map_string_string (92): an unknown field inside the entry, also as a
      // group and beside key and value.
      {"unknown field in a map entry", "E2 05 02 18 01"},
      {"unknown group in a map entry", "E2 05 08 0A 01 6B 12 01 76 1B 1C"},
      {"unknown field among key and value", "E2 05 08 0A 01 6B 18 01 12 01 76"},
      // map_uint64_enum (99): keys 3 and 0, and more keys out of order.
      {"open enum map value unknown", "9A 06 04 08 01 10 4D"},
      {"two map entries", "9A 06 02 08 03 9A 06 00"},
      {"five map entries", "9A 06 02 08 09 9A 06 02 08 03 9A 06 02 08 07 9A 06 00 9A 06 04 08 01 10 01"},
  };
  for (const auto& [name, in] : proto3) ReadsAsTheRuntime<AllKinds3>(name, in);
}

// An item with a repeated type id or message keeps the first of each and
// drops the rest, as the runtime's parser does, whichever comes first and
// whether the type ids are known (1234 SetItem, 1235 OtherSetItem) or not
// (999). An unknown type id keeps the message as a record numbered by it,
// written back as an item of its own: type id, then message.
TEST_P(WireKinds, KeepsTheFirstTypeIdAndMessageOfAnItem) {
  const Case cases[] = {
      {"type id repeated after the message", "0B 10 D2 09 1A 03 0A 01 74 10 D3 09 0C", "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"type id repeated before the message", "0B 10 D2 09 10 D3 09 1A 03 0A 01 74 0C",
       "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"message repeated", "0B 10 D2 09 1A 03 0A 01 74 1A 02 10 07 0C", "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"message repeated before any type id", "0B 1A 03 0A 01 74 1A 02 10 07 10 D2 09 0C",
       "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"message before two type ids", "0B 1A 03 0A 01 74 10 D2 09 10 D3 09 0C", "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"everything twice, interleaved", "0B 10 D2 09 1A 03 0A 01 74 10 D3 09 1A 02 08 01 0C",
       "0B 10 D2 09 1A 03 0A 01 74 0C"},
      {"unknown type id, then a known one", "0B 10 E7 07 1A 02 08 01 10 D2 09 0C", "0B 10 E7 07 1A 02 08 01 0C"},
      {"known type id, then an unknown one", "0B 10 D2 09 10 E7 07 1A 02 10 07 0C", "0B 10 D2 09 1A 02 10 07 0C"},
      {"unknown type id, message repeated", "0B 1A 02 08 01 10 E7 07 1A 02 08 02 0C", "0B 10 E7 07 1A 02 08 01 0C"},
      {"two items of one type id merge", "0B 10 D2 09 1A 03 0A 01 74 10 D3 09 0C 0B 10 D2 09 1A 02 10 07 0C",
       "0B 10 D2 09 1A 05 0A 01 74 10 07 0C"},
  };
  for (const Case& c : cases) {
    MessageSetHolder holder;
    RoundTrip(c, holder);
    ReadsAsTheRuntime<MessageSetHolder>(c.name, c.in);
  }
  // The dropped parts reach no other output either: JSON shows the first
  // message under the first type id, and reads back as the same bytes.
  MessageSetHolder holder;
  ASSERT_TRUE(Codecs().DecodeBinary(FromHex("0B 10 D2 09 1A 03 0A 01 74 10 D3 09 1A 02 08 01 0C"), holder));
  EXPECT_FALSE(holder.HasExtension(demo::kinds2::OtherSetItem::message_set_extension));
  EXPECT_TRUE(holder.unknown_fields().empty());
  base::Result<std::string> json = Codecs().WriteJson(holder);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, R"({"[demo.kinds2.SetItem]":{"text":"t"}})");
  MessageSetHolder from_json;
  ASSERT_TRUE(Codecs().ReadJson(*json, from_json));
  base::Result<std::string> written = Codecs().EncodeBinary(from_json);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(ToHex(*written), "0B 10 D2 09 1A 03 0A 01 74 0C");
}

}  // namespace
