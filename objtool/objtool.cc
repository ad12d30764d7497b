#include "objtool/objtool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/errno_text.h"
#include "base/unique_fd.h"
#include "encoding/pb/pb.h"
#include "objtool/flags.h"

namespace objtool {
namespace {

// Writes all of `data`, continuing after short writes; returns 0 or errno.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void Say(int fd, std::string_view text) { (void)WriteAll(fd, text); }

std::string_view LastDotPiece(std::string_view s) {
  std::size_t dot = s.rfind('.');
  return dot == std::string_view::npos ? s : s.substr(dot + 1);
}

}  // namespace

int RunObjTool(google::protobuf::Message& obj, std::span<const std::string_view> args, std::string_view prog,
               int out_fd, int err_fd) {
  std::string input, output, toformat;
  FlagSet flags;
  flags.String("if", "input file .json/.yaml/.bin", &input);
  flags.String("of", "<file>.json|yaml|bin", &output);
  flags.String("tofmt", "json|yaml|bin force output format", &toformat);

  FlagSet::ParseResult parsed = flags.Parse(args);
  if (parsed.outcome == FlagSet::Outcome::kError) {
    Say(err_fd, parsed.message + "\n" + flags.Usage(prog));
    return 2;
  }
  if (parsed.outcome == FlagSet::Outcome::kHelp) {
    Say(err_fd, flags.Usage(prog));
    return 2;
  }

  // The input is read whole before the output is created, so -if and -of may
  // name the same file.
  if (base::Result<void> loaded = pb::Load(input, obj); !loaded) {
    Say(err_fd, "error Loading file: " + loaded.error().text() + "\n");
    return 1;
  }

  std::string format = toformat;
  base::UniqueFd file;
  if (!output.empty()) {
    if (format.empty()) format = std::string(LastDotPiece(output));
    file = base::UniqueFd::Open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (!file.valid()) {
      Say(err_fd, "error " + base::ErrnoText("open", output, errno) + "\n");
      return 1;
    }
  }
  if (format != "json" && format != "yaml" && format != "bin") {
    Say(out_fd, "unknown output format choosing binary\n");
    format = "bin";
  }

  // Load's decoders checked every string of obj, and nothing changed it since.
  base::Buffer out;
  base::Result<void> encoded =
      pb::Objet2Bytes(obj, pb::EncodingTypeFromString(format), out, proto::StringsFrom::kDecoder);
  if (!encoded) {
    Say(err_fd, "error Marshalling: " + encoded.error().text() + "\n");
    return 1;
  }
  if (int err = WriteAll(file.valid() ? file.get() : out_fd, out); err != 0) {
    Say(err_fd, "error saving file: " + base::ErrnoText("write", file.valid() ? output : "/dev/stdout", err) + "\n");
    return 1;
  }
  return 0;  // the file closes here; a failed close is not reported
}

void MainObjTool(google::protobuf::Message& obj, int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = RunObjTool(obj, args, argc > 0 ? argv[0] : "", STDOUT_FILENO, STDERR_FILENO);
  if (status != 0) std::exit(status);
}

}  // namespace objtool
