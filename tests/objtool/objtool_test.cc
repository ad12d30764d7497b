#include "objtool/objtool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <google/protobuf/timestamp.pb.h>
#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "data/testmsg.pb.h"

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

  // Runs the tool over `obj` with `out_fd` as standard output; stderr is collected.
  int Run(std::vector<std::string> argv, int out_fd, google::protobuf::Message& obj) {
    std::vector<std::string_view> args(argv.begin(), argv.end());
    int err_fd = open((dir_ / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    int status = RunObjTool(obj, args, "demo", out_fd, err_fd);
    close(err_fd);
    std::ifstream in(dir_ / "stderr");
    stderr_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status;
  }
  int Run(std::vector<std::string> argv, int out_fd) {
    foo::bar::A obj;
    return Run(std::move(argv), out_fd, obj);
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

// The descriptors this process holds now.
std::size_t OpenDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST_F(ObjToolTest, ClosesTheOutputFileOnEveryFailure) {
  // A Timestamp whose seconds lie beyond year 9999 has no JSON form.
  std::ofstream(dir_ / "late.bin") << "\x08\xff\xff\xff\xff\xff\xff\xff\xff\x7f";
  google::protobuf::Timestamp late;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    google::protobuf::Message* obj;
    std::string stderr_start;
  };
  foo::bar::A a;
  const Case cases[] = {
      {"write fails", {"-if", (dir_ / "a.json").string(), "-of", "/dev/full", "-tofmt", "bin"}, &a, "error saving file: "},
      {"encoding fails",
       {"-if", (dir_ / "late.bin").string(), "-of", (dir_ / "o.json").string()},
       &late,
       "error Marshalling: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = OpenDescriptors();
    EXPECT_EQ(Run(c.args, STDOUT_FILENO, *c.obj), 1);
    EXPECT_EQ(stderr_.substr(0, c.stderr_start.size()), c.stderr_start) << stderr_;
    EXPECT_EQ(OpenDescriptors(), before);
  }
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
