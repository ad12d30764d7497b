// The payload of a resolved Any is checked as its message when binary input
// is decoded, so that binary-to-binary refuses what binary-to-JSON refuses
// (issue 23): invalid UTF-8 and broken structure, at any depth of Anys, with
// the inner fault named; an Any whose type does not resolve passes as bytes.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "data/all_kinds.pb.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "proto/wire.h"
#include "tests/proto/backends.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using demo::kinds::AllKinds3;
using demo::kinds::Nested;

constexpr std::string_view kNestedUrl = "type.googleapis.com/demo.kinds.Nested";
constexpr std::string_view kAnyUrl = "type.googleapis.com/google.protobuf.Any";

// An Any holding `payload` as the value of `url`, wrapped `levels` times
// more in Anys of Anys.
std::string AnyBytes(std::string_view url, std::string_view payload, int levels = 0) {
  google::protobuf::Any any;
  any.set_type_url(std::string(url));
  any.set_value(std::string(payload));
  for (int i = 0; i < levels; ++i) {
    google::protobuf::Any outer;
    outer.set_type_url(std::string(kAnyUrl));
    outer.set_value(any.SerializeAsString());
    any = outer;
  }
  AllKinds3 m;
  *m.mutable_w_any() = any;
  return m.SerializeAsString();
}

class AnyPayload : public proto::testing::BackendBitZeroTest {};

PBCONV_OVER_BACKENDS(AnyPayload);

TEST_P(AnyPayload, DecodingChecksTheResolvedPayload) {
  Nested good;
  good.set_a(7);
  good.add_tags("ok");
  const std::string bad_utf8 = std::string("\x1a\x01\xff", 3);          // tags: "\xff"
  const std::string truncated = std::string("\x1a\x05" "ab", 4);         // tags: 5 bytes announced, 2 there
  const std::string bad_number = std::string("\x00\x01", 2);             // field number 0
  const std::string deep_bad = AnyBytes(kNestedUrl, bad_utf8, 3);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;  // empty: decodes
  };
  const Case cases[] = {
      {"valid payload", AnyBytes(kNestedUrl, good.SerializeAsString()), ""},
      {"unresolved type passes as bytes", AnyBytes("type.googleapis.com/no.Such", bad_utf8), ""},
      {"empty url passes", AnyBytes("", bad_utf8), ""},
      {"invalid UTF-8", AnyBytes(kNestedUrl, bad_utf8),
       "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: string field contains invalid UTF-8"},
      {"cut payload", AnyBytes(kNestedUrl, truncated),
       "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: unexpected EOF"},
      {"bad field number", AnyBytes(kNestedUrl, bad_number),
       "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: invalid field number"},
      {"inside three Anys", deep_bad,
       "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: string field contains invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllKinds3 m;
    base::Result<void> got = Codecs().DecodeBinary(c.bytes, m);
    if (*c.error == '\0') {
      EXPECT_TRUE(got) << got.error();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST_P(AnyPayload, ListsAndMapsOfAnysAreChecked) {
  AllKinds3 m;
  m.add_rw_any()->set_type_url(std::string(kNestedUrl));
  google::protobuf::Any* bad = m.add_rw_any();
  bad->set_type_url(std::string(kNestedUrl));
  bad->set_value(std::string("\x1a\x01\xff", 3));
  AllKinds3 out;
  base::Result<void> got = Codecs().DecodeBinary(m.SerializeAsString(), out);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: string field contains invalid UTF-8");
}

// Every direction refuses the same input: binary to binary as binary to JSON.
TEST_P(AnyPayload, BinaryRefusesWhatJsonRefuses) {
  const std::string bytes = AnyBytes(kNestedUrl, std::string("\x1a\x01\xff", 3));
  AllKinds3 runtime;
  ASSERT_TRUE(runtime.ParseFromString(bytes));  // the runtime's own parser lets it in
  EXPECT_FALSE(Codecs().WriteJson(runtime));
  AllKinds3 ours;
  EXPECT_FALSE(Codecs().DecodeBinary(bytes, ours));
}

TEST_P(AnyPayload, NestingIsBounded) {
  Nested good;
  good.set_a(1);
  AllKinds3 m;
  // 99 Anys around the Nested: 100 levels in all.
  EXPECT_TRUE(Codecs().DecodeBinary(AnyBytes(kNestedUrl, good.SerializeAsString(), 99), m));
  base::Result<void> got = Codecs().DecodeBinary(AnyBytes(kNestedUrl, good.SerializeAsString(), 100), m);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "proto: google.protobuf.Any: cannot parse the value of demo.kinds.Nested: exceeded maximum recursion depth");
}

}  // namespace
