/*
 * Runs one pbconv command from its arguments to an exit status. RunPbconv parses the arguments
 * into Options, lets Settle check them against each other and derive the formats, then builds a
 * schema and a converter and passes the converter to RunOne for a single message or RunStream for
 * records; --decode-raw branches off before the schema. The converter writes through OutputSink,
 * which opens the output late, and the run functions commit it after a conversion without error.
 * Failures become "pbconv: " lines on the error descriptor, with status 2 for usage and 1 for the
 * rest.
 */
#include "pbconv/cli/pbconv.h"

#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <charconv>
#include <string>
#include <thread>
#include <vector>

#include "base/errno_text.h"
#include "base/input_file.h"
#include "base/fill.h"
#include "base/out_of_memory.h"
#include "base/output_file.h"
#include "base/unique_fd.h"
#include "encoding/pb/pb.h"
#include "pbconv/cli/convert.h"
#include "pbconv/cli/decode_raw.h"
#include "pbconv/cli/schema.h"
#include "pbconv/cli/stream.h"
#include "pbconv/pbconv.h"

#ifndef PBCONV_VERSION
// Used when the build defines no PBCONV_VERSION. It has to be a string literal, since --version
// joins it to "pbconv " by literal concatenation.
#define PBCONV_VERSION "0"
#endif

namespace pbconv::cli {
namespace {


// getopt_long does not read this text: an option added to kOptions, or a changed limit, has to be
// written here by hand too. The record size is spelled out in digits, apart from kMaxRecordSize.
constexpr std::string_view kHelp =
    "Usage: pbconv [OPTION]... [INPUT]\n"
    "  or:  pbconv --decode-raw [-o OUTPUT] [INPUT]\n"
    "Convert Protocol Buffers messages between proto3 JSON, YAML, the binary\n"
    "wire format and the text format, for any schema. INPUT is a file, or\n"
    "standard input when it is '-' or left out.\n"
    "\n"
    "Schema:\n"
    "  -p, --proto FILE           compile FILE (repeatable); imports are looked up\n"
    "                             in the --proto-path folders\n"
    "  -I, --proto-path DIR       folder of .proto files (repeatable; default: .)\n"
    "  -d, --descriptor-set FILE  read the schema from a FileDescriptorSet, as\n"
    "                             protoc --descriptor_set_out --include_imports\n"
    "                             writes it\n"
    "  -t, --type NAME            the message: its full name, or its last parts\n"
    "                             when only one message ends so (needed when the\n"
    "                             schema defines more than one top-level message)\n"
    "The well-known types (google/protobuf/*.proto) are always available.\n"
    "\n"
    "Conversion:\n"
    "  -o, --output FILE          write to FILE (replaced only when the run\n"
    "                             succeeds) instead of standard output;\n"
    "                             /dev/stdout, /dev/stderr and /dev/fd/N are\n"
    "                             written where they stand\n"
    "      --no-sync              do not flush the replaced file to the disk\n"
    "      --from FORMAT          input format: json, yaml, bin or txtpb (the\n"
    "                             text format; default: from the extension;\n"
    "                             needed for standard input)\n"
    "      --to FORMAT            output format: json, yaml, bin or txtpb\n"
    "                             (default: from the extension of --output,\n"
    "                             json on standard output)\n"
    "      --discard-unknown      skip members and fields the schema does not know\n"
    "      --indent N             write JSON on several lines, N blanks a level\n"
    "      --proto-names          in JSON and YAML output, name fields as the\n"
    "                             .proto file does, not by their JSON names\n"
    "      --emit-defaults        in JSON and YAML output, write unset fields\n"
    "                             without presence, lists, maps and proto2\n"
    "                             scalars at their default values\n"
    "      --enum-numbers         in JSON and YAML output, write enums as numbers\n"
    "      --allow-partial        accept messages that lack required fields\n"
    "\n"
    "Streams:\n"
    "      --stream               convert a stream of records: binary as\n"
    "                             varint-length-delimited records, JSON as JSON\n"
    "                             Lines, YAML as documents separated by ---\n"
    "                             (not the text format)\n"
    "  -j, --jobs N               convert on N threads (default: the cores);\n"
    "                             records are written in input order\n"
    "      --max-record-size BYTES\n"
    "                             refuse a record of more than BYTES bytes\n"
    "                             (default and most: 2147483647)\n"
    "\n"
    "      --decode-raw           show binary input by field numbers, without a\n"
    "                             schema, as protoc --decode_raw does\n"
    "\n"
    "  -h, --help                 show this text and exit\n"
    "      --version              show the version and exit\n"
    "\n"
    "Extensions: .json, .jsonl and .ndjson are JSON; .yaml and .yml are YAML;\n"
    ".txtpb, .textproto and .pbtxt are the text format; anything else is\n"
    "binary. Exit status: 0 success, 1 failed conversion, 2 usage error.\n";

constexpr std::string_view kTryHelp = "Try 'pbconv --help' for more information.\n";
// After a fault in binary input, where it is.
constexpr std::string_view kAtByte = " at byte ";

// Values for options without a short letter start at 256, above the letters getopt_long returns,
// so none can equal one such as 'p' in the switch of ParseArgs. PrintOptions feeds the same switch
// from 512 on; this list can hold 256 entries before the two meet.
enum LongOnly { kFrom = 256, kTo, kStream, kDiscardUnknown, kIndent, kVersion, kNoSync, kRecordSize, kDecodeRaw };
// The print options and the required-field check.
enum PrintOptions { kProtoNames = 512, kEmitDefaults, kEnumNumbers, kAllowPartial };

// getopt_long also takes an unambiguous beginning of a name: "--des" finds descriptor-set, while
// "--de" fits decode-raw too and is refused. A new name can thus make a shortening that worked
// ambiguous. The null flag column makes the call return the last column, and the zero entry marks
// the end.
constexpr option kOptions[] = {
    {"proto", required_argument, nullptr, 'p'},
    {"proto-path", required_argument, nullptr, 'I'},
    {"descriptor-set", required_argument, nullptr, 'd'},
    {"type", required_argument, nullptr, 't'},
    {"output", required_argument, nullptr, 'o'},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"stream", no_argument, nullptr, kStream},
    {"jobs", required_argument, nullptr, 'j'},
    {"max-record-size", required_argument, nullptr, kRecordSize},
    {"no-sync", no_argument, nullptr, kNoSync},
    {"discard-unknown", no_argument, nullptr, kDiscardUnknown},
    {"indent", required_argument, nullptr, kIndent},
    {"decode-raw", no_argument, nullptr, kDecodeRaw},
    {"proto-names", no_argument, nullptr, kProtoNames},
    {"emit-defaults", no_argument, nullptr, kEmitDefaults},
    {"enum-numbers", no_argument, nullptr, kEnumNumbers},
    {"allow-partial", no_argument, nullptr, kAllowPartial},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

constexpr int kMaxJobs = 256;
constexpr int kMaxIndent = 16;

// What the command line said, before the options are checked against each other. Where zero is a
// value the user may give, another mark tells that the option was left out: -1 for indent, a
// separate flag for max_record_size.
struct Options {
  SchemaSource schema;
  std::string input, output;
  std::string from, to;
  bool stream = false;
  int jobs = 0;
  std::uint64_t max_record_size = kMaxRecordSize;
  bool max_record_size_given = false;
  bool sync = true;
  bool discard_unknown = false;
  int indent = -1;
  bool help = false, version = false;
  bool decode_raw = false;
  proto::WriteJsonOptions json;
  bool allow_partial = false;
};

void Say(int fd, std::string_view text) { (void)base::WriteAll(fd, text); }

int Usage(int err_fd, const std::string& message) {
  Say(err_fd, "pbconv: " + message + "\n" + std::string(kTryHelp));
  return 2;
}

// from_chars takes no leading blank or plus sign and stops at the first byte that is no digit, so
// its end is compared with the text's end: "12" can pass, "12k" and "" fail. A number too large
// for Int gives an error code rather than wrapping. *out is written on success alone, so a refused
// value leaves the default in place.
template <typename Int>
bool ParseCount(const char* text, Int lo, Int hi, Int* out) {
  std::string_view s(text);
  Int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A format word; `*text` says whether it is the text format, pbconv's own,
// which no EncodingType names.
bool ParseFormat(std::string_view word, pb::EncodingType* out, bool* text) {
  *text = word == "txtpb";
  // *out is left as it was here, so callers have to look at *text before the encoding.
  if (*text) return true;
  if (word == "json") *out = pb::EncodingTypeJSON;
  else if (word == "yaml") *out = pb::EncodingTypeYaml;
  else if (word == "bin") *out = pb::EncodingTypeBinaryPB;
  else return false;
  return true;
}

// The encoding a file name stands for: the converter's rule for the last
// "."-separated piece, with the usual JSON Lines extensions as JSON; `*text`
// says whether it stands for the text format instead.
pb::EncodingType FormatOfName(std::string_view name, bool* text) {
  const std::string_view ext = pb::LastDotPiece(name);
  *text = ext == "txtpb" || ext == "textproto" || ext == "pbtxt" || ext == "TXTPB" || ext == "TEXTPROTO" ||
          ext == "PBTXT";
  if (ext == "jsonl" || ext == "ndjson" || ext == "JSONL" || ext == "NDJSON") return pb::EncodingTypeJSON;
  return pb::EncodingTypeFromString(ext);
}

int DefaultJobs() {
  // The affinity mask counts the processors this process may run on, which taskset or a
  // container's cpuset can make fewer than the machine has. The call fails where the kernel's mask
  // is larger than cpu_set_t; hardware_concurrency, which may return 0 for unknown, then decides.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Parses the arguments into `*o`; a usage error's text goes to `*message`.
bool ParseArgs(std::span<const std::string_view> args, Options* o, std::string* message) {
  // getopt_long wants null-terminated strings, which a string_view does not promise, so the
  // arguments are copied, with a program name in slot 0. The copies die with this function, which
  // is why Options keeps strings of its own rather than optarg pointers.
  std::vector<std::string> texts{"pbconv"};
  for (std::string_view a : args) texts.emplace_back(a);
  std::vector<char*> argv;
  // Pointers are taken after the last emplace_back: growing the vector could move short strings
  // and leave earlier pointers dangling.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(texts.size());

  optind = 0;  // glibc: start afresh, for every run in one process
  // Silences getopt's own messages. The leading ':' in the option string makes a missing value
  // return ':' instead of '?', so the two cases get different texts below.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), ":p:I:d:t:o:j:h", kOptions, nullptr);
    if (c == -1) break;
    // getopt_long reorders argv (options first), so read it, not `texts`.
    std::string here = optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
    // The name to show in a message: a long option loses its value, so "--colour=red" is reported
    // as "--colour"; a short one is rebuilt from optopt, since it may stand in a cluster such as
    // "-hx".
    if (here.rfind("--", 0) == 0) {
      here = here.substr(0, here.find('='));
    } else {
      if (optopt != 0) here = std::string("-").append(1, static_cast<char>(optopt));
    }
    switch (c) {
      case 'p': o->schema.protos.emplace_back(optarg); break;
      case 'I': o->schema.proto_paths.emplace_back(optarg); break;
      case 'd': o->schema.descriptor_set = optarg; break;
      case 't': o->schema.type = optarg; break;
      case 'o': o->output = optarg; break;
      case kFrom: o->from = optarg; break;
      case kTo: o->to = optarg; break;
      case kStream: o->stream = true; break;
      case 'j':
        if (!ParseCount(optarg, 1, kMaxJobs, &o->jobs)) {
          *message = "invalid --jobs value '" + std::string(optarg) + "' (1 to " + std::to_string(kMaxJobs) + ")";
          return false;
        }
        break;
      case kDiscardUnknown: o->discard_unknown = true; break;
      case kRecordSize:
        if (!ParseCount<std::uint64_t>(optarg, 0, kMaxRecordSize, &o->max_record_size)) {
          *message = "invalid --max-record-size value '" + std::string(optarg) + "' (0 to " +
                     std::to_string(kMaxRecordSize) + ")";
          return false;
        }
        o->max_record_size_given = true;
        break;
      case kNoSync: o->sync = false; break;
      case kIndent:
        if (!ParseCount(optarg, 0, kMaxIndent, &o->indent)) {
          *message = "invalid --indent value '" + std::string(optarg) + "' (0 to " + std::to_string(kMaxIndent) + ")";
          return false;
        }
        break;
      case kDecodeRaw: o->decode_raw = true; break;
      case kProtoNames: o->json.proto_names = true; break;
      case kEmitDefaults: o->json.emit_defaults = true; break;
      case kEnumNumbers: o->json.enum_numbers = true; break;
      case kAllowPartial: o->allow_partial = true; break;
      case 'h': o->help = true; break;
      case kVersion: o->version = true; break;
      case ':':
        *message = "option '" + here + "' needs a value";
        return false;
      default:
        *message = "unknown option '" + here + "'";
        return false;
    }
  }
  // Returned before the operands are counted, so "pbconv --help a b" still shows the help; "--help
  // --bogus" has already failed in the loop.
  if (o->help || o->version) return true;
  // With the options moved to the front, optind is the index of the first operand. For "-t Order
  // a.json b.json" argc is 5 and optind 3, so two operands remain and argv[4], "b.json", is the
  // one reported.
  if (argc - optind > 1) {
    *message = "more than one input: '" + std::string(argv[static_cast<std::size_t>(optind + 1)]) + "'";
    return false;
  }
  if (optind < argc) o->input = argv[static_cast<std::size_t>(optind)];
  // From here on an empty string means the standard descriptor, whether "-" was given or nothing.
  if (o->input == "-") o->input.clear();
  if (o->output == "-") o->output.clear();
  return true;
}

bool PrintOptionGiven(const Options& o) {
  return o.json.proto_names || o.json.emit_defaults || o.json.enum_numbers;
}

// Fills in what the options leave to the file names; a usage error's text
// goes to `*message`.
bool Settle(const Options& o, ConvertOptions* c, std::string* message) {
  if (o.decode_raw) {
    // It reads one binary message and knows no schema.
    const bool schema = !o.schema.protos.empty() || !o.schema.descriptor_set.empty() || !o.schema.type.empty();
    if (schema || (!o.from.empty() && o.from != "bin") || !o.to.empty() || o.stream || o.indent >= 0 ||
        o.discard_unknown || o.max_record_size_given || PrintOptionGiven(o) || o.allow_partial) {
      *message = "--decode-raw takes only --output, --no-sync and an input";
      return false;
    }
    return true;
  }
  if (o.schema.protos.empty() && o.schema.descriptor_set.empty()) {
    *message = "no schema: give --proto or --descriptor-set";
    return false;
  }
  if (!o.schema.protos.empty() && !o.schema.descriptor_set.empty()) {
    *message = "--proto and --descriptor-set cannot be combined";
    return false;
  }
  // Both formats are settled before the option checks further down, which test c->to and the text
  // flags. A format given by option wins over the file name's extension.
  if (!o.from.empty()) {
    if (!ParseFormat(o.from, &c->from, &c->text_from)) {
      *message = "invalid --from format '" + o.from + "' (json, yaml, bin or txtpb)";
      return false;
    }
  } else if (o.input.empty()) {
    *message = "--from is needed for standard input";
    return false;
  } else {
    c->from = FormatOfName(o.input, &c->text_from);
  }
  if (!o.to.empty()) {
    if (!ParseFormat(o.to, &c->to, &c->text_to)) {
      *message = "invalid --to format '" + o.to + "' (json, yaml, bin or txtpb)";
      return false;
    }
  } else {
    // A descriptor named by path stands for standard output, whose default is JSON.
    const bool on_descriptor = o.output.empty() || base::DescriptorNamed(o.output) >= 0;
    c->to = on_descriptor ? pb::EncodingTypeJSON : FormatOfName(o.output, &c->text_to);
  }
  if (o.stream && (c->text_from || c->text_to)) {
    *message = "--stream cannot be used with the text format: it has no record separator";
    return false;
  }
  // The flag is tested next to the encoding because ParseFormat leaves c->to alone for "txtpb", so
  // c->to by itself does not tell the output format. An indent of 0 counts as given, since -1 is
  // the unset value.
  if (o.indent >= 0 && (c->to != pb::EncodingTypeJSON || c->text_to)) {
    *message = "--indent applies to JSON output only";
    return false;
  }
  if (o.indent >= 0 && o.stream) {
    *message = "--indent cannot be used with --stream: JSON Lines hold one record a line";
    return false;
  }
  if (PrintOptionGiven(o) && (c->to == pb::EncodingTypeBinaryPB || c->text_to)) {
    *message = "--proto-names, --emit-defaults and --enum-numbers apply to JSON and YAML output only";
    return false;
  }
  if (o.max_record_size_given && !o.stream) {
    *message = "--max-record-size applies to --stream only";
    return false;
  }
  c->discard_unknown = o.discard_unknown;
  c->indent = o.indent;
  c->json = o.json;
  c->check_required = !o.allow_partial;
  return true;
}

int Fail(int err_fd, const std::string& text) {
  Say(err_fd, "pbconv: " + text + "\n");
  return 1;
}

// The converter's format for what Settle chose.
pbconv::Format FormatOf(pb::EncodingType encoding, bool text) {
  if (text) return Format::kTxtpb;
  switch (encoding) {
    case pb::EncodingTypeJSON: return Format::kJson;
    case pb::EncodingTypeYaml: return Format::kYaml;
    case pb::EncodingTypeBinaryPB: return Format::kBin;
  }
  return Format::kBin;
}

// A fault of the input: its line `text`, with the byte offset of a fault in
// binary input (from the input's start, or the stream's), then the hint.
int FailInput(int err_fd, const std::string& text, const pbconv::Error& e, const ConvertOptions& c) {
  std::string lines = "pbconv: " + text;
  if (c.from == pb::EncodingTypeBinaryPB && !e.positions().empty() && e.positions().front().line == 0)
    lines.append(kAtByte) += base::Decimal(static_cast<std::uint64_t>(e.positions().front().offset));
  lines += "\n";
  if (!e.hint().empty()) lines += "pbconv: hint: " + e.hint() + "\n";
  Say(err_fd, lines);
  return 1;
}

base::Result<base::OutputFile> OpenOutput(const Options& o, int in_fd, int out_fd, int err_fd) {
  base::OutputOptions options;
  options.sync = o.sync;
  return base::OutputFile::Open(o.output, base::StandardFds{in_fd, out_fd, err_fd}, options);
}

// The run's output, opened when the converter is ready to write (so that
// input that cannot be converted leaves no output behind) after checking
// that a mapped input is still the file's: a file that shrank meanwhile
// read as zeros, which must not reach the output.
class OutputSink : public pbconv::Sink {
 public:
  // Keeps a reference and a pointer, not copies: the Options and the input have to outlive the
  // sink. input is null when there is no mapping to check, as in RunStream.
  OutputSink(const Options& o, int in_fd, int out_fd, int err_fd, const base::InputFile* input)
      : o_(o), in_fd_(in_fd), out_fd_(out_fd), err_fd_(err_fd), input_(input) {}

  // Has to succeed before Write, WriteAt, TakesPlacedPieces and Commit, which use out_ without a
  // test. The check catches a mapping lost before the output is opened; RunOne asks again after
  // the conversion, for pages lost during the writing.
  pbconv::Expected<void> Open() override {
    if (input_ != nullptr && !input_->intact()) return Io(base::ErrnoText("read", o_.input, EIO));
    base::Result<base::OutputFile> opened = OpenOutput(o_, in_fd_, out_fd_, err_fd_);
    if (!opened) return Io(opened.error().text());
    out_.emplace(std::move(*opened));
    return {};
  }
  pbconv::Expected<void> Write(std::string_view bytes) override {
    if (base::Result<void> w = out_->Write(bytes); !w) return Io(w.error().text());
    return {};
  }
  // The temporary file of a regular output, or the null device.
  bool TakesPlacedPieces() const override { return out_->TakesPlacedPieces(); }
  pbconv::Expected<void> WriteAt(std::string_view bytes, std::uint64_t offset) override {
    if (base::Result<void> w = out_->WriteAt(bytes, offset); !w) return Io(w.error().text());
    return {};
  }
  base::Result<void> Commit() { return out_->Commit(); }

 private:
  // The kind matters to RunOne: for kIo it prints the text alone, without the input's name in
  // front, as the fault may be the output's.
  static pbconv::Error Io(std::string text) { return pbconv::Error(pbconv::Error::Kind::kIo, std::move(text)); }

  const Options& o_;
  int in_fd_, out_fd_, err_fd_;
  const base::InputFile* input_;
  std::optional<base::OutputFile> out_;
};

int RunOne(const Options& o, const pbconv::Converter& conv, const ConvertOptions& c, int in_fd, int out_fd,
           int err_fd, Teardown teardown) {
  const std::string name = o.input.empty() ? "standard input" : o.input;
  // The message's strings view the input, which stays until the output is
  // written; an input that is also the output (in place: a descriptor, or
  // the file standard output writes to) is read rather than mapped, so
  // that writing cannot change what is still to be read.
  base::InputFile input;
  base::WrittenAt written;
  const int named = o.output.empty() ? 1 : base::DescriptorNamed(o.output);
  if (named < 0) {
    written.path = o.output;
  } else {
    // 0, 1 and 2 stand for the descriptors this run was handed, which a caller may have set to
    // others than the process's own; a higher number is used as it is.
    written.fd = named == 0 ? in_fd : named == 1 ? out_fd : named == 2 ? err_fd : named;
  }
  base::Result<void> read = o.input.empty() ? input.ReadFd(in_fd, name) : input.Open(o.input, written);
  if (!read) return Fail(err_fd, read.error().text());
  // Left to the process's end, when asked: the system frees a large
  // message's memory faster than returning its blocks one by one.
  auto* made = new pbconv::Workspace;
  // With kLeaveToExit owned stays null and the workspace is not deleted here. With kFree it is
  // destroyed before input, being declared later, so its views never outlive the bytes.
  std::unique_ptr<pbconv::Workspace> owned(teardown == Teardown::kFree ? made : nullptr);
  // One-line JSON goes out as it is written and binary in pieces at their
  // offsets, so neither is held whole: a regular file through the temporary
  // file that replaces it (a failure still leaves the target as it was);
  // standard output, a pipe or a device in place (binary then whole).
  OutputSink out(o, in_fd, out_fd, err_fd, &input);
  pbconv::Expected<void> done =
      conv.Convert(input.bytes(), FormatOf(c.from, c.text_from), FormatOf(c.to, c.text_to), out, made);
  // Asked before done is looked at: once pages were lost, an error and a success alike speak of
  // bytes the file did not hold. Returning here leaves the output uncommitted.
  if (!input.intact()) return Fail(err_fd, base::ErrnoText("read", o.input, EIO));
  if (!done) {
    const pbconv::Error& e = done.error();
    switch (e.kind()) {
      // The input's name goes before faults of the conversion; schema, argument and I/O errors
      // fall out of the switch and are printed as they are.
      case pbconv::Error::Kind::kInput: return FailInput(err_fd, name + ": " + e.message(), e, c);
      case pbconv::Error::Kind::kOutput: return Fail(err_fd, name + ": " + e.message());
      case pbconv::Error::Kind::kSchema:
      case pbconv::Error::Kind::kArgument:
      case pbconv::Error::Kind::kIo: break;
    }
    return Fail(err_fd, e.message());
  }
  if (base::Result<void> w = out.Commit(); !w) return Fail(err_fd, w.error().text());
  return 0;
}

int RunDecodeRaw(const Options& o, int in_fd, int out_fd, int err_fd) {
  const std::string name = o.input.empty() ? "standard input" : o.input;
  std::string text;
  {
    // The block ends the input's life before the output is opened; text owns the decoded result.
    // Decoding in full first also means that malformed input creates no output file.
    base::InputFile input;
    base::Result<void> read = o.input.empty() ? input.ReadFd(in_fd, name) : input.Open(o.input);
    if (!read) return Fail(err_fd, read.error().text());
    base::Result<void> done = DecodeRaw(input.bytes(), &text);
    if (!input.intact()) return Fail(err_fd, base::ErrnoText("read", o.input, EIO));
    if (!done) return Fail(err_fd, name + ": " + done.error().text());
  }
  base::Result<base::OutputFile> out = OpenOutput(o, in_fd, out_fd, err_fd);
  if (!out) return Fail(err_fd, out.error().text());
  if (base::Result<void> w = out->Write(text); !w) return Fail(err_fd, w.error().text());
  if (base::Result<void> w = out->Commit(); !w) return Fail(err_fd, w.error().text());
  return 0;
}

int RunStream(const Options& o, const pbconv::Converter& conv, const ConvertOptions& c, int in_fd, int out_fd,
              int err_fd) {
  pbconv::StreamOptions s;
  // The default is capped at kMaxJobs as well: 300 processors give 256 jobs.
  s.jobs = o.jobs > 0 ? o.jobs : std::min(DefaultJobs(), kMaxJobs);
  s.max_record_size = o.max_record_size;
  s.input_name = o.input.empty() ? "standard input" : o.input;
  base::UniqueFd file;
  if (!o.input.empty()) {
    // file closes when the function returns, after the conversion has used its number; in_fd
    // belongs to the caller and is not closed here.
    file = base::UniqueFd::Open(o.input.c_str(), O_RDONLY);
    if (!file.valid()) return Fail(err_fd, base::ErrnoText("open", o.input, errno));
  }
  OutputSink out(o, in_fd, out_fd, err_fd, nullptr);
  pbconv::Expected<void> done = conv.ConvertStream(file.valid() ? file.get() : in_fd, out,
                                                   FormatOf(c.from, c.text_from), FormatOf(c.to, c.text_to), s);
  if (!done) {
    const pbconv::Error& e = done.error();
    if (e.kind() == pbconv::Error::Kind::kInput) return FailInput(err_fd, s.input_name + ": " + e.text(), e, c);
    return Fail(err_fd, e.message());
  }
  if (base::Result<void> w = out.Commit(); !w) return Fail(err_fd, w.error().text());
  return 0;
}

// Fails with the schema's fault, one line for each the compiler found.
int FailSchema(int err_fd, std::string text) {
  // 9 is the newline plus the 8 bytes of the inserted prefix, so the search resumes at the next
  // line's own text. "a\nb" has its newline at 1, gets the prefix at 2 and is searched on from 10.
  // Fail puts the prefix on the first line.
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 9) text.insert(at + 1, "pbconv: ");
  return Fail(err_fd, text);
}

}  // namespace

// Each stage returns early with its own status: nothing past Settle runs on a usage error, and
// help and version need no schema or input. With kLeaveToExit a single-message run returns with
// its workspace still allocated, so that mode suits a process about to end.
int RunPbconv(std::span<const std::string_view> args, int in_fd, int out_fd, int err_fd, Teardown teardown) {
  Options o;
  std::string message;
  if (!ParseArgs(args, &o, &message)) return Usage(err_fd, message);
  if (o.help) {
    Say(out_fd, kHelp);
    return 0;
  }
  if (o.version) {
    Say(out_fd, "pbconv " PBCONV_VERSION "\n");
    return 0;
  }
  ConvertOptions c;
  if (!Settle(o, &c, &message)) return Usage(err_fd, message);
  if (o.decode_raw) {
    try {
      return RunDecodeRaw(o, in_fd, out_fd, err_fd);
    } catch (const std::bad_alloc&) {
      return Fail(err_fd, base::kOutOfMemory);
    }
  }

  // Settle has made sure that exactly one of protos and descriptor_set is given, so an empty
  // protos means the set.
  pbconv::Expected<pbconv::Schema> schema = o.schema.protos.empty()
                                                ? pbconv::Schema::FromDescriptorSetFile(o.schema.descriptor_set)
                                                : pbconv::Schema::FromProtos(o.schema.protos, o.schema.proto_paths);
  if (!schema) return FailSchema(err_fd, schema.error().message());
  pbconv::ConverterOptions options;
  options.discard_unknown = c.discard_unknown;
  options.indent = c.indent;
  options.proto_names = c.json.proto_names;
  options.emit_defaults = c.json.emit_defaults;
  options.enum_numbers = c.json.enum_numbers;
  options.allow_partial = !c.check_required;
  pbconv::Expected<pbconv::Converter> conv = schema->NewConverter(o.schema.type, options);
  if (!conv) return FailSchema(err_fd, conv.error().message());
  // Warnings wait until the converter exists, so a run that fails on its schema or type prints the
  // error alone.
  for (const std::string& w : schema->warnings()) Say(err_fd, "pbconv: warning: " + w + "\n");
  // The library reports running out of memory as an error; what pbconv
  // allocates around it is reported the same way.
  try {
    return o.stream ? RunStream(o, *conv, c, in_fd, out_fd, err_fd)
                    : RunOne(o, *conv, c, in_fd, out_fd, err_fd, teardown);
  } catch (const std::bad_alloc&) {
    return Fail(err_fd, base::kOutOfMemory);
  }
}

}  // namespace pbconv::cli
