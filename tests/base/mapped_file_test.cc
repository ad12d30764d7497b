// A mapped file reads its bytes in place; a file that shrinks under the
// mapping reads as zeros and says so, where it would otherwise kill the
// process; a SIGBUS that is not about a live mapping still does.
#include "base/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::base {
namespace {

using demo_testing::TempDir;

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(MappedFile, ReadsTheFileInPlace) {
  TempDir dir;
  const std::string data = Pattern(3 * 4096 + 100);
  UniqueFd fd = UniqueFd::Open(dir.Write("f", data).c_str(), O_RDONLY);
  ASSERT_TRUE(fd.valid());
  MappedFile m;
  ASSERT_TRUE(m.Map(fd.get(), data.size()));
  EXPECT_TRUE(m.bytes() == data);
  EXPECT_FALSE(m.lost());
}

TEST(MappedFile, RefusesAFileOfAnotherSize) {
  TempDir dir;
  UniqueFd fd = UniqueFd::Open(dir.Write("f", "12345").c_str(), O_RDONLY);
  ASSERT_TRUE(fd.valid());
  MappedFile shorter, longer;
  EXPECT_FALSE(shorter.Map(fd.get(), 4));  // the byte after would be missed
  EXPECT_FALSE(longer.Map(fd.get(), 6));
}

TEST(MappedFile, AFileThatShrinksReadsAsZerosAndSaysSo) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string data = Pattern(4 * page);
  const std::string path = dir.Write("f", data);
  UniqueFd fd = UniqueFd::Open(path.c_str(), O_RDONLY);
  ASSERT_TRUE(fd.valid());
  MappedFile m;
  ASSERT_TRUE(m.Map(fd.get(), data.size()));
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(page)), 0);
  std::string seen(m.bytes());  // reads every page, the lost ones included
  EXPECT_TRUE(m.lost());
  EXPECT_EQ(seen.substr(0, page), data.substr(0, page));
  EXPECT_EQ(seen.substr(page), std::string(3 * page, '\0'));
}

// Whatever handled SIGBUS before (the default action; a sanitizer's report)
// still ends the process: it must not run on to its _exit(0).
bool Ended(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProcess) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::string path = dir.Write("f", Pattern(2 * page));
  UniqueFd fd = UniqueFd::Open(path.c_str(), O_RDONLY);
  ASSERT_TRUE(fd.valid());
  MappedFile guarded;  // installs the handler
  ASSERT_TRUE(guarded.Map(fd.get(), 2 * page));
  EXPECT_EXIT(
      {
        raise(SIGBUS);
        _exit(0);
      },
      Ended, "");
  // A lost page of a mapping that is not a MappedFile.
  auto* raw = static_cast<volatile char*>(mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd.get(), 0));
  ASSERT_NE(raw, MAP_FAILED);
  EXPECT_EXIT(
      {
        if (truncate(path.c_str(), 0) == 0) (void)raw[page];
        _exit(0);
      },
      Ended, "");
  munmap(const_cast<char*>(raw), 2 * page);
}

}  // namespace
}  // namespace pbconv::base
