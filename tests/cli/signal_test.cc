// Stream faults that need a real process: the broken-pipe signal at its
// default disposition, and standard output redirected to a full device.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {


struct Outcome {
  int wait_status;
  std::string err;
};

// Runs the executable on a small JSON file, with `out_fd` as its standard
// output and SIGPIPE set to `disposition`.
Outcome RunDemo(int out_fd, void (*disposition)(int)) {
  const demo_testing::TempDir dir;
  const std::string input = dir.Write("a.json", R"({"abc":"x"})"), err_path = (dir / "stderr").string();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, disposition);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(DEMO_EXE, DEMO_EXE, "-if", input.c_str(), "-tofmt", "json", static_cast<char*>(nullptr));
    _exit(127);
  }
  Outcome o{};
  waitpid(pid, &o.wait_status, 0);
  std::ifstream in(err_path);
  o.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return o;
}

TEST(Streams, ClosedReaderEndsTheProcessBySignal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Outcome o = RunDemo(fds[1], SIG_DFL);
  close(fds[1]);
  ASSERT_TRUE(WIFSIGNALED(o.wait_status));
  EXPECT_EQ(WTERMSIG(o.wait_status), SIGPIPE);
  EXPECT_EQ(o.err, "");
}

TEST(Streams, ClosedReaderWithSignalIgnoredIsAWriteError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  Outcome o = RunDemo(fds[1], SIG_IGN);
  close(fds[1]);
  ASSERT_TRUE(WIFEXITED(o.wait_status));
  EXPECT_EQ(WEXITSTATUS(o.wait_status), 1);
  EXPECT_EQ(o.err, "error saving file: write /dev/stdout: broken pipe\n");
}

TEST(Streams, FullDeviceAsStandardOutput) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Outcome o = RunDemo(full, SIG_DFL);
  close(full);
  ASSERT_TRUE(WIFEXITED(o.wait_status));
  EXPECT_EQ(WEXITSTATUS(o.wait_status), 1);
  EXPECT_EQ(o.err, "error saving file: write /dev/stdout: no space left on device\n");
}

}  // namespace
