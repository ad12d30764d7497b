// The text format held against the runtime's TextFormat: on random messages
// of the all-kinds schemas our writer gives the printer's bytes, and our
// reader takes the printer's text in each of its forms to the message the
// runtime's parser makes of it; then a table of inputs both parsers take, the
// reader's errors with their places, and its depth bound.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/build_bit.h"
#include "proto/internal/text/raw.h"
#include "proto/text.h"
#include "tests/testing/escaped.h"
#include "tests/testing/random_message.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using demo_testing::Escaped;
using demo_testing::RandomMessage;
using demo_testing::RandomMessageOptions;
using demo_testing::SameMessage;
using google::protobuf::TextFormat;

// Random messages drive two comparisons: written by OurText and matched byte for byte with the
// runtime's output, or printed by TheirText, read by proto::ReadText and matched as messages. The
// remaining tests work from fixed inputs, either inline or in tables whose proto2 flag picks the
// message type. SameMessage judges equality and fills in a description of the difference for the
// failure output. The build bit is state that outlives a single test, so the tests that set it put
// it back to -1 at their end. Both random tests run this many rounds.
constexpr int kRounds = 150;

// Where two texts first differ, a few lines of each from the line before.
std::string FirstDifference(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Searches back from the character before the difference; the test for 0 keeps at - 1 from
  // wrapping round. For "x\nyz" against "x\nyw", at is 3 and the search finds the newline at 1, so
  // both excerpts start there. With no newline before the difference they start at 0. The start is
  // never past the end of either text, as both share everything before at.
  const std::size_t from = at == 0 ? 0 : a.rfind('\n', at - 1);
  const std::size_t start = from == std::string_view::npos ? 0 : from;
  return "ours:   " + Escaped(a.substr(start, 160)) + "\ntheirs: " + Escaped(b.substr(start, 160));
}

std::string OurText(const google::protobuf::Message& msg) {
  std::string out;
  proto::WriteText(msg, &out);
  return out;
}

// The printer's forms our reader must take: as protoc prints, Anys expanded,
// lists in brackets, all on one line.
std::string TheirText(const google::protobuf::Message& msg, int variant) {
  TextFormat::Printer printer;
  // The caller passes its round number, so the forms take turns: rounds 0, 4 and 8 keep the
  // printer's defaults, and round 5 expands Anys.
  switch (variant % 4) {
    case 1: printer.SetExpandAny(true); break;
    case 2: printer.SetUseShortRepeatedPrimitives(true); break;
    case 3:
      printer.SetSingleLineMode(true);
      printer.SetExpandAny(true);
      break;
    default: break;
  }
  std::string out;
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so cannot stand
  // in a function that returns a string.
  EXPECT_TRUE(printer.PrintToString(msg, &out));
  return out;
}

// Whether unknown data in `msg` (at any depth) holds a length-delimited
// value that the printer shows as a message and we as a string: one with a
// tag of more than 32 bits or a varint of more than 64, whose extra bits the
// runtime drops (see TextFormat.ShowsOverlongTagsAsStrings).
bool HasOverlongUnknown(const google::protobuf::UnknownFieldSet& set) {
  // Looks through the set by kind: groups are searched directly, and length-delimited values once
  // the runtime has parsed them as a field set. Other kinds hold nothing nested.
  for (int i = 0; i < set.field_count(); ++i) {
    const google::protobuf::UnknownField& f = set.field(i);
    if (f.type() == google::protobuf::UnknownField::TYPE_GROUP && HasOverlongUnknown(f.group())) return true;
    if (f.type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) continue;
    google::protobuf::UnknownFieldSet inner;
    if (!inner.ParseFromString(f.length_delimited())) continue;
    // The runtime has read these bytes as a message. If our own test refuses them, the two texts
    // would differ here; if it agrees, the difference can still lie deeper.
    if (!proto::internal::ReadsAsMessage(f.length_delimited(), 100) || HasOverlongUnknown(inner)) return true;
  }
  return false;
}
// Checks the message's own unknown fields, then goes down into each message field that is set. A
// map field counts as repeated, so its entries, and the messages in their values, are reached
// through the same loop.
bool HasOverlongUnknown(const google::protobuf::Message& msg) {
  const google::protobuf::Reflection* r = msg.GetReflection();
  if (HasOverlongUnknown(r->GetUnknownFields(msg))) return true;
  std::vector<const google::protobuf::FieldDescriptor*> fields;
  // ListFields gives set extensions as well as declared fields and leaves out unset ones, so
  // GetMessage below never descends into a default instance, which for a recursive type would not
  // end.
  r->ListFields(msg, &fields);
  for (const google::protobuf::FieldDescriptor* fd : fields) {
    if (fd->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!fd->is_repeated()) {
      if (HasOverlongUnknown(r->GetMessage(msg, fd))) return true;
      continue;
    }
    for (int i = 0; i < r->FieldSize(msg, fd); ++i) {
      if (HasOverlongUnknown(r->GetRepeatedMessage(msg, fd, i))) return true;
    }
  }
  return false;
}

// With everything the generator makes, unknown fields of every wire type
// and deep unknown groups among them: the same bytes as the printer.
template <typename M>
void WritesThePrintersText(std::uint64_t seed) {
  RandomMessageOptions options;
  options.unknown_fields = true;
  options.unknown_group_depth = 14;
  RandomMessage gen(seed, options);
  int skipped = 0;
  for (int round = 0; round < kRounds; ++round) {
    M msg;
    gen.Fill(msg);
    // These are the messages on which the two writers differ by design; counting them lets the
    // check after the loop see how much was left out.
    if (HasOverlongUnknown(msg)) {
      ++skipped;
      continue;
    }
    std::string theirs;
    ASSERT_TRUE(TextFormat::PrintToString(msg, &theirs));
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string ours = OurText(msg);
    // Compared inside ASSERT_TRUE so that a failure prints the short excerpt instead of both whole
    // texts.
    ASSERT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
  }
  // The filter leaves most messages to compare.
  EXPECT_LT(skipped, kRounds / 3);
}

// The text is read twice, by the runtime into expected and by ReadText into ours, and ours must
// equal both expected and the message that was printed. The first comparison shows that the
// readers agree, the second that nothing was lost on the way through the text.
template <typename M>
void ReadsThePrintersText(std::uint64_t seed) {
  RandomMessage gen(seed);
  for (int round = 0; round < kRounds; ++round) {
    // Even rounds run with the bit at 0 and odd ones at 1. TheirText goes by the same number, so
    // the default and short-list forms meet 0 and the two that expand Anys meet 1.
    proto::SetBuildBitForTesting(round & 1);
    M msg;
    gen.Fill(msg);
    const std::string text = TheirText(msg, round);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + Escaped(text.substr(0, 300)));
    M expected;
    ASSERT_TRUE(TextFormat::ParseFromString(text, &expected));
    M ours;
    base::Result<void> read = proto::ReadText(text, ours);
    ASSERT_TRUE(read) << read.error();
    std::string diff;
    ASSERT_TRUE(SameMessage(expected, ours, &diff)) << diff;
    ASSERT_TRUE(SameMessage(msg, ours, &diff)) << diff;
  }
  proto::SetBuildBitForTesting(-1);
}

TEST(TextFormat, WritesThePrintersProto3Text) { WritesThePrintersText<demo::kinds::AllKinds3>(21); }
TEST(TextFormat, WritesThePrintersProto2Text) { WritesThePrintersText<demo::kinds2::AllKinds2>(22); }
TEST(TextFormat, ReadsThePrintersProto3Text) { ReadsThePrintersText<demo::kinds::AllKinds3>(23); }
TEST(TextFormat, ReadsThePrintersProto2Text) { ReadsThePrintersText<demo::kinds2::AllKinds2>(24); }

// Inputs both parsers take, each to the same message: number forms, the
// forms of values, lists and messages, separators, comments, escapes, map
// entries (a key given twice keeps the last), an Any's expanded payload,
// groups, extensions and a MessageSet item.
struct SameCase {
  std::string_view name;
  bool proto2;
  std::string_view text;
};
constexpr SameCase kSameCases[] = {
    {"empty", false, ""},
    {"only comments", false, "# a\n  # b"},
    {"integer forms", false,
     "f_int32: 0x7fffffff f_int64: -0x8000000000000000 f_uint32: 037 f_uint64: 18446744073709551615 "
     "f_sint32: -2147483648 f_fixed64: 0 r_int32: [- 5, 00]"},
    {"floating-point forms", false,
     "f_float: 1f o_float: -2.5F f_double: .5e1 o_double: 1. r_double: [1e400, -1e400, 1e-400, 0, 9, "
     "18446744073709551616, Infinity, -inf, NaN, -nan] r_float: [3.4028235e38, 3.40282357e38, -3.5e38, 1e-50]"},
    {"bools", false, "f_bool: t o_bool: False r_bool: [1, 0, true, True, f, false]"},
    {"strings joined and escaped", false,
     "f_string: 'a' \"b\" 'c' o_string: \"\\x41\\101\\u00e9\\U0001F600\\ud83d\\ude00\\a\\b\\f\\v\\?\\'\\\"\\\\\" "
     "f_bytes: '\\0\\377\\xfF\\x1' r_string: ['x', \"y\" 'z']"},
    {"messages in both brackets, colon or not", false,
     "f_message < a: 1 inner: { a: 2 } > o_message: < > r_message [{a: 3}, <a: 4>] r_message: [] r_message {}"},
    {"separators", false, "f_int32: 1, f_int64: 2; r_int32: 3 r_int32: [4], f_message {a: 5;},"},
    {"comments between tokens", false, "f_int32 # name\n : # colon\n -3 # value\nf_message { # open\n }"},
    {"enums by name and number", false, "f_enum: 2 o_enum: -1 r_enum: [RED, 7, CRIMSON] u_enum: INFRARED"},
    {"map entries", false,
     "map_string_string { key: 'a' value: 'x' } map_string_string { value: 'y' key: 'a' } "
     "map_string_string { key: 'b' } map_int32_int32 {} map_string_message { key: 'm' value { a: 1 } } "
     "map_bool_bool: [{key: true value: true}, {key: true}]"},
    {"an Any's payload", false,
     "w_any { [type.googleapis.com/demo.kinds.Nested] { a: 1 } } "
     "rw_any { [type.googleprod.com/demo.kinds.Nested]: < a: 2 > } "
     "rw_any { type_url: 'type.googleapis.com/demo.kinds.Nested' value: '\\010\\003' } rw_any {}"},
    {"an Any in an Any", false,
     "w_any { [type.googleapis.com/google.protobuf.Any] { [type.googleapis.com/demo.kinds.AllKinds3] "
     "{ w_any { [type.googleapis.com/google.protobuf.Duration] { seconds: 1 } } } } }"},
    {"oneofs", false, "oneof_message {} other_float: -0"},
    {"groups by type name", true, "OptionalGroup { a: 1 } RepeatedGroup { } RepeatedGroup: < a: 2 c: [1, 2] >"},
    {"extensions", true,
     "[demo.kinds2.ext_int32]: 5 [demo.kinds2.ext_strings]: ['a', 'b'] [demo.kinds2.ext_strings]: 'c' "
     "[demo.kinds2.Scope.nested_doubles]: [1] [ demo . kinds2 . ext_message ] { f_int32: 1 }"},
    {"a MessageSet item", true,
     "message_set { [demo.kinds2.SetItem] { text: 'x' } [demo.kinds2.OtherSetItem.message_set_extension] {} }"},
    {"closed enums by number", true, "f_enum: 2 r_enum: [-3, CLOSED_ONE] map_int32_closed_enum { key: 1 value: 100 }"},
};

TEST(TextFormat, ReadsAsTheRuntimesParser) {
  for (const SameCase& c : kSameCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.text));
    demo::kinds::AllKinds3 m3, t3;
    demo::kinds2::AllKinds2 m2, t2;
    // The cast gives both arms of the conditional the common base type; two different generated
    // classes would not convert to each other. Both pairs are made anew for each case, so nothing
    // carries over from the one before.
    google::protobuf::Message& ours = c.proto2 ? static_cast<google::protobuf::Message&>(m2) : m3;
    google::protobuf::Message& theirs = c.proto2 ? static_cast<google::protobuf::Message&>(t2) : t3;
    ASSERT_TRUE(TextFormat::ParseFromString(std::string(c.text), &theirs));
    // The runtime's map keeps every entry it read until it is used as a map:
    // a trip through the wire keeps the last of each key, as a map does.
    ASSERT_TRUE(theirs.ParsePartialFromString(theirs.SerializePartialAsString()));
    base::Result<void> read = proto::ReadText(c.text, ours);
    ASSERT_TRUE(read) << read.error();
    std::string diff;
    EXPECT_TRUE(SameMessage(theirs, ours, &diff)) << diff;
  }
}

// The reader's faults, each at the token at fault (line and column from 1,
// the column in characters).
struct ErrorCase {
  std::string_view name;
  bool proto2;
  std::string_view text;
  std::string_view error;  // behind the prefix
  std::uint64_t line, column;
};
// A bad value is placed at its first character, sign included: -0x80000001 is -2147483649, one
// below the smallest int32, and is reported at column 10, where its minus stands. A bad escape
// points at itself, so 'a\q' gives 13, the backslash, and not 11, the quote. An input that ends
// too early points one past its last character: 16 characters give column 17. In the accented case
// é takes two bytes but one column, which puts z at 24 rather than 25.
constexpr ErrorCase kErrorCases[] = {
    {"no colon", false, "f_int32 1", "(line 1:9): expected \":\", found \"1\"", 1, 9},
    {"int32 too large", false, "f_int32: 2147483648",
     "(line 1:10): value out of range for int32 field f_int32: 2147483648", 1, 10},
    {"int32 too small", false, "f_int32: -0x80000001",
     "(line 1:10): value out of range for int32 field f_int32: -0x80000001", 1, 10},
    {"uint64 too large", false, "f_uint64: 18446744073709551616",
     "(line 1:11): value out of range for uint64 field f_uint64: 18446744073709551616", 1, 11},
    {"negative unsigned", false, "f_uint32: -1", "(line 1:11): value out of range for uint32 field f_uint32: -1", 1,
     11},
    {"float for an integer", false, "f_int32: 1.5", "(line 1:10): invalid value for int32 field f_int32: \"1.5\"", 1,
     10},
    {"string for an integer", false, "f_sint64: '1'",
     "(line 1:11): invalid value for sint64 field f_sint64: a string", 1, 11},
    {"hex for a double", false, "f_double: -0x10",
     "(line 1:11): invalid value for double field f_double: -\"0x10\"", 1, 11},
    {"octal for a double", false, "f_double: 017",
     "(line 1:11): invalid value for double field f_double: \"017\"", 1, 11},
    {"word for a double", false, "f_double: infinite",
     "(line 1:11): invalid value for double field f_double: \"infinite\"", 1, 11},
    {"bool out of range", false, "f_bool: 2", "(line 1:9): value out of range for bool field f_bool: 2", 1, 9},
    {"bool word", false, "f_bool: yes", "(line 1:9): invalid value for bool field f_bool: \"yes\"", 1, 9},
    {"unknown enum name", false, "r_enum: [RED, PURPLE]", "(line 1:15): unknown value PURPLE for enum field r_enum",
     1, 15},
    {"closed enum number", true, "f_enum: 7", "(line 1:9): unknown value 7 for enum field f_enum", 1, 9},
    {"unknown field", false, "\n  nope: 1",
     "(line 2:3): message type demo.kinds.AllKinds3 has no field named nope", 2, 3},
    {"group by field name", true, "optionalgroup {}",
     "(line 1:1): message type demo.kinds2.AllKinds2 has no field named optionalgroup", 1, 1},
    {"unknown extension", true, "[demo.kinds2.nope]: 1",
     "(line 1:1): extension demo.kinds2.nope is not defined or is not an extension of demo.kinds2.AllKinds2", 1, 1},
    {"field given twice", false, "f_int32: 0 f_int32: 2",
     "(line 1:12): non-repeated field f_int32 is specified multiple times", 1, 12},
    {"message given twice", false, "f_message {} f_message {}",
     "(line 1:14): non-repeated field f_message is specified multiple times", 1, 14},
    {"two members of a oneof", false, "oneof_int32: 1\noneof_string: 'x'",
     "(line 2:1): field oneof_string is specified along with field oneof_int32, another member of oneof choice", 2,
     1},
    {"Any payload twice", false,
     "w_any { type_url: 'x/y' [type.googleapis.com/demo.kinds.Nested] {} }",
     "(line 1:25): non-repeated field [type.googleapis.com/demo.kinds.Nested] is specified multiple times", 1, 25},
    {"Any of another prefix", false, "w_any { [example.com/demo.kinds.Nested] {} }",
     "(line 1:9): could not find type example.com/demo.kinds.Nested stored in google.protobuf.Any", 1, 9},
    {"Any of no type", false, "w_any { [type.googleapis.com/demo.kinds.Nope] {} }",
     "(line 1:9): could not find type type.googleapis.com/demo.kinds.Nope stored in google.protobuf.Any", 1, 9},
    {"list for a singular field", false, "f_int32: [1]",
     "(line 1:10): field f_int32 is not repeated: a list cannot be its value", 1, 10},
    {"list not closed", false, "r_int32: [1 2]", "(line 1:13): expected \",\" or \"]\", found \"2\"", 1, 13},
    {"message not closed", false, "f_message { a: 1", "(line 1:17): expected \"}\", found end of input", 1, 17},
    {"wrong closing bracket", false, "f_message { a: 1 >", "(line 1:18): expected a field name, found \">\"", 1,
     18},
    {"stray closing brace", false, "f_int32: 1 }", "(line 1:12): expected a field name, found \"}\"", 1, 12},
    {"no message value", false, "f_message: 1", "(line 1:12): expected \"{\" or \"<\", found \"1\"", 1, 12},
    {"string not closed", false, "f_string: 'abc\n'", "(line 1:11): string not closed before the end of its line",
     1, 11},
    {"unknown escape", false, "f_string: 'a\\q'", "(line 1:13): invalid escape \"\\q\" in string", 1, 13},
    {"octal escape past a byte", false, "f_bytes: '\\400'", "(line 1:11): invalid escape \"\\400\" in string",
     1, 11},
    {"lone surrogate", false, "f_string: '\\ud800x'", "(line 1:12): invalid escape \"\\ud800\" in string", 1,
     12},
    {"short unicode escape", false, "f_string: '\\u12'", "(line 1:12): invalid escape \"\\u12\" in string", 1,
     12},
    {"not UTF-8", false, "f_string: 'ok' '\\xff'",
     "(line 1:11): field demo.kinds.AllKinds3.f_string contains invalid UTF-8", 1, 11},
    {"octal with 8", false, "f_int32: 08", "(line 1:10): invalid number \"08\"", 1, 10},
    {"exponent without digits", false, "f_double: 1e+", "(line 1:11): invalid number \"1e+\"", 1, 11},
    {"number against a name", false, "f_int32: 1x", "(line 1:11): a number must be followed by a space before \"x\"",
     1, 11},
    {"control character", false, "f_int32: 1\x01", "(line 1:11): unexpected character \\x01", 1, 11},
    {"column in characters", false, "f_string: '\xc3\xa9' f_int32: z",
     "(line 1:24): invalid value for int32 field f_int32: \"z\"", 1, 24},
    {"deep line", false, "f_int32: 1\nf_message {\n  inner {\n    a: x }}",
     "(line 4:8): invalid value for int32 field a: \"x\"", 4, 8},
};

TEST(TextFormat, RefusesWithThePlace) {
  proto::SetBuildBitForTesting(0);
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Escaped(c.text));
    demo::kinds::AllKinds3 m3;
    demo::kinds2::AllKinds2 m2;
    google::protobuf::Message& msg = c.proto2 ? static_cast<google::protobuf::Message&>(m2) : m3;
    base::Result<void> read = proto::ReadText(c.text, msg);
    ASSERT_FALSE(read);
    // The table leaves the prefix out and it is asked for here, so a change of prefix does not
    // touch the cases.
    EXPECT_EQ(read.error().text(), std::string(proto::ErrorPrefix()) + std::string(c.error));
    ASSERT_EQ(read.error().positions().size(), 1u);
    EXPECT_EQ(read.error().positions()[0].line, c.line);
    EXPECT_EQ(read.error().positions()[0].column, c.column);
  }
  proto::SetBuildBitForTesting(-1);
}

// Reads with discard_unknown set and compares with what the runtime makes of the same text after
// the unknown parts are taken out by hand.
TEST(TextFormat, DiscardsWhatTheSchemaLacks) {
  proto::ReadTextOptions discard;
  discard.discard_unknown = true;
  demo::kinds::AllKinds3 msg;
  // nope and gone go whole, whatever their values hold. PURPLE drops out of the list and leaves
  // RED, while the singular f_enum stays unset. Inside the Any, lost is dropped and a is kept,
  // which shows that the option reaches expanded payloads.
  base::Result<void> read = proto::ReadText(
      "nope { a: [1, -inf] b { c: 'x' 'y' } d: [{}, <e: F>] any { [type.googleapis.com/x.Y] { z: 1 } } } "
      "f_int32: 3 gone: [] r_enum: [RED, PURPLE] "
      "f_enum: PURPLE w_any { [type.googleapis.com/demo.kinds.Nested] { a: 4 lost: 5 } }",
      msg, discard);
  ASSERT_TRUE(read) << read.error();
  demo::kinds::AllKinds3 expected;
  ASSERT_TRUE(TextFormat::ParseFromString(
      "f_int32: 3 r_enum: RED w_any { [type.googleapis.com/demo.kinds.Nested] { a: 4 } }", &expected));
  std::string diff;
  EXPECT_TRUE(SameMessage(expected, msg, &diff)) << diff;
  demo::kinds2::AllKinds2 msg2;
  // A closed enum has no place for the number 7, so with the option set f_enum stays unset instead
  // of failing the read, and reading goes on to f_int32 behind it.
  ASSERT_TRUE(proto::ReadText("[demo.kinds2.nope] { a: 1 } f_enum: 7 f_int32: 1", msg2, discard));
  EXPECT_EQ(msg2.f_int32(), 1);
  EXPECT_FALSE(msg2.has_f_enum());
  // What is skipped still has to be text of the format.
  EXPECT_FALSE(proto::ReadText("nope { a: } f_int32: 3", msg, discard));
  // A minus may come before a number or a word such as inf, as in the list above, but not before
  // x.
  EXPECT_FALSE(proto::ReadText("nope: -x", msg, discard));
}

// Each input opens 100000 levels, ten times the limit, and closes none. The reader must give up at
// the limit by itself, before it reaches the end of the input and before the nesting can use up
// the stack.
TEST(TextFormat, BoundsNestingWithoutCrashing) {
  proto::SetBuildBitForTesting(0);
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "child {";
  std::string skipped;
  // Nests under a name the schema lacks, and with the other bracket, so that skipping has to keep
  // the bound as well as reading.
  for (int i = 0; i < 100000; ++i) skipped += "nope <";
  proto::ReadTextOptions discard;
  discard.discard_unknown = true;
  for (const std::string* text : {&deep, &skipped}) {
    demo::kinds::AllKinds3 msg;
    base::Result<void> read = proto::ReadText(*text, msg, discard);
    ASSERT_FALSE(read);
    const std::string& e = read.error().text();
    EXPECT_NE(e.find("message nesting exceeds the limit of 10000"), std::string::npos) << e;
  }
  proto::SetBuildBitForTesting(-1);
}

// A length-delimited unknown value whose tag has more than 32 bits: the
// runtime drops the extra bits and shows a message; we show the bytes, as
// --decode-raw does.
TEST(TextFormat, ShowsOverlongTagsAsStrings) {
  demo::kinds::Nested msg;
  msg.GetReflection()->MutableUnknownFields(&msg)->AddLengthDelimited(9, std::string("\xd0\x98\xe0\xc6\x1f\x62", 6));
  // Unknown fields are printed by number, and each byte outside printable ASCII becomes three
  // octal digits: 0xd0 is \320, while 0x62 stays the letter b.
  EXPECT_EQ(OurText(msg), "9: \"\\320\\230\\340\\306\\037b\"\n");
  std::string theirs;
  ASSERT_TRUE(TextFormat::PrintToString(msg, &theirs));
  // The same last byte is here the varint 98. It follows a tag whose field number, 521863562, is
  // what remains once the bits above 32 are dropped.
  EXPECT_EQ(theirs, "9 {\n  521863562: 98\n}\n");
}

}  // namespace
