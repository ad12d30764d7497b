// pbconv moves the positions of the library's errors to where the user wrote
// the input: into the YAML a document's JSON text came from, and down to the
// record's place in its stream. The command-line cases pin the texts of the
// common cases; these check the positions as data and the combinations.
#include "pbconv/cli/convert.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "tests/testing/escaped.h"
#include "tests/testing/wire_hex.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

TEST(ReadMessage, MovesPositionsToWhereTheUserWroteThem) {
  struct Case {
    std::string_view name;
    pb::EncodingType from;
    std::string in;
    cli::InputStart start;
    std::string_view text;
    std::vector<base::Position> at;
  };
  const Case cases[] = {
      {"json, first record", pb::EncodingTypeJSON, R"({"abc":1})", {}, "proto: (line 1:8): invalid value for string type: 1",
       {{7, 1, 8}}},
      {"json record at line 5", pb::EncodingTypeJSON, R"({"abc":1})", {100, 5},
       "proto: (line 5:8): invalid value for string type: 1", {{107, 5, 8}}},
      // The YAML node's place, its offset in bytes past a two-byte character.
      {"yaml place in a record at line 10", pb::EncodingTypeYaml,
       "abc: x\ndef:\n  member3:\n    - name: \xC3\xA9\n      valid: 3\n", {1000, 10},
       "proto: (line 14:14): invalid value for bool type: 3", {{1051, 14, 14}}},
      // An anchor keeps its places too.
      {"yaml place inside an anchor", pb::EncodingTypeYaml, "def: &d\n  member3:\n    - valid: 3\n", {50, 3},
       "proto: (line 5:14): invalid value for bool type: 3", {{82, 5, 14}}},
      {"yaml duplicate keys: both places", pb::EncodingTypeYaml, "abc: x\nabc: y\n", {50, 10},
       "proto: (line 11:1): duplicate field \"abc\", first at line 10:1", {{57, 11, 1}, {50, 10, 1}}},
      {"yaml syntax", pb::EncodingTypeYaml, "abc: [x\n", {20, 7}, "yaml: line 8:1: did not find expected ',' or ']'",
       {{28, 8, 1}}},
      {"yaml version", pb::EncodingTypeYaml, "%YAML 1.3\n---\nabc: x\n", {5, 2},
       "yaml: line 2:1: found incompatible YAML document", {{5, 2, 1}}},
      {"binary record: the offset only", pb::EncodingTypeBinaryPB, demo_testing::FromHex("12 01 78 12 02 C3 28"),
       {200, 1}, "string field contains invalid UTF-8", {{203, 0, 0}}},
  };
  proto::SetBuildBitForTesting(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + demo_testing::Escaped(c.in));
    cli::ConvertOptions options;
    options.from = c.from;
    foo::bar::A msg;
    base::Result<void> got = cli::ReadMessage(msg, c.in, options, c.start);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), c.text);
    const std::span<const base::Position> at = got.error().positions();
    EXPECT_EQ(std::vector<base::Position>(at.begin(), at.end()), c.at);
  }
  proto::SetBuildBitForTesting(-1);
}

}  // namespace
