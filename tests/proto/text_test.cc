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

constexpr int kRounds = 150;

// Where two texts first differ, a few lines of each from the line before.
std::string FirstDifference(std::string_view a, std::string_view b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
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
  EXPECT_TRUE(printer.PrintToString(msg, &out));
  return out;
}

// Whether unknown data in `msg` (at any depth) holds a length-delimited
// value that the printer shows as a message and we as a string: one with a
// tag of more than 32 bits or a varint of more than 64, whose extra bits the
// runtime drops (see TextFormat.ShowsOverlongTagsAsStrings).
bool HasOverlongUnknown(const google::protobuf::UnknownFieldSet& set) {
  for (int i = 0; i < set.field_count(); ++i) {
    const google::protobuf::UnknownField& f = set.field(i);
    if (f.type() == google::protobuf::UnknownField::TYPE_GROUP && HasOverlongUnknown(f.group())) return true;
    if (f.type() != google::protobuf::UnknownField::TYPE_LENGTH_DELIMITED) continue;
    google::protobuf::UnknownFieldSet inner;
    if (!inner.ParseFromString(f.length_delimited())) continue;
    if (!proto::internal::ReadsAsMessage(f.length_delimited(), 100) || HasOverlongUnknown(inner)) return true;
  }
  return false;
}
bool HasOverlongUnknown(const google::protobuf::Message& msg) {
  const google::protobuf::Reflection* r = msg.GetReflection();
  if (HasOverlongUnknown(r->GetUnknownFields(msg))) return true;
  std::vector<const google::protobuf::FieldDescriptor*> fields;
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
    if (HasOverlongUnknown(msg)) {
      ++skipped;
      continue;
    }
    std::string theirs;
    ASSERT_TRUE(TextFormat::PrintToString(msg, &theirs));
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string ours = OurText(msg);
    ASSERT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
  }
  // The filter leaves most messages to compare.
  EXPECT_LT(skipped, kRounds / 3);
}

template <typename M>
void ReadsThePrintersText(std::uint64_t seed) {
  RandomMessage gen(seed);
  for (int round = 0; round < kRounds; ++round) {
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

}  // namespace
