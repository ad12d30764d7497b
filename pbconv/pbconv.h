// pbconv: conversion of Protocol Buffers messages of any schema between proto3
// JSON, YAML, the binary wire format and the text format, for programs. This is the library's
// one public header; everything it includes is the standard library's.
//
//   pbconv::Expected<pbconv::Schema> schema = pbconv::Schema::FromProtos({"shop/order.proto"}, {"examples"});
//   if (!schema) return Fail(schema.error().text());
//   pbconv::Expected<pbconv::Converter> conv = schema->NewConverter("shop.Order");
//   pbconv::Expected<std::string> bin = conv->Convert(R"({"id": "7"})", pbconv::Format::kJson, pbconv::Format::kBin);
//
// Nothing here throws: every fallible call returns an Expected, a value or an
// Error. A Schema and a Converter are cheap to copy (copies share their
// state), immutable once made, and safe to use from many threads at once.
#ifndef PBCONV_PBCONV_H_
#define PBCONV_PBCONV_H_

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pbconv {

// The encodings a conversion reads and writes.
enum class Format {
  kJson,  // proto3 JSON; in streams, JSON Lines (one message a line, blank lines skipped)
  kYaml,  // YAML, read by the schema and written for YAML 1.1 readers too, as the command
          // does (its manual page, YAML); in streams, documents separated by "---"
  kBin,   // the binary wire format; in streams, varint-length-delimited records
  kTxtpb,  // the Protocol Buffers text format, as protoc --encode and --decode take and write it; not in streams
};

// The word of a format: "json", "yaml", "bin" or "txtpb".
std::string_view FormatName(Format format);
// The format a word names, exactly as FormatName spells it; nullopt for any other word.
std::optional<Format> FormatFromName(std::string_view name);

// A place in the input an error points at.
struct Position {
  std::int64_t offset = -1;  // byte offset from the input's start; -1 when not known
  std::int64_t line = 0;     // from 1; 0 when the error names no line
  std::int64_t column = 0;   // from 1, in characters; 0 when the error names no column
};

// The record of a stream an error is about.
struct Record {
  std::uint64_t number = 0;  // from 1
  // Where the record starts: its first line in a JSON or YAML stream, the
  // byte offset of its length prefix in a binary one.
  Position start;
};

class Error {
 public:
  enum class Kind {
    kSchema,    // a .proto file or descriptor set that cannot be built, or a message type it lacks
    kArgument,  // a call that cannot be carried out as asked (an option out of its range)
    kInput,     // input that is not a valid message (or stream) of its format and type
    kOutput,    // a message that cannot be written in the output format
    kIo,        // a file or descriptor that could not be opened, read or written ("read PATH: reason")
  };

  Error(Kind kind, std::string message, std::vector<Position> positions = {}, std::optional<Record> record = {},
        std::string hint = {})
      : kind_(kind),
        message_(std::move(message)),
        positions_(std::move(positions)),
        record_(record),
        hint_(std::move(hint)) {}

  Kind kind() const { return kind_; }
  // The fault as the library words it, e.g. "proto: (line 1:20): invalid
  // value for bool type: 3"; for a schema, one line a fault, each
  // "FILE:LINE:COLUMN: message" (or "FILE: message" for a whole file).
  // Positions inside it are those of `positions()`.
  const std::string& message() const { return message_; }
  // The places in the input the message names (for a stream: lines of the
  // stream), first the one the fault is at. Empty when it names none.
  const std::vector<Position>& positions() const { return positions_; }
  // The stream record at fault, for errors of ConvertStream about one record.
  const std::optional<Record>& record() const { return record_; }
  // The whole text: "record N (line L): MESSAGE" (or "(byte B)" for binary
  // input) for a record, else the message.
  std::string text() const;
  // For an input fault a person can mend, what the `pbconv` command says on
  // its "hint:" line: the nearest field names of the message after an
  // unknown member (`nearest fields of shop.Order: "name", "nickName"`), or
  // what a field takes after a value it cannot take (`field "count" takes an
  // int32 (...)`, in YAML's words for YAML input). Empty otherwise.
  const std::string& hint() const { return hint_; }

 private:
  Kind kind_;
  std::string message_;
  std::vector<Position> positions_;
  std::optional<Record> record_;
  std::string hint_;
};

// A value of type T, or the Error that kept it from being made.
template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}    // NOLINT: implicit by design
  Expected(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() & { assert(ok()); return *value_; }
  const T& value() const& { assert(ok()); return *value_; }
  T&& value() && { assert(ok()); return std::move(*value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only valid when !ok().
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

template <>
class [[nodiscard]] Expected<void> {
 public:
  Expected() = default;
  Expected(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<Error> error_;
};

struct ConverterOptions {
  // Skip JSON and YAML members the schema does not have, and drop unknown
  // fields of binary input (by default the first is an error and the second
  // are kept in binary output).
  bool discard_unknown = false;
  // JSON output on several lines, this many blanks a level (0 to 16); below
  // 0, one line. Other output formats do not use it; streams refuse it.
  int indent = -1;
  // The proto3 JSON print options, for JSON and YAML output. proto_names:
  // members named as the fields are declared, not by their JSON names.
  // emit_defaults: unset fields written at their default values, namely every
  // field without presence, every list ([]) and map ({}), and every proto2
  // scalar, string, bytes or enum field outside a oneof; never an unset
  // message, a oneof member, a proto3 `optional` field or an extension.
  // enum_numbers: enum values as numbers (google.protobuf.NullValue stays
  // null). Input takes either name and either enum form whatever these say.
  bool proto_names = false;
  bool emit_defaults = false;
  bool enum_numbers = false;
  // Accept messages that lack proto2 required fields. By default reading one
  // fails with kInput, "missing required fields: PATHS", the paths as the
  // runtime's InitializationErrorString() writes them ("parts[0].sku, id";
  // an Any's payload under the Any's "value.").
  bool allow_partial = false;
};

class Converter;

// Where a conversion hands its output, for a program that sends it on as it
// is made (a file it replaces, a socket) rather than holding it whole.
class Sink {
 public:
  virtual ~Sink() = default;
  // Called once, before the first Write or WriteAt: in Convert, once the
  // input has been read as a message and, for output that is made whole
  // before it is handed over (YAML, the text format, indented JSON), once
  // that output is made; in ConvertStream, before the stream is read. A
  // program may open its output here, so that input that cannot be
  // converted leaves no output behind. An error ends the conversion, which
  // returns it unchanged.
  virtual Expected<void> Open() { return {}; }
  // Takes the next bytes of the output; an error ends the conversion, which
  // returns it unchanged. One-line JSON comes in pieces as it is written,
  // every other output of Convert in one call. One-line JSON and binary
  // output open the sink before they are written, so a fault that only
  // writing finds (kOutput) may come after Open or after some pieces.
  virtual Expected<void> Write(std::string_view bytes) = 0;
  // Whether the sink, once opened, takes binary output in pieces each at its
  // offset from the output's start (WriteAt) rather than whole in one Write,
  // so that the output of a large message is never held whole: a file that
  // can be written anywhere. Asked after Open, by Convert only.
  virtual bool TakesPlacedPieces() const { return false; }
  // Takes `bytes` for offset `offset` of the output, for a sink that
  // TakesPlacedPieces(): pieces of up to about a mebibyte, in no particular
  // order (the last first), together the whole output, each byte once. An
  // error ends the conversion, which returns it unchanged; after a failure
  // the pieces taken are no whole output.
  virtual Expected<void> WriteAt(std::string_view bytes, std::uint64_t offset);
};

namespace internal {
struct SchemaState;
struct ConverterState;
struct WorkspaceState;
}  // namespace internal

// The memory a conversion works in: the message read (on blocks kept from
// one conversion to the next) and the output made. Without one, a
// conversion uses its thread's own, which it trims after each call; a
// program that converts one large message and exits may hand one in and
// leave it to the end of the process (the system drops its pages faster than
// they are given back one block at a time). One conversion at a time.
class Workspace {
 public:
  Workspace() noexcept;
  ~Workspace();
  Workspace(Workspace&&) noexcept;
  Workspace& operator=(Workspace&&) noexcept;

  // Gives back what the workspace grew to beyond about 1 MiB (for a large
  // message); the output it holds is then gone.
  void Trim();

 private:
  friend class Converter;
  internal::WorkspaceState& state();

  std::unique_ptr<internal::WorkspaceState> state_;  // made at first use
};

struct StreamOptions {
  // Conversion threads, 1 to 256; 1 converts on the calling thread.
  int jobs = 1;
  // The largest record, in bytes without its length prefix or line break
  // (0 to 2147483647, the binary form's own limit): a length prefix
  // announcing more fails at once, a longer line or document as soon as
  // that much of it has come ("the length prefix announces more than MAX
  // bytes", "the record holds more than MAX bytes").
  std::uint64_t max_record_size = 2147483647;
  // What read faults call the input: "read NAME: reason".
  std::string input_name = "input";
};

// A set of message types: .proto files compiled at run time, or a serialized
// FileDescriptorSet. The well-known types (google/protobuf/*.proto) are
// always available, without an import folder and without being in the set.
class Schema {
 public:
  // Compiles `protos`, each a path inside one of the `include` folders or
  // relative to one of them (as protoc takes them), imports looked up in
  // `include` in order (empty: the current folder). Fails with kSchema: the
  // compiler's faults, one a line, "FILE:LINE:COLUMN: message" (from 1).
  static Expected<Schema> FromProtos(const std::vector<std::string>& protos,
                                     const std::vector<std::string>& include = {});
  // Reads a FileDescriptorSet, as `protoc --descriptor_set_out --include_imports`
  // writes it, from the file `path`. Fails with kSchema ("open PATH: reason",
  // "PATH: not a FileDescriptorSet", or a file of the set that cannot be built).
  static Expected<Schema> FromDescriptorSetFile(const std::string& path);
  // The same from the set's bytes; "descriptor set" stands for PATH in errors.
  static Expected<Schema> FromDescriptorSet(std::string_view bytes);

  // What the compiler had to say about files it built all the same, each
  // once: "FILE: no syntax statement; read as proto2".
  const std::vector<std::string>& warnings() const;

  // The serialized FileDescriptorSet of the schema's files and every file
  // they import (the well-known types they use included): FromDescriptorSet
  // of it gives the same types, with no .proto file needed.
  std::string DescriptorSet() const;

  // A converter of the message type `type` (its full name, a leading "."
  // allowed; empty picks the one top-level message of the schema's own
  // files). Fails with kSchema: "unknown message type NAME", or a text
  // saying that the schema defines no message or several; with kArgument
  // for options out of their range.
  Expected<Converter> NewConverter(std::string_view type, const ConverterOptions& options = {}) const;

 private:
  explicit Schema(std::shared_ptr<const internal::SchemaState> state) : state_(std::move(state)) {}
  friend struct internal::SchemaState;

  std::shared_ptr<const internal::SchemaState> state_;
};

// One message type of a schema with its options. Keeps what it needs of its
// schema alive.
class Converter {
 public:
  // The message type's full name.
  const std::string& type() const;
  const ConverterOptions& options() const;

  // `input`, one message in `from`, as bytes in `to`. Fails with kInput: the
  // decoder's text with the positions of the fault, each with its byte
  // offset, and its line and column in JSON, YAML and the text format (for
  // YAML, where the faulty node starts; the reader may know a line without
  // its column), or
  // kOutput when the message cannot be written in `to`.
  Expected<std::string> Convert(std::string_view input, Format from, Format to) const;
  // The same into `*output`, which it replaces (its room reused).
  Expected<void> Convert(std::string_view input, Format from, Format to, std::string* output) const;
  // The same into `workspace`, without a copy: the output stays there until
  // the workspace's next use. The workspace's blocks and output room are
  // reused from call to call rather than asked for again.
  Expected<std::string_view> Convert(std::string_view input, Format from, Format to, Workspace& workspace) const;
  // The same to `out` (see Sink for when it is called), reading the message
  // into `*workspace` (nullptr: the thread's own). Fails as above, or with the
  // first error of `out`, unchanged.
  Expected<void> Convert(std::string_view input, Format from, Format to, Sink& out,
                         Workspace* workspace = nullptr) const;

  // Converts every record of the stream read from `in_fd` to its end and
  // writes the converted stream to `out_fd`, in input order, on `jobs`
  // threads (1 to 256; 1 converts on the calling thread). Memory stays
  // bounded by the jobs and the largest record, not by the stream. A bad
  // record stops the conversion after every record before it has been
  // written: kInput with its record() and the positions of the message in
  // the stream (offsets from the stream's start, lines of the stream).
  // Fails with kIo for a read or write error ("read input: reason", "write
  // output: reason"), kArgument for `jobs` out of range or an indent. The
  // descriptors stay open. The text format has no records: kArgument.
  Expected<void> ConvertStream(int in_fd, int out_fd, Format from, Format to, int jobs = 1) const;
  // The same, the converted stream going to `out` (its Open called before
  // anything is read), as `options` say. Fails as above (kArgument for
  // max_record_size out of range too), or with the first error of `out`,
  // unchanged.
  Expected<void> ConvertStream(int in_fd, Sink& out, Format from, Format to, const StreamOptions& options) const;

  // Converts the file `input`, one message (or with `stream`, a stream of
  // records on `jobs` threads), into the file `output`, so that a failure
  // leaves no trace: a regular file (or a missing one) is written to a
  // temporary file in its folder that takes its place, keeping its mode and
  // owner, only once the whole conversion succeeded and reached the disk; a
  // device, pipe or descriptor named by path (/dev/stdout, /dev/fd/N) is
  // written in place. Fails as Convert or ConvertStream, or with kIo: "open
  // PATH: reason", "read PATH: reason", "write PATH: reason", "rename PATH:
  // reason".
  Expected<void> ConvertFile(const std::string& input, const std::string& output, Format from, Format to,
                             bool stream = false, int jobs = 1) const;

 private:
  explicit Converter(std::shared_ptr<const internal::ConverterState> state) : state_(std::move(state)) {}
  friend class Schema;

  std::shared_ptr<const internal::ConverterState> state_;
};

}  // namespace pbconv

#endif  // PBCONV_PBCONV_H_
