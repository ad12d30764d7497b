// The hints pbconv adds after an input error, from the error's data: which
// field names are near an unknown one, and what a field takes. The
// command-line cases show them in pbconv's output, streams included.
#include "pbconv/cli/hint.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pbconv/cli/convert.h"
#include "pbconv/cli/nearest.h"
#include "pbconv/cli/schema.h"
#include "tests/testing/escaped.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

// hints.Order of the command-line cases' schemas.
const cli::Schema& Order() {
  // The lambda runs once, on the first call, and later calls share its result. The schema is
  // allocated and never deleted, so the descriptors taken from it stay valid through every test
  // that uses them.
  static const cli::Schema* schema = [] {
    cli::SchemaSource source;
    source.proto_paths = {std::string(DEMO_SOURCE_DIR) + "/tests/cli/pbconv_schemas"};
    source.protos = {"hints.proto"};
    source.type = "hints.Order";
    base::Result<cli::Schema> loaded = cli::LoadSchema(source);
    if (!loaded) ADD_FAILURE() << loaded.error().text();
    return new cli::Schema(*loaded);
  }();
  return *schema;
}

// Letter case costs nothing; adding, dropping or replacing a letter, or swapping two neighbours,
// costs one.
TEST(Distance, CountsEachSlipOfTheKeysOnce) {
  struct Case {
    std::string_view a, b;
    std::size_t d;
  };
  // "cnuot" costs 2 because its swapped letters are not neighbours, so each is replaced. "abc" and
  // "ca" cost 3, not 2: going from "ca" to "ac" and then putting "b" between the swapped letters
  // is not allowed, since a swapped pair may not be edited again.
  const Case cases[] = {
      {"", "", 0},           {"", "abc", 3},        {"count", "count", 0}, {"Count", "cOUNT", 0},
      {"cuont", "count", 1},  // neighbours swapped
      {"cnuot", "count", 2},  {"count", "cont", 1},  {"count", "counts", 1}, {"count", "mount", 1},
      {"ab", "ba", 1},        {"abc", "ca", 3},      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(cli::Distance(c.a, c.b), c.d);
    // The distance must not depend on which of the two names was typed.
    EXPECT_EQ(cli::Distance(c.b, c.a), c.d);
  }
}

// A field can be matched by its JSON name or its .proto name, and appears once, under the form
// nearer to what was given. When both forms are equally near, the JSON name is shown.
TEST(NearestFields, NamesTheNearerFormOfEachNearField) {
  struct Case {
    std::string_view given;
    std::vector<std::string_view> near;
  };
  // "nickname" is 0 from nickName and 1 from nick_name; "NICK_NAME" is the other way round.
  // "nick_nam" is 1 from nick_name but 2 from nickName. For "nick" both forms start with the whole
  // text, so the tie gives the JSON name. Short names get less leeway: "pai" may miss one letter
  // and finds paid, while "pa" finds nothing although paid starts with it.
  const Case cases[] = {
      {"nickname", {"nickName"}},      // only the case differs: the JSON name
      {"NICK_NAME", {"nick_name"}},    // the .proto name is the nearer
      {"nick_nam", {"nick_name"}},
      {"nick", {"nickName"}},          // a name cut short finds its whole
      {"colour", {"color"}},
      {"pricee", {"price"}},
      {"piad", {"paid"}},              // neighbours swapped
      // Equally near: the fields in their order, three at most (items_by_id,
      // items and item_count are all near "item"; stock is not).
      {"item", {"itemCount", "itemsById", "items"}},
      {"itemz", {"items"}},            // one slip from items, two from item_count's prefix
      {"zzz", {}},
      {"pai", {"paid"}},
      {"pa", {}},                      // two letters: only the case may differ
      {"PAID", {"paid"}},
      {"", {}},
  };
  const google::protobuf::Descriptor& order = *Order().type;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given));
    EXPECT_EQ(cli::NearestFields(order, c.given, 3), c.near);
  }
  // A limit of 1 cuts the tie after its first field instead of dropping the tied names altogether.
  EXPECT_EQ(cli::NearestFields(order, "item", 1), std::vector<std::string_view>{"itemCount"});
}

// Each input must fail to read as hints.Order. The resulting error then goes to Hint together with
// the descriptor pool and the input format, which decides the wording: the same int32 is "a JSON
// number or a decimal string" for JSON and "plain or in quotes" for YAML. An empty expected hint
// means that none may be given.
TEST(Hint, SaysWhatTheFaultyFieldTakesOrWhichNamesAreNear) {
  struct Case {
    std::string_view name;
    pb::EncodingType from;
    std::string in;
    std::string_view hint;
  };
  // The "takes" hints use the .proto name even when the input used the JSON one, so itemCount is
  // reported as item_count; the "nearest" hints quote whichever form is closer. A fault in one
  // element or map entry describes the whole list or map, but a fault in a nested message's field
  // describes that inner field. The binary case is field 3 with value 1, then 0x22, the tag of
  // field 4 with wire type 2 (4 * 8 + 2), cut off before its length.
  const Case cases[] = {
      {"bool", pb::EncodingTypeJSON, R"({"paid": "yes"})", R"(field "paid" takes a bool (true or false))"},
      {"an object for an int32", pb::EncodingTypeJSON, R"({"itemCount": {}})",
       R"(field "item_count" takes an int32 (a whole number from -2147483648 to 2147483647, as a JSON number or a )"
       R"(decimal string))"},
      {"int32 in YAML's words", pb::EncodingTypeYaml, "item_count: [1]\n",
       R"(field "item_count" takes an int32 (a whole number from -2147483648 to 2147483647, plain or in quotes))"},
      {"a list given a string", pb::EncodingTypeJSON, R"({"tags": "a"})",
       R"(field "tags" takes a list of string (a JSON array; each a JSON string))"},
      {"a list's element", pb::EncodingTypeJSON, R"({"tags": ["a", 1]})",
       R"(field "tags" takes a list of string (a JSON array; each a JSON string))"},
      {"a list in YAML", pb::EncodingTypeYaml, "tags: {a: 1}\n",
       R"(field "tags" takes a list of string (a sequence; each a scalar))"},
      {"a list of messages", pb::EncodingTypeJSON, R"({"items": [3]})",
       R"(field "items" takes a list of hints.Item (a JSON array; each a JSON object))"},
      {"a map's key", pb::EncodingTypeJSON, R"({"itemsById": {"x": {}}})",
       R"(field "items_by_id" takes a map from int32 to hints.Item (a JSON object; each key a whole number from )"
       R"(-2147483648 to 2147483647 in quotes, each value a JSON object))"},
      {"a map's message value", pb::EncodingTypeJSON, R"({"itemsById": {"1": 3}})",
       R"(field "items_by_id" takes a map from int32 to hints.Item (a JSON object; each key a whole number from )"
       R"(-2147483648 to 2147483647 in quotes, each value a JSON object))"},
      {"a map's scalar value, text keys", pb::EncodingTypeJSON, R"({"stock": {"a": []}})",
       R"(field "stock" takes a map from string to int64 (a JSON object; each value a whole number from )"
       R"(-9223372036854775808 to 9223372036854775807, as a JSON number or a decimal string))"},
      {"bool keys", pb::EncodingTypeJSON, R"({"flags": {"yes": "a"}})",
       R"(field "flags" takes a map from bool to string (a JSON object; each key "true" or "false", each value a )"
       R"(JSON string))"},
      {"a map given an array", pb::EncodingTypeJSON, R"({"stock": []})",
       R"(field "stock" takes a map from string to int64 (a JSON object; each value a whole number from )"
       R"(-9223372036854775808 to 9223372036854775807, as a JSON number or a decimal string))"},
      {"a message", pb::EncodingTypeJSON, R"({"first": 3})", R"(field "first" takes a message hints.Item (a JSON object))"},
      {"a nested message's field", pb::EncodingTypeJSON, R"({"items": [{"sku": "a"}, {"count": "x"}]})",
       R"(field "count" takes an int32 (a whole number from -2147483648 to 2147483647, as a JSON number or a )"
       R"(decimal string))"},
      {"Timestamp", pb::EncodingTypeJSON, R"({"placedAt": "yesterday"})",
       R"(field "placed_at" takes a google.protobuf.Timestamp (an RFC 3339 time in a string, such as )"
       R"("1972-01-01T10:00:20.021Z"))"},
      {"a wrapper takes what it wraps", pb::EncodingTypeJSON, R"({"retries": true})",
       R"(field "retries" takes a google.protobuf.Int32Value (a whole number from -2147483648 to 2147483647, as a )"
       R"(JSON number or a decimal string))"},
      {"enum", pb::EncodingTypeJSON, R"({"color": "BLUE"})",
       R"(field "color" takes an enum hints.Order.Color (a value name as a string, or a number))"},
      {"double", pb::EncodingTypeJSON, R"({"price": "cheap"})",
       R"(field "price" takes a double (a JSON number, a numeric string, "NaN", "Infinity" or "-Infinity"))"},
      {"bytes", pb::EncodingTypeJSON, R"({"blob": 1})", R"(field "blob" takes bytes (a Base64 string))"},
      {"Struct", pb::EncodingTypeJSON, R"({"labels": [1]})",
       R"(field "labels" takes a google.protobuf.Struct (a JSON object))"},
      {"Any", pb::EncodingTypeJSON, R"({"extra": 1})",
       R"(field "extra" takes a google.protobuf.Any (a JSON object with an "@type" member))"},
      // Unknown members: the nearest names of the message they are in.
      {"unknown member", pb::EncodingTypeJSON, R"({"paid": true, "nick": "x"})",
       R"(nearest fields of hints.Order: "nickName")"},
      {"unknown member of a nested message", pb::EncodingTypeJSON, R"({"items": [{"sku": "a", "cuont": 1}]})",
       R"(nearest fields of hints.Item: "count")"},
      {"unknown member of an Any's payload", pb::EncodingTypeJSON,
       R"({"extra": {"@type": "type.googleapis.com/hints.Item", "skus": "a"}})", R"(nearest fields of hints.Item: "sku")"},
      {"unknown member in YAML", pb::EncodingTypeYaml, "paid: true\nitem_cont: 1\n",
       R"(nearest fields of hints.Order: "item_count")"},
      // No hint: nothing near, or a fault that is not about a field's value.
      {"nothing near", pb::EncodingTypeJSON, R"({"zzz": 1})", ""},
      {"an extension's name", pb::EncodingTypeJSON, R"({"[hints.paid]": 1})", ""},
      {"a fault inside a Struct", pb::EncodingTypeJSON, R"({"labels": {"a": [1, ]}})", ""},
      {"after a good value", pb::EncodingTypeJSON, R"({"paid": true true})", ""},
      {"the end of the input", pb::EncodingTypeJSON, R"({"paid": )", ""},
      {"a token that is no value", pb::EncodingTypeJSON, R"({"paid": tru})", ""},
      {"an Any's unknown type", pb::EncodingTypeJSON, R"({"extra": {"@type": "x/hints.Nope"}})", ""},
      {"binary input", pb::EncodingTypeBinaryPB, "\x18\x01\x22", ""},
  };
  const cli::Schema& order = Order();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + demo_testing::Escaped(c.in));
    cli::ConvertOptions options;
    options.from = c.from;
    // A new Reading for each case keeps what a failed read left behind out of the next one.
    cli::Reading reading;
    base::Result<void> read = cli::ReadRecord(order.table, c.in, options, reading);
    // The check has to stop the test here, because the next line takes the error out of the
    // result.
    ASSERT_FALSE(read);
    // The pool is the one holding the file of hints.Order, so message types named in a hint, such
    // as hints.Item, are those of the loaded schema. The reader's own text is printed on a
    // mismatch, to show which fault the hint was made from.
    EXPECT_EQ(cli::Hint(read.error(), *order.type->file()->pool(), c.from), c.hint) << read.error().text();
  }
}

}  // namespace
