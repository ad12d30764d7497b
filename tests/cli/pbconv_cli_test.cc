// Runs every command-line case of tests/cli/pbconv_cases in process, through
// cli::RunPbconv, once for each value of the build bit. run_case.sh
// replays the same folders against the built executable.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pbconv/cli/pbconv.h"
#include "proto/build_bit.h"
#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

namespace fs = std::filesystem;

// The test opens a case's setup.sh and stdin after moving into its run folder, so DEMO_SOURCE_DIR
// has to be an absolute path.
fs::path CasesDir() { return fs::path(DEMO_SOURCE_DIR) / "tests" / "cli" / "pbconv_cases"; }
// Schemas several cases share: {{SCHEMAS}} in a case's args, $SCHEMAS in its setup.sh.
fs::path SchemasDir() { return fs::path(DEMO_SOURCE_DIR) / "tests" / "cli" / "pbconv_schemas"; }

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// check that it exists first.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lets one expected file serve both bits: "a{{COMMA}}b" becomes "a,b" for bit 0 and "a, b" for bit
// 1, and {{PREFIX}} ends in a plain space or a no-break space.
std::string Fill(std::string text, int bit) {
  auto replace = [&](const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement is never itself searched.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  };
  replace("{{PREFIX}}", bit ? "proto:\xC2\xA0" : "proto: ");
  replace("{{COMMA}}", bit ? ", " : ",");
  return text;
}

std::vector<std::string> CaseNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(CasesDir()))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting keeps the order of the tests the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Names that steer a case or hold what it expects. Everything else in the folder is input and gets
// copied for the run, so a new control file has to be listed here too.
bool IsExpectation(const std::string& name) {
  return name == "args" || name == "stdout" || name == "stderr" || name == "status" || name == "out" ||
         name == "setup.sh" || name == "binary_only" || name == "stdin";
}

class PbconvCase : public testing::TestWithParam<std::string> {};

TEST_P(PbconvCase, MatchesExpectedOutput) {
  const fs::path dir = CasesDir() / GetParam();
  // The file's text doubles as the reason shown for the skip.
  if (fs::exists(dir / "binary_only")) GTEST_SKIP() << ReadFile(dir / "binary_only");

  std::vector<std::string> arg_texts;
  if (fs::exists(dir / "args")) {
    std::ifstream in(dir / "args", std::ios::binary);
    // One argument per line, with no shell splitting: spaces stay inside the argument and a blank
    // line passes an empty one. The placeholder counts only as a whole line.
    for (std::string line; std::getline(in, line);) {
      if (line == "{{SCHEMAS}}") line = SchemasDir().string();
      arg_texts.push_back(line);
    }
  }
  // These views point into arg_texts, which must not change from here on.
  std::vector<std::string_view> args(arg_texts.begin(), arg_texts.end());

  for (int bit = 0; bit <= 1; ++bit) {
    SCOPED_TRACE("build bit " + std::to_string(bit));
    proto::SetBuildBitForTesting(bit);
    const demo_testing::TempDir work;
    // The captured output goes beside this folder, not into it, so the scan for leftovers at the
    // end sees only the case's own files.
    const fs::path run = work / "run";
    fs::create_directory(run);
    for (const auto& e : fs::directory_iterator(dir)) {
      if (!IsExpectation(e.path().filename().string()))
        fs::copy(e.path(), run / e.path().filename(), fs::copy_options::recursive);
    }
    const fs::path cwd = fs::current_path();
    // Relative paths in args and setup.sh resolve against the copied inputs, so the source folder
    // stays untouched.
    fs::current_path(run);
    if (fs::exists(dir / "setup.sh")) {
      setenv("SCHEMAS", SchemasDir().c_str(), 1);
      ASSERT_EQ(std::system(("bash '" + (dir / "setup.sh").string() + "'").c_str()), 0);
    }
    // Without a stdin file the tool meets end of file at once, instead of waiting on the terminal.
    const fs::path stdin_path = fs::exists(dir / "stdin") ? dir / "stdin" : fs::path("/dev/null");
    int in_fd = open(stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
    int out_fd = open((work / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err_fd = open((work / "stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    ASSERT_GE(err_fd, 0);
    int status = cli::RunPbconv(args, in_fd, out_fd, err_fd);
    close(in_fd);
    close(out_fd);
    close(err_fd);
    fs::current_path(cwd);

    // A missing status file means 0, and a missing stdout or stderr file means that nothing may be
    // printed there.
    int want_status = fs::exists(dir / "status") ? std::stoi(ReadFile(dir / "status")) : 0;
    EXPECT_EQ(status, want_status);
    auto expected = [&](const fs::path& p) { return fs::exists(p) ? Fill(ReadFile(p), bit) : std::string(); };
    EXPECT_EQ(ReadFile(work / "stdout"), expected(dir / "stdout")) << "stdout";
    EXPECT_EQ(ReadFile(work / "stderr"), expected(dir / "stderr")) << "stderr";
    if (fs::exists(dir / "out")) {
      // Only files listed under out are compared, each with the one at the same relative path in
      // the run folder; additional files there pass unnoticed.
      for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), dir / "out");
        ASSERT_TRUE(fs::exists(run / rel)) << rel << " was not created";
        EXPECT_EQ(ReadFile(run / rel), Fill(ReadFile(e.path()), bit)) << rel;
      }
    }
    // A run leaves no temporary file behind, whether it failed or not.
    for (const auto& e : fs::recursive_directory_iterator(run))
      EXPECT_EQ(e.path().filename().string().find(".pbconv-"), std::string::npos) << e.path();
  }
  proto::SetBuildBitForTesting(-1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PbconvCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           // GoogleTest takes only letters, digits and underscores here, so
                           // "a-b.c" becomes "a_b_c". Folder names must still differ after that,
                           // since duplicate test names are rejected.
                           std::string name = info.param;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
