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

#include "demo/demo.pb.h"

namespace objtool {
namespace {

namespace fs = std::filesystem;

class ObjToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/demo-objtool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "a.json") << R"({"abc":"x"})";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the tool with `out_fd` as standard output; stderr is collected.
  int Run(std::vector<std::string> argv, int out_fd) {
    std::vector<std::string_view> args(argv.begin(), argv.end());
    int err_fd = open((dir_ / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    foo::bar::A obj;
    int status = RunObjTool(obj, args, "demo", out_fd, err_fd);
    close(err_fd);
    std::ifstream in(dir_ / "stderr");
    stderr_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status;
  }

  fs::path dir_;
  std::string stderr_;
};

TEST_F(ObjToolTest, CreatesOutputWithModeUnderUmask) {
  mode_t old = umask(027);
  int status = Run({"-if", (dir_ / "a.json").string(), "-of", (dir_ / "o.bin").string()}, STDOUT_FILENO);
  umask(old);
  ASSERT_EQ(status, 0) << stderr_;
  struct stat st;
  ASSERT_EQ(stat((dir_ / "o.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ObjToolTest, KeepsModeOfExistingOutput) {
  std::ofstream(dir_ / "o.bin") << "much longer old content";
  ASSERT_EQ(chmod((dir_ / "o.bin").c_str(), 0600), 0);
  ASSERT_EQ(Run({"-if", (dir_ / "a.json").string(), "-of", (dir_ / "o.bin").string()}, STDOUT_FILENO), 0);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "o.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 3);  // 12 01 78
}

TEST_F(ObjToolTest, ReportsWriteFailures) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(Run({"-if", (dir_ / "a.json").string(), "-tofmt", "json"}, full), 1);
  close(full);
  EXPECT_EQ(stderr_, "error saving file: write /dev/stdout: no space left on device\n");

  EXPECT_EQ(Run({"-if", (dir_ / "a.json").string(), "-of", "/dev/full"}, STDOUT_FILENO), 1);
  EXPECT_EQ(stderr_, "error saving file: write /dev/full: no space left on device\n");
}

TEST_F(ObjToolTest, ReportsBrokenPipeWhenTheSignalIsIgnored) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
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
  EXPECT_EQ(got, std::string("unknown output format choosing binary\n\x12\x01x"));
}

}  // namespace
}  // namespace objtool
