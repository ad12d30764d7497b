// The required-field check: the paths of what a partial message lacks, held
// against the runtime's InitializationErrorString() on the same message, and
// Any payloads, which the runtime does not look into, as the message each
// holds.
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "data/all_kinds.pb.h"
#include "data/all_kinds_proto2.pb.h"
#include "proto/required.h"
#include "tests/proto/backends.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

// The text parser refuses a message that lacks required fields unless partial ones are allowed, so
// without that setting nearly every case here would fail before the check ran. Text that doesn't
// parse is reported, yet the message is still returned with whatever was read.
demo::kinds2::AllKinds2 Partial(std::string_view text) {
  demo::kinds2::AllKinds2 msg;
  google::protobuf::TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  EXPECT_TRUE(parser.ParseFromString(std::string(text), &msg)) << text;
  return msg;
}

// An Any holding `payload`, which may be partial.
void Pack(const google::protobuf::Message& payload, google::protobuf::Any* any) {
  // The payload's full type name goes after the slash, which is how a reader finds the type to
  // parse the value as. The partial form of serializing is used because the payloads here lack
  // required fields on purpose.
  any->set_type_url("type.googleapis.com/" + payload.GetDescriptor()->full_name());
  any->set_value(payload.SerializePartialAsString());
}

class Required : public proto::testing::BackendTest {};
PBCONV_OVER_BACKENDS(Required);

TEST_P(Required, NamesWhatIsMissingAsTheRuntimeDoes) {
  struct Case {
    std::string_view name, message, missing;
  };
  // An unset sub-message adds no path, while one that is set but empty adds a path for each of its
  // required fields. List elements and map entries are both indexed from zero, and an extension's
  // name stands in parentheses.
  constexpr Case kCases[] = {
      {"nothing missing", R"(required_holder { id: 1 name: "" } required_list { id: 2 name: "x" })", ""},
      {"not set at all is not missing", "f_int32: 1", ""},
      {"a nested message", "required_holder { id: 1 }", "required_holder.name"},
      {"at depth", R"(child { f_message { required_holder { name: "n" } } })", "child.f_message.required_holder.id"},
      {"in a list", R"(required_list { id: 1 name: "a" } required_list { name: "b" } required_list { })",
       "required_list[1].id, required_list[2].id, required_list[2].name"},
      {"a map's value", R"(map_string_self { key: "k" value { required_holder { id: 3 } } })",
       "map_string_self[0].value.required_holder.name"},
      {"an extension", R"([demo.kinds2.ext_message] { required_list { id: 1 } })",
       "(demo.kinds2.ext_message).required_list[0].name"},
      {"sub-messages by number, a oneof's among them",
       R"(child { required_holder { } } required_holder { id: 1 } oneof_message { required_list { name: "c" } })",
       "oneof_message.required_list[0].id, required_holder.name, child.required_holder.id, "
       "child.required_holder.name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const demo::kinds2::AllKinds2 msg = Partial(c.message);
    // Holding the runtime to the expected text first shows whether a mismatch comes from the
    // expectation or from the codec under test.
    EXPECT_EQ(msg.InitializationErrorString(), c.missing);
    EXPECT_EQ(Codecs().MissingRequired(msg), c.missing);
  }
  // A message's own fields come before its sub-messages', in declaration order.
  demo::kinds2::Required own;
  EXPECT_EQ(Codecs().MissingRequired(own), own.InitializationErrorString());
  EXPECT_EQ(Codecs().MissingRequired(own), "id, name");
}

TEST_P(Required, LooksIntoAnyPayloads) {
  demo::kinds2::Required partial;
  partial.set_id(1);
  demo::kinds::AllKinds3 inner;  // an Any in a payload in an Any
  Pack(partial, inner.mutable_w_any());
  demo::kinds::AllKinds3 msg;
  Pack(inner, msg.mutable_w_any());
  demo::kinds2::Required whole;
  whole.set_id(2);
  whole.set_name("w");
  Pack(whole, msg.add_rw_any());
  Pack(demo::kinds2::Required(), msg.add_rw_any());
  msg.add_rw_any()->set_type_url("type.googleapis.com/no.such.Type");  // nothing to look into
  // Guards the premise of this test: the paths expected below come from the project's own check
  // alone, as the runtime reports nothing for the same message.
  EXPECT_EQ(msg.InitializationErrorString(), "") << "the runtime now looks into payloads";
  // The first path crosses two payloads, adding ".value" for each. In the list, element 0 is
  // complete and element 2 names a type that can't be found, so only element 1 is reported.
  EXPECT_EQ(Codecs().MissingRequired(msg), "w_any.value.w_any.value.name, rw_any[1].value.id, rw_any[1].value.name");
}

// Past 1 MiB of text, the paths are counted.
TEST_P(Required, CountsWhatTheTextCannotHold) {
  demo::kinds2::AllKinds2 msg;
  constexpr int kElements = 40000;
  // Each empty element lacks both id and name, so 80000 paths are due.
  for (int i = 0; i < kElements; ++i) msg.add_required_list();
  const std::string missing = Codecs().MissingRequired(msg);
  EXPECT_EQ(missing.rfind("required_list[0].id, required_list[0].name, required_list[1].id", 0), 0u);
  const std::size_t tail = missing.rfind(", and ");
  ASSERT_NE(tail, std::string::npos);
  ASSERT_LE(tail, (std::size_t{1} << 20) + 64);
  std::size_t named = 1;
  // Counts the paths written out: one, plus one for each separator before the tail. In "a, b, and
  // 3 more" the tail starts at 4, the separator at 1 makes two, and the next one found is the tail
  // itself, which ends the loop.
  for (std::size_t at = 0; (at = missing.find(", ", at)) < tail; at += 2) ++named;
  EXPECT_EQ(missing.substr(tail), ", and " + std::to_string(2 * kElements - named) + " more");
}

TEST(CheckRequired, FailsWithThePaths) {
  // The list is given before the holder, but the error names the holder first: the order of the
  // paths doesn't follow the input.
  const demo::kinds2::AllKinds2 msg = Partial("required_list { id: 1 } required_holder { name: \"x\" }");
  base::Result<void> checked = proto::CheckRequired(msg);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), "missing required fields: required_holder.id, required_list[0].name");
  EXPECT_TRUE(proto::CheckRequired(Partial("required_holder { id: 1 name: \"x\" }")));
}

}  // namespace
