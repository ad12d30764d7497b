// pbconv killed at random moments while it replaces a file: the target holds
// its old content or the whole new one, and no temporary file remains. A
// catchable signal (SIGINT, SIGTERM, SIGHUP) removes the temporary and ends
// the process by that signal; SIGKILL cannot be caught, and the anonymous
// temporary leaves nothing except in the instant between its linking and
// its rename, when what it leaves is the whole new file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// About 12 MB of JSON for foo.bar.A: a run of a few tens of milliseconds.
std::string LargeJson() {
  std::string json = "{\"abc\":\"end\",\"def\":{\"member3\":[";
  for (int i = 0; i < 300000; ++i) {
    if (i > 0) json += ',';
    json += "{\"name\":\"element " + std::to_string(i) + "\",\"valid\":" + (i % 2 == 0 ? "true" : "false") + "}";
  }
  return json + "]}}";
}

// Starts pbconv converting in.json to out.bin in `dir`.
pid_t Start(const demo_testing::TempDir& dir, bool sync) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<const char*> argv = {PBCONV_EXE, "-I", DEMO_SOURCE_DIR, "-p", DEMO_SOURCE_DIR "/demo/demo.proto",
                                     "-t", "foo.bar.A", "in.json", "-o", "out.bin"};
    if (!sync) argv.push_back("--no-sync");
    argv.push_back(nullptr);
    execv(PBCONV_EXE, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return pid;
}

TEST(PbconvKill, TargetIsOldOrWholeNewAndNoTemporaryRemains) {
  demo_testing::TempDir dir;
  dir.Write("in.json", LargeJson());
  // The new content, from a run left alone; its length spreads the kills.
  const auto begin = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(waitpid(Start(dir, true), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  const auto run_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin);
  const std::string fresh = Content(dir / "out.bin");
  ASSERT_GT(fresh.size(), std::size_t{1} << 20);

  std::mt19937_64 rng(23);
  const int kSignals[] = {SIGKILL, SIGINT, SIGTERM, SIGHUP};
  int kills = 0, old_left = 0, new_left = 0;
  for (int round = 0; round < 36; ++round) {
    const int sig = kSignals[round % 4];
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(sig));
    dir.Write("out.bin", "old");
    const pid_t pid = Start(dir, round % 8 < 4);
    // Anywhere from start-up to a little past the end of an undisturbed run.
    const auto delay = std::chrono::nanoseconds(rng() % static_cast<std::uint64_t>(run_ns.count() * 5 / 4 + 1));
    timespec ts{static_cast<time_t>(delay.count() / 1000000000), static_cast<long>(delay.count() % 1000000000)};
    nanosleep(&ts, nullptr);
    kill(pid, sig);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      ++kills;
      EXPECT_EQ(WTERMSIG(status), sig);
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);  // done before the signal came
    }
    const std::string now = Content(dir / "out.bin");
    EXPECT_TRUE(now == "old" || now == fresh) << now.size() << " bytes";
    (now == "old" ? old_left : new_left) += 1;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name == "in.json" || name == "out.bin") continue;
      if (sig == SIGKILL) {
        EXPECT_EQ(name.rfind(".out.bin.pbconv-", 0), 0u) << name;
        EXPECT_TRUE(Content(e.path()) == fresh) << name;
        fs::remove(e.path());
      } else {
        ADD_FAILURE() << "left behind: " << name;
      }
    }
  }
  // Not asserted (the moments are random), but shown: how the kills fell.
  std::printf("%d of 36 runs killed; %d left the old content, %d the new\n", kills, old_left, new_left);
}

}  // namespace
