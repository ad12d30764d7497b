// The program entry of pbconv.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "base/output_file.h"
#include "pbconv/cli/pbconv.h"

int main(int argc, char** argv) {
  // An interrupted run leaves no temporary file behind.
  pbconv::base::RemoveTemporariesOnSignal();
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Every byte went out through write(2), so nothing is left to flush.
  _exit(pbconv::cli::RunPbconv(args, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, pbconv::cli::Teardown::kLeaveToExit));
}
