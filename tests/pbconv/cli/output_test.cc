// One-line JSON goes out as it is written (other forms are made whole): into
// a file through the temporary file that replaces the target, which then
// holds the whole text, while a failure part-way (of the writer, or of a
// write) leaves the target as it was and no temporary file; standard output
// in place.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "pbconv/cli/convert.h"
#include "pbconv/cli/pbconv.h"
#include "proto/build_bit.h"
#include "proto/json.h"
#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

namespace fs = std::filesystem;

// Where two long texts part, or "" when they are equal (the texts are too
// long to print).
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) + ", first difference at " +
         std::to_string(at) + ": \"" + got.substr(at, 40) + "\" against \"" + want.substr(at, 40) + "\"";
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Several mebibytes of JSON text.
foo::bar::A LargeA() {
  foo::bar::A a;
  a.set_abc("end");
  for (int i = 0; i < 200000; ++i) {
    auto* e = a.mutable_def()->add_member3();
    e->set_name("element " + std::to_string(i));
    e->set_valid(i % 2 == 0);
  }
  return a;
}

struct Outcome {
  int status;
  std::string stdout_text;
  std::string stderr_text;
};

// pbconv in `dir` with `args`.
Outcome RunIn(const demo_testing::TempDir& dir, std::vector<std::string> args) {
  std::vector<std::string_view> views(args.begin(), args.end());
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = open((dir / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = open((dir / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Outcome run{cli::RunPbconv(views, in_fd, out_fd, err_fd), "", ""};
  close(in_fd);
  close(out_fd);
  close(err_fd);
  fs::current_path(cwd);
  run.stdout_text = ReadFile(dir / "stdout");
  run.stderr_text = ReadFile(dir / "stderr");
  return run;
}

std::vector<std::string> DemoArgs(std::string input) {
  return {"-I", DEMO_SOURCE_DIR, "-p", std::string(DEMO_SOURCE_DIR) + "/demo/demo.proto", "-t", "foo.bar.A",
          std::move(input)};
}

void ExpectNoTemporaryFile(const demo_testing::TempDir& dir) {
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find(".pbconv-"), std::string::npos) << e.path();
}

// Only one-line JSON goes out in pieces; YAML, laid-out JSON and binary are
// made whole.
TEST(PbconvOutput, OnlyOneLineJsonIsWrittenInPieces) {
  const std::string bytes = LargeA().SerializeAsString();
  const cli::Table table = cli::GeneratedTable(foo::bar::A::descriptor());
  cli::Reading a;
  cli::ConvertOptions from_bin;
  from_bin.from = pb::EncodingTypeBinaryPB;
  ASSERT_TRUE(cli::ReadRecord(table, bytes, from_bin, a));
  for (pb::EncodingType to : {pb::EncodingTypeJSON, pb::EncodingTypeYaml, pb::EncodingTypeBinaryPB}) {
    for (int indent : {-1, 2}) {
      if (indent >= 0 && to != pb::EncodingTypeJSON) continue;
      SCOPED_TRACE("to " + std::to_string(to) + " indent " + std::to_string(indent));
      cli::ConvertOptions options;
      options.to = to;
      options.indent = indent;
      base::Buffer whole;
      ASSERT_TRUE(cli::WriteRecord(table, a, options, whole));
      std::string joined;
      int pieces = 0;
      base::Buffer rest;
      ASSERT_TRUE(cli::WriteRecord(table, a, options, rest, [&](std::string_view piece) -> base::Result<void> {
        ++pieces;
        joined.append(piece);
        return {};
      }));
      EXPECT_EQ(Difference(joined + std::string(rest.view()), std::string(whole.view())), "");
      EXPECT_EQ(pieces > 0, to == pb::EncodingTypeJSON && indent < 0) << pieces << " pieces";
    }
  }
}

TEST(PbconvOutput, FileGetsTheWholeTextWrittenInPieces) {
  const foo::bar::A a = LargeA();
  base::Result<std::string> want = proto::WriteJson(a);
  ASSERT_TRUE(want) << want.error();
  ASSERT_GT(want->size(), std::size_t{4} << 20);
  demo_testing::TempDir dir;
  dir.Write("in.bin", a.SerializeAsString());

  std::vector<std::string> args = DemoArgs("in.bin");
  args.insert(args.end(), {"-o", "out.json"});
  Outcome run = RunIn(dir, args);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(Difference(ReadFile(dir / "out.json"), *want), "");
  ExpectNoTemporaryFile(dir);

  run = RunIn(dir, DemoArgs("in.bin"));  // standard output is written whole
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(Difference(run.stdout_text, *want), "");
}

// Standard output open on the input itself takes the JSON text in pieces
// while the message's strings still view the input: the input is read
// first, so the pieces cannot change what is still to be written.
TEST(PbconvOutput, AnInputThatStandardOutputWritesIsReadFirst) {
  const foo::bar::A a = LargeA();
  base::Result<std::string> want = proto::WriteJson(a);
  ASSERT_TRUE(want) << want.error();
  for (const char* output : {"", "/dev/stdout"}) {
    SCOPED_TRACE(std::string("output '") + output + "'");
    demo_testing::TempDir dir;
    const std::string in = dir.Write("in.bin", a.SerializeAsString());
    std::vector<std::string> args = DemoArgs(in);
    if (*output != '\0') args.insert(args.end(), {"-o", output});
    std::vector<std::string_view> views(args.begin(), args.end());
    const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out_fd = open(in.c_str(), O_RDWR | O_CLOEXEC);  // in place, not emptied
    const int err_fd = open((dir / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int status = cli::RunPbconv(views, in_fd, out_fd, err_fd);
    close(in_fd);
    close(out_fd);
    close(err_fd);
    ASSERT_EQ(status, 0) << ReadFile(dir / "stderr");
    // The text is longer than the binary it overwrote.
    EXPECT_EQ(Difference(ReadFile(in), *want), "");
  }
}

TEST(PbconvOutput, WriterFailureAfterPiecesKeepsTheTarget) {
  // A map of 100,000 entries (field 11, about 2 MiB of text), then a
  // google.protobuf.Value (field 12) holding NaN, which JSON cannot carry:
  // the writer fails after the map's pieces went out.
  std::string bin;
  for (int i = 0; i < 100000; ++i) {
    const std::string key = "key" + std::to_string(i);
    std::string entry;
    entry.push_back('\x0A');
    entry.push_back(static_cast<char>(key.size()));
    entry.append(key);
    entry.append("\x11\x00\x00\x00\x00\x00\x00\xF0\x3F", 9);  // 1.0
    bin.push_back('\x5A');
    bin.push_back(static_cast<char>(entry.size()));
    bin.append(entry);
  }
  bin += std::string("\x62\x09\x11\x00\x00\x00\x00\x00\x00\xF8\x7F", 11);
  demo_testing::TempDir dir;
  dir.Write("event.bin", bin);
  dir.Write("out.json", "previous\n");
  const std::string schemas = std::string(DEMO_SOURCE_DIR) + "/tests/cli/pbconv_schemas";
  Outcome run = RunIn(dir, {"-I", schemas, "-p", "event.proto", "-t", "ev.Event", "event.bin", "-o", "out.json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stderr_text, "pbconv: event.bin: " + std::string(proto::ErrorPrefix()) +
                                 "google.protobuf.Value: invalid value number NaN\n");
  EXPECT_EQ(ReadFile(dir / "out.json"), "previous\n");
  ExpectNoTemporaryFile(dir);

  // Standard output is written in place: it has the pieces written before
  // the failure.
  run = RunIn(dir, {"-I", schemas, "-p", "event.proto", "-t", "ev.Event", "event.bin"});
  EXPECT_EQ(run.status, 1);
  EXPECT_GE(run.stdout_text.size(), std::size_t{512} << 10);
  EXPECT_EQ(run.stdout_text.substr(0, 15), "{\"scores\":{\"key");
}

TEST(PbconvOutput, WriteFailureOfAPieceKeepsTheTarget) {
  demo_testing::TempDir dir;
  dir.Write("in.bin", LargeA().SerializeAsString());
  dir.Write("out.json", "previous\n");
  // Files may not grow past 1 MiB: the second piece fails with EFBIG.
  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = std::size_t{1} << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> args = DemoArgs("in.bin");
  args.insert(args.end(), {"-o", "out.json"});
  const Outcome run = RunIn(dir, args);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stderr_text, "pbconv: write out.json: file too large\n");
  EXPECT_EQ(ReadFile(dir / "out.json"), "previous\n");
  ExpectNoTemporaryFile(dir);
}

// Issue 23: `pbconv ... -o /dev/stdout >> log.txt` replaced the log with the
// output alone. A descriptor named by path is written where it stands, and
// takes standard output's format (JSON) by default.
TEST(PbconvOutput, NamedDescriptorAppendsToWhatItHolds) {
  demo_testing::TempDir dir;
  dir.Write("in.bin", std::string("\x12\x01x", 3));  // abc: "x"
  const std::string log = dir.Write("log.txt", "earlier\n");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int err_fd = open("stderr", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> args = DemoArgs("in.bin");
  for (const char* out : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    std::vector<std::string> with = args;
    with.insert(with.end(), {"-o", out});
    std::vector<std::string_view> views(with.begin(), with.end());
    EXPECT_EQ(cli::RunPbconv(views, in_fd, out_fd, err_fd), 0) << out;
  }
  close(in_fd);
  close(out_fd);
  close(err_fd);
  fs::current_path(cwd);
  EXPECT_EQ(ReadFile(dir / "stderr"), "");
  EXPECT_EQ(ReadFile(log), "earlier\n{\"abc\":\"x\"}{\"abc\":\"x\"}{\"abc\":\"x\"}");
  ExpectNoTemporaryFile(dir);
}

TEST(PbconvOutput, OutputNameOf255Bytes) {
  demo_testing::TempDir dir;
  dir.Write("in.bin", std::string("\x12\x01x", 3));
  const std::string name = std::string(250, 'o') + ".json";
  dir.Write(name, "previous\n");
  std::vector<std::string> args = DemoArgs("in.bin");
  args.insert(args.end(), {"-o", name});
  const Outcome run = RunIn(dir, args);
  ASSERT_EQ(run.status, 0) << run.stderr_text;
  EXPECT_EQ(ReadFile(dir / name), "{\"abc\":\"x\"}");
  ExpectNoTemporaryFile(dir);
}

}  // namespace
