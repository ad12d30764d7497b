// The public JSON conformance suite, read in place beside the repository and
// never copied into it, and the one walker every JSON reader's test runs it
// through.
#ifndef TESTS_TESTING_JSON_TEST_SUITE_H_
#define TESTS_TESTING_JSON_TEST_SUITE_H_

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pbconv::demo_testing {

// The suite's test_parsing folder (y_ accept, n_ reject, i_ either).
inline std::filesystem::path JsonTestSuiteDir() {
  const char* src = std::getenv("DEMO_SOURCE_DIR");
  const std::filesystem::path root = src ? src : "../..";
  return root / ".." / "shared" / "conformance" / "JSONTestSuite" / "test_parsing";
}

// What the walker holds a reader to: both verdicts, or only that n_ cases
// are refused (a reader of one kind of value cannot accept every y_ case).
enum class SuiteCheckKind { kAcceptAndReject, kRejectOnly };

// Reads every case of the suite, in name order, and gives it to `accepts`,
// which says whether the reader took it and may fill `detail` (shown when
// the verdict is wrong); the case's name is traced around the call. A y_ case
// must be accepted and an n_ case refused; i_ cases must only not crash.
// Cases named in `known_failures` are the ones the reader knowingly gets
// wrong: each must still be wrong, so the list cannot go stale.
inline void WalkJsonTestSuite(const std::function<bool(const std::string& data, std::string& detail)>& accepts,
                              SuiteCheckKind check = SuiteCheckKind::kAcceptAndReject,
                              std::span<const std::string_view> known_failures = {}) {
  const std::filesystem::path dir = JsonTestSuiteDir();
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 300u) << dir;
  for (const std::filesystem::path& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string detail;
    const bool accepted = accepts(data, detail);
    bool right = true;
    if (name.starts_with("y_") && check == SuiteCheckKind::kAcceptAndReject) {
      right = accepted;
    } else if (name.starts_with("n_")) {
      right = !accepted;
    }
    const bool known = std::find(known_failures.begin(), known_failures.end(), name) != known_failures.end();
    if (known) {
      EXPECT_FALSE(right) << name << " is listed as a known failure but passes: take it off the list";
    } else {
      EXPECT_TRUE(right) << name << (accepted ? " accepted" : " refused") << (detail.empty() ? "" : ": ") << detail;
    }
  }
}

}  // namespace pbconv::demo_testing

#endif  // TESTS_TESTING_JSON_TEST_SUITE_H_
