// The atomic output: what each kind of target becomes on success and on
// failure, with the anonymous temporary file and with the named one.
#include "base/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testing/temp_dir.h"

using namespace pbconv;  // NOLINT(google-build-using-namespace)

namespace {

namespace fs = std::filesystem;
using base::OutputFile;
using base::OutputOptions;

// Runs OutputFile against real files in a temporary folder and looks at what is left on disk. An
// output is opened, written and then committed; if it is destroyed without the commit, the old
// target has to remain. Paths that name a descriptor are written through it instead of being
// replaced. Most replacement checks run twice, with an anonymous and with a named temporary, and
// list the folder afterwards to catch leftovers. The last test forks a child that dies by a signal
// in the middle of an output.
std::string Content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in `dir`, temporaries included.
std::vector<std::string> Names(const demo_testing::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no set order, so the names are sorted to compare with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// Writes `text` to `path` through an OutputFile, committing or not.
base::Result<void> Put(const std::string& path, std::string_view text, bool anonymous, bool commit = true) {
  OutputOptions options;
  options.anonymous = anonymous;
  base::Result<OutputFile> out = OutputFile::Open(path, base::StandardFds{}, options);
  if (!out) return out.error();
  PBCONV_RETURN_IF_ERROR(out->Write(text));
  // Returning here destroys the output while it is uncommitted, which is the abandoned case the
  // callers want to see.
  if (!commit) return {};
  return out->Commit();
}

TEST(OutputFile, NamesOfDescriptors) {
  struct Case {
    const char* path;
    int fd;
  };
  // The whole rest of the path must be a plain number that fits an int: a sign, a trailing letter,
  // no digits at all or 99999999999 give -1. So do a relative path and another process's
  // descriptor folder.
  const Case cases[] = {
      {"/dev/stdin", 0}, {"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/0", 0}, {"/dev/fd/17", 17},
      {"/proc/self/fd/3", 3}, {"/dev/fd/", -1}, {"/dev/fd/3x", -1}, {"/dev/fd/-1", -1}, {"/dev/fd/+1", -1},
      {"/dev/fd/99999999999", -1}, {"dev/stdout", -1}, {"/dev/stdout2", -1}, {"/proc/1/fd/1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(base::DescriptorNamed(c.path), c.fd) << c.path;
}

// The data loss of issue 23: `-o /dev/stdout >> log` replaced the log.
TEST(OutputFile, NamedDescriptorIsWrittenWhereItStands) {
  demo_testing::TempDir dir;
  const std::string log = dir.Write("log.txt", "earlier\n");
  // O_APPEND stands in for the shell's >> redirection: writes go to the end of the log.
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(symlink("/dev/stdout", (dir / "to-stdout").c_str()), 0);
  base::StandardFds fds;
  // Descriptor 1 is played by the log, so paths that mean standard output must go through this
  // table and not to the test's real output.
  fds.out = fd;
  const std::vector<std::string> paths = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "/dev/fd/" + std::to_string(fd),
                                          (dir / "to-stdout").string()};
  // The passes share one descriptor, so an output that closed it at its end would make the next
  // pass fail.
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    base::Result<OutputFile> out = OutputFile::Open(path, fds);
    ASSERT_TRUE(out) << out.error();
    EXPECT_FALSE(out->replaces());
    ASSERT_TRUE(out->Write("line\n"));
    ASSERT_TRUE(out->Commit());
  }
  close(fd);
  // Five paths give five added lines. A replaced log would have lost "earlier", and one written
  // from its start would have overwritten it.
  EXPECT_EQ(Content(log), "earlier\nline\nline\nline\nline\nline\n");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"log.txt", "to-stdout"}));

  base::Result<OutputFile> closed = OutputFile::Open("/dev/fd/987", fds);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().text(), "open /dev/fd/987: bad file descriptor");
}

TEST(OutputFile, ReplacesFilesAndKeepsLinksAndModes) {
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    demo_testing::TempDir dir;
    const std::string real = dir.Write("real.txt", "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink("real.txt", (dir / "link.txt").c_str()), 0);
    // The link's text is relative to the folder that holds the link, so the file has to appear as
    // sub/new.txt under it, whatever the working directory is.
    ASSERT_EQ(symlink("sub/new.txt", (dir / "dangling.txt").c_str()), 0);
    fs::create_directory(dir / "sub");
    const std::string hard = dir.Write("hard.txt", "shared");
    ASSERT_EQ(link(hard.c_str(), (dir / "hard2.txt").c_str()), 0);

    ASSERT_TRUE(Put((dir / "link.txt").string(), "through the link", anonymous));
    // The link itself must survive: renaming a new file onto the link's own path would turn it
    // into a regular file and leave real.txt old.
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(Content(real), "through the link");
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    // The replacement is a new file, so the 0640 set above is there only if the mode was carried
    // over from the old one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The owner too, where the system lets the writer give the file away.
    if (geteuid() == 0) {
      // Giving a file to another user normally needs root, hence the check of the effective user.
      // The mode is read again afterwards, because a change of owner must not disturb it.
      ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
      ASSERT_TRUE(Put(real, "owned", anonymous));
      ASSERT_EQ(stat(real.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }

    ASSERT_TRUE(Put((dir / "dangling.txt").string(), "created", anonymous));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(Content(dir / "sub/new.txt"), "created");

    // A file of several names: this name gets a new file, the others keep the old.
    ASSERT_TRUE(Put(hard, "new", anonymous));
    EXPECT_EQ(Content(hard), "new");
    EXPECT_EQ(Content(dir / "hard2.txt"), "shared");

    // A new file gets the mode the creation mask leaves.
    const mode_t mask = umask(027);
    ASSERT_TRUE(Put((dir / "fresh.txt").string(), "x", anonymous));
    umask(mask);
    ASSERT_EQ(stat((dir / "fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"dangling.txt", "fresh.txt", "hard.txt", "hard2.txt",
                                                    "link.txt", "real.txt", "sub"}));
  }
}

TEST(OutputFile, WithoutCommitTheTargetStaysAndNoTemporaryRemains) {
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    demo_testing::TempDir dir;
    const std::string target = dir.Write("out.bin", "old");
    {
      // The inner block ends the output's life before the checks that follow it, so they see what
      // its destruction left behind.
      OutputOptions options;
      options.anonymous = anonymous;
      base::Result<OutputFile> out = OutputFile::Open(target, base::StandardFds{}, options);
      ASSERT_TRUE(out) << out.error();
      EXPECT_TRUE(out->replaces());
      ASSERT_TRUE(out->Write("new"));
      // The named temporary is there while the output is open; the anonymous one never shows.
      EXPECT_EQ(Names(dir).size(), anonymous ? 1u : 2u);
    }
    EXPECT_EQ(Content(target), "old");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});
    // Here no target existed before, so an abandoned output must not leave even an empty file
    // under that name.
    ASSERT_TRUE(Put((dir / "gone.bin").string(), "x", anonymous, /*commit=*/false));
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.bin"});
  }
}

// The temporary name adds 15 bytes; the target's own name may use all 255.
TEST(OutputFile, NamesUpToTheSystemsLimit) {
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "named");
    demo_testing::TempDir dir;
    // 240 + 15 is exactly 255, the longest name whose temporary fits uncut; 241 would need 256,
    // and 255 would need 270.
    for (std::size_t n : {240u, 241u, 255u}) {
      // The five bytes of ".json" are taken off first, so the whole name has n bytes.
      const std::string name = std::string(n - 5, 'n') + ".json";
      ASSERT_TRUE(Put((dir / name).string(), "new", anonymous));  // created
      ASSERT_TRUE(Put((dir / name).string(), "newer", anonymous));  // replaced
      EXPECT_EQ(Content(dir / name), "newer");
    }
    // A name cut in the temporary keeps whole characters: 'é' is 2 bytes.
    std::string wide;
    while (wide.size() < 250) wide += "\xC3\xA9";
    // The name has 250 bytes, so with 15 more it would be 265 and has to be cut.
    ASSERT_TRUE(Put((dir / wide).string(), "new", anonymous));
    ASSERT_TRUE(Put((dir / wide).string(), "newer", anonymous));
    EXPECT_EQ(Content(dir / wide), "newer");
    // Three names from the loop and the wide one; a temporary left behind would make it more.
    EXPECT_EQ(Names(dir).size(), 4u);
  }
}

TEST(OutputFile, ErrorsNameTheTarget) {
  demo_testing::TempDir dir;
  fs::create_directory(dir / "folder");
  struct Case {
    std::string path, error;
  };
  const Case cases[] = {
      {(dir / "folder").string(), "is a directory"},
      {(dir / "no/such/out.json").string(), "no such file or directory"},
  };
  for (const Case& c : cases) {
    base::Result<OutputFile> out = OutputFile::Open(c.path, base::StandardFds{});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "open " + c.path + ": " + c.error);
  }
  // A link that points to itself can never be resolved, so following links has to end in an error
  // and not go on for ever.
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  base::Result<OutputFile> loop = OutputFile::Open((dir / "loop").string(), base::StandardFds{});
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().text(), "open " + (dir / "loop").string() + ": too many levels of symbolic links");
}

// A signal while a named temporary exists removes it, and the process still
// ends by that signal.
TEST(OutputFile, SignalRemovesTheNamedTemporary) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    demo_testing::TempDir dir;
    const std::string target = dir.Write("out.txt", "old");
    // The signal has to end a process, so a child takes it and the parent examines the folder
    // afterwards.
    const pid_t pid = fork();
    if (pid == 0) {
      // This comes before the output is opened, so the handling is in place by the time a
      // temporary exists.
      base::RemoveTemporariesOnSignal();
      OutputOptions options;
      options.anonymous = false;
      base::Result<OutputFile> out = OutputFile::Open(target, base::StandardFds{}, options);
      // Exit code 3 means that the setup failed and 4 that the signal did not end the child. _exit
      // runs no destructors, so the child's copy of the folder object does nothing on the way out.
      if (!out || !out->Write("new") || !out->replaces()) _exit(3);
      raise(sig);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Either exit code fails here, since a normal exit is not an end by signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(Content(target), "old");
    // Death by a signal skips the output's destructor, so a missing temporary shows that the
    // signal handling removed it.
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
  }
}

}  // namespace
