// An input that the caller's output also names is read into memory, so that
// emptying or overwriting the output leaves the bytes still to be read as
// they were; any other regular file is mapped, and then shows the change.
#include "base/input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.h"
#include "tests/testing/temp_dir.h"

namespace pbconv::base {
namespace {

using demo_testing::TempDir;

TEST(InputFile, AFileTheOutputNamesIsReadNotMapped) {
  const std::string data(3 * 4096 + 7, 'x');
  struct Case {
    const char* name;
    // The output's path inside the folder (empty: none) and whether the
    // output is a descriptor open on the input.
    const char* output;
    bool on_fd;
    bool read;
  };
  const Case cases[] = {
      {"the same path", "in", false, true},
      {"a hard link", "hard", false, true},
      {"a symbolic link", "soft", false, true},
      {"a descriptor on the file", "", true, true},
      {"another file", "other", false, false},
      {"no output", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir.Write("in", data);
    dir.Write("other", data);
    std::filesystem::create_hard_link(in, dir / "hard");
    std::filesystem::create_symlink(in, dir / "soft");
    UniqueFd fd = UniqueFd::Open(in.c_str(), O_RDWR);
    ASSERT_TRUE(fd.valid());
    const std::string output = *c.output == '\0' ? std::string() : (dir / c.output).string();
    WrittenAt written;
    written.path = output;
    if (c.on_fd) written.fd = fd.get();
    InputFile input;
    ASSERT_TRUE(input.Open(in, written));
    // The output is emptied and written from its start, as the commands do.
    ASSERT_EQ(ftruncate(fd.get(), 0), 0);
    ASSERT_EQ(pwrite(fd.get(), "yy", 2, 0), 2);
    const std::string seen(input.bytes());
    EXPECT_EQ(seen == data, c.read);
    EXPECT_EQ(input.intact(), c.read);
  }
}

}  // namespace
}  // namespace pbconv::base
