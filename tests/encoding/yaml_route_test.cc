// The YAML branches of Bytes2Object and Objet2Bytes on foo.bar.A: the record
// as YAML, the kinds that YAML scalars hand on to the proto3 JSON reader, and
// JSON -> YAML -> JSON keeping the message.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "demo/demo.pb.h"
#include "encoding/pb/pb.h"
#include "proto/build_bit.h"
#include "tests/encoding/route_backends.h"

namespace pbconv::pb {
namespace {

using testing::Routes;

// Builds a message from protobuf text format; an empty text gives an empty message. The check is
// an EXPECT because a fatal assertion cannot be used in a function that returns a value, so after
// a bad text the test goes on with whatever was parsed.
foo::bar::A FromText(std::string_view text) {
  foo::bar::A a;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(std::string(text), &a)) << text;
  return a;
}

// The second member3 sets no valid field, which shows in the YAML below as an entry with a name
// alone.
constexpr std::string_view kRecordText =
    R"(abc: "x" def { member1: "m" member3 { name: "n" valid: true } member3 { name: "o" }
       accessPoint { addr: "h" port: 80 } })";

class YamlRoute : public testing::RouteTest {};
// Each TEST_P below runs once for each entry of RouteBackends(), and Routes() gives the one whose
// turn it is.
PBCONV_ROUTES_OVER_BACKENDS(YamlRoute);

TEST_P(YamlRoute, WritesAnEmptyRecordAsEmptyMapping) {
  base::Result<std::string> got = Routes().Objet2Bytes(foo::bar::A(), EncodingTypeYaml);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "{}\n");
}

TEST_P(YamlRoute, WritesTheRecordInBlockLayout) {
  base::Result<std::string> got = Routes().Objet2Bytes(FromText(kRecordText), EncodingTypeYaml);
  ASSERT_TRUE(got) << got.error();
  // Keys come in byte order, so accessPoint stands before member1 although the record text sets it
  // last. The name n is quoted because YAML 1.1 counts a plain n among its booleans, while o needs
  // no quotes.
  EXPECT_EQ(*got,
            "abc: x\n"
            "def:\n"
            "    accessPoint:\n"
            "        - addr: h\n"
            "          port: 80\n"
            "    member1: m\n"
            "    member3:\n"
            "        - name: \"n\"\n"
            "          valid: true\n"
            "        - name: o\n");
}

TEST_P(YamlRoute, ReadsYamlScalarsByTheJsonKindTheyGet) {
  struct Case {
    std::string_view name, yaml, message;
  };
  // The value a YAML scalar resolves to decides what the field gets, not its spelling. Of the
  // ports, 0x1F90 is 4096 + 3840 + 144 = 8080, 8_080 drops its underscore, 010 is octal and gives
  // 8, and 08, which cannot be octal, gives 8 as well. A date becomes a full timestamp text, and a
  // key without a value leaves its field unset.
  constexpr Case cases[] = {
      {"date as text field", "abc: 2001-12-14\n", R"(abc: "2001-12-14T00:00:00Z")"},
      {"timestamp with fraction", "abc: 2001-12-14 21:59:43.10\n", R"(abc: "2001-12-14T21:59:43.1Z")"},
      {"quoted number", "abc: '123'\n", R"(abc: "123")"},
      {"no value", "abc:\n", ""},
      {"bool True", "def: {member3: [{valid: True}]}\n", "def { member3 { valid: true } }"},
      {"port notations",
       "def:\n  accessPoint:\n  - port: 8080\n  - port: 0x1F90\n  - port: 8_080\n  - port: 8.08e3\n"
       "  - port: 8080.0\n  - port: \"8080\"\n  - port: 010\n  - port: 08\n  - port: 1e+06\n",
       "def { accessPoint { port: 8080 } accessPoint { port: 8080 } accessPoint { port: 8080 }"
       " accessPoint { port: 8080 } accessPoint { port: 8080 } accessPoint { port: 8080 }"
       " accessPoint { port: 8 } accessPoint { port: 8 } accessPoint { port: 1000000 } }"},
      {"two documents", "abc: first\n---\nabc: second\n", R"(abc: "first")"},
      {"JSON text", R"({"def":{"member1":"m"},"abc":"x"})", R"(abc: "x" def { member1: "m" })"},
      {"top-level merge", "<<: {abc: x}\n", R"(abc: "x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foo::bar::A got;
    base::Result<void> r = Routes().Bytes2Object(got, c.yaml, EncodingTypeYaml);
    ASSERT_TRUE(r) << r.error();
    foo::bar::A want = FromText(c.message);
    std::string diff;
    google::protobuf::util::MessageDifferencer d;
    // The string has to be set before Compare, which fills it while comparing. It is declared
    // before the differencer and so outlives it.
    d.ReportDifferencesToString(&diff);
    EXPECT_TRUE(d.Compare(want, got)) << diff;
  }
}

TEST_P(YamlRoute, ReportsWhatTheJsonReaderRejects) {
  for (int bit : {0, 1}) {
    proto::SetBuildBitForTesting(bit);
    // Taken inside the loop, after the bit is set, so that the expected errors carry the prefix in
    // force for this bit.
    const std::string p(proto::ErrorPrefix());
    struct Case {
      std::string_view name, yaml;
      std::string error;
    };
    // Positions refer to the JSON text made from the YAML and not to the YAML itself. "abc: 123"
    // becomes {"abc":123}, where the number starts at column 8. The last two cases fail while that
    // JSON is being written, before the message reader sees anything, so their errors have no
    // prefix.
    const Case cases[] = {
        {"number for a text field", "abc: 123\n", p + "(line 1:8): invalid value for string type: 123"},
        {"yes for a bool field", "def: {member3: [{valid: yes}]}\n",
         p + "(line 1:29): invalid value for bool type: \"yes\""},
        {"empty file", "", p + "syntax error (line 1:1): unexpected token null"},
        {"comments only", "# x\n", p + "syntax error (line 1:1): unexpected token null"},
        {"document marker only", "---\n", p + "syntax error (line 1:1): unexpected token null"},
        {"port out of int32", "def: {accessPoint: [{port: 2147483648}]}\n",
         p + "(line 1:32): invalid value for int32 type: 2147483648"},
        {"infinite port", "def: {accessPoint: [{port: .inf}]}\n", "json: unsupported value: +Inf"},
        {"merge inside def", "def: {<<: {member1: m}}\n", "json: unsupported type: tree::AnyMap"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", bit " + std::to_string(bit));
      foo::bar::A got = FromText(R"(abc: "before")");
      base::Result<void> r = Routes().Bytes2Object(got, c.yaml, EncodingTypeYaml);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
  proto::SetBuildBitForTesting(-1);
}

TEST_P(YamlRoute, KeepsTheMessageThroughYaml) {
  // Names such as "123", "~", "2001-12-14" and "<<" would come back as another kind or as a merge
  // if they were written plain, so they pass only if the writer quotes them. The empty member2
  // must stay present, and the two outermost ports are the limits of int32.
  const std::string_view messages[] = {
      "",
      kRecordText,
      R"(def { member2 { } })",
      R"(abc: "" def { member1: "yes" member3 { name: "" } member3 { name: "123" } member3 { name: "~" }
         member3 { name: " a: b " } member3 { name: "a\nb\n" } member3 { name: "\t\x01\xf0\x9f\x98\x80" }
         member3 { name: "2001-12-14" } member3 { name: "<<" } member3 { name: "12:30" }
         accessPoint { port: -2147483648 } accessPoint { port: 2147483647 } accessPoint { port: 1000000 }
         accessPoint { addr: "0.0.0.0" port: 999999 } })",
  };
  for (std::string_view text : messages) {
    SCOPED_TRACE(text);
    foo::bar::A want = FromText(text);
    base::Result<std::string> yaml = Routes().Objet2Bytes(want, EncodingTypeYaml);
    ASSERT_TRUE(yaml) << yaml.error();
    foo::bar::A got;
    base::Result<void> r = Routes().Bytes2Object(got, *yaml, EncodingTypeYaml);
    // The YAML in between is shown on failure, since it tells whether the writing or the reading
    // side lost something.
    ASSERT_TRUE(r) << r.error() << "\n" << *yaml;
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(want, got)) << *yaml;
  }
}

}  // namespace
}  // namespace pbconv::pb
