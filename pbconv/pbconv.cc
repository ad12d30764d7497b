#include "pbconv/pbconv.h"

#include <fcntl.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

#include <google/protobuf/arena.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>

#include "base/buffer.h"
#include "base/errno_text.h"
#include "base/input_file.h"
#include "base/output_file.h"
#include "base/out_of_memory.h"
#include "base/result.h"
#include "base/unique_fd.h"
#include "encoding/pb/pb.h"
#include "pbconv/cli/convert.h"
#include "pbconv/cli/hint.h"
#include "pbconv/cli/schema.h"
#include "pbconv/cli/stream.h"

namespace pbconv {
namespace internal {

namespace gp = google::protobuf;

struct SchemaState {
  cli::SchemaFiles files;

  static Schema Make(cli::SchemaFiles files) {
    auto state = std::make_shared<SchemaState>();
    state->files = std::move(files);
    return Schema(std::move(state));
  }
};

struct ConverterState {
  std::shared_ptr<const SchemaState> schema;
  std::string type;
  const gp::Message* prototype = nullptr;
  ConverterOptions options;
};

}  // namespace internal

namespace {

namespace gp = google::protobuf;

constexpr int kMaxIndent = 16;
constexpr int kMaxJobs = 256;
constexpr std::size_t kFirstBlock = 16 << 10;
// What the stream's texts call the two descriptors.
constexpr std::string_view kInputName = "input";
constexpr std::string_view kOutputName = "output";
constexpr std::string_view kSetName = "descriptor set";

constexpr std::string_view kBadIndent = "indent out of range (0 to 16): ";
constexpr std::string_view kBadJobs = "jobs out of range (1 to 256): ";
constexpr std::string_view kStreamIndent = "indent cannot be used with streams: JSON Lines hold one record a line";
constexpr std::string_view kEmptySet = "descriptor set: the set holds no file";
constexpr std::string_view kStreamText = "the text format cannot be streamed: it has no record separator";

pb::EncodingType EncodingOf(Format format) {
  switch (format) {
    case Format::kJson: return pb::EncodingTypeJSON;
    case Format::kYaml: return pb::EncodingTypeYaml;
    case Format::kBin:
    case Format::kTxtpb: return pb::EncodingTypeBinaryPB;  // the text format goes by ConvertOptions' flags
  }
  return pb::EncodingTypeBinaryPB;
}

// The conversion options of `from` and `to`.
void SetFormats(Format from, Format to, cli::ConvertOptions* c) {
  c->from = EncodingOf(from);
  c->to = EncodingOf(to);
  c->text_from = from == Format::kTxtpb;
  c->text_to = to == Format::kTxtpb;
}

std::vector<Position> PositionsOf(const base::Error& e) {
  std::vector<Position> out;
  for (const base::Position& p : e.positions()) {
    out.push_back(Position{static_cast<std::int64_t>(p.offset), static_cast<std::int64_t>(p.line),
                           static_cast<std::int64_t>(p.column)});
  }
  return out;
}

// The print options and the required-field check, as the converter's options say.
void SetReadWriteOptions(const ConverterOptions& options, cli::ConvertOptions* c) {
  c->json.proto_names = options.proto_names;
  c->json.emit_defaults = options.emit_defaults;
  c->json.enum_numbers = options.enum_numbers;
  c->check_required = !options.allow_partial;
}

// An input fault, with the hint its data gives about the type read from `from`.
Error InputError(const base::Error& e, const gp::Message& prototype, Format from) {
  return Error(Error::Kind::kInput, e.text(), PositionsOf(e), {},
               cli::Hint(e, *prototype.GetDescriptor()->file()->pool(), EncodingOf(from)));
}

// A stream's fault about one record: the record's own error, its positions
// those of the stream. A binary record starts at its length prefix.
Error RecordError(const cli::RecordFault& fault, const gp::Message& prototype, Format from) {
  Record r;
  r.number = fault.number;
  (from == Format::kBin ? r.start.offset : r.start.line) = static_cast<std::int64_t>(fault.position);
  return Error(Error::Kind::kInput, fault.error.text(), PositionsOf(fault.error), r,
               cli::Hint(fault.error, *prototype.GetDescriptor()->file()->pool(), EncodingOf(from)));
}

Error SchemaError(const base::Error& e) { return Error(Error::Kind::kSchema, e.text()); }

Expected<Schema> Load(const cli::SchemaSource& source) {
  base::Result<cli::SchemaFiles> files =
      base::CatchOutOfMemory([&] { return cli::LoadFiles(source); });
  if (!files) return SchemaError(files.error());
  return internal::SchemaState::Make(std::move(*files));
}

}  // namespace

std::string_view FormatName(Format format) {
  switch (format) {
    case Format::kJson: return "json";
    case Format::kYaml: return "yaml";
    case Format::kBin: return "bin";
    case Format::kTxtpb: return "txtpb";
  }
  return "";
}

std::optional<Format> FormatFromName(std::string_view name) {
  for (Format f : {Format::kJson, Format::kYaml, Format::kBin, Format::kTxtpb})
    if (name == FormatName(f)) return f;
  return std::nullopt;
}

std::string Error::text() const {
  if (!record_) return message_;
  const bool binary = record_->start.line == 0;
  return "record " + std::to_string(record_->number) + (binary ? " (byte " : " (line ") +
         std::to_string(binary ? record_->start.offset : record_->start.line) + "): " + message_;
}

Expected<Schema> Schema::FromProtos(const std::vector<std::string>& protos, const std::vector<std::string>& include) {
  cli::SchemaSource source;
  source.protos = protos;
  source.proto_paths = include;
  if (protos.empty()) return Error(Error::Kind::kSchema, "no .proto file given");
  return Load(source);
}

Expected<Schema> Schema::FromDescriptorSetFile(const std::string& path) {
  cli::SchemaSource source;
  if (path.empty()) return Error(Error::Kind::kSchema, base::ErrnoText("open", path, ENOENT));
  source.descriptor_set = path;
  return Load(source);
}

Expected<Schema> Schema::FromDescriptorSet(std::string_view bytes) {
  if (bytes.empty()) return Error(Error::Kind::kSchema, std::string(kEmptySet));
  cli::SchemaSource source;
  source.descriptor_set = kSetName;
  source.descriptor_set_bytes = bytes;
  return Load(source);
}

std::string Schema::DescriptorSet() const {
  // A set is its own bytes (only the files it was asked for are built).
  if (!state_->files.set_bytes.empty()) return std::string(state_->files.set_bytes);
  // Imports first, each file once, as protoc --include_imports orders them.
  gp::FileDescriptorSet set;
  std::set<const gp::FileDescriptor*> done;
  std::vector<std::pair<const gp::FileDescriptor*, int>> todo;
  for (const gp::FileDescriptor* root : state_->files.roots) {
    if (!done.insert(root).second) continue;
    todo.emplace_back(root, 0);
    while (!todo.empty()) {
      auto& [file, next] = todo.back();
      if (next < file->dependency_count()) {
        const gp::FileDescriptor* dep = file->dependency(next++);
        if (done.insert(dep).second) todo.emplace_back(dep, 0);
        continue;
      }
      file->CopyTo(set.add_file());
      todo.pop_back();
    }
  }
  return set.SerializeAsString();
}

Expected<Converter> Schema::NewConverter(std::string_view type, const ConverterOptions& options) const {
  if (options.indent > kMaxIndent)
    return Error(Error::Kind::kArgument, std::string(kBadIndent) + std::to_string(options.indent));
  base::Result<cli::Schema> chosen = cli::ChooseType(state_->files, type);
  if (!chosen) return SchemaError(chosen.error());
  auto state = std::make_shared<internal::ConverterState>();
  state->schema = state_;
  state->type = chosen->type->full_name();
  state->prototype = chosen->prototype;
  state->options = options;
  if (state->options.indent < 0) state->options.indent = -1;
  return Converter(std::move(state));
}

const std::string& Converter::type() const { return state_->type; }

const ConverterOptions& Converter::options() const { return state_->options; }

Expected<std::string> Converter::Convert(std::string_view input, Format from, Format to) const {
  std::string out;
  Expected<void> done = Convert(input, from, to, &out);
  if (!done) return done.error();
  return out;
}

Expected<void> Converter::Convert(std::string_view input, Format from, Format to, std::string* output) const {
  cli::ConvertOptions c;
  SetFormats(from, to, &c);
  c.discard_unknown = state_->options.discard_unknown;
  c.indent = state_->options.indent;
  SetReadWriteOptions(state_->options, &c);
  try {
    // A message of its own for each call, as a converter is shared by
    // threads, on an arena: dropping it is freeing a few blocks, not every
    // small object of it; the thread's first block serves a small message.
    alignas(16) thread_local char first_block[kFirstBlock];
    gp::ArenaOptions options = cli::MessageArenaOptions();
    options.initial_block = first_block;
    options.initial_block_size = sizeof first_block;
    gp::Arena arena(options);
    gp::Message* msg = state_->prototype->New(&arena);
    base::Buffer out;
    if (base::Result<void> read = cli::ReadMessage(*msg, input, c); !read)
      return InputError(read.error(), *state_->prototype, from);
    if (base::Result<void> wrote = cli::WriteMessage(*msg, c, out); !wrote)
      return Error(Error::Kind::kOutput, wrote.error().text());
    output->assign(out.view());
  } catch (const std::bad_alloc&) {
    return Error(Error::Kind::kInput, std::string(base::kOutOfMemory));
  }
  return {};
}

namespace {

// ConvertStream's work, the converted bytes going to `write`, whose error
// is an I/O fault.
Expected<void> Stream(const internal::ConverterState& state, int in_fd, Format from, Format to, int jobs,
                      const std::function<base::Result<void>(std::string_view)>& write) {
  if (jobs < 1 || jobs > kMaxJobs)
    return Error(Error::Kind::kArgument, std::string(kBadJobs) + std::to_string(jobs));
  if (state.options.indent >= 0) return Error(Error::Kind::kArgument, std::string(kStreamIndent));
  if (from == Format::kTxtpb || to == Format::kTxtpb) return Error(Error::Kind::kArgument, std::string(kStreamText));
  cli::StreamOptions s;
  SetFormats(from, to, &s.convert);
  s.convert.discard_unknown = state.options.discard_unknown;
  SetReadWriteOptions(state.options, &s.convert);
  s.jobs = jobs;
  s.name = kInputName;
  std::optional<base::Error> write_error;
  std::optional<cli::RecordFault> fault;
  base::Result<void> done = base::CatchOutOfMemory([&] {
    return cli::ConvertStream(in_fd, *state.prototype, s, [&](std::string_view bytes) -> base::Result<void> {
      base::Result<void> wrote = write(bytes);
      if (!wrote) write_error.emplace(wrote.error());
      return wrote;
    }, &fault);
  });
  if (done) return {};
  if (fault) return RecordError(*fault, *state.prototype, from);
  if (write_error && done.error().text() == write_error->text())
    return Error(Error::Kind::kIo, done.error().text());
  const std::string read_fault = "read " + std::string(kInputName) + ": ";
  if (done.error().text().compare(0, read_fault.size(), read_fault) == 0)
    return Error(Error::Kind::kIo, done.error().text());
  // A fault of the input as a whole ("input: out of memory").
  std::string_view text = done.error().text();
  const std::string named = std::string(kInputName) + ": ";
  if (text.substr(0, named.size()) == named) text.remove_prefix(named.size());
  return Error(Error::Kind::kInput, std::string(text));
}

}  // namespace

Expected<void> Converter::ConvertStream(int in_fd, int out_fd, Format from, Format to, int jobs) const {
  return Stream(*state_, in_fd, from, to, jobs, [&](std::string_view bytes) -> base::Result<void> {
    if (const int err = base::WriteAll(out_fd, bytes); err != 0)
      return base::Error(base::ErrnoText("write", kOutputName, err));
    return {};
  });
}

Expected<void> Converter::ConvertFile(const std::string& input, const std::string& output, Format from, Format to,
                                      bool stream, int jobs) const {
  std::optional<base::OutputFile> out;
  // The output is opened only once the input could be: a missing input
  // leaves no file behind.
  auto open_output = [&]() -> Expected<void> {
    base::Result<base::OutputFile> opened = base::OutputFile::Open(output, base::StandardFds{});
    if (!opened) return Error(Error::Kind::kIo, opened.error().text());
    out.emplace(std::move(*opened));
    return {};
  };
  if (stream) {
    base::UniqueFd in = base::UniqueFd::Open(input.c_str(), O_RDONLY);
    if (!in.valid()) return Error(Error::Kind::kIo, base::ErrnoText("open", input, errno));
    if (Expected<void> opened = open_output(); !opened) return opened;
    Expected<void> done = Stream(*state_, in.get(), from, to, jobs, [&](std::string_view bytes) {
      return out->Write(bytes);
    });
    if (!done) return done;
  } else {
    base::InputFile in;
    if (base::Result<void> read = in.Open(input); !read) return Error(Error::Kind::kIo, read.error().text());
    std::string bytes;
    Expected<void> done = Convert(in.bytes(), from, to, &bytes);
    if (!in.intact()) return Error(Error::Kind::kIo, base::ErrnoText("read", input, EIO));
    if (!done) return done;
    if (Expected<void> opened = open_output(); !opened) return opened;
    if (base::Result<void> wrote = out->Write(bytes); !wrote) return Error(Error::Kind::kIo, wrote.error().text());
  }
  if (base::Result<void> committed = out->Commit(); !committed)
    return Error(Error::Kind::kIo, committed.error().text());
  return {};
}

}  // namespace pbconv
