/*
 * Checks the protobuf JSON reader and writer of the selected back-end by three kinds of evidence:
 * exact expected texts, messages built without the JSON code, and the protobuf runtime's own JSON
 * parser. The spacing in error prefixes and after commas depends on a build bit, so expectations
 * are templates that the fixture fills in for the bit under test before comparing. The main table
 * drives one path, from JSON text to a fresh message and back to JSON or to an error text, so a
 * single string comparison covers success and failure alike. The later tests cover what that path
 * cannot show: leftovers in a reused message, state after a failed read, output in pieces,
 * escaping at each offset, nesting depth and error positions as data.
 */
#include "proto/json.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/timestamp.pb.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "proto/build_bit.h"
#include "data/testmsg.pb.h"
#include "tests/proto/backends.h"
#include "tests/testing/escaped.h"
#include "tests/testing/json_test_suite.h"
#include "tests/testing/random_message.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using proto::testing::Codecs;

using google::protobuf::Message;

using demo_testing::Escaped;

// The expected text with {{PREFIX}} and {{COMMA}} filled in for the build bit.
std::string Fill(std::string_view text, int bit) {
  // Each loop searches again from the front after a replacement, and it ends because neither
  // replacement contains a placeholder. The lengths 10 and 9 are those of the placeholders
  // themselves: two braces, PREFIX or COMMA, two braces. Renaming a placeholder means changing its
  // length here too, or part of it stays in the text or text after it is lost.
  std::string out(text);
  // With the bit set the prefix ends in U+00A0, the two bytes C2 A0, which looks like the plain
  // space of the other form when printed. A comparison by eye therefore cannot tell the two apart.
  const std::string prefix = bit ? "proto:\xc2\xa0" : "proto: ";
  const std::string comma = bit ? ", " : ",";
  for (std::size_t at; (at = out.find("{{PREFIX}}")) != std::string::npos;) out.replace(at, 10, prefix);
  for (std::size_t at; (at = out.find("{{COMMA}}")) != std::string::npos;) out.replace(at, 9, comma);
  return out;
}

// The type is looked up by its full name in the pool of generated messages, so it must be linked
// into this test. An unknown name aborts the run instead of returning null, since it can only be a
// mistake in the test itself. The message comes from the prototype's New() and belongs to the
// caller.
std::unique_ptr<Message> NewMessage(std::string_view type) {
  const auto* d = google::protobuf::DescriptorPool::generated_pool()->FindMessageTypeByName(std::string(type));
  if (d == nullptr) std::abort();
  return std::unique_ptr<Message>(google::protobuf::MessageFactory::generated_factory()->GetPrototype(d)->New());
}

// What reading `json` gives: the message written back, or the error text.
std::string ReadThenWrite(std::string_view type, std::string_view json) {
  // A new message for each call keeps the rows independent of each other. A read error is returned
  // bare, because the table holds such texts exactly, while a write error gets a lead-in of its
  // own and so cannot pass for the read error a row expects.
  auto msg = NewMessage(type);
  base::Result<void> read = Codecs().ReadJson(json, *msg);
  if (!read) return read.error().text();
  base::Result<std::string> written = Codecs().WriteJson(*msg);
  if (!written) return "write failed: " + written.error().text();
  return *written;
}

// The fixture ties the expected texts to the build bit of the current parameter. Tests pass
// templates through Want() instead of spelling out a prefix or a comma, so that one expectation
// serves both bits.
class ProtoJson : public proto::testing::BackendBitTest {
 protected:
  std::string Want(std::string_view text) const { return Fill(text, Bit()); }
};

PBCONV_OVER_BACKENDS_AND_BITS(ProtoJson);

// The views point into string literals, which live as long as the program. A view made from a
// literal ends at its first NUL byte, so a raw NUL in a row would silently cut it short; the rows
// that need one write it as the six-character escape instead.
struct Case {
  std::string_view type, json, want;  // want: JSON written back, or the exact error
};

// Full protobuf names, nested types included, as the descriptor pool spells them. They are passed
// to NewMessage(), which aborts on a name it does not find, so a renamed message in the schema
// must be renamed here as well.
constexpr std::string_view kA = "foo.bar.A";
constexpr std::string_view kDef = "foo.bar.A.A_def";
constexpr std::string_view kElem = "foo.bar.A.A_def.A_def_member3Elem";
constexpr std::string_view kB = "foo.bar.B";
constexpr std::string_view kAddr = "foo.bar.BindAddr";
constexpr std::string_view kC = "foo.bar.C";
constexpr std::string_view kOuter = "demo.test.Outer";
constexpr std::string_view kInner = "demo.test.Inner";
constexpr std::string_view kUnsupported = "demo.test.Unsupported";
constexpr std::string_view kFlatHolder = "demo.test.FlatHolder";

// Rows are independent, and a want that begins with the prefix placeholder means the read must
// fail. Columns start at 1 and point at the token's first character: in {"port":1.5} the brace is
// column 1, the name 2 to 7, the colon 8 and the value 9. A text that ends too early gives an
// error without a place. An unreadable token is quoted up to 32 characters, which is why the long
// number followed by x appears cut. Exponents are applied before the integer check, so 4.43e2 is
// 443 while 4.435e2, being 443.5, is refused.
const Case kReadWriteCases[] = {
    // What is populated is written, in declaration order.
    {kA, "{}", "{}"},
    {kA, " \t\r\n{ } \n", "{}"},
    {kA, R"({"abc":""})", "{}"},
    {kA, R"({"def":null})", "{}"},
    {kA, R"({"abc":null})", "{}"},
    {kA, R"({"def":{}})", R"({"def":{}})"},
    {kA, R"({"def":{"member3":[]}})", R"({"def":{}})"},
    {kA, R"({"abc":"x","def":{}})", R"({"def":{}{{COMMA}}"abc":"x"})"},
    {kA,
     R"({"abc":"x","def":{"accessPoint":[{"port":80,"addr":"h"}],"member3":[{"name":"n","valid":true},{"name":"o"}],"member1":"m"}})",
     R"({"def":{"member1":"m"{{COMMA}}"member3":[{"name":"n"{{COMMA}}"valid":true}{{COMMA}}{"name":"o"}]{{COMMA}})"
     R"("accessPoint":[{"addr":"h"{{COMMA}}"port":80}]}{{COMMA}}"abc":"x"})"},
    {kA, R"({"\u0061bc":"x"})", R"({"abc":"x"})"},
    {kB, R"({"def":{"member1":"q"},"abc":"","ghi":["","b"]})",
     R"({"ghi":[""{{COMMA}}"b"]{{COMMA}}"def":{"member1":"q"}})"},
    {kElem, R"({"valid":false,"name":"n"})", R"({"name":"n"})"},
    // int32 in every integral notation, as a number or a quoted number.
    {kAddr, R"({"port":443})", R"({"port":443})"},
    {kAddr, R"({"port":"443"})", R"({"port":443})"},
    {kAddr, R"({"port":4.43e2})", R"({"port":443})"},
    {kAddr, R"({"port":443.0})", R"({"port":443})"},
    {kAddr, R"({"port":44300e-2})", R"({"port":443})"},
    {kAddr, R"({"port":0.443E+3})", R"({"port":443})"},
    {kAddr, R"({"port":"1e2"})", R"({"port":100})"},
    {kAddr, R"({"port":"\u0034\u0034\u0033"})", R"({"port":443})"},
    {kAddr, R"({"port":2147483647})", R"({"port":2147483647})"},
    {kAddr, R"({"port":-2147483648})", R"({"port":-2147483648})"},
    {kAddr, R"({"port":-21474836.48e2})", R"({"port":-2147483648})"},
    {kAddr, R"({"port":-0})", "{}"},
    {kAddr, R"({"port":"-0"})", "{}"},
    {kAddr, R"({"port":0e999999999999})", "{}"},
    {kAddr, R"({"port":-0.0e-5})", "{}"},
    {kAddr, R"({"port":null})", "{}"},
    {kAddr, R"({"port":0.0000000000000000000000001e25})", R"({"port":1})"},
    // Strings: escapes decoded, then written back in the writer's own escapes.
    {kAddr, R"({"addr":"\"\\\/\b\f\n\r\t\u0001\u001f\u007f<>&\u2028\u2029\u00e9\ud83d\ude00\u0000"})",
     "{\"addr\":\"\\\"\\\\/"
     "\\b\\f\\n\\r\\t\\u0001\\u001f\x7f<>&\xe2\x80\xa8\xe2\x80\xa9\xc3\xa9\xf0\x9f\x98\x80\\u0000\"}"},
    {kAddr, "{\"addr\":\"\x7f\xc3\xa9\xef\xbb\xbf\"}", "{\"addr\":\"\x7f\xc3\xa9\xef\xbb\xbf\"}"},
    // The oneof: one member, null members not counting for it.
    {kC, R"({"BValue":{}})", R"({"BValue":{}})"},
    {kC, R"({"AValue":{"abc":"x"}})", R"({"AValue":{"abc":"x"}})"},
    {kC, R"({"BValue":null,"AValue":{}})", R"({"AValue":{}})"},
    {kC, R"({"AValue":{},"BValue":null})", R"({"AValue":{}})"},

    // Whole-text faults.
    {kA, "", "{{PREFIX}}syntax error (line 1:1): unexpected token "},
    {kA, "\n", "{{PREFIX}}syntax error (line 2:1): unexpected token "},
    {kA, "  \t", "{{PREFIX}}syntax error (line 1:4): unexpected token "},
    {kA, "[]", "{{PREFIX}}syntax error (line 1:1): unexpected token ["},
    {kA, R"("x")", R"({{PREFIX}}syntax error (line 1:1): unexpected token "x")"},
    {kA, "null", "{{PREFIX}}syntax error (line 1:1): unexpected token null"},
    {kA, " 12", "{{PREFIX}}syntax error (line 1:2): unexpected token 12"},
    {kA, "}", "{{PREFIX}}syntax error (line 1:1): unexpected token }"},
    {kA, ",", "{{PREFIX}}syntax error (line 1:1): unexpected token ,"},
    {kA, ":", "{{PREFIX}}syntax error (line 1:1): invalid value :"},
    {kA, "{} {}", "{{PREFIX}}syntax error (line 1:4): unexpected token {"},
    {kA, "{},", "{{PREFIX}}syntax error (line 1:3): unexpected token ,"},
    {kA, "{}]", "{{PREFIX}}syntax error (line 1:3): unexpected token ]"},
    {kA, "{}\n x", "{{PREFIX}}syntax error (line 2:2): invalid value x"},
    {kA, "{}\"", "{{PREFIX}}unexpected EOF"},
    {kA, "\xef\xbb\xbf{}", "{{PREFIX}}syntax error (line 1:1): invalid value \xef\xbb\xbf"},
    {kA, "\xc2\xa0{}", "{{PREFIX}}syntax error (line 1:1): invalid value \xc2\xa0"},
    {kA, "\x0c{}", "{{PREFIX}}syntax error (line 1:1): invalid value \x0c"},
    {kA, "True", "{{PREFIX}}syntax error (line 1:1): invalid value True"},
    // Cut texts.
    {kA, "{", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc")", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc"  )", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc":)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc":"x)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc":"x")", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc":"x",)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"def":{"member3":[{)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"def":{"member3":[{},)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"ab)", "{{PREFIX}}unexpected EOF"},
    {kA, R"({"abc":tru)", "{{PREFIX}}syntax error (line 1:8): invalid value tru"},
    {kAddr, R"({"port":-)", "{{PREFIX}}syntax error (line 1:9): invalid value -"},
    {kAddr, R"({"port":1)", "{{PREFIX}}unexpected EOF"},
    // Grammar faults inside objects and arrays.
    {kA, R"({"abc" "x"})",
     R"({{PREFIX}}syntax error (line 1:8): unexpected character ", missing ":" after field name)"},
    {kA, R"({"abc"})", R"({{PREFIX}}syntax error (line 1:7): unexpected character }, missing ":" after field name)"},
    {kA, "{\"abc\" \xc3\xa9}",
     "{{PREFIX}}syntax error (line 1:8): unexpected character \xc3\xa9, missing \":\" after field name"},
    {kA, R"({"abc":"x",})", "{{PREFIX}}syntax error (line 1:12): unexpected token }"},
    {kA, R"({,})", "{{PREFIX}}syntax error (line 1:2): unexpected token ,"},
    {kA, R"({"abc":"x",,})", "{{PREFIX}}syntax error (line 1:12): unexpected token ,"},
    {kA, R"({"abc":"x" "def":{}})", R"({{PREFIX}}syntax error (line 1:12): unexpected token "def")"},
    {kA, R"({"abc":"x"]})", "{{PREFIX}}syntax error (line 1:11): unexpected token ]"},
    {kA, R"({:})", "{{PREFIX}}syntax error (line 1:2): invalid value :"},
    {kA, R"({"abc"::"x"})", "{{PREFIX}}syntax error (line 1:8): invalid value :"},
    {kA, R"({"abc":"x":})", "{{PREFIX}}syntax error (line 1:11): invalid value :"},
    {kA, R"({1:2})", "{{PREFIX}}syntax error (line 1:2): unexpected token 1"},
    {kA, R"({"abc":})", "{{PREFIX}}syntax error (line 1:8): unexpected token }"},
    {kA, R"({"abc":,})", "{{PREFIX}}syntax error (line 1:8): unexpected token ,"},
    {kA, R"({"def":[]})", "{{PREFIX}}syntax error (line 1:8): unexpected token ["},
    {kA, R"({"def":"x"})", R"({{PREFIX}}syntax error (line 1:8): unexpected token "x")"},
    {kA, R"({"def":true})", "{{PREFIX}}syntax error (line 1:8): unexpected token true"},
    {kDef, R"({"member3":{}})", "{{PREFIX}}syntax error (line 1:12): unexpected token {"},
    {kDef, R"({"member3":null})", "{}"},
    {kDef, R"({"member3":[null]})", "{{PREFIX}}syntax error (line 1:13): unexpected token null"},
    {kDef, R"({"member3":[{},]})", "{{PREFIX}}syntax error (line 1:16): unexpected token ]"},
    {kDef, R"({"member3":[{} {}]})", "{{PREFIX}}syntax error (line 1:16): unexpected token {"},
    {kDef, R"({"member3":[,]})", "{{PREFIX}}syntax error (line 1:13): unexpected token ,"},
    {kDef, R"({"member3":[}]})", "{{PREFIX}}syntax error (line 1:13): unexpected token }"},
    {kDef, R"({"member3":[{}}})", "{{PREFIX}}syntax error (line 1:15): unexpected token }"},
    {kB, R"({"ghi":["a",null]})", "{{PREFIX}}(line 1:13): invalid value for string type: null"},
    {kB, R"({"ghi":"a"})", R"({{PREFIX}}syntax error (line 1:8): unexpected token "a")"},
    {kB, R"({"ghi":["a",]})", "{{PREFIX}}syntax error (line 1:13): unexpected token ]"},
    {kB, R"({"ghi":["a" "b"]})", R"({{PREFIX}}syntax error (line 1:13): unexpected token "b")"},
    {kB, R"({"ghi":[["a"]]})", "{{PREFIX}}(line 1:9): invalid value for string type: ["},
    // Names: unknown, bracketed, duplicate, oneof.
    {kA, R"({"abc":"x","abc":"y"})", R"({{PREFIX}}(line 1:12): duplicate field "abc")"},
    {kA, R"({"abc":null,"abc":"y"})", R"({{PREFIX}}(line 1:13): duplicate field "abc")"},
    {kA, R"({"abc":"x","\u0061bc":"y"})", R"({{PREFIX}}(line 1:12): duplicate field "\u0061bc")"},
    {kA, R"({"Abc":"x"})", R"({{PREFIX}}(line 1:2): unknown field "Abc")"},
    {kA, R"({"[foo.bar.ext]":1})", R"({{PREFIX}}(line 1:2): unknown field "[foo.bar.ext]")"},
    {kA, "{\"abc\":\"\xc3\xa9\",\"xyz\":1}", R"({{PREFIX}}(line 1:12): unknown field "xyz")"},
    {kA, "{\n  \"abc\": \"x\",\n  \"zz\": 1\n}", R"({{PREFIX}}(line 3:3): unknown field "zz")"},
    {kC, R"({"BValue":{},"AValue":{}})",
     R"({{PREFIX}}(line 1:14): error parsing "AValue", oneof foo.bar.C.select is already set)"},
    {kC, R"({"AValue":{},"BValue":x})",
     R"({{PREFIX}}(line 1:14): error parsing "BValue", oneof foo.bar.C.select is already set)"},
    {kC, R"({"BValue":{},"BValue":{}})", R"({{PREFIX}}(line 1:14): duplicate field "BValue")"},
    // Values of the wrong kind.
    {kA, R"({"abc":5})", "{{PREFIX}}(line 1:8): invalid value for string type: 5"},
    {kA, R"({"abc":true})", "{{PREFIX}}(line 1:8): invalid value for string type: true"},
    {kA, R"({"abc":{}})", "{{PREFIX}}(line 1:8): invalid value for string type: {"},
    {kElem, R"({"valid":"true"})", R"({{PREFIX}}(line 1:10): invalid value for bool type: "true")"},
    {kElem, R"({"valid":1})", "{{PREFIX}}(line 1:10): invalid value for bool type: 1"},
    {kAddr, R"({"port":" 443"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: " 443")"},
    {kAddr, R"({"port":"443 "})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "443 ")"},
    {kAddr, R"({"port":4.435e2})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 4.435e2"},
    {kAddr, R"({"port":2147483648})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 2147483648"},
    {kAddr, R"({"port":-2147483649})", "{{PREFIX}}(line 1:9): invalid value for int32 type: -2147483649"},
    {kAddr, R"({"port":1e10})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 1e10"},
    {kAddr, R"({"port":1E400})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 1E400"},
    {kAddr, R"({"port":true})", "{{PREFIX}}(line 1:9): invalid value for int32 type: true"},
    {kAddr, R"({"port":1.5})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 1.5"},
    {kAddr, R"({"port":0.5})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 0.5"},
    {kAddr, R"({"port":1e-1})", "{{PREFIX}}(line 1:9): invalid value for int32 type: 1e-1"},
    {kAddr, R"({"port":""})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "")"},
    {kAddr, R"({"port":"0x1F"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "0x1F")"},
    {kAddr, R"({"port":"+1"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "+1")"},
    {kAddr, R"({"port":"01"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "01")"},
    {kAddr, R"({"port":"null"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "null")"},
    {kAddr, R"({"port":[1]})", "{{PREFIX}}(line 1:9): invalid value for int32 type: ["},
    // The two lax corners are read strictly: nothing may follow the number
    // inside the quotes, and an exponent letter needs digits.
    {kAddr, R"({"port":"12 34"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "12 34")"},
    {kAddr, R"({"port":"12,"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "12,")"},
    {kAddr, R"({"port":1e,"addr":"h"})", "{{PREFIX}}syntax error (line 1:9): invalid value 1e"},
    {kAddr, R"({"port":1e+})", "{{PREFIX}}syntax error (line 1:9): invalid value 1e+"},
    {kAddr, R"({"port":"1e"})", R"({{PREFIX}}(line 1:9): invalid value for int32 type: "1e")"},
    // Tokens that must end at a delimiter.
    {kAddr, R"({"port":01})", "{{PREFIX}}syntax error (line 1:9): invalid value 01"},
    {kAddr, R"({"port":1x})", "{{PREFIX}}syntax error (line 1:9): invalid value 1x"},
    {kElem, R"({"valid":truex})", "{{PREFIX}}syntax error (line 1:10): invalid value truex"},
    {kElem, R"({"valid":true_})", "{{PREFIX}}syntax error (line 1:10): invalid value true_"},
    {kElem, R"({"valid":+1})", "{{PREFIX}}syntax error (line 1:10): invalid value +1"},
    {kAddr, R"({"port":123456789012345678901234567890123456789})",
     "{{PREFIX}}(line 1:9): invalid value for int32 type: 123456789012345678901234567890123456789"},
    {kAddr, R"({"port":123456789012345678901234567890123456789x})",
     "{{PREFIX}}syntax error (line 1:9): invalid value 12345678901234567890123456789012"},
    // Strings.
    {kA, "{\"abc\":\"a\tb\"}", R"({{PREFIX}}syntax error (line 1:8): invalid character '\t' in string)"},
    {kA, "{\"abc\":\"\x01\"}", R"({{PREFIX}}syntax error (line 1:8): invalid character '\x01' in string)"},
    {kA, "{\"a\nbc\":\"x\"}", R"({{PREFIX}}syntax error (line 1:2): invalid character '\n' in string)"},
    {kA, R"({"abc":"\x"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\x" in string)"},
    {kA, R"({"abc":"\U0041"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\U" in string)"},
    {kA, R"({"abc":"\u004G"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\u004G" in string)"},
    {kA, R"({"abc":"\ud800\u0041"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\u0041" in string)"},
    {kA, R"({"abc":"\udc00\udc00"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\udc00" in string)"},
    {kA, R"({"abc":"\ud800xxxxxx"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "xxxxxx" in string)"},
    // Escapes cut short inside a text that goes on, and a character after a
    // backslash, shown whole.
    {kA, R"({"abc":"\ud800"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\"}" in string)"},
    {kA, R"({"abc":"\u1"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\u1\"}" in string)"},
    {kA, R"({"abc":"\u1"}   )", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\u1\"} " in string)"},
    {kA, R"({"abc":"\udc00"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\"}" in string)"},
    {kA, R"({"\uDFAA":0})", R"({{PREFIX}}syntax error (line 1:2): invalid escape code "\":0}" in string)"},
    {kA, R"({"abc":"\é"})", R"({{PREFIX}}syntax error (line 1:8): invalid escape code "\\é" in string)"},
    {kA, R"({"abc":"\u12)", "{{PREFIX}}unexpected EOF"},
    {kA, "{\"abc\":\"\xff\"}", "{{PREFIX}}syntax error (line 1:8): invalid UTF-8 in string"},
    {kA, "{\"abc\":\"\xed\xa0\x80\"}", "{{PREFIX}}syntax error (line 1:8): invalid UTF-8 in string"},
    {kA, "{\"\xc3\xa9\xff\":1}", "{{PREFIX}}syntax error (line 1:2): invalid UTF-8 in string"},
    {kA, "{\"abc\":\"\xff\",\"x\":\"\xff\"}", "{{PREFIX}}syntax error (line 1:8): invalid UTF-8 in string"},
    {kA, "{\"abc\":\"\xff\xfe\",\"xyz\":1x}", "{{PREFIX}}syntax error (line 1:8): invalid UTF-8 in string"},
    {kA, "\xff\xfe{\"\xff", "{{PREFIX}}syntax error (line 1:1): invalid value \xff"},
    // Columns count characters; a byte that is not UTF-8 counts as one.
    {kA, "{\"abc\":\"\xf0\x9f\x98\x80\xc3\xa9\",\"Abc\":1}", R"({{PREFIX}}(line 1:13): unknown field "Abc")"},

    // The test schema: a JSON name of its own, a oneof of scalars, recursion.
    {kOuter, R"({"otherName":"x"})", R"({"otherName":"x"})"},
    {kOuter, R"({"renamed":"x"})", R"({"otherName":"x"})"},
    {kOuter, R"({"otherName":"x","renamed":"y"})", R"({{PREFIX}}(line 1:18): duplicate field "renamed")"},
    {kOuter, R"({"OtherName":"x"})", R"({{PREFIX}}(line 1:2): unknown field "OtherName")"},
    {kOuter, R"({"big_number_field":"b","flag":true})", R"({"flag":true{{COMMA}}"bigNumberField":"b"})"},
    {kOuter, R"({"bigNumberField":"b"})", R"({"bigNumberField":"b"})"},
    {kOuter, R"({"flag":false,"items":[{"n":1},{}],"num":0})", R"({"num":0{{COMMA}}"items":[{"n":1}{{COMMA}}{}]})"},
    {kOuter, R"({"otherName":"o","right":""})", R"({"right":""{{COMMA}}"otherName":"o"})"},
    {kOuter, R"({"left":{},"right":"x"})",
     R"({{PREFIX}}(line 1:12): error parsing "right", oneof demo.test.Outer.choice is already set)"},
    {kOuter, R"({"num":null,"right":"x","left":null})", R"({"right":"x"})"},
    {kInner, R"({"children":[{"child":{"list":["a"]}}],"child":{"b":true},"n":-7,"list":["x",""],"s":"s"})",
     R"({"s":"s"{{COMMA}}"list":["x"{{COMMA}}""]{{COMMA}}"n":-7{{COMMA}}"child":{"b":true}{{COMMA}})"
     R"("children":[{"child":{"list":["a"]}}]})"},
    {kInner, R"({"list":[1]})", "{{PREFIX}}(line 1:10): invalid value for string type: 1"},
    {kUnsupported, R"({"s":"x","packed":[1,"2",3e0]})", R"({"s":"x"{{COMMA}}"packed":[1{{COMMA}}2{{COMMA}}3]})"},
    {kUnsupported, R"({"packed":[1,true]})", "{{PREFIX}}(line 1:14): invalid value for int32 type: true"},
    // String lists of every ctype (only the plain one is reached through its container).
    {kFlatHolder, R"({"pieces":["p"],"cords":["c","\u00e9",""],"names":["a",""]})",
     R"({"names":["a"{{COMMA}}""]{{COMMA}}"cords":["c"{{COMMA}}"é"{{COMMA}}""]{{COMMA}}"pieces":["p"]})"},
    {kFlatHolder, R"({"names":["a",1]})", "{{PREFIX}}(line 1:15): invalid value for string type: 1"},
    {kFlatHolder, R"({"cords":["a",1]})", "{{PREFIX}}(line 1:15): invalid value for string type: 1"},
    {kFlatHolder, R"({"names":["a",null]})", "{{PREFIX}}(line 1:15): invalid value for string type: null"},
};

TEST_P(ProtoJson, ReadsAndWritesBack) {
  // The rows use EXPECT, so one that fails does not hide those after it. Both sides go through the
  // same escaping before they are compared, and the trace names the type and the input, which a
  // bare mismatch of two output texts would not reveal.
  for (const Case& c : kReadWriteCases) {
    SCOPED_TRACE(std::string(c.type) + " " + Escaped(c.json));
    EXPECT_EQ(Escaped(ReadThenWrite(c.type, c.json)), Escaped(Want(c.want)));
  }
}

// Reading replaces the message instead of merging into it. The same object is used twice on
// purpose: the first read must leave def present but without its old member1, and the second, of
// an empty object, must remove def altogether.
TEST_P(ProtoJson, ClearsTheMessageFirst) {
  foo::bar::A a;
  a.set_abc("old");
  a.mutable_def()->set_member1("old");
  // The new text names def again, so a reader that merely merged would keep "old" in member1. The
  // check on abc covers the other case, a field the new text does not mention at all.
  ASSERT_TRUE(Codecs().ReadJson(R"({"def":{}})", a));
  EXPECT_EQ(a.abc(), "");
  EXPECT_TRUE(a.has_def());
  EXPECT_EQ(a.def().member1(), "");

  ASSERT_TRUE(Codecs().ReadJson("{}", a));
  EXPECT_FALSE(a.has_def());
}

TEST_P(ProtoJson, StoresValuesAsRead) {
  foo::bar::A a;
  // Compares the stored message with one built from protobuf text format, without using our
  // writer, so a reader and a writer that are wrong in matching ways cannot hide each other. The
  // empty string in ghi and the elements holding only false or -0 must still count as list
  // elements, even though nothing in them is set to a non-default value.
  ASSERT_TRUE(Codecs().ReadJson(
      R"({"def":{"member2":{"ghi":["\u00e9",""]},"member3":[{"valid":false},{"name":"n","valid":true}],)"
      R"("accessPoint":[{"port":-0},{"addr":"h","port":"-2147483648"}]}})",
      a));
  foo::bar::A want;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"pb(def {
             member2 { ghi: "é" ghi: "" }
             member3 {}
             member3 { name: "n" valid: true }
             accessPoint {}
             accessPoint { addr: "h" port: -2147483648 }
           })pb",
      &want));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(a, want)) << a.DebugString();
}

// A failed read keeps only the complete sub-messages read before the fault.
TEST_P(ProtoJson, DropsIncompleteSubMessages) {
  foo::bar::A a;
  // The fault is in the second element of member3, inside def. Since def is not complete at that
  // point it is dropped whole, including member1 and the first element, which were read without
  // error. The scalar abc was stored earlier at the top level and stays, so a failed read does not
  // leave the message empty.
  EXPECT_FALSE(Codecs().ReadJson(R"({"abc":"x","def":{"member1":"m","member3":[{"name":"a"},{"name":1}]}})", a));
  EXPECT_EQ(a.abc(), "x");
  EXPECT_FALSE(a.has_def());

  // The same faulty list, now directly in the message being read. No enclosing sub-message is
  // there to be dropped, so the complete first element survives and only the one with the fault is
  // missing.
  foo::bar::A::A_def def;
  EXPECT_FALSE(Codecs().ReadJson(R"({"member3":[{"name":"a"},{"name":1}]})", def));
  ASSERT_EQ(def.member3_size(), 1);
  EXPECT_EQ(def.member3(0).name(), "a");
}

// A list of flat messages (implicit-presence scalars only) is read and
// written in a loop of its own: each element text must read, fail and write
// back exactly as the same text does as a singular field's value. "flat" and
// "all" are names of one length, so error columns agree too.
TEST_P(ProtoJson, ReadsAndWritesFlatListElementsAsSingularMessages) {
  // A mix of good elements, repeated and null members, unknown names, wrong kinds and broken
  // grammar. The rows carry no expected result: the singular field sets the outcome and the list
  // has to match it. A new row therefore needs only its text, provided any fault in it shows up
  // before the element is closed.
  constexpr std::string_view kElements[] = {
      "{}",
      R"({"s":"x","numValue":5,"b":true,"d":1.5})",
      R"({ "num_value" : "7" , "s" : "\u00e9" })",
      R"({"s":null,"numValue":null,"b":false,"d":-0})",
      R"({"d":"-Infinity","numValue":-0})",
      R"({"s":"x","s":"y"})",
      R"({"numValue":1,"s":"x","numValue":2})",
      R"({"b":true,"s" :"x","\u0073":"y"})",
      R"({"s":})",
      R"({"numValue":1,"num_value":2})",
      R"({"zz":{"deep":[1,{}]},"s":"x"})",
      R"({"[demo.test.ext]":1,"b":true})",
      R"({"s" "x"})",
      R"({"s":1})",
      R"({"numValue":1.5})",
      R"({"b":"true"})",
      R"({"s":"x",})",
      R"({"s":"x" "b":true})",
      R"({,})",
      R"({"s":"\x"})",
      R"({"b":tru})",
      R"({"s":"x"])",
  };
  // Turns a failed write into text, so that two results can be compared as strings whether they
  // succeeded or not.
  auto written = [](const Message& m) {
    base::Result<std::string> text = Codecs().WriteJson(m);
    return text ? *text : "write failed: " + text.error().text();
  };
  // Rows with unknown names may come out differently under the two settings, and the loop does not
  // say how. It requires that the singular field and the list agree under each, including when a
  // skipped value is itself nested, as in the row with "deep".
  for (const bool discard : {false, true}) {
    proto::ReadJsonOptions options;
    options.discard_unknown = discard;
    for (std::string_view element : kElements) {
      SCOPED_TRACE(Escaped(element) + (discard ? " discarding unknown names" : ""));
      const std::string text(element);
      demo::test::FlatHolder one, list, second;
      // The text in front of the element is eight bytes long in both forms, {"flat": and {"all":[,
      // so the element starts at column 9 either way and error texts can be compared whole.
      // Changing one of these wrappers shifts its columns and breaks that comparison.
      base::Result<void> read_one = Codecs().ReadJson("{\"flat\":" + text + "}", one, options);
      base::Result<void> read_list = Codecs().ReadJson("{\"all\":[" + text + "]}", list, options);
      // A complete element comes first, so the one under test is read as a later element of the
      // list. It now starts at column 20 instead of 9 (8 bytes of wrapper, 10 of {"b":true} and a
      // comma), which is why only the outcome of this read is compared below and not its error
      // text.
      base::Result<void> read_second = Codecs().ReadJson("{\"all\":[{\"b\":true}," + text + "]}", second, options);
      ASSERT_EQ(read_one.ok(), read_list.ok());
      ASSERT_EQ(read_one.ok(), read_second.ok());
      if (!read_one) {
        EXPECT_EQ(read_list.error().text(), read_one.error().text());
        // After a failure the singular sub-message must be absent, and the list must not keep a
        // half-read element. Anything left behind here would break the rule that incomplete
        // sub-messages are dropped.
        EXPECT_FALSE(one.has_flat());
        EXPECT_EQ(list.all_size(), 0);
        EXPECT_EQ(second.all_size(), 1);  // the complete element stays
        continue;
      }
      ASSERT_EQ(list.all_size(), 1);
      ASSERT_EQ(second.all_size(), 2);
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(list.all(0), one.flat()));
      EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(second.all(1), one.flat()));
      // The list text is derived from the singular one by cutting off its wrapper. For
      // {"flat":{"b":true}}, 19 bytes long, the cut starts at 8 and takes 19 - 9 = 10 bytes, which
      // is {"b":true}; the 9 stands for the eight bytes in front and the closing brace. The
      // assertion before the cut also stops the test if the write failed and the string holds an
      // error instead.
      const std::string alone = written(one);
      ASSERT_EQ(alone.substr(0, 8), "{\"flat\":");
      EXPECT_EQ(written(list), "{\"all\":[" + alone.substr(8, alone.size() - 9) + "]}");
    }
  }

  // A string that is not UTF-8 fails the same way in a list.
  if (Codecs().HoldsWhatReadersRefuse()) {
    // Asked first because not every back-end can hold such a string. An empty element precedes the
    // bad one in the list, so the failure comes from a later element. The error names the message
    // type and the field but no index, which is why the singular and the list texts can be equal.
    demo::test::FlatHolder one, list;
    one.mutable_flat()->set_s("\xff");
    list.add_all();
    list.add_all()->set_s("\xff");
    EXPECT_EQ(written(one), "write failed: " + Want("{{PREFIX}}field demo.test.Flat.s contains invalid UTF-8"));
    EXPECT_EQ(written(list), written(one));
  }

  // Into a message whose list held more elements before (kept, cleared, for
  // reuse): the same as into a fresh one.
  constexpr std::string_view kList = R"({"all":[{"s":"a"},{},{"b":true,"numValue":3}],"names":["x"]})";
  // The old list is longer than the new one and each old element has d set, to 0 through 4. The
  // new second element is {}, so a d of 1 left over from the reused element would show up as a
  // difference from the fresh message. The two old names are checked in the same way against a new
  // list of one.
  demo::test::FlatHolder fresh, reused;
  for (int i = 0; i < 5; ++i) reused.add_all()->set_d(i);
  reused.add_names("old");
  reused.add_names("older");
  ASSERT_TRUE(Codecs().ReadJson(kList, fresh));
  ASSERT_TRUE(Codecs().ReadJson(kList, reused));
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(reused, fresh)) << reused.ShortDebugString();
}

struct WriteCase {
  std::string_view name, text_format, want;
};

TEST_P(ProtoJson, WritesTheInvalidUtf8Error) {
  if (!Codecs().HoldsWhatReadersRefuse()) GTEST_SKIP() << "no message of this back-end holds such a string";
  // The bad string is the second entry of a list two messages down, behind a valid one. The
  // expected text names foo.bar.B, the type that declares the field, and not the path from A that
  // leads to it.
  foo::bar::A a;
  a.set_abc("ok");
  a.mutable_def()->mutable_member2()->add_ghi("fine");
  a.mutable_def()->mutable_member2()->add_ghi("bad\xff");
  base::Result<std::string> got = Codecs().WriteJson(a);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}field foo.bar.B.ghi contains invalid UTF-8"));

  // Without this the bad ghi entry would still be there and would be reported first, because def
  // is written before abc. The new value is a UTF-8 lead byte with nothing after it, so the
  // sequence is cut off at the end of the string.
  a.Clear();
  a.set_abc("\xc3");
  got = Codecs().WriteJson(a);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}field foo.bar.A.abc contains invalid UTF-8"));

  demo::test::Outer outer;
  // These three bytes have the shape of a UTF-8 sequence but encode the surrogate U+D800, which
  // UTF-8 does not allow. A check of lead and continuation bytes alone would let them through.
  outer.set_right("\xed\xa0\x80");
  got = Codecs().WriteJson(outer);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}field demo.test.Outer.right contains invalid UTF-8"));
}

// A message of several mebibytes of text, written in pieces: the pieces and
// the rest are the whole text, each piece fills half the writer's room or
// more, and a failure of the writer or of the taker ends the writing with
// its error.
TEST_P(ProtoJson, WritesInPiecesTheWholeText) {
  // An element with a six-digit number takes at least 26 bytes with its comma, and every third one
  // adds 13 more or a little over for valid. The whole comes to nearly 6 million bytes, well above
  // the 4 MiB asserted below. That margin matters, since the count of pieces expected later rests
  // on it.
  foo::bar::A a;
  a.set_abc("end");
  for (int i = 0; i < 200000; ++i) {
    auto* e = a.mutable_def()->add_member3();
    e->set_name("element " + std::to_string(i));
    e->set_valid(i % 3 == 0);
  }
  base::Result<std::string> whole = Codecs().WriteJson(a);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_GT(whole->size(), std::size_t{4} << 20);

  std::vector<std::size_t> sizes;
  std::string joined;
  // Receives the tail that was not handed to the callback. The full text is the pieces in order
  // followed by this buffer, so a caller that used only the pieces would lose the end.
  base::Buffer rest;
  base::Result<void> done = Codecs().WriteJson(a, rest, [&](std::string_view piece) -> base::Result<void> {
    sizes.push_back(piece.size());
    joined.append(piece);
    return {};
  });
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(joined + std::string(rest.view()), *whole);
  // Four follows from the other bounds. The text is longer than 4 MiB and the rest shorter than 1
  // MiB, so the pieces hold more than 3 MiB together, and at 1 MiB each at most that takes no
  // fewer than four of them.
  ASSERT_GE(sizes.size(), 4u);
  for (std::size_t n : sizes) {
    EXPECT_GE(n, std::size_t{512} << 10);
    EXPECT_LE(n, std::size_t{1} << 20);
  }
  EXPECT_LT(rest.size(), std::size_t{1} << 20);

  int calls = 0;
  // The callback fails on its second call. Its error must come back word for word, without the
  // prefix the writer puts on its own errors, and the final count of 2 shows that the callback is
  // not called again after it has failed.
  done = Codecs().WriteJson(a, rest, [&](std::string_view) -> base::Result<void> {
    return ++calls == 2 ? base::Result<void>(base::Error("write out.json: no space left on device"))
                        : base::Result<void>();
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "write out.json: no space left on device");
  EXPECT_EQ(calls, 2);

  if (!Codecs().HoldsWhatReadersRefuse()) return;
  a.set_abc("\xc3");  // written after the list: the pieces have gone by then
  calls = 0;
  // Here the callback succeeds and the writer itself fails near the end. Because abc comes after
  // the list, at least four pieces have been delivered by then, so pieces already received do not
  // mean that the write as a whole will succeed.
  done = Codecs().WriteJson(a, rest, [&](std::string_view) -> base::Result<void> {
    ++calls;
    return {};
  });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), Want("{{PREFIX}}field foo.bar.A.abc contains invalid UTF-8"));
  EXPECT_GE(calls, 4);
}

TEST_P(ProtoJson, WritesOneofAtItsFirstFieldAndSkipsUnknownFields) {
  // Only the member set last remains in a protobuf oneof, so exactly one of the two may appear in
  // the output. The sub-message added through it must be written with its content.
  foo::bar::C c;
  c.mutable_avalue()->set_abc("a");
  c.mutable_bvalue()->add_ghi("g");  // replaces AValue
  base::Result<std::string> got = Codecs().WriteJson(c);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, R"({"BValue":{"ghi":["g"]}})");

  // Field 15 (a string) is not in the schema: kept by the binary parser, never written.
  foo::bar::A a;
  // In the wire format 0x12 is field 2 with a length, here one byte, "x", and 0x7a is field 15
  // with a length, since 15 * 8 + 2 = 122; its two bytes are "hi". The explicit count of 7 covers
  // both fields.
  ASSERT_TRUE(a.ParseFromString(std::string("\x12\x01x\x7a\x02hi", 7)));
  // Makes sure the parser really kept the extra field. Had it been discarded while parsing, the
  // comparison below would succeed without testing that the writer skips it.
  ASSERT_FALSE(a.GetReflection()->GetUnknownFields(a).empty());
  got = Codecs().WriteJson(a);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, R"({"abc":"x"})");
}

// Every character below U+0080, and a few above, through the writer and back,
// alone and at every place of a longer text: the scanners take the bytes
// sixteen and eight at a time, and each place stresses another part of that.
TEST_P(ProtoJson, EscapesExactlyTheControlsQuoteAndBackslash) {
  // The characters are held as strings with a length, not as C strings, because the first of them
  // is the NUL byte and would otherwise turn into an empty string.
  std::vector<std::pair<std::string, std::string>> chars;  // the character, its JSON form
  for (int c = 0; c < 0x80; ++c) {
    std::string want;
    switch (c) {
      case '"': want = "\\\""; break;
      case '\\': want = "\\\\"; break;
      case '\b': want = "\\b"; break;
      case '\t': want = "\\t"; break;
      case '\n': want = "\\n"; break;
      case '\f': want = "\\f"; break;
      case '\r': want = "\\r"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          want = buf;
        } else {
          want = std::string(1, static_cast<char>(c));
        }
    }
    chars.emplace_back(std::string(1, static_cast<char>(c)), want);
  }
  // Characters above the ASCII range must come out as their own UTF-8 bytes, in lengths of two,
  // three, three and four. U+2028 is among them because some JSON writers escape it and this one
  // must not.
  for (const char* c : {"\u00e9", "\u4e2d", "\u2028", "\U0001F600"}) chars.emplace_back(c, c);
  for (const auto& [c, want] : chars) {
    // Length 0 tests the character alone. Length 40 gives 41 places, which pass over two blocks of
    // sixteen and one of eight. The filler is a before the character and b after it, so a byte
    // lost, repeated or moved across it changes the result.
    for (const std::size_t len : {std::size_t{0}, std::size_t{40}}) {
      for (std::size_t at = 0; at <= len; ++at) {
        SCOPED_TRACE(Escaped(c) + " at " + std::to_string(at) + " of " + std::to_string(len));
        foo::bar::A a;
        a.set_abc(std::string(at, 'a') + c + std::string(len - at, 'b'));
        base::Result<std::string> got = Codecs().WriteJson(a);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, "{\"abc\":\"" + std::string(at, 'a') + want + std::string(len - at, 'b') + "\"}");
        foo::bar::A back;
        ASSERT_TRUE(Codecs().ReadJson(*got, back));
        EXPECT_EQ(back.abc(), a.abc());
      }
    }
  }
}

// Random messages: what we write reads back equal, and the runtime's own
// parser reads our text to the same message.
TEST_P(ProtoJson, RoundTripsRandomMessages) {
  // Chosen to bring in nesting, oneofs and recursion. With 400 rounds over four types, each
  // parameter of the test goes through 1600 messages, and the bit is added to the seed so that the
  // two bits do not start from the same one.
  const std::string_view types[] = {kA, kC, kOuter, kInner};
  demo_testing::RandomMessage gen(1234 + Bit());
  for (int round = 0; round < 400; ++round) {
    for (std::string_view type : types) {
      auto msg = NewMessage(type);
      gen.Fill(*msg);
      base::Result<std::string> json = Codecs().WriteJson(*msg);
      ASSERT_TRUE(json) << json.error();
      auto back = NewMessage(type);
      base::Result<void> read = Codecs().ReadJson(*json, *back);
      ASSERT_TRUE(read) << read.error() << "\n" << Escaped(*json);
      ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*msg, *back)) << Escaped(*json);
      // Equal messages are not enough: the second text must also match the first byte for byte.
      // This shows that the output depends only on what the message holds and not on how it was
      // filled.
      base::Result<std::string> again = Codecs().WriteJson(*back);
      ASSERT_TRUE(again);
      EXPECT_EQ(*again, *json);

      // The runtime's parser serves as an independent judge. If our reader and writer shared a
      // wrong idea of the format, the round trip above would still succeed, but this reading would
      // fail or give another message.
      auto oracle = NewMessage(type);
      ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(*json, oracle.get()).ok()) << Escaped(*json);
      ASSERT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*msg, *oracle)) << Escaped(*json);
    }
  }
}

TEST_P(ProtoJson, BoundsTheNestingOfRecursiveMessages) {
  // Builds a text of exactly the given number of nested objects, with the outermost counted as
  // level 1; three levels give {"child":{"child":{}}}. Both loops start at 1 because the innermost
  // {} is a level of its own.
  auto nested = [](int levels) {
    std::string s;
    for (int i = 1; i < levels; ++i) s += R"({"child":)";
    s += "{}";
    for (int i = 1; i < levels; ++i) s += "}";
    return s;
  };
  // The limit itself reads, and writes back the same text.
  const std::string at_limit = nested(10000);
  demo::test::Inner inner;
  ASSERT_TRUE(Codecs().ReadJson(at_limit, inner));
  base::Result<std::string> written = Codecs().WriteJson(inner);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, at_limit);

  // One level more fails at the opening bracket of that level.
  base::Result<void> got = Codecs().ReadJson(nested(10001), inner);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}(line 1:90001): message nesting exceeds the limit of 10000"));
  got = Codecs().ReadJson(nested(100000), inner);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}(line 1:90001): message nesting exceeds the limit of 10000"));

  // The same through repeated fields.
  std::string list;
  // Here a level takes the 13 characters of {"children":[ and the expected column is 10000 * 13 +
  // 1 = 130001. Only the objects count as levels, otherwise the limit would be met halfway. The
  // brackets are never closed, so the limit must be reported before the end of the text is
  // reached.
  for (int i = 0; i < 100000; ++i) list += R"({"children":[)";
  got = Codecs().ReadJson(list, inner);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), Want("{{PREFIX}}(line 1:130001): message nesting exceeds the limit of 10000"));

  // A message built deeper than that is refused by the writer, not overflowed.
  demo::test::Inner deep;
  demo::test::Inner* at = &deep;
  // Ten thousand steps below the root make 10001 messages, one more than the limit. The writer has
  // no input text to point into, so its error names the type of the message where it stopped
  // instead of a line and column.
  for (int i = 0; i < 10000; ++i) at = at->mutable_child();
  written = Codecs().WriteJson(deep);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(),
            Want("{{PREFIX}}message nesting exceeds the limit of 10000 at demo.test.Inner"));
}

// The place an error text shows is its position as data: the byte offset of
// the token, its line and its column in characters.
TEST_P(ProtoJson, ErrorsCarryThePlaceTheirTextShows) {
  struct Case {
    std::string_view name, json, text;
    base::Position at;
  };
  // Places are given as offset, line and column, the offset counted in bytes from 0 and the other
  // two from 1. In the first row "Abc" begins at byte 17 and its line at byte 2. Counted in bytes
  // the column would be 16, but the two-byte character before it counts once, which gives 15.
  const Case cases[] = {
      {"content, after a line and a two-byte character", "{\n  \"abc\": \"\xc3\xa9\", \"Abc\": 1}",
       R"({{PREFIX}}(line 2:15): unknown field "Abc")", {17, 2, 15}},
      {"syntax", R"({"abc":"x",})", "{{PREFIX}}syntax error (line 1:12): unexpected token }", {11, 1, 12}},
      {"lexer", "{\"abc\":\"\xff\"}", "{{PREFIX}}syntax error (line 1:8): invalid UTF-8 in string", {7, 1, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    foo::bar::A a;
    base::Result<void> got = Codecs().ReadJson(c.json, a);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), Want(c.text));
    ASSERT_EQ(got.error().positions().size(), 1u);
    EXPECT_EQ(got.error().positions()[0], c.at);
  }
  foo::bar::A a;
  // A text that ends too early is reported without a line and column, so the error must carry no
  // position either. Code that reads the first position of an error therefore has to check that
  // there is one.
  base::Result<void> eof = Codecs().ReadJson(R"({"abc":)", a);
  ASSERT_FALSE(eof);
  EXPECT_TRUE(eof.error().positions().empty());
}

// The proto3 reader takes only objects; over the public suite it must only
// never crash, and never accept what the grammar rejects.
TEST_P(ProtoJson, SurvivesTheJsonTestSuite) {
  const std::string prefix = Want("{{PREFIX}}");
  // The callback reports whether the text was accepted and leaves the error in detail for the
  // walker. Only wrong acceptance can be judged here: a message of this type rightly refuses many
  // valid JSON texts, such as a bare array or an object with names it does not know. Each text
  // gets its own message, and each refusal must carry the prefix for the current bit.
  demo_testing::WalkJsonTestSuite(
      [&](const std::string& data, std::string& detail) {
        foo::bar::A a;
        base::Result<void> got = Codecs().ReadJson(data, a);
        if (!got) {
          detail = got.error().text();
          EXPECT_TRUE(detail.starts_with(prefix)) << detail;
        }
        return got.ok();
      },
      demo_testing::SuiteCheckKind::kRejectOnly);
}

}  // namespace
