// Cross-check of the binary decoder against the runtime's parser: random
// messages of A and C with every field set now and then, random unknown data
// of every wire type in every message (groups nested up to the runtime's own
// limit), serialized by the runtime.
#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <random>
#include <set>
#include <string>

#include "base/utf8.h"
#include "demo/demo.pb.h"
#include "proto/wire.h"
#include "tests/testing/wire_hex.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::UnknownFieldSet;
using google::protobuf::util::MessageDifferencer;

// The runtime's parser refuses more than 100 levels of messages and groups
// below the top-level message.
constexpr int kRuntimeDepth = 100;

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // Fills `msg`, `depth` levels below the top, with random fields and unknown data.
  void Fill(Message& msg, int depth) {
    const Descriptor* d = msg.GetDescriptor();
    const google::protobuf::Reflection* r = msg.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const FieldDescriptor* fd = d->field(i);
      if (!Chance(2)) continue;
      int count = fd->is_repeated() ? Uniform(0, 4) : 1;
      for (int k = 0; k < count; ++k) {
        switch (fd->cpp_type()) {
          case FieldDescriptor::CPPTYPE_STRING:
            fd->is_repeated() ? r->AddString(&msg, fd, Text()) : r->SetString(&msg, fd, Text());
            break;
          case FieldDescriptor::CPPTYPE_INT32: {
            std::int32_t v = Chance(3) ? static_cast<std::int32_t>(rng_()) : Uniform(-3, 300);
            fd->is_repeated() ? r->AddInt32(&msg, fd, v) : r->SetInt32(&msg, fd, v);
            break;
          }
          case FieldDescriptor::CPPTYPE_BOOL:
            fd->is_repeated() ? r->AddBool(&msg, fd, Chance(2)) : r->SetBool(&msg, fd, Chance(2));
            break;
          case FieldDescriptor::CPPTYPE_MESSAGE: {
            Message* sub = fd->is_repeated() ? r->AddMessage(&msg, fd) : r->MutableMessage(&msg, fd);
            Fill(*sub, depth + 1);
            break;
          }
          default:
            ADD_FAILURE() << "the demo schema has no field like " << fd->full_name();
        }
      }
    }
    if (Chance(2)) AddUnknown(*r->MutableUnknownFields(&msg), d, depth, Uniform(1, 4));
  }

  // Chains of groups that reach the runtime's limit, made so far.
  int deep_chains() const { return deep_chains_; }

  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int one_in) { return Uniform(1, one_in) == 1; }

 private:
  // Strings of 0 to 12 characters, mostly ASCII, some of every UTF-8 length.
  std::string Text() {
    std::string s;
    int n = Uniform(0, 12);
    for (int i = 0; i < n; ++i) {
      char32_t cp;
      switch (Uniform(0, 5)) {
        case 0: cp = static_cast<char32_t>(Uniform(0x80, 0x7FF)); break;
        case 1: cp = static_cast<char32_t>(Uniform(0x800, 0xD7FF)); break;
        case 2: cp = static_cast<char32_t>(Uniform(0x10000, 0x10FFFF)); break;
        default: cp = static_cast<char32_t>(Uniform(0, 0x7F)); break;
      }
      base::AppendUtf8(s, cp);
    }
    return s;
  }

  // A number that, with `wire_type`, the message would not take as a field:
  // a number it lacks, or one of its own with another wire type.
  int UnknownNumber(const Descriptor* d, int wire_type) {
    for (;;) {
      int n;
      switch (Uniform(0, 3)) {
        case 0: n = Uniform(1, 8); break;
        case 1: n = Uniform(9, 5000); break;
        case 2: n = Uniform(1, (1 << 29) - 1); break;
        default: n = (1 << 29) - 1; break;
      }
      const FieldDescriptor* fd = d == nullptr ? nullptr : d->FindFieldByNumber(n);
      if (fd == nullptr) return n;
      bool length_delimited = fd->type() == FieldDescriptor::TYPE_STRING || fd->type() == FieldDescriptor::TYPE_MESSAGE;
      if ((wire_type == 2) != length_delimited) return n;
    }
  }

  // `d` is the message's type, or null inside a group (no numbers taken).
  void AddUnknown(UnknownFieldSet& set, const Descriptor* d, int depth, int count) {
    for (int i = 0; i < count; ++i) {
      int kind = Uniform(0, 4);
      // Now and then a chain of nested groups as deep as the runtime takes.
      if (kind == 3 && depth < kRuntimeDepth) {
        int levels = Uniform(1, 3);
        if (Chance(4)) {
          levels = kRuntimeDepth - depth;
          ++deep_chains_;
        }
        UnknownFieldSet* g = &set;
        int number = UnknownNumber(d, 3);
        for (int l = 0; l < levels; ++l) {
          g = g->AddGroup(number);
          if (Chance(3)) AddUnknown(*g, nullptr, kRuntimeDepth, 1);  // no deeper groups here
          number = Uniform(1, 40);
        }
        continue;
      }
      switch (kind) {
        case 0: set.AddVarint(UnknownNumber(d, 0), Chance(2) ? rng_() : rng_() % 200); break;
        case 1: set.AddFixed64(UnknownNumber(d, 1), rng_()); break;
        case 2: {
          std::string bytes(static_cast<std::size_t>(Uniform(0, 6)), '\0');
          for (char& c : bytes) c = static_cast<char>(rng_());
          set.AddLengthDelimited(UnknownNumber(d, 2), bytes);
          break;
        }
        default: set.AddFixed32(UnknownNumber(d, 5), static_cast<std::uint32_t>(rng_())); break;
      }
    }
  }

  std::mt19937_64 rng_;
  int deep_chains_ = 0;
};

template <typename M>
void CrossCheck(std::uint64_t seed, int rounds) {
  Generator gen(seed);
  for (int i = 0; i < rounds; ++i) {
    M original;
    gen.Fill(original, 0);
    const std::string bytes = original.SerializeAsString();
    SCOPED_TRACE("round " + std::to_string(i) + ": " + demo_testing::ToHex(bytes.substr(0, 200)));

    M theirs;
    ASSERT_TRUE(theirs.ParseFromString(bytes));
    M ours;
    base::Result<void> r = proto::DecodeBinary(bytes, ours);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(MessageDifferencer::Equals(ours, theirs));
    base::Result<std::string> out = proto::EncodeBinary(ours);
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(demo_testing::ToHex(*out), demo_testing::ToHex(bytes));
  }
  // The generator must have reached the deep chains it aims at.
  EXPECT_GT(gen.deep_chains(), rounds / 20);
}

TEST(WireProperty, AgreesWithTheRuntimeOnA) { CrossCheck<foo::bar::A>(1, 3000); }

TEST(WireProperty, AgreesWithTheRuntimeOnC) { CrossCheck<foo::bar::C>(2, 3000); }

// The chains of the cross-check end where the runtime gives up; the decoder
// goes on beyond it.
TEST(WireProperty, TakesGroupsDeeperThanTheRuntime) {
  for (int levels : {kRuntimeDepth, kRuntimeDepth + 1}) {
    SCOPED_TRACE(levels);
    foo::bar::A a;
    UnknownFieldSet* g = a.GetReflection()->MutableUnknownFields(&a);
    for (int l = 0; l < levels; ++l) g = g->AddGroup(1);
    const std::string bytes = a.SerializeAsString();
    foo::bar::A theirs, ours;
    EXPECT_EQ(theirs.ParseFromString(bytes), levels <= kRuntimeDepth);
    ASSERT_TRUE(proto::DecodeBinary(bytes, ours));
    EXPECT_EQ(*proto::EncodeBinary(ours), bytes);
  }
}

}  // namespace
