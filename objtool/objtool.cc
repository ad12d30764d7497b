#include "objtool/objtool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
#include "proto/internal/record/convert.h"
#include "proto/internal/record/record.h"
#include "proto/internal/schema/schema.h"
#include "proto/json.h"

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

// Whether the output may go to `fd` as it is written (one-line JSON in
// order, binary in pieces at their offsets), so that it is never held
// whole: the output file when it is a regular one (`emptied`), which a
// failure empties again as it is left when a conversion fails before
// writing, or the null device, which keeps nothing. Anything else (a pipe,
// a terminal, standard output) gets the whole output or, when the
// conversion fails, nothing.
bool TakesPieces(int fd, bool emptied) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return emptied;
  return base::IsNullDevice(fd);
}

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
  if (format == "bin" && !TakesPieces(file.valid() ? file.get() : out_fd, file.valid())) {
    try {
      out.Room(in_file.bytes().size());
    } catch (const std::bad_alloc&) {
    }
  }
  const int to_fd = file.valid() ? file.get() : out_fd;
  const std::string_view to_path = file.valid() ? std::string_view(output) : kStdoutName;
  const bool in_pieces = (format == "json" || format == "bin") && TakesPieces(to_fd, file.valid());
  int write_error = 0;  // of a piece the output did not take
  const proto::JsonPieces take = [&](std::string_view piece) -> base::Result<void> {
    write_error = base::WriteAll(to_fd, piece);
    if (write_error != 0) return base::Error(base::ErrnoText(kWrite, to_path, write_error));
    return {};
  };
  const proto::record::PlacedPieces placed = [&](std::string_view piece, std::uint64_t at) -> base::Result<void> {
    write_error = base::WriteAllAt(to_fd, piece, at);
    if (write_error != 0) return base::Error(base::ErrnoText(kWrite, to_path, write_error));
    return {};
  };
  base::Result<void> encoded = pb::Record2Bytes(record, tables, pb::EncodingTypeFromString(format), out,
                                                in_pieces ? &take : nullptr, in_pieces ? &placed : nullptr);
  // What went out of a conversion that then failed is taken back: the
  // output is left empty, as when the failure comes before any writing.
  auto fail = [&](std::string_view pattern, std::string_view error) {
    if (in_pieces && file.valid()) (void)ftruncate(to_fd, 0);
    SayFailed(err_fd, pattern, error);
    return 1;
  };
  // The encoder read the viewed bytes again: a mapped file that shrank since
  // gave zeros, which are not the file's message.
  if (!in_file.intact()) return fail(kLoadFailed, base::ErrnoText("read", input, EIO));
  if (write_error == 0 && !encoded) return fail(kEncodeFailed, encoded.error().text());
  if (write_error == 0) write_error = base::WriteAll(to_fd, out);
  if (write_error != 0) {
    SayFailed(err_fd, kWriteFailed, base::ErrnoText(kWrite, to_path, write_error));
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
