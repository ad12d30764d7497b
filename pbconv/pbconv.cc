#include "pbconv/pbconv.h"

#include <fcntl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>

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
#include "proto/internal/record/convert.h"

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
  const gp::Descriptor* descriptor = nullptr;
  cli::Table table;
  ConverterOptions options;
};

struct WorkspaceState {
  cli::Reading reading;
  base::Buffer out;
};

}  // namespace internal

namespace {

namespace gp = google::protobuf;

constexpr int kMaxIndent = 16;
constexpr int kMaxJobs = 256;
// A thread's arena is kept between calls (so a small message costs no block
// of its own) unless it grew past this.
constexpr std::size_t kKeptArena = std::size_t{1} << 20;
// What the stream's texts call the two descriptors.
constexpr std::string_view kInputName = "input";
constexpr std::string_view kOutputName = "output";
constexpr std::string_view kSetName = "descriptor set";

constexpr std::string_view kBadIndent = "indent out of range (0 to 16): ";
constexpr std::string_view kBadJobs = "jobs out of range (1 to 256): ";
constexpr std::string_view kBadRecordSize = "max_record_size out of range (0 to 2147483647): ";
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
Error InputError(const base::Error& e, const gp::Descriptor& type, Format from) {
  return Error(Error::Kind::kInput, e.text(), PositionsOf(e), {}, cli::Hint(e, *type.file()->pool(), EncodingOf(from)));
}

// A stream's fault about one record: the record's own error, its positions
// those of the stream. A binary record starts at its length prefix.
Error RecordError(const cli::RecordFault& fault, const gp::Descriptor& type, Format from) {
  Record r;
  r.number = fault.number;
  (from == Format::kBin ? r.start.offset : r.start.line) = static_cast<std::int64_t>(fault.position);
  return Error(Error::Kind::kInput, fault.error.text(), PositionsOf(fault.error), r,
               cli::Hint(fault.error, *type.file()->pool(), EncodingOf(from)));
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

const std::vector<std::string>& Schema::warnings() const { return state_->files.warnings; }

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
  state->descriptor = chosen->type;
  state->table = chosen->table;
  state->options = options;
  if (state->options.indent < 0) state->options.indent = -1;
  return Converter(std::move(state));
}

const std::string& Converter::type() const { return state_->type; }

const ConverterOptions& Converter::options() const { return state_->options; }

namespace {

// The options of one conversion from `from` to `to`.
cli::ConvertOptions OptionsOf(const ConverterOptions& options, Format from, Format to) {
  cli::ConvertOptions c;
  SetFormats(from, to, &c);
  c.discard_unknown = options.discard_unknown;
  c.indent = options.indent;
  SetReadWriteOptions(options, &c);
  return c;
}

bool OneLineJson(const cli::ConvertOptions& c) { return c.to == pb::EncodingTypeJSON && !c.text_to && c.indent < 0; }

bool Binary(const cli::ConvertOptions& c) { return c.to == pb::EncodingTypeBinaryPB && !c.text_to; }

// Writes the message read into `reading` whole into `out`; `input_size` is
// the size of the input it was read from.
Expected<void> WriteWhole(const internal::ConverterState& state, std::size_t input_size,
                          const cli::ConvertOptions& c, const cli::Reading& reading, base::Buffer& out) {
  // The binary encoder fills its buffer from the end, moving what it wrote
  // when it grows: room for the input's size (more than its binary form
  // needs, but for the rarest messages) lets it write once, and what it
  // leaves unwritten is never touched.
  base::Result<void> wrote;
  if (Binary(c)) {
    out.Clear();
    out.Room(input_size);
    // Straight to the encoder, past the layers that pick the form.
    wrote = base::CatchOutOfMemory([&] {
      return proto::record::WriteRecord(reading.record, *state.table.context, proto::record::Form::kBinary, out);
    });
  } else {
    wrote = cli::WriteRecord(state.table, reading, c, out);
  }
  if (!wrote) return Error(Error::Kind::kOutput, wrote.error().text());
  return {};
}

// Reads `input` into `reading` and writes it whole into `out`.
Expected<void> ConvertWhole(const internal::ConverterState& state, std::string_view input, Format from,
                            const cli::ConvertOptions& c, cli::Reading& reading, base::Buffer& out) {
  if (base::Result<void> read = cli::ReadRecord(state.table, input, c, reading); !read)
    return InputError(read.error(), *state.descriptor, from);
  return WriteWhole(state, input.size(), c, reading, out);
}

// The message read into `reading` in binary to `out`, which TakesPlacedPieces:
// in pieces at their offsets as the encoder writes them, never held whole.
Expected<void> WritePlaced(const internal::ConverterState& state, const cli::Reading& reading, Sink& out) {
  std::optional<Error> refused;  // by the sink, which ended the writing
  base::Result<void> wrote = base::CatchOutOfMemory([&] {
    return proto::record::WriteBinaryInPieces(
        reading.record, *state.table.context, [&](std::string_view piece, std::uint64_t at) -> base::Result<void> {
          Expected<void> taken = out.WriteAt(piece, at);
          if (taken) return {};
          refused.emplace(taken.error());
          return base::Error(taken.error().message());
        });
  });
  if (refused) return *refused;
  if (!wrote) return Error(Error::Kind::kOutput, wrote.error().text());
  return {};
}

// Convert to a sink: one-line JSON in pieces as it is written, so that its
// text is never held whole; binary in pieces at their offsets when the sink
// takes them so, else whole in one Write; any other output whole, then in
// one Write, the sink opened once it is made.
Expected<void> ConvertTo(const internal::ConverterState& state, std::string_view input, Format from,
                         const cli::ConvertOptions& c, cli::Reading& reading, base::Buffer& bytes, Sink& out) {
  if (!OneLineJson(c) && !Binary(c)) {
    if (Expected<void> done = ConvertWhole(state, input, from, c, reading, bytes); !done) return done;
    if (Expected<void> opened = out.Open(); !opened) return opened;
    return out.Write(bytes.view());
  }
  if (base::Result<void> read = cli::ReadRecord(state.table, input, c, reading); !read)
    return InputError(read.error(), *state.descriptor, from);
  if (Expected<void> opened = out.Open(); !opened) return opened;
  if (Binary(c)) {
    if (out.TakesPlacedPieces()) return WritePlaced(state, reading, out);
    if (Expected<void> done = WriteWhole(state, input.size(), c, reading, bytes); !done) return done;
    return out.Write(bytes.view());
  }
  std::optional<Error> refused;  // by the sink, which ended the writing
  base::Result<void> wrote = cli::WriteRecord(state.table, reading, c, bytes, [&](std::string_view piece) {
    Expected<void> taken = out.Write(piece);
    if (taken) return base::Result<void>();
    refused.emplace(taken.error());
    return base::Result<void>(base::Error(taken.error().message()));
  });
  if (refused) return *refused;
  if (!wrote) return Error(Error::Kind::kOutput, wrote.error().text());
  if (bytes.empty()) return {};
  return out.Write(bytes.view());
}

// The thread's own workspace, for calls that bring none: kept between calls
// (so a small message costs no block of its own), trimmed after each, as a
// converter is shared by threads and a large message's memory should not
// outlive its call. A sink that converts again on the same thread gets a
// workspace of its own.
class ThreadWorkspace {
 public:
  ThreadWorkspace() : own_(busy_ ? std::make_unique<Workspace>() : nullptr) { busy_ = true; }
  ~ThreadWorkspace() {
    if (own_) return;
    kept_.Trim();
    busy_ = false;
  }
  Workspace& get() { return own_ ? *own_ : kept_; }

 private:
  std::unique_ptr<Workspace> own_;
  static thread_local Workspace kept_;
  static thread_local bool busy_;
};

thread_local Workspace ThreadWorkspace::kept_;
thread_local bool ThreadWorkspace::busy_ = false;

}  // namespace

Expected<void> Sink::WriteAt(std::string_view, std::uint64_t) {
  return Error(Error::Kind::kArgument, "this sink takes no pieces at offsets");
}

Workspace::Workspace() noexcept = default;
Workspace::~Workspace() = default;
Workspace::Workspace(Workspace&&) noexcept = default;
Workspace& Workspace::operator=(Workspace&&) noexcept = default;

internal::WorkspaceState& Workspace::state() {
  if (!state_) state_ = std::make_unique<internal::WorkspaceState>();
  return *state_;
}

void Workspace::Trim() {
  if (state_ && (state_->reading.arena.reserved() > kKeptArena || state_->out.capacity() > kKeptArena)) state_.reset();
}

Expected<std::string> Converter::Convert(std::string_view input, Format from, Format to) const {
  std::string out;
  Expected<void> done = Convert(input, from, to, &out);
  if (!done) return done.error();
  return out;
}

Expected<void> Converter::Convert(std::string_view input, Format from, Format to, std::string* output) const {
  const cli::ConvertOptions c = OptionsOf(state_->options, from, to);
  try {
    ThreadWorkspace own;
    internal::WorkspaceState& w = own.get().state();
    if (Expected<void> done = ConvertWhole(*state_, input, from, c, w.reading, w.out); !done) return done;
    output->assign(w.out.view());
  } catch (const std::bad_alloc&) {
    return Error(Error::Kind::kInput, std::string(base::kOutOfMemory));
  }
  return {};
}

Expected<std::string_view> Converter::Convert(std::string_view input, Format from, Format to,
                                              Workspace& workspace) const {
  const cli::ConvertOptions c = OptionsOf(state_->options, from, to);
  try {
    internal::WorkspaceState& w = workspace.state();
    if (Expected<void> done = ConvertWhole(*state_, input, from, c, w.reading, w.out); !done) return done.error();
    return w.out.view();
  } catch (const std::bad_alloc&) {
    return Error(Error::Kind::kInput, std::string(base::kOutOfMemory));
  }
}

Expected<void> Converter::Convert(std::string_view input, Format from, Format to, Sink& out,
                                  Workspace* workspace) const {
  const cli::ConvertOptions c = OptionsOf(state_->options, from, to);
  try {
    if (workspace != nullptr) {
      internal::WorkspaceState& w = workspace->state();
      return ConvertTo(*state_, input, from, c, w.reading, w.out, out);
    }
    ThreadWorkspace own;
    internal::WorkspaceState& w = own.get().state();
    return ConvertTo(*state_, input, from, c, w.reading, w.out, out);
  } catch (const std::bad_alloc&) {
    return Error(Error::Kind::kInput, std::string(base::kOutOfMemory));
  }
}

namespace {

// ConvertStream's work, the converted bytes going to `out`.
Expected<void> Stream(const internal::ConverterState& state, int in_fd, Format from, Format to,
                      const StreamOptions& options, Sink& out) {
  if (options.jobs < 1 || options.jobs > kMaxJobs)
    return Error(Error::Kind::kArgument, std::string(kBadJobs) + std::to_string(options.jobs));
  if (options.max_record_size > cli::kMaxRecordSize)
    return Error(Error::Kind::kArgument, std::string(kBadRecordSize) + std::to_string(options.max_record_size));
  if (state.options.indent >= 0) return Error(Error::Kind::kArgument, std::string(kStreamIndent));
  if (from == Format::kTxtpb || to == Format::kTxtpb) return Error(Error::Kind::kArgument, std::string(kStreamText));
  cli::StreamOptions s;
  SetFormats(from, to, &s.convert);
  s.convert.discard_unknown = state.options.discard_unknown;
  SetReadWriteOptions(state.options, &s.convert);
  s.jobs = options.jobs;
  s.max_record_size = options.max_record_size;
  s.name = options.input_name;
  if (Expected<void> opened = out.Open(); !opened) return opened;
  std::optional<Error> refused;  // by the sink, which ended the stream
  std::optional<cli::RecordFault> fault;
  base::Result<void> done = base::CatchOutOfMemory([&] {
    return cli::ConvertStream(in_fd, state.table, s, [&](std::string_view bytes) -> base::Result<void> {
      Expected<void> wrote = out.Write(bytes);
      if (wrote) return {};
      refused.emplace(wrote.error());
      return base::Error(wrote.error().message());
    }, &fault);
  });
  if (done) return {};
  if (fault) return RecordError(*fault, *state.descriptor, from);
  if (refused) return *refused;
  const std::string read_fault = "read " + options.input_name + ": ";
  if (done.error().text().compare(0, read_fault.size(), read_fault) == 0)
    return Error(Error::Kind::kIo, done.error().text());
  // A fault of the input as a whole ("NAME: out of memory").
  std::string_view text = done.error().text();
  const std::string named = options.input_name + ": ";
  if (text.substr(0, named.size()) == named) text.remove_prefix(named.size());
  return Error(Error::Kind::kInput, std::string(text));
}

// A sink that writes to a descriptor, which it leaves open.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  Expected<void> Write(std::string_view bytes) override {
    if (const int err = base::WriteAll(fd_, bytes); err != 0)
      return Error(Error::Kind::kIo, base::ErrnoText("write", kOutputName, err));
    return {};
  }

 private:
  int fd_;
};

// A sink that writes to the atomic output `out`, opened as late as the
// conversion allows: a missing or bad input leaves no file behind.
class FileSink : public Sink {
 public:
  explicit FileSink(const std::string& path) : path_(path) {}
  Expected<void> Open() override {
    base::Result<base::OutputFile> opened = base::OutputFile::Open(path_, base::StandardFds{});
    if (!opened) return Error(Error::Kind::kIo, opened.error().text());
    out_.emplace(std::move(*opened));
    return {};
  }
  Expected<void> Write(std::string_view bytes) override {
    if (base::Result<void> wrote = out_->Write(bytes); !wrote) return Error(Error::Kind::kIo, wrote.error().text());
    return {};
  }
  bool TakesPlacedPieces() const override { return out_->TakesPlacedPieces(); }
  Expected<void> WriteAt(std::string_view bytes, std::uint64_t offset) override {
    if (base::Result<void> wrote = out_->WriteAt(bytes, offset); !wrote)
      return Error(Error::Kind::kIo, wrote.error().text());
    return {};
  }
  Expected<void> Commit() {
    if (base::Result<void> committed = out_->Commit(); !committed)
      return Error(Error::Kind::kIo, committed.error().text());
    return {};
  }

 private:
  const std::string& path_;
  std::optional<base::OutputFile> out_;
};

}  // namespace

Expected<void> Converter::ConvertStream(int in_fd, int out_fd, Format from, Format to, int jobs) const {
  FdSink out(out_fd);
  StreamOptions options;
  options.jobs = jobs;
  return Stream(*state_, in_fd, from, to, options, out);
}

Expected<void> Converter::ConvertStream(int in_fd, Sink& out, Format from, Format to,
                                        const StreamOptions& options) const {
  return Stream(*state_, in_fd, from, to, options, out);
}

Expected<void> Converter::ConvertFile(const std::string& input, const std::string& output, Format from, Format to,
                                      bool stream, int jobs) const {
  FileSink out(output);
  if (stream) {
    base::UniqueFd in = base::UniqueFd::Open(input.c_str(), O_RDONLY);
    if (!in.valid()) return Error(Error::Kind::kIo, base::ErrnoText("open", input, errno));
    StreamOptions options;
    options.jobs = jobs;
    if (Expected<void> done = Stream(*state_, in.get(), from, to, options, out); !done) return done;
  } else {
    // The message's strings view the input until it is written, so an input
    // that is also the output is read rather than mapped.
    base::InputFile in;
    base::WrittenAt written;
    written.path = output;
    if (base::Result<void> read = in.Open(input, written); !read) return Error(Error::Kind::kIo, read.error().text());
    // A mapped file that shrank meanwhile reads as zeros, which must not
    // reach the output: checked before it is opened, and at the end.
    struct Checked : Sink {
      Checked(Sink& out, const base::InputFile& in, const std::string& path) : out(out), in(in), path(path) {}
      Expected<void> Open() override {
        if (!in.intact()) return Error(Error::Kind::kIo, base::ErrnoText("read", path, EIO));
        return out.Open();
      }
      Expected<void> Write(std::string_view bytes) override { return out.Write(bytes); }
      bool TakesPlacedPieces() const override { return out.TakesPlacedPieces(); }
      Expected<void> WriteAt(std::string_view bytes, std::uint64_t offset) override {
        return out.WriteAt(bytes, offset);
      }
      Sink& out;
      const base::InputFile& in;
      const std::string& path;
    } checked(out, in, input);
    Expected<void> done = Convert(in.bytes(), from, to, checked);
    if (!in.intact()) return Error(Error::Kind::kIo, base::ErrnoText("read", input, EIO));
    if (!done) return done;
  }
  return out.Commit();
}

}  // namespace pbconv
