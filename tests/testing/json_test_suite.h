// Where the public JSON conformance suite lies: read in place, beside the
// repository, never copied into it.
#ifndef TESTS_TESTING_JSON_TEST_SUITE_H_
#define TESTS_TESTING_JSON_TEST_SUITE_H_

#include <cstdlib>
#include <filesystem>

namespace demo_testing {

// The suite's test_parsing folder (y_ accept, n_ reject, i_ either).
inline std::filesystem::path JsonTestSuiteDir() {
  const char* src = std::getenv("DEMO_SOURCE_DIR");
  const std::filesystem::path root = src ? src : "../..";
  return root / ".." / "shared" / "conformance" / "JSONTestSuite" / "test_parsing";
}

}  // namespace demo_testing

#endif  // TESTS_TESTING_JSON_TEST_SUITE_H_
