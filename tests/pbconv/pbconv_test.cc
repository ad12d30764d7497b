// The public API: schemas from .proto files and descriptor sets, conversions
// in every direction, errors with their kinds and places, streams, and one
// converter shared by many threads.
#include "pbconv/pbconv.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "proto/build_bit.h"
#include "tests/testing/escaped.h"
#include "tests/testing/temp_dir.h"

namespace {

using pbconv::Converter;
using pbconv::Error;
using pbconv::Expected;
using pbconv::Format;
using pbconv::Schema;
using pbconv::demo_testing::Escaped;
using pbconv::demo_testing::TempDir;

// The import root for shop/order.proto and the folder of the order.json that the output-fault test
// streams. DEMO_SOURCE_DIR has to be defined when this test is compiled.
const std::string kExamples = std::string(DEMO_SOURCE_DIR) + "/examples";
// An Order in binary: id "o-1", items {sku "a", count 2} and {sku "b"}, paid, customer "Zoë".
const std::string kOrderJson = R"({"id":"o-1","items":[{"sku":"a","count":2},{"sku":"b"}],"paid":true,)"
                               R"("customer":{"name":"Zoë"}})";
// Field by field: 0a 03 is id, three bytes long; 12 05 and 12 03 are the two items; 18 01 is paid;
// 22 06 wraps the customer, whose name takes four bytes because "ë" is two in UTF-8. The literal
// is split before "a" and "b", which are hex digits and would otherwise join the \x01 escape. It
// holds no zero byte, so building the string from a plain literal keeps all of it.
const std::string kOrderBin =
    "\x0a\x03o-1\x12\x05\x0a\x01" "a\x10\x02\x12\x03\x0a\x01" "b\x18\x01\x22\x06\x0a\x04Zo\xc3\xab";

// Builds a converter for shop.Order from the example schema. The Schema is a local and is gone
// when this returns, so every test that calls it also relies on a Converter keeping alive what it
// needs. EXPECT is used because ASSERT can only return from a void function.
Converter OrderConverter(pbconv::ConverterOptions options = {}) {
  Expected<Schema> schema = Schema::FromProtos({"shop/order.proto"}, {kExamples});
  EXPECT_TRUE(schema) << schema.error().text();
  Expected<Converter> conv = schema->NewConverter("shop.Order", options);
  EXPECT_TRUE(conv) << conv.error().text();
  return *conv;
}

// Puts the library's own error prefix before an expected message, asking for it at run time
// instead of spelling it out. Value and JSON syntax errors carry the prefix; YAML syntax errors
// and "unexpected EOF" do not, so those are expected bare.
std::string Prefixed(std::string_view text) { return std::string(pbconv::proto::ErrorPrefix()) + std::string(text); }

TEST(Api, ConvertsInEveryDirection) {
  const Converter conv = OrderConverter();
  EXPECT_EQ(conv.type(), "shop.Order");
  Expected<std::string> bin = conv.Convert(kOrderJson, Format::kJson, Format::kBin);
  ASSERT_TRUE(bin) << bin.error().text();
  EXPECT_EQ(Escaped(*bin), Escaped(kOrderBin));
  constexpr Format kAll[] = {Format::kJson, Format::kYaml, Format::kBin, Format::kTxtpb};
  // Walks all sixteen pairs of formats, a format to itself included: binary to `via`, `via` to
  // `to`, then back to binary. The comparison is made on binary because kOrderBin is one fixed
  // value that each path must reproduce, whatever the layout of the text in between.
  for (Format via : kAll) {
    SCOPED_TRACE(std::string(pbconv::FormatName(via)));
    Expected<std::string> text = conv.Convert(kOrderBin, Format::kBin, via);
    ASSERT_TRUE(text) << text.error().text();
    for (Format to : kAll) {
      Expected<std::string> out = conv.Convert(*text, via, to);
      ASSERT_TRUE(out) << out.error().text();
      Expected<std::string> back = conv.Convert(*out, to, Format::kBin);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(Escaped(*back), Escaped(kOrderBin));
    }
  }
  // YAML comes out with its keys sorted by name, so customer leads and count precedes sku.
  Expected<std::string> yaml = conv.Convert(kOrderBin, Format::kBin, Format::kYaml);
  ASSERT_TRUE(yaml);
  EXPECT_EQ(*yaml,
            "customer:\n    name: Zoë\nid: o-1\nitems:\n    - count: 2\n      sku: a\n    - sku: b\npaid: true\n");
  // The text format keeps the order of the field numbers instead, and writes the two bytes of "ë"
  // as the octal escapes \303\253.
  Expected<std::string> text = conv.Convert(kOrderBin, Format::kBin, Format::kTxtpb);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "id: \"o-1\"\nitems {\n  sku: \"a\"\n  count: 2\n}\nitems {\n  sku: \"b\"\n}\npaid: true\n"
            "customer {\n  name: \"Zo\\303\\253\"\n}\n");
}

TEST(Api, OptionsApply) {
  pbconv::ConverterOptions options;
  options.indent = 2;
  options.discard_unknown = true;
  const Converter conv = OrderConverter(options);
  Expected<std::string> json = conv.Convert(R"({"id":"7","extra":[1,{"a":2}]})", Format::kJson, Format::kJson);
  ASSERT_TRUE(json) << json.error().text();
  // The unknown member goes with its whole value, the nested list and object included, and leaves
  // no stray comma. Without discard_unknown an unknown JSON member is an error, as
  // InputErrorsCarryTheirPlaces shows.
  EXPECT_EQ(*json, "{\n  \"id\": \"7\"\n}");
  // Unknown binary fields are dropped: field 9, a varint.
  Expected<std::string> bin = conv.Convert(std::string("\x0a\x01x\x48\x05", 5), Format::kBin, Format::kBin);
  ASSERT_TRUE(bin);
  // The last two of the five bytes are gone: the tag 48 (9 << 3, wire type 0) and its value 5.
  EXPECT_EQ(Escaped(*bin), Escaped("\x0a\x01x"));
  // Kept without the option.
  Expected<std::string> kept =
      OrderConverter().Convert(std::string("\x0a\x01x\x48\x05", 5), Format::kBin, Format::kBin);
  ASSERT_TRUE(kept);
  EXPECT_EQ(Escaped(*kept), Escaped("\x0a\x01x\x48\x05"));
}

TEST(Api, FormatWords) {
  for (Format f : {Format::kJson, Format::kYaml, Format::kBin, Format::kTxtpb})
    EXPECT_EQ(pbconv::FormatFromName(pbconv::FormatName(f)), f);
  EXPECT_EQ(pbconv::FormatName(Format::kTxtpb), "txtpb");
  // Names match exactly: case counts, common aliases are not taken, and an empty name picks no
  // default.
  for (std::string_view bad : {"", "JSON", "yml", "binary", "textproto", "TXTPB"})
    EXPECT_FALSE(pbconv::FormatFromName(bad)) << bad;
}

TEST(Api, SchemaErrors) {
  TempDir dir;
  dir.Write("bad.proto", "syntax = \"proto3\";\nmessage M {\n  int32 a = 1\n}\n");
  dir.Write("two.proto", "syntax = \"proto3\";\nmessage A {}\nmessage B {}\n");
  const std::string d = dir.path().string();
  // One way to fail. Either `schema` already holds the error, and `type` is not looked at, or it
  // loaded and asking it for a converter of `type` must fail.
  struct Case {
    std::string name;
    Expected<Schema> schema;
    std::string type;
    std::string error;
  };
  const Case cases[] = {
      {"syntax", Schema::FromProtos({"bad.proto"}, {d}), "", "bad.proto:4:1: Expected \";\"."},
      {"missing file", Schema::FromProtos({"none.proto"}, {d}), "", "none.proto: File not found."},
      {"no file", Schema::FromProtos({}, {d}), "", "no .proto file given"},
      {"missing set", Schema::FromDescriptorSetFile(d + "/none.desc"), "",
       "open " + d + "/none.desc: no such file or directory"},
      {"bad set", Schema::FromDescriptorSet("\x0a\x05junk!"), "", "descriptor set: not a FileDescriptorSet"},
      {"empty set", Schema::FromDescriptorSet(""), "", "descriptor set: the set holds no file"},
      {"unknown type", Schema::FromProtos({"two.proto"}, {d}), ".C", "unknown message type C"},
      {"several", Schema::FromProtos({"two.proto"}, {d}), "",
       "the schema defines several messages (A, B): choose one with --type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the error from whichever step failed, so that both kinds of case share the checks
    // below. Reading it after the branches is sound because each one sets it or leaves the test.
    std::optional<Error> error;
    if (!c.schema) {
      error = c.schema.error();
    } else {
      Expected<Converter> conv = c.schema->NewConverter(c.type);
      ASSERT_FALSE(conv);
      error = conv.error();
    }
    EXPECT_EQ(error->kind(), Error::Kind::kSchema);
    EXPECT_EQ(error->message(), c.error);
  }
  Expected<Schema> two = Schema::FromProtos({"two.proto"}, {d});
  ASSERT_TRUE(two);
  // A leading dot, as in a fully qualified protobuf name, is accepted.
  EXPECT_TRUE(two->NewConverter(".B"));
  pbconv::ConverterOptions wide;
  // The type exists, so the refusal is due to the indent alone, and its kind is kArgument and not
  // kSchema.
  wide.indent = 17;
  Expected<Converter> conv = two->NewConverter("A", wide);
  ASSERT_FALSE(conv);
  EXPECT_EQ(conv.error().kind(), Error::Kind::kArgument);
}

TEST(Api, DescriptorSetStandsForTheFiles) {
  Expected<Schema> schema = Schema::FromProtos({"shop/order.proto"}, {kExamples});
  ASSERT_TRUE(schema);
  // From here on the .proto files play no part: the second schema is built only from the bytes of
  // the first one's descriptor set.
  Expected<Schema> again = Schema::FromDescriptorSet(schema->DescriptorSet());
  ASSERT_TRUE(again) << again.error().text();
  Expected<Converter> conv = again->NewConverter("shop.Order");
  ASSERT_TRUE(conv) << conv.error().text();
  Expected<std::string> bin = conv->Convert(kOrderJson, Format::kJson, Format::kBin);
  ASSERT_TRUE(bin);
  EXPECT_EQ(Escaped(*bin), Escaped(kOrderBin));
  // The well-known types travel with a file that imports them.
  TempDir dir;
  dir.Write("t.proto", "syntax = \"proto3\";\nimport \"google/protobuf/timestamp.proto\";\n"
                       "message T { google.protobuf.Timestamp at = 1; }\n");
  Expected<Schema> t = Schema::FromProtos({"t.proto"}, {dir.path().string()});
  ASSERT_TRUE(t) << t.error().text();
  Expected<Schema> t2 = Schema::FromDescriptorSet(t->DescriptorSet());
  ASSERT_TRUE(t2) << t2.error().text();
  // The empty type resolves to T. The imported Timestamp does not count as a second candidate, or
  // this would fail as the "several" case of SchemaErrors does.
  Expected<Converter> tc = t2->NewConverter("");
  ASSERT_TRUE(tc) << tc.error().text();
  Expected<std::string> tj = tc->Convert(R"({"at":"1970-01-01T00:00:01Z"})", Format::kJson, Format::kBin);
  ASSERT_TRUE(tj) << tj.error().text();
  // Field 1 with two bytes, which are the Timestamp's seconds = 1; nanos is zero and so is not
  // written.
  EXPECT_EQ(Escaped(*tj), Escaped("\x0a\x02\x08\x01"));
}

// A schema's descriptors and tables go with its last holder: a converter
// outlives the Schema it came from, and a type of the same name built later
// (at what may be the same addresses) is converted by its own definition.
TEST(Api, SchemasAreFreedWithTheirLastHolder) {
  TempDir dir;
  const std::string d = dir.path().string();
  // Three definitions of the same message name and field name whose wire forms differ, so a table
  // left over from another round would give wrong bytes or fail. The last value needs its explicit
  // length: it holds zero bytes, and a string_view made from the bare literal would stop at the
  // first.
  const struct {
    const char* field;
    const char* json;
    std::string_view bin;
  } kinds[] = {
      {"int32 a = 1;", R"({"a":1})", "\x08\x01"},
      {"string a = 1;", R"({"a":"x"})", "\x0a\x01x"},
      {"repeated fixed32 a = 2;", R"({"a":[1]})", std::string_view("\x12\x04\x01\x00\x00\x00", 6)},
  };
  // Later rounds build each definition again after the others have been dropped, giving memory
  // time to be reused for a different M.
  for (int round = 0; round < 3; ++round) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(k.field);
      dir.Write("m.proto", std::string("syntax = \"proto3\";\nmessage M { ") + k.field + " }\n");
      // Declared outside the inner block so that it outlives both `schema` and `made`. After the
      // block it is the last holder, and it goes at the end of each pass, before the next M is
      // built.
      std::optional<Converter> conv;
      {
        Expected<Schema> schema = Schema::FromProtos({"m.proto"}, {d});
        ASSERT_TRUE(schema) << schema.error().text();
        Expected<Converter> made = schema->NewConverter("M");
        ASSERT_TRUE(made) << made.error().text();
        conv.emplace(*made);
      }
      // Runs with the Schema already destroyed, so the conversion can only use what the converter
      // itself holds.
      Expected<std::string> bin = conv->Convert(k.json, Format::kJson, Format::kBin);
      ASSERT_TRUE(bin) << bin.error().text();
      EXPECT_EQ(Escaped(*bin), Escaped(k.bin));
      // Reads the bytes back with the same definition, so the decoding side is tried after the
      // schema is gone as well as the encoding side.
      Expected<std::string> back = conv->Convert(*bin, Format::kBin, Format::kJson);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, k.json);
    }
  }
}

TEST(Api, InputErrorsCarryTheirPlaces) {
  const Converter conv = OrderConverter();
  struct Case {
    std::string name, input;
    Format from;
    std::string message;
    // Lines and columns count from 1 and offsets from 0. Binary input has no lines, so its case
    // expects 0 for both line and column.
    std::int64_t line, column, offset;
    std::string hint;
  };
  // Each offset is that of the faulty bytes: the "3" (after the two-byte
  // "é" in JSON), the end of the unclosed YAML list, the tag of the second
  // binary field, whose payload is cut short.
  const Case cases[] = {
      {"json", "{\n  \"id\": \"é\",\n  \"paid\": 3}", Format::kJson,
       Prefixed("(line 3:11): invalid value for bool type: 3"), 3, 11, 26, R"(field "paid" takes a bool (true or false))"},
      {"yaml", "id: x\npaid: 3\n", Format::kYaml, Prefixed("(line 2:7): invalid value for bool type: 3"), 2, 7, 12,
       R"(field "paid" takes a bool (true or false))"},
      {"json unknown member", "{\"paied\": true}", Format::kJson, Prefixed("(line 1:2): unknown field \"paied\""), 1, 2,
       1, R"(nearest fields of shop.Order: "paid")"},
      {"yaml syntax", "id: [x\n", Format::kYaml,
       "yaml: line 2:1: did not find expected ',' or ']'", 2, 1, 7, ""},
      {"binary", "\x0a\x01o\x0a\x05o", Format::kBin, "unexpected EOF", 0, 0, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The target format does not matter here, since each input already fails while it is read.
    Expected<std::string> out = conv.Convert(c.input, c.from, Format::kBin);
    ASSERT_FALSE(out);
    const Error& e = out.error();
    EXPECT_EQ(e.kind(), Error::Kind::kInput);
    EXPECT_EQ(e.message(), c.message);
    // Outside a stream there is no record to name, so the full text is the bare message. In
    // streams text() puts the record's number and place in front.
    EXPECT_EQ(e.text(), c.message);
    EXPECT_FALSE(e.record());
    ASSERT_EQ(e.positions().size(), 1u);
    EXPECT_EQ(e.positions()[0].line, c.line);
    EXPECT_EQ(e.positions()[0].column, c.column);
    EXPECT_EQ(e.positions()[0].offset, c.offset);
    EXPECT_EQ(e.hint(), c.hint);
  }
}

// `data` through a stream conversion of `conv`, the input from a file and the
// output to another; the output's bytes in `*out`.
Expected<void> Stream(const Converter& conv, const std::string& data, Format from, Format to, int jobs,
                      std::string* out) {
  TempDir dir;
  const std::string in_path = dir.Write("in", data);
  const int in = open(in_path.c_str(), O_RDONLY);
  // Opened for reading too, because the same descriptor is read back below. ConvertStream leaves
  // both descriptors open, and closing them is the caller's part.
  const int fd = open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  Expected<void> done = conv.ConvertStream(in, fd, from, to, jobs);
  // The output is collected even when the conversion failed, so callers can check which records
  // were written before the bad one. An old value in `*out` does not survive.
  out->clear();
  char buf[4096];
  long n;
  // The writes left the file offset at the end; without going back to the start the loop would
  // read nothing.
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
  close(in);
  close(fd);
  return done;
}

// The JSON print options and the required-field check, in one message and in
// streams.
TEST(Api, PrintOptionsAndRequiredFields) {
  TempDir dir;
  dir.Write("kit.proto",
            "syntax = \"proto2\";\npackage kit;\nmessage Part { required string sku = 1; }\n"
            "message Kit {\n  enum Size { SMALL = 1; LARGE = 2; }\n  optional Size box_size = 1 [default = LARGE];\n"
            "  repeated Part parts = 2;\n}\n");
  Expected<Schema> schema = Schema::FromProtos({"kit.proto"}, {dir.path().string()});
  ASSERT_TRUE(schema) << schema.error().text();
  // The JSON below is compared byte for byte, spaces included, so the build bit is held at 0 until
  // the call with -1 at the end of the test. StreamsNameTheBadRecord does not set it and removes
  // spaces before comparing.
  pbconv::proto::SetBuildBitForTesting(0);
  struct Case {
    bool proto_names, emit_defaults, enum_numbers;
    std::string json;
  };
  // The input never sets box_size, so it appears only with emit_defaults, and then with its
  // declared default LARGE, or 2 with enum_numbers. That is why proto_names alone changes nothing
  // in the second case: parts and sku are spelled the same either way.
  const Case cases[] = {
      {false, false, false, R"({"parts":[{"sku":"a"}]})"},
      {true, false, false, R"({"parts":[{"sku":"a"}]})"},
      {false, true, false, R"({"boxSize":"LARGE","parts":[{"sku":"a"}]})"},
      {true, true, true, R"({"box_size":2,"parts":[{"sku":"a"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    pbconv::ConverterOptions options;
    options.proto_names = c.proto_names;
    options.emit_defaults = c.emit_defaults;
    options.enum_numbers = c.enum_numbers;
    Expected<Converter> conv = schema->NewConverter("kit.Kit", options);
    ASSERT_TRUE(conv);
    // One part with sku "a": 12 03 opens the part and 0a 01 its sku. The literal is split so that
    // "a" is not read as part of the hex escape.
    Expected<std::string> json = conv->Convert("\x12\x03\x0a\x01" "a", Format::kBin, Format::kJson);
    ASSERT_TRUE(json) << json.error().text();
    EXPECT_EQ(*json, c.json);
    std::string out;
    // The same options must hold in a stream, where each record is written as one line with its
    // line break.
    Expected<void> streamed = Stream(*conv, "{\"parts\":[{\"sku\":\"a\"}]}\n", Format::kJson, Format::kJson, 2, &out);
    ASSERT_TRUE(streamed) << streamed.error().text();
    EXPECT_EQ(out, c.json + "\n");
  }

  // Default options check required fields, also inside nested messages. The path counts elements
  // from 0, so the empty second part is parts[1].
  Expected<Converter> strict = schema->NewConverter("kit.Kit");
  ASSERT_TRUE(strict);
  Expected<std::string> bin = strict->Convert(R"({"parts":[{"sku":"a"},{}]})", Format::kJson, Format::kBin);
  ASSERT_FALSE(bin);
  EXPECT_EQ(bin.error().kind(), Error::Kind::kInput);
  EXPECT_EQ(bin.error().message(), "missing required fields: parts[1].sku");
  // What is missing has no place in the input, so no position is given.
  EXPECT_TRUE(bin.error().positions().empty());
  std::string out;
  // The second record's part lacks its sku.
  const std::string records("\x05\x12\x03\x0a\x01" "a\x02\x12\x00", 9);
  Expected<void> streamed = Stream(*strict, records, Format::kBin, Format::kJson, 1, &out);
  ASSERT_FALSE(streamed);
  ASSERT_TRUE(streamed.error().record());
  EXPECT_EQ(streamed.error().text(), "record 2 (byte 6): missing required fields: parts[0].sku");

  pbconv::ConverterOptions partial;
  partial.allow_partial = true;
  Expected<Converter> lenient = schema->NewConverter("kit.Kit", partial);
  ASSERT_TRUE(lenient);
  Expected<std::string> kept = lenient->Convert(R"({"parts":[{"sku":"a"},{}]})", Format::kJson, Format::kBin);
  ASSERT_TRUE(kept) << kept.error().text();
  // With allow_partial the incomplete part is kept as 12 00, an element of length zero. It is not
  // dropped, so the number of parts stays the same.
  EXPECT_EQ(Escaped(*kept), Escaped(std::string("\x12\x03\x0a\x01" "a\x12\x00", 7)));
  pbconv::proto::SetBuildBitForTesting(-1);
}

TEST(Api, StreamsNameTheBadRecord) {
  const Converter conv = OrderConverter();
  std::string lines;
  for (int i = 0; i < 500; ++i) lines += "{\"id\":\"" + std::to_string(i) + "\"}\n";
  // One job and four must give the same output in the same order, and the same errors, so every
  // check below runs for both.
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::string bin, json;
    Expected<void> done = Stream(conv, lines, Format::kJson, Format::kBin, jobs, &bin);
    ASSERT_TRUE(done) << done.error().text();
    done = Stream(conv, bin, Format::kBin, Format::kJson, jobs, &json);
    ASSERT_TRUE(done) << done.error().text();
    // The spacing of one-line JSON is not fixed here, so spaces are taken out before comparing.
    // The ids are only digits, so nothing of the data is lost.
    std::string squeezed;
    for (char c : json)
      if (c != ' ') squeezed += c;
    // Equality with the whole input also shows that all 500 records came back in their order, with
    // parallel jobs too.
    EXPECT_EQ(squeezed, lines);

    std::string out;
    const std::string bad_json = "{\"id\":\"0\"}\n{\"id\":\"1\"}\n\n{\"id\": \"x\", \"paid\": 3}\n";
    done = Stream(conv, bad_json, Format::kJson, Format::kBin, jobs, &out);
    ASSERT_FALSE(done);
    const Error& e = done.error();
    EXPECT_EQ(e.kind(), Error::Kind::kInput);
    ASSERT_TRUE(e.record());
    EXPECT_EQ(e.record()->number, 3u);  // the blank line is no record
    EXPECT_EQ(e.record()->start.line, 4);
    EXPECT_EQ(e.message(), Prefixed("(line 4:21): invalid value for bool type: 3"));
    EXPECT_EQ(e.text(), "record 3 (line 4): " + e.message());
    EXPECT_EQ(e.hint(), R"(field "paid" takes a bool (true or false))");
    ASSERT_EQ(e.positions().size(), 1u);
    EXPECT_EQ(e.positions()[0].line, 4);
    EXPECT_EQ(e.positions()[0].column, 21);
    EXPECT_EQ(e.positions()[0].offset, static_cast<std::int64_t>(bad_json.rfind('3')));
    // The two good records before the fault are in the output, and nothing after them. "0" and "1"
    // stand in literals of their own because they are hex digits and would extend the \x01 escape.
    EXPECT_EQ(Escaped(out), Escaped(std::string("\x03\x0a\x01") + "0" + "\x03\x0a\x01" + "1"));

    // The first record takes bytes 0 to 3. The prefix at byte 4 then announces 5 bytes, but only
    // 0a follows. The fault lies in the framing and not in a message, so the error names the
    // record but gives no position.
    done = Stream(conv, std::string("\x03\x0a\x01x\x05\x0a", 6), Format::kBin, Format::kJson, jobs, &out);
    ASSERT_FALSE(done);
    ASSERT_TRUE(done.error().record());
    EXPECT_EQ(done.error().record()->number, 2u);
    EXPECT_EQ(done.error().record()->start.offset, 4);
    EXPECT_EQ(done.error().record()->start.line, 0);
    EXPECT_EQ(done.error().text(),
              "record 2 (byte 4): the stream ends inside the record: 5 bytes announced, 1 present");
    EXPECT_TRUE(done.error().positions().empty());

    // A record whose bytes do not decode: the decoder's place, in the
    // stream: record 2's prefix is at 4, the tag of its cut second field at 8.
    done = Stream(conv, std::string("\x03\x0a\x01x\x05\x0a\x01y\x0a\x05", 10), Format::kBin, Format::kJson, jobs,
                  &out);
    // Unlike the case before, the five announced bytes are all there, so the framing holds. It is
    // the last field, 0a 05, that promises five bytes with none left in the record.
    ASSERT_FALSE(done);
    ASSERT_TRUE(done.error().record());
    EXPECT_EQ(done.error().record()->number, 2u);
    EXPECT_EQ(done.error().record()->start.offset, 4);
    EXPECT_EQ(done.error().text(), "record 2 (byte 4): unexpected EOF");
    ASSERT_EQ(done.error().positions().size(), 1u);
    EXPECT_EQ(done.error().positions()[0].offset, 8);
    EXPECT_EQ(done.error().positions()[0].line, 0);

    // YAML: the faulty node's line, column and offset in the stream.
    const std::string bad_yaml = "id: a\n---\nid: b\npaid: 3\n";
    done = Stream(conv, bad_yaml, Format::kYaml, Format::kJson, jobs, &out);
    ASSERT_FALSE(done);
    ASSERT_TRUE(done.error().record());
    EXPECT_EQ(done.error().record()->number, 2u);
    EXPECT_EQ(done.error().record()->start.line, 2);
    ASSERT_EQ(done.error().positions().size(), 1u);
    EXPECT_EQ(done.error().positions()[0].line, 4);
    EXPECT_EQ(done.error().positions()[0].column, 7);
    EXPECT_EQ(done.error().positions()[0].offset, static_cast<std::int64_t>(bad_yaml.rfind('3')));
  }
}

TEST(Api, StreamArgumentsAndOutputFaults) {
  const Converter conv = OrderConverter();
  std::string out;
  // Zero jobs and 257 jobs are both refused. The input is empty, so the error cannot come from the
  // data.
  for (int jobs : {0, 257}) {
    Expected<void> done = Stream(conv, "", Format::kJson, Format::kBin, jobs, &out);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Error::Kind::kArgument);
  }
  pbconv::ConverterOptions indented;
  // A JSON record in a stream is one line, which indented output would break up, so the
  // combination is refused for its arguments, although the record itself is valid.
  indented.indent = 2;
  Expected<void> done = Stream(OrderConverter(indented), "{}\n", Format::kJson, Format::kJson, 1, &out);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kArgument);
  // The text format has no records.
  for (Format from : {Format::kJson, Format::kTxtpb}) {
    // Tries the text format once as the output and once as the input; either side is enough to be
    // refused.
    done = Stream(conv, "", from, from == Format::kJson ? Format::kTxtpb : Format::kBin, 1, &out);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Error::Kind::kArgument);
    EXPECT_EQ(done.error().message(), "the text format cannot be streamed: it has no record separator");
  }

  const int in = open((kExamples + "/order.json").c_str(), O_RDONLY);
  // On Linux /dev/full opens normally and fails each write with "no space left on device", so the
  // fault appears only once output is written.
  const int full = open("/dev/full", O_WRONLY);
  done = conv.ConvertStream(in, full, Format::kJson, Format::kBin, 2);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kIo);
  EXPECT_EQ(done.error().message(), "write output: no space left on device");
  close(full);
  // The run before has read from `in`, so it must be rewound, or this run might find no record and
  // write nothing to the bad descriptor.
  lseek(in, 0, SEEK_SET);
  done = conv.ConvertStream(in, -1, Format::kJson, Format::kBin, 1);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kIo);
  close(in);
  // `in` was closed just above but keeps its number, so reading it fails as a bad descriptor. No
  // open may come in between, since it could be given the same number. Descriptor 1 is the
  // standard output, which gets nothing because there is no record to write.
  done = conv.ConvertStream(in, 1, Format::kJson, Format::kBin, 1);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kIo);
  EXPECT_EQ(done.error().message(), "read input: bad file descriptor");
}

TEST(Api, FilesAreReplacedOnlyWhole) {
  const Converter conv = OrderConverter();
  TempDir dir;
  const std::string one = dir.Write("one.json", kOrderJson), lines = dir.Write("s.jsonl", "{\"id\":\"a\"}\n{}\n");
  const std::string bad = dir.Write("bad.jsonl", "{\"id\":\"a\"}\n{\"paid\": 3}\n");
  const std::string target = dir.Write("out.bin", "old");
  auto content = [&](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  // Lists the folder's file names so that a leftover temporary file or a created target shows up.
  // They are sorted because directory_iterator gives no fixed order.
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Must be taken after the four files above are written and before the first conversion, since it
  // is what the folder is compared with at the end.
  const std::vector<std::string> before = names();
  // Failures, each leaving the target as it was and no other file.
  struct Case {
    std::string name;
    Expected<void> done;
    Error::Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"bad record", conv.ConvertFile(bad, target, Format::kJson, Format::kBin, true, 2), Error::Kind::kInput,
       Prefixed("(line 2:10): invalid value for bool type: 3")},
      {"bad message", conv.ConvertFile(bad, target, Format::kJson, Format::kBin), Error::Kind::kInput,
       Prefixed("syntax error (line 2:1): unexpected token {")},
      {"missing input", conv.ConvertFile(dir / "none", dir / "new.bin", Format::kJson, Format::kBin),
       Error::Kind::kIo, "open " + (dir / "none").string() + ": no such file or directory"},
      {"missing stream", conv.ConvertFile(dir / "none", dir / "new.bin", Format::kJson, Format::kBin, true),
       Error::Kind::kIo, "open " + (dir / "none").string() + ": no such file or directory"},
      {"folder as output", conv.ConvertFile(one, dir.path().string(), Format::kJson, Format::kBin), Error::Kind::kIo,
       "open " + dir.path().string() + ": is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.done);
    EXPECT_EQ(c.done.error().kind(), c.kind);
    EXPECT_EQ(c.done.error().message(), c.message);
  }
  // Not even the good first record of the failed stream has reached the target, and new.bin was
  // not created for a missing input.
  EXPECT_EQ(content(target), "old");
  EXPECT_EQ(names(), before);
  Expected<void> done = conv.ConvertFile(one, target, Format::kJson, Format::kBin);
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_EQ(Escaped(content(target)), Escaped(kOrderBin));
  // A message of a few pieces into the longer file it replaces: its bytes alone.
  std::string big = R"({"items":[)";
  for (int i = 0; i < 200000; ++i) big += std::string(i ? "," : "") + R"({"sku":"s)" + std::to_string(i) + R"("})";
  big += "]}";
  const std::string big_in = dir.Write("big.json", big);
  // Five MiB of "x", longer than the roughly 2 MB of binary that replace it, so a tail of the old
  // content would show in the comparison.
  const std::string longer = dir.Write("longer.bin", std::string(std::size_t{5} << 20, 'x'));
  done = conv.ConvertFile(big_in, longer, Format::kJson, Format::kBin);
  ASSERT_TRUE(done) << done.error().text();
  const std::string whole = *conv.Convert(big, Format::kJson, Format::kBin);
  // Guards the premise of the case: if the message shrank to 1 MiB or less, it would no longer
  // stand for output made in several pieces.
  ASSERT_GT(whole.size(), std::size_t{1} << 20);
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of binary.
  EXPECT_TRUE(content(longer) == whole);
  // The two large files have to go, or the last comparison of the folder with `before` would fail.
  std::filesystem::remove(big_in);
  std::filesystem::remove(longer);
  done = conv.ConvertFile(lines, target, Format::kJson, Format::kBin, true, 2);
  ASSERT_TRUE(done) << done.error().text();
  // A record of four bytes with its length, then the empty message {}, which is a record of length
  // zero and so a single 00. That zero byte is why the length 5 is given.
  EXPECT_EQ(Escaped(content(target)), Escaped(std::string("\x03\x0a\x01" "a\x00", 5)));
  EXPECT_EQ(names(), before);
}

// Records what a conversion hands it; refuses to open or to take its
// `refuse_at`-th piece when told to.
class Recorder : public pbconv::Sink {
 public:
  // The position 7 in the refusal points at nothing real. It lets a test see that a sink's error
  // comes back with its positions and not just its message.
  Expected<void> Open() override {
    ++opened;
    if (refuse_open) return Error(Error::Kind::kIo, "open the recorder: refused", {{7, 0, 0}});
    return {};
  }
  Expected<void> Write(std::string_view bytes) override {
    // Each write checks that Open was called exactly once before it, so a second opening is caught
    // as well as a missing one.
    EXPECT_EQ(opened, 1) << "written before it was opened";
    // The count goes up before the test, so a refused piece is counted but not stored. With
    // refuse_at = 2, `writes` ends at 2 and `data` holds the first piece only.
    if (++writes == refuse_at) return Error(Error::Kind::kIo, "write the recorder: refused");
    data.append(bytes);
    return {};
  }

  bool refuse_open = false;
  // Pieces are counted from 1, so 0 never matches and nothing is refused.
  int refuse_at = 0;
  int opened = 0, writes = 0;
  std::string data;
};

// A Recorder that takes binary output in pieces at their offsets, checking
// that each byte comes once.
class PlacedRecorder : public Recorder {
 public:
  // Answering true makes binary output arrive through WriteAt. One-line JSON and YAML still come
  // through Write, inherited from Recorder.
  bool TakesPlacedPieces() const override { return true; }
  Expected<void> WriteAt(std::string_view bytes, std::uint64_t offset) override {
    EXPECT_EQ(opened, 1) << "written before it was opened";
    if (++placed == refuse_at) return Error(Error::Kind::kIo, "write the recorder: refused");
    // A piece may lie beyond what has come so far. The gap is filled with "?" and marked as not
    // taken, so pieces can come in any order; a gap that is never filled shows in both `data` and
    // `taken`.
    if (data.size() < offset + bytes.size()) {
      data.resize(offset + bytes.size(), '?');
      taken.resize(data.size(), false);
    }
    data.replace(offset, bytes.size(), bytes);
    // Marks each byte of the piece, and fails if an earlier piece already covered it.
    for (std::size_t i = offset; i < offset + bytes.size(); ++i) {
      EXPECT_FALSE(taken[i]) << "byte " << i << " placed twice";
      taken[i] = true;
    }
    return {};
  }

  // Counts calls of WriteAt apart from `writes`, so a test can tell which way the output came.
  // refuse_at is compared with this count in WriteAt.
  int placed = 0;
  // One flag for each byte of `data`; WriteAt grows the two together so the same offset fits both.
  std::vector<bool> taken;
};

TEST(Api, SinksTakeTheOutputAsItIsMade) {
  const Converter conv = OrderConverter();
  // A message whose one-line JSON is several pieces long.
  std::string big = R"({"id":"big","items":[)";
  for (int i = 0; i < 100000; ++i)
    big += std::string(i ? "," : "") + R"({"sku":"s)" + std::to_string(i) + R"(","count":3})";
  big += "]}";
  for (Format to : {Format::kJson, Format::kBin, Format::kYaml}) {
    SCOPED_TRACE(pbconv::FormatName(to));
    Expected<std::string> whole = conv.Convert(big, Format::kJson, to);
    ASSERT_TRUE(whole) << whole.error().text();
    Recorder sink;
    pbconv::Workspace workspace;
    // Runs once without a workspace and once with one, expecting the same bytes. The cast gives
    // both elements of the list one type, which a bare nullptr would not.
    for (pbconv::Workspace* w : {static_cast<pbconv::Workspace*>(nullptr), &workspace}) {
      // Starts again with empty data and zero counts, or the second pass would count a second
      // opening.
      sink = Recorder();
      Expected<void> done = conv.Convert(big, Format::kJson, to, sink, w);
      ASSERT_TRUE(done) << done.error().text();
      EXPECT_EQ(sink.data, *whole);
      EXPECT_EQ(sink.opened, 1);
      // Only one-line JSON comes in pieces.
      if (to == Format::kJson) {
        EXPECT_GT(sink.writes, 1);
      } else {
        EXPECT_EQ(sink.writes, 1);
      }
    }
    // Into a workspace: the same bytes, viewed where they were made.
    Expected<std::string_view> viewed = conv.Convert(big, Format::kJson, to, workspace);
    ASSERT_TRUE(viewed) << viewed.error().text();
    EXPECT_EQ(*viewed, *whole);
    const std::string small = *conv.Convert(R"({"id":"7"})", Format::kJson, to);
    // A small message right after the large one in the same workspace: the view must cover the new
    // output only, with nothing left of the longer one.
    viewed = conv.Convert(R"({"id":"7"})", Format::kJson, to, workspace);
    ASSERT_TRUE(viewed);
    EXPECT_EQ(*viewed, small);
    // Trimmed, it gives back the large message's memory and still works.
    workspace.Trim();
    EXPECT_EQ(*conv.Convert(R"({"id":"7"})", Format::kJson, to, workspace), small);
  }

  // Binary output in pieces at their offsets to a sink that takes them so,
  // through either workspace: the whole output's bytes, each once.
  const std::string bin = *conv.Convert(big, Format::kJson, Format::kBin);
  // Makes sure the binary is large enough for the check below that it comes in more than one
  // piece.
  ASSERT_GT(bin.size(), std::size_t{1} << 20);
  pbconv::Workspace workspace;
  for (pbconv::Workspace* w : {static_cast<pbconv::Workspace*>(nullptr), &workspace}) {
    for (const std::string* in : {static_cast<const std::string*>(&big), &kOrderJson}) {
      PlacedRecorder placed;
      Expected<void> done = conv.Convert(*in, Format::kJson, Format::kBin, placed, w);
      ASSERT_TRUE(done) << done.error().text();
      EXPECT_EQ(Escaped(placed.data), Escaped(in == &big ? bin : kOrderBin));
      // No byte was left out. With the check in WriteAt against placing one twice, each byte came
      // exactly once.
      EXPECT_EQ(std::count(placed.taken.begin(), placed.taken.end(), false), 0);
      EXPECT_EQ(placed.writes, 0);
      if (in == &big) {
        EXPECT_GT(placed.placed, 1);
      }
    }
  }
  PlacedRecorder refusing;
  // The second piece is refused, and the count of 2 afterwards shows that no third was offered.
  refusing.refuse_at = 2;
  Expected<void> refused = conv.Convert(big, Format::kJson, Format::kBin, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "write the recorder: refused");
  EXPECT_EQ(refusing.placed, 2);
  // Other output still comes whole, or as one-line JSON in order.
  for (Format to : {Format::kJson, Format::kYaml}) {
    PlacedRecorder placed;
    ASSERT_TRUE(conv.Convert(big, Format::kJson, to, placed));
    EXPECT_EQ(placed.data, *conv.Convert(big, Format::kJson, to));
    EXPECT_EQ(placed.placed, 0);
  }

  // Input that is no message never opens the sink; a sink's own errors come
  // back as it gave them, and stop the writing.
  Recorder sink;
  // The id is a string in the schema, so the number 3 fails while the input is read, before the
  // sink is touched.
  Expected<void> done = conv.Convert(R"({"id": 3})", Format::kJson, Format::kJson, sink);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kInput);
  EXPECT_EQ(sink.opened, 0);
  for (Format to : {Format::kJson, Format::kBin}) {
    sink = Recorder();
    sink.refuse_open = true;
    done = conv.Convert(big, Format::kJson, to, sink);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "open the recorder: refused");
    ASSERT_EQ(done.error().positions().size(), 1u);
    EXPECT_EQ(done.error().positions()[0].offset, 7);
    // After a refused opening nothing may be written, whether the output would come in pieces, as
    // JSON does, or whole.
    EXPECT_EQ(sink.writes, 0);
  }
  sink = Recorder();
  sink.refuse_at = 2;
  // One-line JSON is written while it is made, so the first piece is already in the sink when the
  // second is refused. Writing stops there.
  done = conv.Convert(big, Format::kJson, Format::kJson, sink);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "write the recorder: refused");
  EXPECT_EQ(sink.writes, 2);
}

TEST(Api, StreamsToASink) {
  const Converter conv = OrderConverter();
  TempDir dir;
  const std::string lines = dir.Write("in.jsonl", "{\"id\":\"1\"}\n{\"id\":\"22222\"}\n");
  const int in = open(lines.c_str(), O_RDONLY);
  pbconv::StreamOptions options;
  options.jobs = 2;
  Recorder sink;
  Expected<void> done = conv.ConvertStream(in, sink, Format::kJson, Format::kBin, options);
  ASSERT_TRUE(done) << done.error().text();
  // Each record comes after its length: 03 for the one-digit id, 07 for the five-digit one.
  EXPECT_EQ(Escaped(sink.data), Escaped("\x03\x0a\x01" "1\x07\x0a\x05" "22222"));

  // The longest record, counted without its line break.
  options.max_record_size = 10;
  lseek(in, 0, SEEK_SET);
  sink = Recorder();
  done = conv.ConvertStream(in, sink, Format::kJson, Format::kBin, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text(), "record 2 (line 2): the record holds more than 10 bytes");
  EXPECT_EQ(Escaped(sink.data), Escaped("\x03\x0a\x01" "1"));
  // A limit of 2147483648 bytes is refused as an argument. The input is not rewound because this
  // call is not meant to read it.
  options.max_record_size = std::uint64_t{1} << 31;
  done = conv.ConvertStream(in, sink, Format::kJson, Format::kBin, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kArgument);

  // Back to the defaults, so that the limit just refused does not decide the next result.
  options = pbconv::StreamOptions();
  sink = Recorder();
  sink.refuse_at = 1;
  lseek(in, 0, SEEK_SET);
  done = conv.ConvertStream(in, sink, Format::kJson, Format::kBin, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "write the recorder: refused");
  // A fault of the sink is not a fault of the record being written, so the error names no record
  // and carries the sink's own message.
  EXPECT_FALSE(done.error().record());
  close(in);
  // The name given here takes the place of "input" in read errors; StreamArgumentsAndOutputFaults
  // shows the message without it.
  options.input_name = "lines.jsonl";
  done = conv.ConvertStream(in, sink, Format::kJson, Format::kBin, options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), Error::Kind::kIo);
  EXPECT_EQ(done.error().message(), "read lines.jsonl: bad file descriptor");
}

TEST(Api, SchemaWarningsAreData) {
  TempDir dir;
  dir.Write("old.proto", "package old;\nmessage M { optional int32 a = 1; }\n");
  Expected<Schema> schema = Schema::FromProtos({"old.proto"}, {dir.path().string()});
  // A missing syntax statement does not fail the load: the schema is usable and the remark is kept
  // with it as a string.
  ASSERT_TRUE(schema) << schema.error().text();
  EXPECT_EQ(schema->warnings(), std::vector<std::string>{"old.proto: no syntax statement; read as proto2"});
  EXPECT_TRUE(Schema::FromProtos({"shop/order.proto"}, {kExamples})->warnings().empty());
}

TEST(Api, OneConverterManyThreads) {
  std::optional<Converter> conv;
  {
    // The converter keeps what it needs of the schema, which goes here.
    conv = OrderConverter();
  }
  std::vector<std::thread> threads;
  // One counter for each thread. Different elements of a vector<int> may be written at the same
  // time without a lock, which would not hold for vector<bool>.
  std::vector<int> good(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Thread 2 uses the ids 2000 to 2299, so no id occurs in two threads, and a result that
        // strayed from one to another would not match.
        const std::string id = std::to_string(t * 1000 + i);
        Expected<std::string> bin = conv->Convert("{\"id\":\"" + id + "\",\"paid\":true}", Format::kJson, Format::kBin);
        Expected<std::string> yaml = bin ? conv->Convert(*bin, Format::kBin, Format::kYaml) : bin;
        // The id is quoted in YAML because bare digits would read as a number. Threads only count
        // successes and leave the checks to the main thread; a failed first step is passed on as
        // `yaml` and simply does not count.
        if (yaml && *yaml == "id: \"" + id + "\"\npaid: true\n") ++good[static_cast<std::size_t>(t)];
      }
    });
  }
  // All threads must have ended before the counters are read, and before `conv` and `good`, which
  // they use by reference, go away.
  for (std::thread& t : threads) t.join();
  for (int g : good) EXPECT_EQ(g, 300);
}

}  // namespace
