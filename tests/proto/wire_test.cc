/*
 * Feeds hand-written wire bytes and built messages to the codec that Codecs() returns, and checks
 * the decoded message, the bytes written back, the error text or the error offset. Tables of rows
 * hold hex input beside the expected result: ExpectRoundTrip takes a row from bytes to message and
 * back to bytes, and the error tests compare what a refused input reports. Expected messages come
 * from text format or from the protobuf runtime's own parse of the same bytes. WireDecode and
 * WireEncode vary the back-end, and WireErrors varies Bit() as well, which decides how the error
 * prefix is spelled. Where back-ends may differ, in how they keep unknown data,
 * KeepsUnknownAsRead() picks the expected column.
 */
#include "proto/wire.h"

#include <cstdint>

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "data/testmsg.pb.h"
#include "tests/proto/backends.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using google::protobuf::Message;
using google::protobuf::TextFormat;
using google::protobuf::util::MessageDifferencer;
using demo_testing::FromHex;
using demo_testing::ToHex;

// Builds an expected message from text format. A text that does not parse is reported by a
// non-fatal EXPECT, so the caller still gets whatever the parser left in the message and its own
// comparison may then fail too: look at the first failure.
template <typename M>
M FromText(std::string_view text) {
  M m;
  EXPECT_TRUE(TextFormat::ParseFromString(std::string(text), &m)) << text;
  return m;
}

// Decodes `in_hex` into a fresh M, checks its content against `text` (text
// format; unknown fields included through the runtime's own parse of
// `out_hex`) and that encoding gives `out_hex`.
template <typename M>
void ExpectRoundTrip(std::string_view in_hex, std::string_view text, std::string_view out_hex) {
  // The ASSERTs below return from this helper and not from the test that calls it, so one bad row
  // does not stop the rows after it. The trace ties a failure to its input.
  SCOPED_TRACE("input " + std::string(in_hex));
  M got;
  base::Result<void> r = Codecs().DecodeBinary(FromHex(in_hex), got);
  ASSERT_TRUE(r) << r.error();
  // Unknown fields have no text form: the known ones are compared with
  // `text`, the whole message with the runtime's parse of the output.
  M known = got;
  // Discarding works through sub-messages as well. For 0A 05 0A 01 79 20 07 the unknown field 4
  // sits inside def, and it has to go before the comparison with "def { member1: 'y' }".
  known.DiscardUnknownFields();
  EXPECT_TRUE(MessageDifferencer::Equals(known, FromText<M>(text))) << "got: " << got.ShortDebugString();
  M from_out;
  // The reference is a parse of the expected output and not of the input, so the row states both
  // sides: 98 81 00 2A must decode to the same unknown field as 98 01 2A.
  ASSERT_TRUE(from_out.ParseFromString(FromHex(out_hex)));
  EXPECT_TRUE(MessageDifferencer::Equals(got, from_out)) << "got: " << got.ShortDebugString();
  base::Result<std::string> out = Codecs().EncodeBinary(got);
  ASSERT_TRUE(out) << out.error();
  // Passing the expected hex through FromHex and ToHex puts both sides in one spelling, and a
  // failure prints readable hex instead of raw bytes.
  EXPECT_EQ(ToHex(*out), ToHex(FromHex(out_hex)));
}

// One row for ExpectRoundTrip. `in` and `out` are hex and differ wherever the input is not in the
// form the encoder writes; `text` describes the known fields alone, so a row with nothing but
// unknown data leaves it empty.
struct RoundTripCase {
  std::string_view name, in, text, out;
};

// Inputs of A that must be accepted. Varint 85 80 80 80 10 is 5 + 2^32, and an int32 keeps the low
// 32 bits, 5. FF FF FF FF 0F is 2^32 - 1, read as -1 and written back sign-extended in ten bytes,
// which is why the enclosing lengths grow from 06 to 0B and from 08 to 0D. Tag 98 01 is 152, field
// 19 with wire type 0, a number A does not have; 08 is field 1 as a varint, unknown because def is
// length-delimited.
constexpr RoundTripCase kACases[] = {
    {"empty input", "", "", ""},
    {"empty abc is left out", "12 00", "", ""},
    {"present empty def", "0A 00", "def {}", "0A 00"},
    {"fields go out by number", "12 01 78 0A 03 0A 01 79", "abc: 'x' def { member1: 'y' }", "0A 03 0A 01 79 12 01 78"},
    {"last string wins", "12 01 61 12 01 62", "abc: 'b'", "12 01 62"},
    {"a default on the wire replaces", "12 01 61 12 00", "", ""},
    {"repeated singular message merges", "0A 03 0A 01 61 0A 02 12 00", "def { member1: 'a' member2 {} }",
     "0A 05 0A 01 61 12 00"},
    {"merge keeps lists growing", "0A 02 1A 00 0A 02 1A 00",
     "def { member3 { } member3 { } }", "0A 04 1A 00 1A 00"},
    {"port -1 in 10 bytes", "0A 0D 22 0B 10 FF FF FF FF FF FF FF FF FF 01", "def { accessPoint { port: -1 } }",
     "0A 0D 22 0B 10 FF FF FF FF FF FF FF FF FF 01"},
    {"port -1 from 5 bytes", "0A 08 22 06 10 FF FF FF FF 0F", "def { accessPoint { port: -1 } }",
     "0A 0D 22 0B 10 FF FF FF FF FF FF FF FF FF 01"},
    {"int32 takes the low 32 bits", "0A 08 22 06 10 85 80 80 80 10", "def { accessPoint { port: 5 } }",
     "0A 04 22 02 10 05"},
    {"int32 from bit 63 set", "0A 0D 22 0B 10 85 80 80 80 80 80 80 80 80 01", "def { accessPoint { port: 5 } }",
     "0A 04 22 02 10 05"},
    {"last port wins", "0A 06 22 04 10 07 10 00", "def { accessPoint { } }", "0A 02 22 00"},
    {"bool 2 is true", "0A 04 1A 02 10 02", "def { member3 { valid: true } }", "0A 04 1A 02 10 01"},
    {"bool from a 10-byte varint", "0A 0C 1A 0A 10 80 80 80 80 80 80 80 80 01", "def { member3 { valid: true } }",
     "0A 04 1A 02 10 01"},
    {"bool 0 is left out", "0A 04 1A 02 10 00", "def { member3 { } }", "0A 02 1A 00"},
    {"empty ghi element survives", "0A 04 12 02 0A 00", "def { member2 { ghi: '' } }", "0A 04 12 02 0A 00"},
    {"empty member3 element survives", "0A 02 1A 00", "def { member3 { } }", "0A 02 1A 00"},
    {"lists keep their order", "0A 0A 22 03 0A 01 61 22 03 0A 01 62",
     "def { accessPoint { addr: 'a' } accessPoint { addr: 'b' } }", "0A 0A 22 03 0A 01 61 22 03 0A 01 62"},
    {"deepest string", "0A 07 12 05 1A 03 0A 01 7A", "def { member2 { def { member1: 'z' } } }",
     "0A 07 12 05 1A 03 0A 01 7A"},
    {"padded tag", "8A 00 00", "def {}", "0A 00"},
    {"10-byte padded tag", "8A 80 80 80 80 80 80 80 80 00 00", "def {}", "0A 00"},
    {"padded length", "12 81 80 00 78", "abc: 'x'", "12 01 78"},
    {"multi-byte UTF-8", "12 0A C3 A9 E2 82 AC F0 9F 98 80 7F", "abc: '\u00e9\u20ac\U0001F600\x7f'",
     "12 0A C3 A9 E2 82 AC F0 9F 98 80 7F"},
    {"highest code point", "12 04 F4 8F BF BF", "abc: '\U0010FFFF'", "12 04 F4 8F BF BF"},
    // Unknown data is kept and written after the known fields.
    {"unknown varint", "98 01 2A", "", "98 01 2A"},
    {"unknown after known", "98 01 2A 12 01 78", "abc: 'x'", "12 01 78 98 01 2A"},
    {"unknown in arrival order", "A0 01 01 98 01 02", "", "A0 01 01 98 01 02"},
    {"padded unknown tag comes out short", "98 81 00 2A", "", "98 01 2A"},
    {"known number with another wire type", "08 05", "", "08 05"},
    {"known number with another wire type, then known", "08 05 12 01 78", "abc: 'x'", "12 01 78 08 05"},
    {"unknown fixed64", "99 01 01 02 03 04 05 06 07 08", "", "99 01 01 02 03 04 05 06 07 08"},
    {"unknown fixed32", "9D 01 01 02 03 04", "", "9D 01 01 02 03 04"},
    {"unknown bytes", "9A 01 02 FF 00", "", "9A 01 02 FF 00"},
    {"unknown group with a nested group", "9B 01 0B 0C 9C 01", "", "9B 01 0B 0C 9C 01"},
    {"unknown group of every wire type", "9B 01 08 01 11 01 02 03 04 05 06 07 08 1A 01 78 25 01 02 03 04 9C 01", "",
     "9B 01 08 01 11 01 02 03 04 05 06 07 08 1A 01 78 25 01 02 03 04 9C 01"},
    {"unknown group may reuse known numbers", "9B 01 0A 01 78 9C 01", "", "9B 01 0A 01 78 9C 01"},
    {"unknown inside a sub-message", "0A 05 0A 01 79 20 07", "def { member1: 'y' }", "0A 05 0A 01 79 20 07"},
    {"largest field number", "F8 FF FF FF 0F 01", "", "F8 FF FF FF 0F 01"},
    {"largest field number as a group", "FB FF FF FF 0F FC FF FF FF 0F", "", "FB FF FF FF 0F FC FF FF FF 0F"},
    {"largest field number inside a group", "9B 01 F8 FF FF FF 0F 01 9C 01", "", "9B 01 F8 FF FF FF 0F 01 9C 01"},
};

// Tests on this fixture take the back-end from the test parameter and reach it through Codecs(),
// so an expectation written here has to hold for all back-ends unless the test asks
// KeepsUnknownAsRead().
class WireDecode : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(WireDecode);

TEST_P(WireDecode, ReadsAndWritesBackA) {
  for (const RoundTripCase& c : kACases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip<foo::bar::A>(c.in, c.text, c.out);
  }
}

// Unknown data of an A, bytes to bytes within the back-end: what one that
// keeps it as read writes, and what one that holds values writes (empty:
// it refuses the input as an invalid field number).
struct UnknownCase {
  // An empty `as_values` can stand for a refusal because no row expects empty output: each input
  // holds unknown data that an accepting back-end must write back.
  std::string_view name, in, as_read, as_values;
};

// Both rules shorten the tag that opens an unknown record at message level; they part over what
// follows it. In 9B 01 88 00 81 00 ... 9C 81 00 the outer end marker becomes 9C 01 under both,
// while the padded 88 00 81 00 inside stays as read or turns into 08 01. Tag 80 80 80 80 10 is
// 2^32, field 2^29, one above the largest number a message may use; inside a group the as-read
// rule lets numbers up to 2^31 - 1 through.
constexpr UnknownCase kUnknownCases[] = {
    {"padded tag", "98 81 00 2A", "98 01 2A", "98 01 2A"},
    {"padded varint value", "98 01 AA 80 00", "98 01 AA 80 00", "98 01 2A"},
    {"10-byte varint value", "98 01 AA 80 80 80 80 80 80 80 80 00", "98 01 AA 80 80 80 80 80 80 80 80 00", "98 01 2A"},
    {"padded length", "9A 01 81 00 78", "9A 01 81 00 78", "9A 01 01 78"},
    {"group body with padded tags and value", "9B 01 88 00 81 00 8B 00 8C 00 9C 81 00",
     "9B 01 88 00 81 00 8B 00 8C 00 9C 01", "9B 01 08 01 0B 0C 9C 01"},
    {"padded length inside a group", "9B 01 0A 81 00 78 9C 01", "9B 01 0A 81 00 78 9C 01", "9B 01 0A 01 78 9C 01"},
    // The sub-message's length follows what it holds.
    {"padded value inside a sub-message", "0A 06 0A 01 79 20 87 00", "0A 06 0A 01 79 20 87 00", "0A 05 0A 01 79 20 07"},
    {"padded records in arrival order, after the known", "A0 01 81 00 12 01 78 98 01 82 00",
     "12 01 78 A0 01 81 00 98 01 82 00", "12 01 78 A0 01 01 98 01 02"},
    {"field number 2^29 inside a group", "9B 01 80 80 80 80 10 00 9C 01", "9B 01 80 80 80 80 10 00 9C 01", ""},
    {"field number 2^31 - 1 inside a group", "9B 01 F8 FF FF FF 3F 00 9C 01", "9B 01 F8 FF FF FF 3F 00 9C 01", ""},
    {"group 2^31 - 1 inside a group", "9B 01 FB FF FF FF 3F 08 01 FC FF FF FF 3F 9C 01",
     "9B 01 FB FF FF FF 3F 08 01 FC FF FF FF 3F 9C 01", ""},
};

TEST_P(WireDecode, KeepsUnknownDataByTheBackEndsRule) {
  // Asked once per run, since the answer belongs to the back-end and not to a row. It picks the
  // expected column for the whole table.
  const bool as_read = Codecs().KeepsUnknownAsRead();
  for (const UnknownCase& c : kUnknownCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.in));
    const std::string_view want = as_read ? c.as_read : c.as_values;
    // The test hands over bytes and a descriptor and gets bytes back, with no message object of
    // its own in between, so what is compared is the back-end's own way of holding unknown data.
    base::Result<std::string> out = Codecs().RecodeBinary(FromHex(c.in), foo::bar::A::descriptor());
    // The refusal rows end here; the code below would treat the expected error as a failure.
    if (want.empty()) {
      ASSERT_FALSE(out);
      // This fixture does not vary the bit, so the prefix is taken from ErrorPrefix() as the build
      // spells it. A literal "proto: " would match just one of the two spellings.
      EXPECT_EQ(out.error().text(), std::string(proto::ErrorPrefix()) + "invalid field number");
      continue;
    }
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(ToHex(*out), ToHex(FromHex(want)));
  }
}

// AValue and BValue share a oneof. A record of the other member drops what was read before,
// whereas a second record of the same member merges into it: 12 03 12 01 61 then 12 02 0A 00 gives
// abc 'a' and an empty def, written by field number as 12 05 0A 00 12 01 61. A chosen member with
// no content still costs its tag and a zero length, 12 00, or the choice would be lost.
constexpr RoundTripCase kCCases[] = {
    {"no member set", "", "", ""},
    {"empty chosen member keeps its tag", "12 00", "AValue {}", "12 00"},
    {"BValue then AValue leaves AValue", "0A 03 12 01 62 12 03 12 01 61", "AValue { abc: 'a' }", "12 03 12 01 61"},
    {"AValue then BValue leaves BValue", "12 03 12 01 61 0A 00", "BValue {}", "0A 00"},
    {"BValue twice merges", "0A 03 0A 01 61 0A 05 0A 01 62 12 00", "BValue { ghi: ['a', 'b'] }",
     "0A 06 0A 01 61 0A 01 62"},
    {"AValue twice merges", "12 03 12 01 61 12 02 0A 00", "AValue { abc: 'a' def {} }", "12 05 0A 00 12 01 61"},
    {"member with another wire type is unknown", "08 01 12 00", "AValue {}", "12 00 08 01"},
};

TEST_P(WireDecode, ReadsAndWritesBackC) {
  for (const RoundTripCase& c : kCCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip<foo::bar::C>(c.in, c.text, c.out);
  }
}

// Oneof members of different kinds replacing one another, and tags longer than one byte. FA FF FF
// FF 0F is 2^32 - 6, field 2^29 - 1 with wire type 2, the largest number allowed; A0 06 is 800,
// field 100 as a varint.
constexpr RoundTripCase kOuterCases[] = {
    {"string member replaces message member", "0A 02 08 01 12 01 78", "right: 'x'", "12 01 78"},
    {"int32 member replaces string member", "12 01 78 18 07", "num: 7", "18 07"},
    {"message member replaces int32 member", "18 07 0A 00", "left {}", "0A 00"},
    {"message member merges into itself", "0A 03 0A 01 61 0A 02 20 05", "left { s: 'a' n: 5 }",
     "0A 05 0A 01 61 20 05"},
    {"far field number", "FA FF FF FF 0F 01 7A", "big_number_field: 'z'", "FA FF FF FF 0F 01 7A"},
    {"field 100", "A0 06 01", "flag: true", "A0 06 01"},
    {"recursive message", "22 06 2A 04 2A 02 18 01", "items { child { child { b: true } } }",
     "22 06 2A 04 2A 02 18 01"},
};

TEST_P(WireDecode, ReadsAndWritesBackTestSchema) {
  for (const RoundTripCase& c : kOuterCases) {
    SCOPED_TRACE(c.name);
    ExpectRoundTrip<demo::test::Outer>(c.in, c.text, c.out);
  }
}

// One refused input, decoded as an A by ReportsEachFault. Errors without the "proto: " start are
// compared as they stand, whatever the bit.
struct ErrorCase {
  std::string_view name, in;
  std::string_view error;  // "proto: " stands for the prefix of the build bit
};

// Which fault is reported matters as much as that one is. The limit is the innermost sub-message:
// in 0A 03 0A 02 61 62 the string wants two bytes, but its message ends after 61, so the input
// counts as cut although 62 follows. The tenth byte of a varint can add just bit 63, so 01 fits
// and 02 overflows. For 06, field 0 wins over the reserved wire type; inside a group, FE FF FF FF
// 3F has number 2^31 - 1, which passes, and the wire type is the fault.
constexpr ErrorCase kErrorCases[] = {
    {"sub-message runs past the end", "0A 05 0A", "unexpected EOF"},
    {"truncated tag", "80", "unexpected EOF"},
    {"missing length", "0A", "unexpected EOF"},
    {"truncated length", "0A 80", "unexpected EOF"},
    {"string runs past the end", "12 05 61", "unexpected EOF"},
    {"truncated varint value", "10 FF", "unexpected EOF"},
    {"varint value of 9 bytes then end", "10 FF FF FF FF FF FF FF FF FF", "unexpected EOF"},
    {"truncated fixed32", "9D 01 01 02 03", "unexpected EOF"},
    {"truncated fixed64", "99 01 01 02 03 04 05 06 07", "unexpected EOF"},
    {"group without end marker", "9B 01 08 01", "unexpected EOF"},
    {"group runs out of its sub-message", "0A 02 9B 01 9C 01", "unexpected EOF"},
    {"string runs out of its sub-message", "0A 03 0A 02 61 62", "unexpected EOF"},
    {"varint runs out of its sub-message", "0A 02 20 80 01", "unexpected EOF"},
    {"lone 00", "00", "proto: invalid field number"},
    {"field 0 with wire type 2", "02 00", "proto: invalid field number"},
    {"field 0 with a reserved wire type", "06", "proto: invalid field number"},
    {"field number 2^29", "80 80 80 80 10 00", "proto: invalid field number"},
    {"tag with bit 63", "FF FF FF FF FF FF FF FF FF 01", "proto: invalid field number"},
    {"field 0 inside a group", "9B 01 00 9C 01", "proto: invalid field number"},
    {"field number 2^31 inside a group", "9B 01 80 80 80 80 40 00 9C 01", "proto: invalid field number"},
    {"padded field 0 inside a group", "9B 01 80 00 9C 01", "proto: invalid field number"},
    {"lone 0E", "0E", "proto: cannot parse reserved wire type"},
    {"wire type 7", "0F", "proto: cannot parse reserved wire type"},
    {"reserved wire type inside a group", "9B 01 0E 9C 01", "proto: cannot parse reserved wire type"},
    {"reserved wire type, far number, inside a group", "9B 01 FE FF FF FF 3F", "proto: cannot parse reserved wire type"},
    {"lone 0C", "0C", "proto: mismatching end group marker"},
    {"end marker inside a sub-message", "0A 01 0C", "proto: mismatching end group marker"},
    {"end marker of another field", "9B 01 A4 01", "proto: mismatching end group marker"},
    {"end marker of the enclosing group", "9B 01 0B 9C 01", "proto: mismatching end group marker"},
    {"end marker numbered 2^31 - 1", "9B 01 FC FF FF FF 3F", "proto: mismatching end group marker"},
    {"end marker numbered 2^29", "9B 01 84 80 80 80 10", "proto: mismatching end group marker"},
    {"ten FF bytes", "10 FF FF FF FF FF FF FF FF FF FF", "proto: variable length integer overflow"},
    {"tenth byte 2", "10 FF FF FF FF FF FF FF FF FF 02", "proto: variable length integer overflow"},
    {"tenth byte continues", "10 80 80 80 80 80 80 80 80 80 81 00", "proto: variable length integer overflow"},
    {"11-byte tag", "8A 80 80 80 80 80 80 80 80 80 00", "proto: variable length integer overflow"},
    {"overflowing length", "12 FF FF FF FF FF FF FF FF FF 7F", "proto: variable length integer overflow"},
    {"overflowing known int32", "0A 0D 22 0B 10 FF FF FF FF FF FF FF FF FF 02", "proto: variable length integer overflow"},
    {"invalid UTF-8", "12 02 C3 28", "string field contains invalid UTF-8"},
    {"overlong form", "12 02 C0 80", "string field contains invalid UTF-8"},
    {"overlong 3-byte form", "12 03 E0 80 80", "string field contains invalid UTF-8"},
    {"surrogate", "12 03 ED A0 80", "string field contains invalid UTF-8"},
    {"above U+10FFFF", "12 04 F4 90 80 80", "string field contains invalid UTF-8"},
    {"truncated sequence", "12 02 E2 82", "string field contains invalid UTF-8"},
    {"lone continuation byte", "12 01 80", "string field contains invalid UTF-8"},
    {"invalid UTF-8 in member1", "0A 03 0A 01 FF", "string field contains invalid UTF-8"},
    {"invalid UTF-8 in an element of ghi", "0A 08 12 06 0A 01 61 0A 01 FE", "string field contains invalid UTF-8"},
    {"invalid UTF-8 in B_def", "0A 07 12 05 1A 03 0A 01 C2", "string field contains invalid UTF-8"},
    {"invalid UTF-8 in name", "0A 05 1A 03 0A 01 80", "string field contains invalid UTF-8"},
    {"invalid UTF-8 in addr", "0A 05 22 03 0A 01 F8", "string field contains invalid UTF-8"},
    {"first error wins", "12 01 80 00", "string field contains invalid UTF-8"},
};

// Turns a table's error into the text expected under `bit`: a nonzero bit puts a no-break space
// (U+00A0) after the colon, zero an ordinary one. "unexpected EOF" lacks the prefix and comes back
// unchanged.
std::string WithPrefix(std::string_view text, int bit) {
  constexpr std::string_view kSpace = "proto: ";
  if (text.substr(0, kSpace.size()) != kSpace) return std::string(text);
  return std::string(bit ? "proto:\u00a0" : "proto: ") + std::string(text.substr(kSpace.size()));
}

// Adds Bit() to the back-end parameter, so tests here build expected texts with WithPrefix instead
// of asking the build for its prefix.
class WireErrors : public proto::testing::BackendBitTest {};

TEST_P(WireErrors, ReportsEachFault) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.in));
    // A new target per row keeps the fields a failed decode leaves behind out of the next row.
    foo::bar::A a;
    base::Result<void> r = Codecs().DecodeBinary(FromHex(c.in), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), WithPrefix(c.error, Bit()));
  }
}

// Where the rule for numbers inside a group tells the back-ends apart, the
// first fault each meets.
TEST_P(WireErrors, RefusesInsideAGroupByTheBackEndsRule) {
  // Two expected errors for one input, one for each way of keeping unknown data; both kinds of
  // back-end must refuse it.
  struct Case {
    std::string_view name, in, as_read, as_values;
  };
  // A back-end that holds values stops at the number itself. One that keeps the bytes accepts the
  // number, reads on and meets the next fault: after field 2^29 with value 0 comes 0E, wire type
  // 6, or 0A 05, a string of five bytes with none left.
  const Case cases[] = {
      {"group 2^31 - 1 inside a group, not ended", "9B 01 FB FF FF FF 3F", "unexpected EOF",
       "proto: invalid field number"},
      {"field 2^29 then a reserved wire type", "9B 01 80 80 80 80 10 00 0E 9C 01",
       "proto: cannot parse reserved wire type", "proto: invalid field number"},
      {"field 2^29 then a string past the end", "9B 01 80 80 80 80 10 00 0A 05", "unexpected EOF",
       "proto: invalid field number"},
  };
  const bool as_read = Codecs().KeepsUnknownAsRead();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.in));
    foo::bar::A a;
    base::Result<void> r = Codecs().DecodeBinary(FromHex(c.in), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), WithPrefix(as_read ? c.as_read : c.as_values, Bit()));
  }
}

TEST_P(WireErrors, CInvalidUtf8InAValue) {
  foo::bar::C c;
  // 12 03 opens AValue and 12 01 C0 is its abc, a lone byte that can never occur in UTF-8. The
  // message has no prefix, so the same text is expected for both bits.
  base::Result<void> r = Codecs().DecodeBinary(FromHex("12 03 12 01 C0"), c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "string field contains invalid UTF-8");
}

// googletest matches instantiations with tests when it starts and not in source order, so the
// WireErrors test further down is covered as well.
PBCONV_OVER_BACKENDS_AND_BITS(WireErrors);

// The one position of a decoding error, shown by no text: the byte offset of
// the innermost field being read.
TEST_P(WireDecode, ErrorsCarryTheOffsetOfTheFaultyField) {
  // The expected offset counts from the start of the whole input, also for faults inside
  // sub-messages and groups.
  struct Case {
    std::string_view name, in;
    std::uint64_t offset;
  };
  // In 0A 08 12 06 0A 01 61 0A 01 FE the bad string's tag is byte 7, and that is reported rather
  // than 0 or 2, where the enclosing fields begin. A group with no end marker has no faulty field
  // to point at, so the end of its enclosing data counts: in 0A 04 9B 01 10 01 12 00 the
  // sub-message covers bytes 2 to 5 and the offset is 6.
  const Case cases[] = {
      {"second field", "12 01 78 12 02 C3 28", 3},
      {"nested two levels", "0A 08 12 06 0A 01 61 0A 01 FE", 7},
      {"cut first field", "12 05 61", 0},
      {"reserved wire type", "12 01 78 0F", 3},
      {"group without its end: where its bytes end", "12 01 78 9B 01", 5},
      {"group inside a sub-message", "0A 04 9B 01 10 01 12 00", 6},
      {"reserved wire type inside a nested group", "9B 01 08 01 0B 0E 0C 9C 01", 5},
      {"cut value inside a group", "9B 01 08 01 10 FF", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + std::string(c.in));
    foo::bar::A a;
    base::Result<void> r = Codecs().DecodeBinary(FromHex(c.in), a);
    ASSERT_FALSE(r);
    // Must be fatal: the next line indexes the first position.
    ASSERT_EQ(r.error().positions().size(), 1u);
    // The whole Position is compared, so the two members besides the offset must be zero for
    // binary input.
    EXPECT_EQ(r.error().positions()[0], (base::Position{c.offset, 0, 0}));
  }
}

TEST_P(WireDecode, ResetsTheTargetFirst) {
  // Fills the target with things the input below does not mention: a string, a nested string, a
  // list element and, on the next line, an unknown field. A decoder that merged instead of
  // resetting would leave them in place.
  foo::bar::A a = FromText<foo::bar::A>("abc: 'old' def { member1: 'old' member3 {} }");
  a.GetReflection()->MutableUnknownFields(&a)->AddVarint(19, 1);
  ASSERT_TRUE(Codecs().DecodeBinary(FromHex("0A 04 12 02 12 00"), a));
  EXPECT_TRUE(MessageDifferencer::Equals(a, FromText<foo::bar::A>("def { member2 {} }")))
      << a.ShortDebugString();
  // Empty input brings no field that could overwrite anything, so just the reset can empty the
  // message. ByteSizeLong counts unknown fields too.
  ASSERT_TRUE(Codecs().DecodeBinary("", a));
  EXPECT_EQ(a.ByteSizeLong(), 0u);
}

// Records of repeated fields interleaved with those of other fields (the
// runtime writes each field's records together; any order is valid), read
// into a fresh message and into one whose lists held more elements before
// (kept, cleared, for reuse): each the message the runtime's parse gives.
TEST_P(WireDecode, ReadsInterleavedRepeatedFieldsLikeTheRuntime) {
  // One list element or field per record, in the order the records must appear on the wire. Empty
  // elements, "all {}" and "names: ''", are included because they have to count as elements.
  constexpr std::string_view kRecords[] = {
      "all { s: 'a' }", "names: 'n1'",     "all { num_value: 1 }", "cords: 'c1'", "flat { s: 'f' }",
      "names: ''",      "all { b: true }", "pieces: 'p1'",         "all {}",      "cords: 'c2'",
      "names: 'n3'",    "all { d: 2 }",    "all { d: 3 }",
  };
  std::string bytes;
  // Each record is serialized on its own and appended. Concatenated messages parse as one merged
  // message, which yields the interleaving; serializing a single filled FlatHolder would group the
  // lists again.
  for (std::string_view record : kRecords) bytes += FromText<demo::test::FlatHolder>(record).SerializeAsString();
  demo::test::FlatHolder want;
  ASSERT_TRUE(want.ParseFromString(bytes));
  // Checks the reference itself: six of the records belong to `all`, the empty one among them.
  // Were they lost here, the comparisons below would prove little.
  ASSERT_EQ(want.all_size(), 6);

  demo::test::FlatHolder fresh;
  ASSERT_TRUE(Codecs().DecodeBinary(bytes, fresh));
  EXPECT_TRUE(MessageDifferencer::Equals(fresh, want)) << fresh.ShortDebugString();

  // Starts with eight `all`, four `names` and three `cords`, more than the six, three and two of
  // the input, so a list whose old length survived would come out too long.
  demo::test::FlatHolder reused = FromText<demo::test::FlatHolder>(
      "all { s: 'x' } all {} all {} all {} all {} all {} all {} all {} names: 'a' names: 'b' names: 'c' "
      "names: 'd' cords: 'e' cords: 'f' cords: 'g'");
  ASSERT_TRUE(Codecs().DecodeBinary(bytes, reused));
  EXPECT_TRUE(MessageDifferencer::Equals(reused, want)) << reused.ShortDebugString();
}

TEST_P(WireDecode, KeepsWhatWasReadBeforeAFault) {
  foo::bar::A a;
  // The final 00 is field 0 and fails after abc and def have been read. A failed decode therefore
  // leaves a partly filled target, and a caller must look at the result before using the message.
  ASSERT_FALSE(Codecs().DecodeBinary(FromHex("12 01 78 0A 03 0A 01 79 00"), a));
  EXPECT_EQ(a.abc(), "x");
  EXPECT_EQ(a.def().member1(), "y");
}

// Nested unknown groups: the bound is 10,000 levels of messages and groups
// below the top-level message; deeper input fails cleanly, however deep.
std::string NestedGroups(std::size_t levels) {
  std::string s;
  // The opening tag is 155, 19 * 8 + 3, and the closing one 156, with wire type 4. NestedGroups(2)
  // gives 9B 01 9B 01 9C 01 9C 01, four bytes per level and well-formed, so depth is the one thing
  // that can be refused.
  for (std::size_t i = 0; i < levels; ++i) s += "\x9B\x01";  // field 19, start group
  for (std::size_t i = 0; i < levels; ++i) s += "\x9C\x01";
  return s;
}

// A one-byte tag, the length of `body` and `body`.
std::string LengthDelimited(char tag, const std::string& body) {
  // A one-byte tag limits this to field numbers up to 15; 0x0A is field 1 and 0x12 field 2, both
  // length-delimited.
  std::string out(1, tag);
  // The length has to be a varint because bodies here grow large: NestedGroups(9998) is 39,992
  // bytes, whose length takes three bytes.
  out += demo_testing::Varint(body.size());
  out += body;
  return out;
}

TEST_P(WireErrors, BoundsNestedGroups) {
  foo::bar::A a;
  // The deepest input that must pass. It is also encoded again below, so the writer has to cope
  // with the same depth as the reader.
  const std::string at_bound = NestedGroups(10000);
  ASSERT_TRUE(Codecs().DecodeBinary(at_bound, a));
  base::Result<std::string> out = Codecs().EncodeBinary(a);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, at_bound);

  // The first value is one past the bound and pins it exactly; the second is far beyond it, where
  // a decoder that recursed before checking the depth could run out of stack.
  for (std::size_t levels : {10001, 100000}) {
    SCOPED_TRACE(levels);
    base::Result<void> r = Codecs().DecodeBinary(NestedGroups(levels), a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), WithPrefix("proto: exceeded maximum recursion depth", Bit()));
  }
}

TEST_P(WireDecode, BoundsNestedGroupsInsideMessages) {
  // Two message levels (def, member2) count against the same bound.
  std::string groups = NestedGroups(9998);
  foo::bar::A a;
  // def and member2 take two levels and the groups 9998, which makes exactly 10,000.
  ASSERT_TRUE(Codecs().DecodeBinary(LengthDelimited(0x0A, LengthDelimited(0x12, groups)), a));
  groups = NestedGroups(9999);
  // One more group makes 10,001 levels. The groups alone would still be within the bound, so this
  // fails just because message levels are counted together with them.
  base::Result<void> r = Codecs().DecodeBinary(LengthDelimited(0x0A, LengthDelimited(0x12, groups)), a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), std::string(proto::ErrorPrefix()) + "exceeded maximum recursion depth");
}

TEST_P(WireDecode, BoundsRecursiveMessages) {
  // Inner.child nested 100,000 times: tag 2A and the length of the rest, per
  // level, the innermost child empty.
  constexpr int kLevels = 100000;
  std::vector<std::size_t> body(kLevels, 0);  // body[i]: length inside level i
  // Lengths are worked out from the inside, because the size of a level's length prefix depends on
  // the body below it. The innermost body is 0, the next 1 + 1 + 0 = 2, then 4, and so on; once a
  // body reaches 128 its length takes two bytes and the next is 1 + 2 + 128 = 131.
  for (int i = kLevels - 2; i >= 0; --i) body[i] = 1 + demo_testing::Varint(body[i + 1]).size() + body[i + 1];
  std::string s;
  // Written from the outside in. Each level is a tag and a length followed by the next level, and
  // nothing closes a level, so one pass is enough; nesting LengthDelimited calls would copy the
  // growing string at each level.
  for (int i = 0; i < kLevels; ++i) {
    s.push_back('\x2A');
    s += demo_testing::Varint(body[i]);
  }
  demo::test::Inner inner;
  base::Result<void> r = Codecs().DecodeBinary(s, inner);
  // All lengths are consistent, so the refusal must come from the depth and not from a cut field.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), std::string(proto::ErrorPrefix()) + "exceeded maximum recursion depth");
}

// Separate from WireDecode so that messages built through setters or text format, which the
// decoder has not checked, go to the encoder.
class WireEncode : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(WireEncode);

TEST_P(WireEncode, WritesEachRule) {
  struct Case {
    // `text` is parsed into an A and `out` is the hex its encoding must give. Nothing is decoded,
    // so a mistake shared by reader and writer cannot cancel out here.
    std::string_view name, text, out;
  };
  // Default values are left out of singular fields but kept in lists: ghi 'b', '', 'a' gives 0A 01
  // 62 0A 00 0A 01 61, eight bytes, as dropping the empty one would shift the list. A negative
  // int32 is extended to 64 bits, so port -2 takes ten bytes, FE, eight times FF and 01, while
  // 2147483647 takes five.
  constexpr Case kCases[] = {
      {"empty message", "", ""},
      {"empty strings are left out", "abc: '' def { member1: '' }", "0A 00"},
      {"ascending field number", "abc: 'x' def { member1: 'y' }", "0A 03 0A 01 79 12 01 78"},
      {"present empty sub-message", "def { member2 { def {} } }", "0A 04 12 02 1A 00"},
      {"negative int32 sign-extended", "def { accessPoint { port: -2 } }",
       "0A 0D 22 0B 10 FE FF FF FF FF FF FF FF FF 01"},
      {"largest int32", "def { accessPoint { port: 2147483647 } }", "0A 08 22 06 10 FF FF FF FF 07"},
      {"zero int32 left out", "def { accessPoint { addr: 'h' port: 0 } }", "0A 05 22 03 0A 01 68"},
      {"true bool", "def { member3 { name: 'n' valid: true } }", "0A 07 1A 05 0A 01 6E 10 01"},
      {"false bool left out", "def { member3 { valid: false } }", "0A 02 1A 00"},
      {"repeated strings in order, empty included", "def { member2 { ghi: ['b', '', 'a'] } }",
       "0A 0A 12 08 0A 01 62 0A 00 0A 01 61"},
      {"repeated messages in order", "def { member3 { name: 'b' } member3 {} member3 { name: 'a' } }",
       "0A 0C 1A 03 0A 01 62 1A 00 1A 03 0A 01 61"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> out = Codecs().EncodeBinary(FromText<foo::bar::A>(c.text));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(ToHex(*out), ToHex(FromHex(c.out)));
  }
}

TEST_P(WireEncode, WritesOnlyTheChosenMemberOfC) {
  foo::bar::C c;
  EXPECT_EQ(ToHex(*Codecs().EncodeBinary(c)), "");
  // Merely asking for the mutable member selects it, so an empty BValue is written as tag and zero
  // length.
  c.mutable_bvalue();
  EXPECT_EQ(ToHex(*Codecs().EncodeBinary(c)), "0A 00");
  // Selecting AValue clears BValue, so no 0A record may remain in the next output.
  c.mutable_avalue()->set_abc("x");
  EXPECT_EQ(ToHex(*Codecs().EncodeBinary(c)), "12 03 12 01 78");
}

TEST_P(WireEncode, WritesUnknownFieldsAfterTheKnownOnes) {
  foo::bar::A a = FromText<foo::bar::A>("abc: 'x' def { member1: 'y' }");
  a.GetReflection()->MutableUnknownFields(&a)->AddVarint(19, 42);
  // Number 3 is added after 19 and must come out after it: unknown fields keep the order in which
  // they were added and are not sorted. 1D is field 3 with wire type 5, followed by four
  // little-endian bytes.
  a.GetReflection()->MutableUnknownFields(&a)->AddFixed32(3, 1);
  google::protobuf::Message* def = a.mutable_def();
  // This record belongs to def, so it is written within def's length, after member1: 0A 01 79 4A
  // 01 7A is six bytes, hence 0A 06, ahead of A's own abc.
  def->GetReflection()->MutableUnknownFields(def)->AddLengthDelimited(9, "z");
  base::Result<std::string> out = Codecs().EncodeBinary(a);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(ToHex(*out), "0A 06 0A 01 79 4A 01 7A 12 01 78 98 01 2A 1D 01 00 00 00");
}

TEST_P(WireEncode, RejectsInvalidUtf8AtAnyDepth) {
  // C3 announces a two-byte sequence, but 28 is not a continuation byte.
  const std::string_view bad = "\xC3\x28";
  // The ASSERT returns from the lambda alone, so a block that fails does not keep the ones after
  // it from running.
  auto expect_rejected = [](const Message& m) {
    base::Result<std::string> out = Codecs().EncodeBinary(m);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "string field contains invalid UTF-8");
  };
  {
    SCOPED_TRACE("abc");
    foo::bar::A a;
    a.set_abc(std::string(bad));
    expect_rejected(a);
  }
  {
    SCOPED_TRACE("B_def member1 behind valid strings");
    // Valid strings at the levels above make sure the walk does not stop at the first good string
    // or miss a branch below it.
    foo::bar::A a = FromText<foo::bar::A>("abc: 'ok' def { member1: 'ok' member2 { ghi: 'ok' def {} } }");
    a.mutable_def()->mutable_member2()->mutable_def()->set_member1(std::string(bad));
    expect_rejected(a);
  }
  {
    SCOPED_TRACE("second element of ghi");
    foo::bar::A a = FromText<foo::bar::A>("def { member2 { ghi: ['ok', 'ok'] } }");
    a.mutable_def()->mutable_member2()->set_ghi(1, std::string(bad));
    expect_rejected(a);
  }
  {
    SCOPED_TRACE("name of the last member3");
    foo::bar::A a = FromText<foo::bar::A>("def { member3 {} member3 {} }");
    a.mutable_def()->mutable_member3(1)->set_name(std::string(bad));
    expect_rejected(a);
  }
  {
    SCOPED_TRACE("addr");
    foo::bar::A a;
    // ED A0 80 would be the surrogate U+D800. Its bit pattern is that of a three-byte sequence, so
    // a check of lead and continuation bytes alone would let it through.
    a.mutable_def()->add_accesspoint()->set_addr("\xED\xA0\x80");
    expect_rejected(a);
  }
  {
    SCOPED_TRACE("inside C");
    foo::bar::C c;
    c.mutable_avalue()->set_abc(std::string(bad));
    expect_rejected(c);
  }
  {
    SCOPED_TRACE("oneof string of the test schema");
    demo::test::Outer o;
    o.set_right(std::string(bad));
    expect_rejected(o);
  }
  {
    // The same bytes are accepted in a bytes field, which shows that the field's type and not its
    // content decides whether the check applies.
    SCOPED_TRACE("bytes are not checked");
    demo::test::Unsupported u;
    u.set_raw(std::string(bad));
    EXPECT_TRUE(Codecs().EncodeBinary(u));
  }
}

// The check runs on the written bytes: an unknown record that would read back
// as a string field is checked like one; other unknown bytes are not.
TEST_P(WireEncode, ChecksUnknownRecordsThatReadBackAsStrings) {
  foo::bar::A a;
  // A has no field 19, so this record reads back as unknown and may hold arbitrary bytes. Encoding
  // it successfully first shows that the later refusal is due to the second record.
  a.GetReflection()->MutableUnknownFields(&a)->AddLengthDelimited(19, "\xFF");
  EXPECT_TRUE(Codecs().EncodeBinary(a));
  // Field 2 of A is the string abc, so a reader would take this length-delimited record for abc
  // and then reject it.
  a.GetReflection()->MutableUnknownFields(&a)->AddLengthDelimited(2, "\xFF");
  base::Result<std::string> out = Codecs().EncodeBinary(a);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "string field contains invalid UTF-8");
}

// A message the decoder filled is written without a second UTF-8 check, into
// a reused buffer: the bytes must be those of the checked path.
TEST_P(WireEncode, WritesDecodedMessagesLikeTheCheckedPath) {
  base::Buffer out;
  // The old content must be gone from the result: if the encoder appended to the buffer, the
  // comparison below would fail on the first row.
  out.Append("left over");
  for (const RoundTripCase& c : kACases) {
    SCOPED_TRACE(c.name);
    foo::bar::A a;
    // A row that does not decode has no message to write; ReadsAndWritesBackA reports such a row.
    if (!Codecs().DecodeBinary(FromHex(c.in), a)) continue;
    base::Result<std::string> checked = Codecs().EncodeBinary(a);
    ASSERT_TRUE(checked) << checked.error();
    // kDecoder is a promise by the caller that the strings came through the decoder, which refuses
    // invalid UTF-8. A message changed through setters afterwards must take the two-argument call,
    // which does the check.
    ASSERT_TRUE(Codecs().EncodeBinary(a, out, proto::StringsFrom::kDecoder));
    EXPECT_EQ(ToHex(out.view()), ToHex(*checked));
  }
}

TEST_P(WireEncode, WalksDeepMessagesWithoutRecursion) {
  // The encoder's UTF-8 walk keeps its levels on the heap: a deep chain of
  // Inner.child is checked to its bottom. 10,000 levels are within the
  // decoder's bound, so the result decodes back.
  demo::test::Inner root;
  demo::test::Inner* at = &root;
  // Each step creates one child and moves into it, so `at` ends on the innermost message, 10,000
  // levels below root.
  for (int i = 0; i < 10000; ++i) at = at->mutable_child();
  // The single bad string sits at the very bottom, so a walk that gave up at some depth would
  // accept the message and fail the next check.
  at->set_s("\xFF");
  base::Result<std::string> out = Codecs().EncodeBinary(root);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "string field contains invalid UTF-8");
  at->set_s("ok");
  out = Codecs().EncodeBinary(root);
  ASSERT_TRUE(out) << out.error();
  demo::test::Inner back;
  ASSERT_TRUE(Codecs().DecodeBinary(*out, back));
  // Comparing the encoded bytes covers the whole chain without a recursive message comparison of
  // the same depth.
  EXPECT_EQ(*Codecs().EncodeBinary(back), *out);
}

// Kinds the demo schema does not use are read through reflection as the
// runtime reads them: scalars, packed and unpacked lists, enums, bytes, maps.
TEST_P(WireDecode, ReadsOtherKindsLikeTheRuntime) {
  // The octal escapes sit in a raw string, so the text parser resolves them to the bytes FF 00:
  // invalid as UTF-8 and with an embedded zero, which a bytes field must carry unharmed.
  // 4000000000 is above the int32 range, so f32 has to be treated as unsigned.
  demo::test::Unsupported u = FromText<demo::test::Unsupported>(R"(
      s: "s" i64: -5 d: 2.5 raw: "\377\000" color: RED
      dict { key: "k" value: "v" }
      packed: [1, -1, 300] f32: 4000000000)");
  std::string bytes = u.SerializeAsString();
  const std::string unpacked = FromHex("38 01 38 FF FF FF FF FF FF FF FF FF 01 3A 02 05 06");  // 1, -1, packed [5, 6]
  // color 7 (open enum), unknown field 9, and "k" again: the last entry wins.
  const std::string odd = FromHex("28 07 48 01 32 06 0A 01 6B 12 01 77");
  // The same message three ways. In the second input, field 7 arrives packed (3A) and unpacked
  // (38) in turn, and all its values must add to one list in arrival order.
  for (const std::string& in : {bytes, bytes + unpacked, bytes + odd}) {
    SCOPED_TRACE(ToHex(in));
    demo::test::Unsupported want, got;
    ASSERT_TRUE(want.ParseFromString(in));
    base::Result<void> r = Codecs().DecodeBinary(in, got);
    ASSERT_TRUE(r) << r.error();
    MessageDifferencer diff;
    std::string report;
    // Has to be set before Compare, which writes the differences into `report` as it runs.
    diff.ReportDifferencesToString(&report);
    EXPECT_TRUE(diff.Compare(got, want)) << report;
    // Byte equality can be demanded despite the map field: dict holds the single key "k" in all
    // three inputs, so entry order cannot differ.
    EXPECT_EQ(ToHex(*Codecs().EncodeBinary(got)), ToHex(want.SerializeAsString()));
  }
}

TEST_P(WireDecode, KeepsTheLastMapEntryOfEachKey) {
  std::string in;
  // Builds 30,000 one-entry records whose keys cycle through a, b and c. The last three rounds are
  // 29997, 29998 and 29999, and since 29997 is divisible by 3 they belong to a, b and c in that
  // order.
  for (int i = 0; i < 30000; ++i) {
    demo::test::Unsupported one;
    (*one.mutable_dict())[std::string(1, static_cast<char>('a' + i % 3))] = std::to_string(i);
    in += one.SerializeAsString();
  }
  demo::test::Unsupported got;
  ASSERT_TRUE(Codecs().DecodeBinary(in, got));
  const google::protobuf::FieldDescriptor* dict = got.GetDescriptor()->FindFieldByName("dict");
  // Reflection sees the map as a repeated field of entries, so duplicates left unfolded would show
  // in this count, while a lookup by key could hide them.
  EXPECT_EQ(got.GetReflection()->FieldSize(got, dict), 3);
  EXPECT_EQ(got.dict().at("a"), "29997");
  EXPECT_EQ(got.dict().at("b"), "29998");
  EXPECT_EQ(got.dict().at("c"), "29999");
}

// Groups as fields and closed enums exist only in proto2 schemas: one is built
// at run time and read through a dynamic message, against the runtime's parse.
TEST_P(WireDecode, ReadsProto2GroupsAndClosedEnumsLikeTheRuntime) {
  google::protobuf::FileDescriptorProto file = FromText<google::protobuf::FileDescriptorProto>(R"(
      name: "groups.proto" package: "gt" syntax: "proto2"
      message_type {
        name: "M"
        field { name: "g" number: 1 label: LABEL_OPTIONAL type: TYPE_GROUP type_name: ".gt.M.G" }
        field { name: "rg" number: 2 label: LABEL_REPEATED type: TYPE_GROUP type_name: ".gt.M.RG" }
        field { name: "e" number: 3 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".gt.E" }
        field { name: "re" number: 4 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".gt.E" options { packed: true } }
        nested_type { name: "G" field { name: "a" number: 5 label: LABEL_OPTIONAL type: TYPE_INT32 } }
        nested_type { name: "RG" field { name: "b" number: 6 label: LABEL_OPTIONAL type: TYPE_STRING } }
      }
      enum_type { name: "E" value { name: "ZERO" number: 0 } value { name: "ONE" number: 1 } })");
  // The pool owns the descriptors, the factory the prototype, and the messages below depend on
  // both. Declared in this order they are destroyed in reverse, messages first; moving the pool or
  // factory below them would break that.
  google::protobuf::DescriptorPool pool;
  const google::protobuf::FileDescriptor* fd = pool.BuildFile(file);
  ASSERT_NE(fd, nullptr);
  google::protobuf::DynamicMessageFactory factory(&pool);
  const Message* prototype = factory.GetPrototype(fd->FindMessageTypeByName("M"));

  // g {a: 5} twice (merged), rg twice, e 1 then 7 (not in E), re packed [1, 7, 0].
  const std::string in = FromHex("0B 28 05 0C 0B 28 06 9B 01 9C 01 0C 13 32 01 78 14 13 14 18 01 18 07 22 03 01 07 00");
  // New() hands ownership to the caller. In the input above, the second g sets a to 6 over the 5
  // and carries an empty unknown group 19. Value 7 is not in the closed enum, so e stays 1 and re
  // becomes [1, 0], with both sevens kept as unknown fields.
  std::unique_ptr<Message> want(prototype->New()), got(prototype->New());
  ASSERT_TRUE(want->ParseFromString(in));
  base::Result<void> r = Codecs().DecodeBinary(in, *got);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(MessageDifferencer::Equals(*got, *want)) << got->ShortDebugString() << " / " << want->ShortDebugString();
  EXPECT_EQ(ToHex(*Codecs().EncodeBinary(*got)), ToHex(want->SerializeAsString()));

  // A proto2 string is checked as well: every string field must be UTF-8.
  for (auto [bad, error] : {std::pair<std::string_view, std::string>{"0B 28 05 14", std::string(proto::ErrorPrefix()) +
                                                                                      "mismatching end group marker"},
                            {"0B 28 05", "unexpected EOF"},
                            {"13 32 01 FF 14", "string field contains invalid UTF-8"}}) {
    // 0B 28 05 14 closes group 1 with the end marker of group 2, and 0B 28 05 never closes it. The
    // last row puts the invalid byte FF into b. Texts are stated here and not taken from the
    // runtime, which does not refuse invalid UTF-8 in a proto2 string.
    SCOPED_TRACE(bad);
    // Reusing `got` is fine because decoding resets its target first.
    r = Codecs().DecodeBinary(FromHex(bad), *got);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), error);
  }
}

TEST_P(WireDecode, ReadsOtherKindsTruncatedAsEof) {
  for (std::string_view in : {"3A 02 05", "3A 01 80", "45 01 02", "19 00 00"}) {
    // In order: a packed list that claims two bytes and has one, a packed list whose length fits
    // but whose varint is cut at its end, a fixed32 with two of four bytes, and a fixed64-sized
    // value with two of eight.
    SCOPED_TRACE(in);
    demo::test::Unsupported u;
    base::Result<void> r = Codecs().DecodeBinary(FromHex(in), u);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "unexpected EOF");
  }
}

}  // namespace
