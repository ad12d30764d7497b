// The record against the runtime's message, on random messages of the
// all-kinds schemas: every direction through record::Convert gives the bytes
// and texts that the library's functions over the runtime's message give
// (and, binary to binary, the runtime's own deterministic bytes), the same
// errors on damaged input (where the rules for unknown data let them agree),
// and the same with unknown data discarded.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffer.h"
#include "base/result.h"
#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/internal/record/convert.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"
#include "proto/text.h"
#include "proto/wire.h"
#include "proto/yaml.h"
#include "tests/testing/random_message.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using demo_testing::RandomMessage;
using demo_testing::RandomMessageOptions;
using proto::record::Form;

constexpr int kRounds = 200;

std::string RuntimeBytes(const google::protobuf::Message& msg) {
  std::string out;
  google::protobuf::io::StringOutputStream stream(&out);
  google::protobuf::io::CodedOutputStream coded(&stream);
  coded.SetSerializationDeterministic(true);
  msg.SerializePartialToCodedStream(&coded);
  coded.Trim();
  return std::string(out.data(), coded.ByteCount());
}

// "" for equal outcomes, or where they first differ.
std::string Difference(std::string_view ours, std::string_view theirs) {
  if (ours == theirs) return "";
  std::size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  const std::size_t from = at < 16 ? 0 : at - 16;
  return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + ", first difference at " +
         std::to_string(at) + "\n  ours:   " + demo_testing::ToHex(ours.substr(from, 48)) +
         "\n  theirs: " + demo_testing::ToHex(theirs.substr(from, 48));
}

// What a conversion gave: its output, or its error's text behind "error: ".
std::string Outcome(const base::Result<void>& r, const base::Buffer& out) {
  return r ? std::string(out.view()) : "error: " + r.error().text();
}

// The conversion through a record of `type`.
std::string ThroughRecord(const google::protobuf::Descriptor* type, std::string_view in, Form from, Form to,
                          bool discard = false) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  base::Buffer out;
  base::Result<void> r =
      proto::record::Convert(context.Of(type), context, in, from, to, proto::record::ReadOptions{discard}, out);
  return Outcome(r, out);
}

// The conversion to binary through a record of `type`, its bytes handed out
// in pieces of at most 64 bytes (but for longer values) at their offsets.
std::string InPieces(const google::protobuf::Descriptor* type, std::string_view in, Form from) {
  proto::schema::Context& context = proto::schema::Context::Generated();
  proto::record::Arena arena;
  base::Result<proto::record::Rec*> r = proto::record::ReadRecord(context.Of(type), context, in, from, {}, arena);
  if (!r) return "error: " + r.error().text();
  std::string out;
  base::Result<void> done = proto::record::WriteBinaryInPieces(
      *r, context,
      [&](std::string_view piece, std::uint64_t at) -> base::Result<void> {
        if (out.size() < at + piece.size()) out.resize(at + piece.size(), '?');
        out.replace(at, piece.size(), piece);
        return {};
      },
      64);
  return done ? out : "error: " + done.error().text();
}

// The same through a runtime message and the library's functions over it.
std::string ThroughRuntime(const google::protobuf::Message& prototype, std::string_view in, Form from, Form to,
                           bool discard = false) {
  std::unique_ptr<google::protobuf::Message> m(prototype.New());
  proto::ReadJsonOptions read;
  read.discard_unknown = discard;
  proto::ReadTextOptions read_text;
  read_text.discard_unknown = discard;
  base::Result<void> r = from == Form::kJson   ? proto::ReadJson(in, *m, read)
                         : from == Form::kText ? proto::ReadText(in, *m, read_text)
                         : from == Form::kYaml ? proto::ReadYaml(in, *m, read)
                                               : proto::DecodeBinary(in, *m);
  base::Buffer out;
  if (!r) return Outcome(r, out);
  if (discard) m->DiscardUnknownFields();
  if (to == Form::kText) {
    std::string text;
    proto::WriteText(*m, &text);
    out = base::Buffer(std::move(text));
    return Outcome(r, out);
  }
  r = to == Form::kJson ? proto::WriteJson(*m, out) : proto::EncodeBinary(*m, out, proto::StringsFrom::kDecoder);
  return Outcome(r, out);
}

// "" when the record's outcome on binary input agrees with the runtime's as
// their rules for unknown data allow, or where they differ. The record keeps
// unknown values as read, so its bytes, written back by the runtime, are the
// runtime's; it takes numbers above 2^29 - 1 inside unknown groups, which the
// runtime refuses as invalid, and reads on past them.
std::string Disagreement(const google::protobuf::Message& prototype, const std::string& ours,
                         const std::string& theirs, Form to) {
  if (ours == theirs || theirs.ends_with("invalid field number")) return "";
  if (to != Form::kBinary || ours.rfind("error: ", 0) == 0) return Difference(ours, theirs);
  return Difference(ThroughRuntime(prototype, ours, Form::kBinary, Form::kBinary), theirs);
}

// Drops the unknown fields of `m` at every depth, in maps' message values too
// (the runtime's DiscardUnknownFields leaves those).
void DiscardEverywhere(google::protobuf::Message& m) {
  const google::protobuf::Reflection* r = m.GetReflection();
  r->MutableUnknownFields(&m)->Clear();
  std::vector<const google::protobuf::FieldDescriptor*> set;
  r->ListFields(m, &set);
  for (const google::protobuf::FieldDescriptor* fd : set) {
    if (fd->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!fd->is_repeated()) {
      DiscardEverywhere(*r->MutableMessage(&m, fd));
      continue;
    }
    for (int i = 0; i < r->FieldSize(m, fd); ++i) DiscardEverywhere(*r->MutableRepeatedMessage(&m, fd, i));
  }
}

template <typename M>
void AgreesOnRandomMessages(std::uint64_t seed) {
  RandomMessageOptions options;
  options.unknown_fields = true;
  RandomMessage gen(seed, options);
  const google::protobuf::Descriptor* type = M::descriptor();
  for (int round = 0; round < kRounds; ++round) {
    M msg;
    gen.Fill(msg);
    const std::string bytes = RuntimeBytes(msg);
    SCOPED_TRACE("round " + std::to_string(round));
    // The runtime itself, parsing and writing back.
    M theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));

    const std::string bin = ThroughRecord(type, bytes, Form::kBinary, Form::kBinary);
    EXPECT_EQ(Difference(bin, ThroughRuntime(msg, bytes, Form::kBinary, Form::kBinary)), "");
    EXPECT_EQ(Difference(bin, RuntimeBytes(theirs)), "");
    EXPECT_EQ(Difference(InPieces(type, bytes, Form::kBinary), bin), "");
    // Discarded, the unknown data goes at every depth.
    M known = theirs;
    DiscardEverywhere(known);
    EXPECT_EQ(Difference(ThroughRecord(type, bytes, Form::kBinary, Form::kBinary, true), RuntimeBytes(known)), "");
    const std::string json = ThroughRecord(type, bytes, Form::kBinary, Form::kJson);
    ASSERT_EQ(Difference(json, ThroughRuntime(msg, bytes, Form::kBinary, Form::kJson)), "");
    if (json.rfind("error: ", 0) != 0) {
      const std::string from_json = ThroughRecord(type, json, Form::kJson, Form::kBinary);
      EXPECT_EQ(Difference(InPieces(type, json, Form::kJson), from_json), "");
      EXPECT_EQ(Difference(from_json, ThroughRuntime(msg, json, Form::kJson, Form::kBinary)), "");
      EXPECT_EQ(Difference(ThroughRecord(type, json, Form::kJson, Form::kJson), json), "");
      // JSON text is a YAML document too: YAML by the schema reads it alike.
      EXPECT_EQ(Difference(ThroughRecord(type, json, Form::kYaml, Form::kBinary),
                           ThroughRuntime(msg, json, Form::kYaml, Form::kBinary)),
                "");
    }
    // The text format, unknown data shown by field numbers from its bytes.
    const std::string text = ThroughRecord(type, bytes, Form::kBinary, Form::kText);
    ASSERT_EQ(Difference(text, ThroughRuntime(msg, bytes, Form::kBinary, Form::kText)), "");
    EXPECT_EQ(Difference(ThroughRecord(type, text, Form::kText, Form::kBinary),
                         ThroughRuntime(msg, text, Form::kText, Form::kBinary)),
              "");
    EXPECT_EQ(Difference(ThroughRecord(type, text, Form::kText, Form::kText, true),
                         ThroughRuntime(msg, text, Form::kText, Form::kText, true)),
              "");

    // Damaged input: cut short, or a byte changed; the same verdict and text.
    if (bytes.empty()) continue;
    const std::size_t at = static_cast<std::size_t>(gen.Uniform(0, static_cast<int>(bytes.size()) - 1));
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ (1 << gen.Uniform(0, 7)));
    for (const std::string& bad : {bytes.substr(0, at), changed}) {
      for (Form to : {Form::kBinary, Form::kJson}) {
        const std::string ours = ThroughRecord(type, bad, Form::kBinary, to);
        EXPECT_EQ(Disagreement(msg, ours, ThroughRuntime(msg, bad, Form::kBinary, to), to), "");
      }
    }
    if (json.size() > 2) {
      const std::string cut = json.substr(0, json.size() / 2);
      EXPECT_EQ(Difference(ThroughRecord(type, cut, Form::kJson, Form::kBinary),
                           ThroughRuntime(msg, cut, Form::kJson, Form::kBinary)),
                "");
    }
  }
}

TEST(RecordDifferential, AgreesWithTheRuntimeOnProto3) { AgreesOnRandomMessages<demo::kinds::AllKinds3>(3); }
TEST(RecordDifferential, AgreesWithTheRuntimeOnProto2) { AgreesOnRandomMessages<demo::kinds2::AllKinds2>(2); }

}  // namespace
