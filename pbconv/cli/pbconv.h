// pbconv: the converter for any schema. GNU-style options (getopt_long), the
// schema from .proto files or a descriptor set, one message or a stream of
// records, output written atomically. Exit status 0, 1 for a failed
// conversion, 2 for a usage error.
#ifndef PBCONV_CLI_PBCONV_H_
#define PBCONV_CLI_PBCONV_H_

#include <span>
#include <string_view>

namespace pbconv::cli {

// One run. `args` are the arguments after the program name. Reads standard
// input from `in_fd`, writes the output (or the help and version texts) to
// `out_fd` and every failure line to `err_fd`; returns the exit status.
// Not reentrant: getopt_long keeps its state in globals.
//
// What becomes of the converted message: kFree destroys it before returning;
// kLeaveToExit leaves its memory to the process's end, for a caller that exits
// right after (destroying millions of small objects one by one takes longer
// than the system takes to drop their pages).
enum class Teardown { kFree, kLeaveToExit };
int RunPbconv(std::span<const std::string_view> args, int in_fd, int out_fd, int err_fd,
              Teardown teardown = Teardown::kFree);

}  // namespace pbconv::cli

#endif  // PBCONV_CLI_PBCONV_H_
