#include "objtool/objtool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/result.h"
#include "demo/demo.pb.h"
#include "proto/json.h"
#include "tests/testing/address_limit.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::objtool {
namespace {

namespace fs = std::filesystem;

class ObjToolTest : public testing::Test {
 protected:
  // In binary this message takes three bytes: tag 0x12, length 1 and the letter x. Later tests
  // compare against that size and those bytes.
  void SetUp() override { dir_.Write("a.json", R"({"abc":"x"})"); }

  // Runs the tool with `out_fd` as standard output; stderr is collected.
  int Run(std::vector<std::string> argv, int out_fd) {
    // The views point into argv, which is Run's own copy and lives until it returns.
    std::vector<std::string_view> args(argv.begin(), argv.end());
    // O_TRUNC drops the text of an earlier Run, so a test can call Run twice and check each
    // message alone.
    int err_fd = open((dir_ / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    foo::bar::A obj;
    int status = RunObjTool(obj, args, "demo", out_fd, err_fd);
    close(err_fd);
    std::ifstream in(dir_ / "stderr");
    stderr_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status;
  }

  demo_testing::TempDir dir_;
  std::string stderr_;
};

TEST_F(ObjToolTest, CreatesOutputWithModeUnderUmask) {
  // 027 takes away write for the group and everything for others, so a file asked for with 0666
  // ends up with 0640.
  mode_t old = umask(027);
  int status = Run({"-if", (dir_ / "a.json").string(), "-of", (dir_ / "o.bin").string()}, STDOUT_FILENO);
  // Restored ahead of the assertion, which would leave the test at once and keep the changed umask
  // for later tests.
  umask(old);
  ASSERT_EQ(status, 0) << stderr_;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "o.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ObjToolTest, KeepsModeOfExistingOutput) {
  dir_.Write("o.bin", "much longer old content");
  ASSERT_EQ(chmod((dir_ / "o.bin").c_str(), 0600), 0);
  ASSERT_EQ(Run({"-if", (dir_ / "a.json").string(), "-of", (dir_ / "o.bin").string()}, STDOUT_FILENO), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "o.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The old content had 23 bytes, so a size of 3 also shows that the file was cut and not just
  // overwritten from the start.
  EXPECT_EQ(st.st_size, 3);  // 12 01 78
}

TEST_F(ObjToolTest, ReportsWriteFailures) {
  // /dev/full opens normally and fails each write with ENOSPC, so the error arises while saving
  // and not while opening.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(Run({"-if", (dir_ / "a.json").string(), "-tofmt", "json"}, full), 1);
  close(full);
  EXPECT_EQ(stderr_, "error saving file: write /dev/stdout: no space left on device\n");

  EXPECT_EQ(Run({"-if", (dir_ / "a.json").string(), "-of", "/dev/full"}, STDOUT_FILENO), 1);
  EXPECT_EQ(stderr_, "error saving file: write /dev/full: no space left on device\n");
}

// Outputs of a few mebibytes go to a file in pieces (binary from its end, each
// piece at its offset; JSON in order) and to standard output whole: the same
// bytes either way, the runtime's, and no byte of the longer old file left.
TEST_F(ObjToolTest, WritesLargeOutputsByteForByteInPiecesOrWhole) {
  foo::bar::A a;
  for (int i = 0; i < 100'000; ++i) {
    foo::bar::BindAddr* p = a.mutable_def()->add_accesspoint();
    p->set_addr("host-" + std::to_string(i) + (i % 7 == 0 ? "\t\"q\"" : ""));
    p->set_port(i * 37 - 50'000);
  }
  a.mutable_def()->mutable_member2()->add_ghi(std::string(3 << 20, 'g'));  // longer than a piece
  const std::string bin = dir_.Write("a.bin", a.SerializeAsString());
  const base::Result<std::string> json = proto::WriteJson(a);
  ASSERT_TRUE(json) << json.error();
  const std::string want[] = {a.SerializeAsString(), *json};
  const char* formats[] = {"bin", "json"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(formats[k]);
    const std::string out = (dir_ / (std::string("o.") + formats[k])).string();
    dir_.Write(std::string("o.") + formats[k], std::string(30 << 20, 'x'));  // longer than the output
    ASSERT_EQ(Run({"-if", bin, "-of", out}, STDOUT_FILENO), 0) << stderr_;
    std::ifstream in(out, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(got == want[k]) << got.size() << " bytes against " << want[k].size();

    const std::string piped = (dir_ / "piped").string();
    const int fd = open(piped.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(Run({"-if", bin, "-tofmt", formats[k]}, fd), 0) << stderr_;  // standard output: written whole
    close(fd);
    std::ifstream back(piped, std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(whole == want[k]) << whole.size() << " bytes against " << want[k].size();
  }
}

// The descriptors this process holds now.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  // The descriptor opened for this listing is counted too. It adds the same one to each call, so
  // two counts can still be compared.
  for ([[maybe_unused]] const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ObjToolTest, ClosesTheOutputFileOnEveryFailure) {
  // 8 MiB of control characters load in about twice that, but each becomes a
  // six-byte escape in JSON: with 32 MiB to spare the encoding runs out (of
  // YAML, made from the whole JSON text; one-line JSON would go to the file
  // in pieces).
  foo::bar::A escapes;
  escapes.set_abc(std::string(8 << 20, '\x01'));
  const std::string escapes_bin = dir_.Write("escapes.bin", escapes.SerializeAsString());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t headroom;  // 0: no limit
    std::string stderr_start;
  };
  const Case cases[] = {
      {"write fails", {"-if", (dir_ / "a.json").string(), "-of", "/dev/full", "-tofmt", "bin"}, 0,
       "error saving file: "},
      {"encoding fails", {"-if", escapes_bin, "-of", (dir_ / "o.yaml").string()}, 32 << 20, "error Marshalling: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.headroom != 0 && !demo_testing::kAddressLimitApplies) continue;
    // In a child, so that the limit ends with it; the exit status tells.
    const int wait_status = demo_testing::RunUnderAddressLimit(0, c.headroom ? c.headroom : 1ul << 40, [&] {
      const std::size_t before = OpenDescriptors();
      if (Run(c.args, STDOUT_FILENO) != 1) return 2;
      if (!stderr_.starts_with(c.stderr_start)) return 3;
      return OpenDescriptors() == before ? 0 : 4;
    });
    EXPECT_TRUE(WIFEXITED(wait_status)) << wait_status;
    EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "2: wrong status, 3: wrong line, 4: a descriptor left open";
  }
}

TEST_F(ObjToolTest, ReportsBrokenPipeWhenTheSignalIsIgnored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With no reader left, a write to the pipe fails with EPIPE. The default action of SIGPIPE would
  // end the test process first, hence the SIG_IGN below.
  close(fds[0]);
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  int status = Run({"-if", (dir_ / "a.json").string(), "-tofmt", "json"}, fds[1]);
  sigaction(SIGPIPE, &old, nullptr);
  close(fds[1]);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(stderr_, "error saving file: write /dev/stdout: broken pipe\n");
}

TEST_F(ObjToolTest, NoticeComesBeforeTheBytes) {
  int fd = open((dir_ / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(Run({"-if", (dir_ / "a.json").string()}, fd), 0);
  close(fd);
  std::ifstream in(dir_ / "stdout", std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The notice goes to the same descriptor as the message, so the file must hold the whole line
  // and only then the three binary bytes.
  EXPECT_EQ(got, std::string("unknown output format choosing binary\n\x12\x01x"));
}

}  // namespace
}  // namespace pbconv::objtool
