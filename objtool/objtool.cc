#include "objtool/objtool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/errno_text.h"
#include "base/fill.h"
#include "base/input_file.h"
#include "base/out_of_memory.h"
#include "base/unique_fd.h"
#include "encoding/pb/pb.h"
#include "objtool/flags.h"
#include "proto/internal/record/arena.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"

namespace pbconv::objtool {
namespace {

// The tool's own texts, whole; base::Fill fills {error}, the failed step's
// error text. The notice goes to standard output, the rest to error.
constexpr std::string_view kLoadFailed = "error Loading file: {error}\n";
constexpr std::string_view kCreateFailed = "error {error}\n";
constexpr std::string_view kEncodeFailed = "error Marshalling: {error}\n";
constexpr std::string_view kWriteFailed = "error saving file: {error}\n";
constexpr std::string_view kUnknownFormat = "unknown output format choosing binary\n";
// The file-operation words and the name that standard output goes by in them.
constexpr std::string_view kOpen = "open";
constexpr std::string_view kWrite = "write";
constexpr std::string_view kStdoutName = "/dev/stdout";

void Say(int fd, std::string_view text) { (void)base::WriteAll(fd, text); }

// Writes the failure line `pattern` for `error`.
void SayFailed(int fd, std::string_view pattern, std::string_view error) {
  Say(fd, base::Fill(pattern, {{"error", error}}));
}

}  // namespace

int RunObjTool(const proto::record::Rec* obj, proto::schema::Tables& tables, std::span<const std::string_view> args,
               std::string_view prog, int out_fd, int err_fd) {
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

  // The message is read into a record of its type's compiled table, whose
  // strings view the input until it is encoded. The output is emptied before
  // that, so an input that -of also names (as a path, a link or another hard
  // link) is read into memory rather than mapped.
  const proto::schema::Message& table = *proto::record::TableOf(obj);
  base::InputFile in_file;
  proto::record::Arena arena;
  std::string text;  // the JSON text of YAML input
  const proto::record::Rec* record = nullptr;
  base::Result<void> loaded = base::CatchOutOfMemory([&]() -> base::Result<void> {
    base::WrittenAt written;
    written.path = output;
    PBCONV_RETURN_IF_ERROR(in_file.Open(input, written));
    base::Result<proto::record::Rec*> read = pb::Bytes2Record(
        table, tables, in_file.bytes(), pb::EncodingTypeFromString(pb::LastDotPiece(input)), {}, arena, &text);
    // Bytes that changed under the decoder are no reading of the file.
    if (!in_file.intact()) return base::Error(base::ErrnoText("read", input, EIO));
    if (!read) return read.error();
    record = *read;
    return {};
  });
  if (!loaded) {
    SayFailed(err_fd, kLoadFailed, loaded.error().text());
    return 1;
  }

  std::string format = toformat;
  base::UniqueFd file;
  if (!output.empty()) {
    if (format.empty()) format = std::string(pb::LastDotPiece(output));
    file = base::UniqueFd::Open(output.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (!file.valid()) {
      SayFailed(err_fd, kCreateFailed, base::ErrnoText(kOpen, output, errno));
      return 1;
    }
  }
  if (format != "json" && format != "yaml" && format != "bin") {
    Say(out_fd, kUnknownFormat);
    format = "bin";
  }

  base::Buffer out;
  // The binary encoder fills its buffer from the end, growing it by moving
  // what it wrote: room for as many bytes as the input had lets it write
  // once (the part left unwritten is never touched). Without that much
  // memory the encoder grows the buffer itself and reports a shortage.
  if (format == "bin") {
    try {
      out.Room(in_file.bytes().size());
    } catch (const std::bad_alloc&) {
    }
  }
  base::Result<void> encoded = pb::Record2Bytes(record, tables, pb::EncodingTypeFromString(format), out);
  // The encoder read the viewed bytes again: a mapped file that shrank since
  // gave zeros, which are not the file's message.
  if (!in_file.intact()) {
    SayFailed(err_fd, kLoadFailed, base::ErrnoText("read", input, EIO));
    return 1;
  }
  if (!encoded) {
    SayFailed(err_fd, kEncodeFailed, encoded.error().text());
    return 1;
  }
  if (int err = base::WriteAll(file.valid() ? file.get() : out_fd, out); err != 0) {
    const std::string_view path = file.valid() ? std::string_view(output) : kStdoutName;
    SayFailed(err_fd, kWriteFailed, base::ErrnoText(kWrite, path, err));
    return 1;
  }
  return 0;  // the file closes here; a failed close is not reported
}

void MainObjTool(const proto::record::Rec* obj, proto::schema::Tables& tables, int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int status = RunObjTool(obj, tables, args, argc > 0 ? argv[0] : "", STDOUT_FILENO, STDERR_FILENO);
  if (status != 0) std::exit(status);
}

}  // namespace pbconv::objtool
