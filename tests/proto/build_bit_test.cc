/*
 * Checks how the build bit is derived from an executable file and how the test hook overrides it.
 */
#include "proto/build_bit.h"

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

TEST(BuildBit, DerivationGivesZeroForUnreadableOrForeignFiles) {
  demo_testing::TempDir dir;
  EXPECT_EQ(proto::DeriveBuildBit("/nonexistent/demo"), 0);
  EXPECT_EQ(proto::DeriveBuildBit("/"), 0);
  EXPECT_EQ(proto::DeriveBuildBit(dir.Write("text", "not an executable").c_str()), 0);
}

TEST(BuildBit, IsTheDerivationOfTheRunningExecutable) {
  // Drops a value an earlier test may have forced, which BuildBit() would otherwise return.
  proto::SetBuildBitForTesting(-1);
  EXPECT_EQ(proto::BuildBit(), proto::DeriveBuildBit("/proc/self/exe"));
  EXPECT_EQ(proto::DeriveBuildBit("/proc/self/exe"), proto::DeriveBuildBit("/proc/self/exe"));
}

TEST(BuildBit, HookForcesEitherPrefix) {
  proto::SetBuildBitForTesting(0);
  EXPECT_EQ(proto::ErrorPrefix(), "proto: ");
  proto::SetBuildBitForTesting(1);
  EXPECT_EQ(proto::BuildBit(), 1);
  // Under bit 1 the prefix ends in U+00A0, the no-break space, which is these two bytes in UTF-8.
  EXPECT_EQ(proto::ErrorPrefix(), "proto:\xC2\xA0");
  proto::SetBuildBitForTesting(-1);
}

}  // namespace
