// Running out of memory, seen from outside: a forked child runs the tool
// under an address-space limit a little above what it already holds, so the
// step the test aims at is the one that runs short. Each run must end in its
// step's failure line with status 1, never in abort().
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo.pb.h"
#include "tests/testing/address_limit.h"
#include "tests/testing/temp_dir.h"
#include "yaml/reader.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

using demo_testing::TempDir;

constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Outcome {
  int wait_status = 0;
  std::string err;
  std::string Describe() const {
    return "wait status " + std::to_string(wait_status) + ", stderr \"" + err + "\"";
  }
  bool Exited(int status) const { return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == status; }
};

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `work` in a child under an address-space limit (see
// RunUnderAddressLimit), its fd 2 going to a file; `work` gets that fd.
Outcome RunLimited(const TempDir& dir, std::size_t limit, std::size_t headroom,
                   const std::function<int(int err_fd)>& work) {
  const std::string err_path = (dir / "stderr").string();
  Outcome o;
  o.wait_status = demo_testing::RunUnderAddressLimit(limit, headroom, [&] {
    int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    return err_fd < 0 ? 101 : work(err_fd);
  });
  o.err = ReadFile(err_path);
  return o;
}

// The built executable under an address-space limit of `limit` bytes, with
// standard output to /dev/null. A fresh process, so no memory the test has
// freed can serve it.
Outcome RunDemo(const TempDir& dir, std::size_t limit, const std::vector<std::string>& args) {
  return RunLimited(dir, limit, 0, [&](int err_fd) {
    std::vector<char*> argv{const_cast<char*>(DEMO_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(DEMO_EXE, argv.data());
    return 127;
  });
}

// The smallest limit, to 64 KiB, under which the executable converts a tiny
// input: what the program itself takes before any input counts.
std::size_t BaseLimit(const TempDir& dir) {
  const std::string tiny = dir.Write("tiny.json", R"({"abc":"x"})");
  std::size_t low = 64 << 10, high = 256 * kMiB;  // fails at low, succeeds at high
  while (high - low > (64 << 10)) {
    const std::size_t mid = (low + high) / 2;
    (RunDemo(dir, mid, {"-if", tiny, "-tofmt", "json"}).Exited(0) ? high : low) = mid;
  }
  return high;
}

// A message of `n` access points, about 30 bytes each in JSON.
foo::bar::A ManyAccessPoints(int n) {
  foo::bar::A a;
  for (int i = 0; i < n; ++i) {
    foo::bar::BindAddr* p = a.mutable_def()->add_accesspoint();
    p->set_addr("host-" + std::to_string(i));
    p->set_port(i % 65536);
  }
  return a;
}

std::string JsonOf(const foo::bar::A& a) {
  std::string s = R"({"def":{"accessPoint":[)";
  for (int i = 0; i < a.def().accesspoint_size(); ++i) {
    const foo::bar::BindAddr& p = a.def().accesspoint(i);
    if (i > 0) s += ',';
    s += R"({"addr":")" + p.addr() + R"(","port":)" + std::to_string(p.port()) + "}";
  }
  return s + "]}}";
}

class OutOfMemoryTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!demo_testing::kAddressLimitApplies) GTEST_SKIP() << "an address-space limit does not apply under the sanitizers";
  }
  // The executable with `headroom` bytes beyond what a tiny run takes.
  Outcome RunTool(std::size_t headroom, const std::vector<std::string>& args) {
    if (base_ == 0) base_ = BaseLimit(dir_);
    return RunDemo(dir_, base_ + headroom, args);
  }
  TempDir dir_;
  std::size_t base_ = 0;
};

TEST_F(OutOfMemoryTest, EachStepEndsInItsFailureLine) {
  // A sparse file larger than the headroom: its read buffer cannot be had.
  const std::string huge = dir_.Write("huge.bin", "");
  std::filesystem::resize_file(huge, 256 * kMiB);
  // About 6 MiB of input whose message is several times larger.
  const foo::bar::A many = ManyAccessPoints(200'000);
  const std::string json = JsonOf(many);
  const std::string many_json = dir_.Write("many.json", json);
  const std::string bin = many.SerializeAsString();
  const std::string many_bin = dir_.Write("many.bin", bin);
  // 8 MiB of control characters: loads in about twice that, but each becomes
  // a six-byte escape in JSON.
  foo::bar::A escapes;
  escapes.set_abc(std::string(8 * kMiB, '\x01'));
  const std::string escapes_bin = dir_.Write("escapes.bin", escapes.SerializeAsString());
  const std::string out = (dir_ / "out.json").string();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::size_t headroom;
    const char* err;
  };
  const Case cases[] = {
      {"reading the file", {"-if", huge, "-tofmt", "json"}, 64 * kMiB, "error Loading file: out of memory\n"},
      {"decoding JSON", {"-if", many_json, "-tofmt", "bin"}, json.size() + 2 * kMiB,
       "error Loading file: out of memory\n"},
      {"decoding binary", {"-if", many_bin, "-tofmt", "json"}, bin.size() + kMiB,
       "error Loading file: out of memory\n"},
      {"encoding YAML", {"-if", escapes_bin, "-of", out, "-tofmt", "yaml"}, 32 * kMiB,
       "error Marshalling: out of memory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    const Outcome o = RunTool(c.headroom, c.args);
    EXPECT_TRUE(o.Exited(1)) << o.Describe();
    EXPECT_EQ(o.err, c.err);
    if (c.args[2] == "-of") {
      // Created before encoding, and left empty.
      EXPECT_TRUE(std::filesystem::exists(out));
      EXPECT_EQ(std::filesystem::file_size(out), 0u);
    }
  }
  // Into a file or the null device (standard output here), one-line JSON
  // goes out as it is written, so the text whose YAML did not fit above is
  // never held whole.
  const Outcome to_file = RunTool(32 * kMiB, {"-if", escapes_bin, "-of", out});
  EXPECT_TRUE(to_file.Exited(0)) << to_file.Describe();
  EXPECT_EQ(std::filesystem::file_size(out), 6 * 8 * kMiB + 10);
  const Outcome to_null = RunTool(32 * kMiB, {"-if", escapes_bin, "-tofmt", "json"});
  EXPECT_TRUE(to_null.Exited(0)) << to_null.Describe();
}

TEST_F(OutOfMemoryTest, EveryRouteFailsCleanlyAtEveryLimit) {
  // A sweep of limits finds the allocations no single case aims at: every
  // run either succeeds or ends in a failure line.
  const foo::bar::A many = ManyAccessPoints(40'000);
  const std::string files[] = {dir_.Write("m.json", JsonOf(many)), dir_.Write("m.bin", many.SerializeAsString())};
  ASSERT_EQ(RunTool(64 * kMiB, {"-if", files[0], "-of", (dir_ / "m.yaml").string()}).err, "");
  const std::string yaml = (dir_ / "m.yaml").string();
  for (const std::string& in : {files[0], files[1], yaml}) {
    for (const char* to : {"json", "yaml", "bin"}) {
      SCOPED_TRACE(in + " to " + to);
      bool failed_to_load = false, succeeded = false;
      for (std::size_t headroom = kMiB / 4; headroom <= 16 * kMiB; headroom += kMiB) {
        SCOPED_TRACE("headroom " + std::to_string(headroom));
        // Every other run into a file, which a failure leaves empty (JSON
        // goes there in pieces as it is written).
        const bool to_file = headroom / kMiB % 2 == 1;
        const std::string file = (dir_ / (std::string("o.") + to)).string();
        std::filesystem::remove(file);
        const Outcome o = RunTool(headroom, to_file ? std::vector<std::string>{"-if", in, "-of", file, "-tofmt", to}
                                                    : std::vector<std::string>{"-if", in, "-tofmt", to});
        if (o.Exited(0)) {
          succeeded = true;
          continue;
        }
        EXPECT_TRUE(o.Exited(1)) << o.Describe();
        if (to_file && std::filesystem::exists(file)) {
          EXPECT_EQ(std::filesystem::file_size(file), 0u);
        }
        if (o.err == "error Loading file: out of memory\n" ||
            o.err == "error Loading file: yaml: cannot allocate memory\n") {
          failed_to_load = true;
        } else {
          EXPECT_EQ(o.err, "error Marshalling: out of memory\n");
        }
      }
      EXPECT_TRUE(failed_to_load);
      EXPECT_TRUE(succeeded);
    }
  }
}

TEST_F(OutOfMemoryTest, LibyamlsOwnAllocationFailureIsAnError) {
  // libyaml grows a scalar's buffer by doubling: for a 40 MiB scalar the
  // step to 64 MiB does not fit, and libyaml reports YAML_MEMORY_ERROR.
  const std::string text = "abc: " + std::string(40 * kMiB, 'x') + "\n";
  const Outcome o = RunLimited(dir_, 0, 48 * kMiB, [&](int err_fd) {
    base::Result<tree::Value> got = yaml::Read(text);
    if (got) return 0;
    const std::string line = got.error().text() + "\n";
    return write(err_fd, line.data(), line.size()) < 0 ? 2 : 1;
  });
  EXPECT_TRUE(o.Exited(1)) << o.Describe();
  EXPECT_EQ(o.err, "yaml: cannot allocate memory\n");
}

}  // namespace
