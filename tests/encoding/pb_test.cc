/*
 * Tests the codec that moves messages between memory, files and the three encodings. A word, or
 * the piece of a path after its last dot, selects the encoding, with binary for whatever is not
 * recognised. Load reads a file and decodes it by that choice, and the Dispatch tests call
 * Bytes2Object and Objet2Bytes through Routes(). Decoding replaces the old message, but a file
 * error or an unknown type must leave it as it was, so the tests plant "stale" or "kept"
 * beforehand to tell the two apart.
 */
#include "encoding/pb/pb.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "tests/encoding/route_backends.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::pb {
namespace {

using testing::Routes;

namespace fs = std::filesystem;
using base::Result;

struct WordCase {
  std::string word;
  EncodingType want;
};

TEST(EncodingTypeFromString, UpperCasesThenCompares) {
  // The whole word has to match: "jsonl", "ya" and "json\n" all fall to binary, so there is no
  // prefix match and no trimming.
  const WordCase cases[] = {
      {"json", EncodingTypeJSON},
      {"Json", EncodingTypeJSON},
      {"JSON", EncodingTypeJSON},
      {"j\xC5\xBFon", EncodingTypeJSON},  // U+017F upper-cases to S
      {"yml", EncodingTypeYaml},
      {"YML", EncodingTypeYaml},
      {"yaml", EncodingTypeYaml},
      {"Yaml", EncodingTypeYaml},
      {"bin", EncodingTypeBinaryPB},
      {"", EncodingTypeBinaryPB},
      {"txt", EncodingTypeBinaryPB},
      {"jsonl", EncodingTypeBinaryPB},
      {"ya", EncodingTypeBinaryPB},
      {"js\xFFon", EncodingTypeBinaryPB},     // an invalid byte stands for U+FFFD
      {"j\xC4\xB1son", EncodingTypeBinaryPB},  // U+0131 upper-cases to I: JISON
      {"json\n", EncodingTypeBinaryPB},
      {"old/data", EncodingTypeBinaryPB},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(EncodingTypeFromString(c.word), c.want);
  }
}

class LoadTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& data) { return dir_.Write(name, data); }
  demo_testing::TempDir dir_;
};

TEST_F(LoadTest, PicksTheDecoderByTheLastDotPiece) {
  const std::string json = R"({"abc":"x"})", bin = "\x12\x01x";
  // Only the last dot counts, wherever it stands. "data.tar.json" is JSON, "data." leaves an empty
  // piece, and in "dir.old/data" the dot belongs to the folder, so the piece is "old/data"; the
  // last two are both read as binary.
  const std::pair<std::string, std::string> cases[] = {
      {"data.json", json}, {"data.JSON", json},  {"data.tar.json", json}, {"data", bin},
      {"data.", bin},      {"data.bin", bin},    {"data.pb", bin},        {"dir.old/data", bin},
  };
  for (const auto& [name, data] : cases) {
    SCOPED_TRACE(name);
    foo::bar::A a;
    a.set_abc("stale");
    ASSERT_TRUE(Load(Write(name, data), a));
    EXPECT_EQ(a.abc(), "x");
  }
}

TEST_F(LoadTest, FileErrorsLeaveTheMessageUntouched) {
  foo::bar::A a;
  a.set_abc("kept");
  const std::string missing = (dir_ / "data.json").string();
  Result<void> r = Load(missing, a);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "open " + missing + ": no such file or directory");
  fs::create_directory(dir_ / "x.json");
  r = Load((dir_ / "x.json").string(), a);
  ASSERT_FALSE(r);
  // A directory can be opened for reading and fails only when it is read, so this message begins
  // with "read" where the missing file's begins with "open".
  EXPECT_EQ(r.error().text(), "read " + (dir_ / "x.json").string() + ": is a directory");
  EXPECT_EQ(a.abc(), "kept");
}

// A regular file is mapped and anything else read in chunks: both must give
// every byte, at sizes around the chunk and the mapped-block size.
TEST_F(LoadTest, ReadsRegularFilesAndFifosWhole) {
  for (std::size_t size : {std::size_t{0}, std::size_t{70000}, std::size_t{5} << 20}) {
    SCOPED_TRACE(size);
    foo::bar::A want;
    std::string text(size, 'a');
    // Marks every 4099th byte with a letter from b to u: i = 0 gives b, i = 4099 gives u since
    // 4099 % 20 is 19. As 4099 is not a multiple of 4096, the marks shift from page to page, and a
    // lost, repeated or misplaced block changes the text.
    for (std::size_t i = 0; i < size; i += 4099) text[i] = static_cast<char>('b' + i % 20);
    // At size 0 nothing is set, the serialized message is empty, and Load must accept an empty
    // file and still clear "stale".
    if (size > 0) want.set_abc(text);
    const std::string bytes = want.SerializeAsString();
    foo::bar::A a;
    a.set_abc("stale");
    ASSERT_TRUE(Load(Write("file.bin", bytes), a));
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of text.
    EXPECT_TRUE(a.abc() == want.abc());

    const std::string fifo = (dir_ / "fifo.bin").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until a reader opens it, and a full pipe blocks the writer,
    // so the writing needs its own thread while Load reads.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
    a.set_abc("stale");
    Result<void> r = Load(fifo, a);
    // Joined before the ASSERT, which returns from the test on failure; destroying a thread that
    // is still joinable would end the whole process.
    writer.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(a.abc() == want.abc());
    // The next size creates a FIFO under the same name, and mkfifo fails if the path exists.
    fs::remove(fifo);
  }
}

class Dispatch : public testing::RouteTest {};
PBCONV_ROUTES_OVER_BACKENDS(Dispatch);

TEST_P(Dispatch, RejectsUnknownTypes) {
  foo::bar::A a;
  a.set_abc("kept");
  // 3 and, below, -1 name none of the encodings. The type must be refused before the message is
  // cleared, or "kept" would be gone.
  Result<void> r = Routes().Bytes2Object(a, "\x12\x01x", static_cast<EncodingType>(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Bytes2Object: Unknown source type 3");
  EXPECT_EQ(a.abc(), "kept");
  Result<std::string> out = Routes().Objet2Bytes(a, static_cast<EncodingType>(-1));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "Objet2Bytes: Unknown destination type -1");
}

TEST_P(Dispatch, EveryDecoderClearsTheMessageFirst) {
  for (EncodingType t : {EncodingTypeJSON, EncodingTypeYaml, EncodingTypeBinaryPB}) {
    SCOPED_TRACE(t);
    foo::bar::A a;
    a.set_abc("stale");
    a.mutable_def()->set_member1("stale");
    // Each input holds an empty `def` and no `abc`. A decoder that merged into the old message
    // would keep the stale `member1`, while one that dropped the empty `def` would fail has_def().
    const char* data = t == EncodingTypeBinaryPB ? "\x0a\x00" : t == EncodingTypeJSON ? R"({"def":{}})" : "def: {}\n";
    // The binary input contains a zero byte, where strlen would stop after 1 byte instead of 2, so
    // its length is given outright.
    const std::string_view bytes(data, t == EncodingTypeBinaryPB ? 2 : std::strlen(data));
    ASSERT_TRUE(Routes().Bytes2Object(a, bytes, t));
    EXPECT_EQ(a.abc(), "");
    EXPECT_TRUE(a.has_def());
    EXPECT_EQ(a.def().member1(), "");
  }
}

TEST_P(Dispatch, EncodesEveryType) {
  foo::bar::A a;
  a.set_abc("x");
  Result<std::string> bin = Routes().Objet2Bytes(a, EncodingTypeBinaryPB);
  ASSERT_TRUE(bin);
  EXPECT_EQ(*bin, "\x12\x01x");
  Result<std::string> json = Routes().Objet2Bytes(a, EncodingTypeJSON);
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(*json, R"({"abc":"x"})");
  Result<std::string> yaml = Routes().Objet2Bytes(a, EncodingTypeYaml);
  ASSERT_TRUE(yaml) << yaml.error();
  EXPECT_EQ(*yaml, "abc: x\n");
  // A message with nothing set encodes to no bytes at all, which is a success and not an error.
  Result<std::string> empty = Routes().Objet2Bytes(foo::bar::A(), EncodingTypeBinaryPB);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

}  // namespace
}  // namespace pbconv::pb
