// pbconv._pbconv: the Python module's native part, a thin skin over
// <pbconv/pbconv.h>. It turns arguments into the API's, releases the GIL
// while the API works, and raises the API's errors as pbconv.Error (a
// ValueError) and pbconv.SchemaError. What needs Python objects (file
// objects of streams) is left to pbconv/__init__.py.
#include <Python.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "pbconv/pbconv.h"

namespace py = pybind11;

namespace {

pbconv::Format ParseFormat(const std::string& word) {
  std::optional<pbconv::Format> f = pbconv::FormatFromName(word);
  if (!f) throw py::value_error("unknown format '" + word + "' (json, yaml, bin or txtpb)");
  return *f;
}

py::object Optional(std::int64_t v, std::int64_t none) { return v == none ? py::none() : py::object(py::int_(v)); }

// Raises `e` as the exception class of the Python package that matches its kind.
[[noreturn]] void Raise(const pbconv::Error& e) {
  if (e.kind() == pbconv::Error::Kind::kArgument) throw py::value_error(e.message());
  if (e.kind() == pbconv::Error::Kind::kIo) {
    PyErr_SetString(PyExc_OSError, e.message().c_str());
    throw py::error_already_set();
  }
  py::module_ errors = py::module_::import("pbconv._errors");
  py::object cls = errors.attr(e.kind() == pbconv::Error::Kind::kSchema ? "SchemaError" : "Error");
  // The first place the message names, else where its record starts.
  pbconv::Position at;
  if (!e.positions().empty()) {
    at = e.positions().front();
  } else if (e.record()) {
    at = e.record()->start;
  }
  py::list positions;
  for (const pbconv::Position& p : e.positions())
    positions.append(py::make_tuple(Optional(p.offset, -1), Optional(p.line, 0), Optional(p.column, 0)));
  py::object record = e.record() ? py::object(py::int_(e.record()->number)) : py::none();
  py::object exc = cls(e.text(), py::arg("message") = e.message(), py::arg("line") = Optional(at.line, 0),
                       py::arg("column") = Optional(at.column, 0), py::arg("offset") = Optional(at.offset, -1),
                       py::arg("record") = record, py::arg("positions") = positions,
                       py::arg("hint") = e.hint().empty() ? py::object(py::none()) : py::object(py::str(e.hint())));
  PyErr_SetObject(cls.ptr(), exc.ptr());
  throw py::error_already_set();
}

template <typename T>
T Take(pbconv::Expected<T> r) {
  if (!r) Raise(r.error());
  return std::move(*r);
}

// The bytes of a conversion's input: a str's UTF-8, or a buffer's bytes
// (bytes, bytearray, memoryview, ...), which stay valid while the Input
// lives, the GIL released or not (a bytes or str cannot change; a buffer is
// held, so a bytearray cannot be resized meanwhile).
class Input {
 public:
  Input() = default;
  explicit Input(const py::handle& data) {
    if (!Take(data.ptr())) throw py::error_already_set();
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (held_) PyBuffer_Release(&view_);
  }

  // False with the Python error set when `data` is none of those.
  bool Take(PyObject* data) {
    if (PyBytes_Check(data)) {
      bytes_ = std::string_view(PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data)));
      return true;
    }
    if (PyUnicode_Check(data)) {
      Py_ssize_t n = 0;
      const char* s = PyUnicode_AsUTF8AndSize(data, &n);
      if (s == nullptr) return false;
      bytes_ = std::string_view(s, static_cast<std::size_t>(n));
      return true;
    }
    if (PyObject_GetBuffer(data, &view_, PyBUF_C_CONTIGUOUS) != 0) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "input must be bytes, bytearray, memoryview or str, not %.200s",
                   Py_TYPE(data)->tp_name);
      return false;
    }
    held_ = true;
    bytes_ = std::string_view(static_cast<const char*>(view_.buf), static_cast<std::size_t>(view_.len));
    return true;
  }
  std::string_view bytes() const { return bytes_; }

 private:
  Py_buffer view_{};
  bool held_ = false;
  std::string_view bytes_;
};

// convert() is the call made once a message, so it bypasses pybind11's
// dispatch (which allocates its argument lists on every call): a plain
// fast-call method whose words are interned once, here. A literal "json" in
// the caller's code is the same object, so a word is usually told by its
// address alone.
constexpr pbconv::Format kFormats[] = {pbconv::Format::kJson, pbconv::Format::kYaml, pbconv::Format::kBin,
                                       pbconv::Format::kTxtpb};
PyObject* format_words[std::size(kFormats)];
PyObject* argument_names[3];  // data, src, dst
constexpr const char* kArgumentNames[] = {"data", "src", "dst"};

// One-line JSON of an input of at least this many bytes is copied into its
// bytes object piece by piece as it is written, rather than made whole and
// then copied: the whole text is never held twice.
constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;

// Takes one-line JSON in pieces into a bytes object that grows as needed,
// the GIL taken back only to make and grow it (a few times a message:
// growth doubles, and moves no bytes where the allocator remaps them).
class BytesSink : public pbconv::Sink {
 public:
  BytesSink(std::size_t expected, PyThreadState* released) : expected_(expected), released_(released) {}
  BytesSink(const BytesSink&) = delete;
  BytesSink& operator=(const BytesSink&) = delete;
  ~BytesSink() { Py_XDECREF(bytes_); }

  pbconv::Expected<void> Write(std::string_view piece) override {
    if (size_ + piece.size() > capacity_ && !Grow(size_ + piece.size()))
      return pbconv::Error(pbconv::Error::Kind::kOutput, "out of memory");
    std::memcpy(PyBytes_AS_STRING(bytes_) + size_, piece.data(), piece.size());
    size_ += piece.size();
    return {};
  }

  // Whether the conversion failed for want of memory for the bytes object.
  bool no_memory() const { return no_memory_; }
  // The bytes object, cut to what was written; call with the GIL held.
  PyObject* Take() {
    if (bytes_ == nullptr) return PyBytes_FromStringAndSize(nullptr, 0);
    if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size_)) != 0) return nullptr;
    return std::exchange(bytes_, nullptr);
  }

 private:
  bool Grow(std::size_t need) {
    const std::size_t capacity = std::max({need, capacity_ * 2, expected_});
    PyEval_RestoreThread(released_);
    if (bytes_ == nullptr) {
      bytes_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
    } else if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(capacity)) != 0) {
      bytes_ = nullptr;  // freed by the failed resize
    }
    if (bytes_ == nullptr) {
      PyErr_Clear();
      no_memory_ = true;
    } else {
      capacity_ = capacity;
    }
    released_ = PyEval_SaveThread();
    return !no_memory_;
  }

  std::size_t expected_;
  PyThreadState* released_;
  PyObject* bytes_ = nullptr;
  std::size_t size_ = 0, capacity_ = 0;
  bool no_memory_ = false;
};

bool FormatOf(PyObject* word, pbconv::Format* out) {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (word == format_words[i]) {
      *out = kFormats[i];
      return true;
    }
  }
  if (!PyUnicode_Check(word)) {
    PyErr_Format(PyExc_TypeError, "a format must be a str, not %.200s", Py_TYPE(word)->tp_name);
    return false;
  }
  Py_ssize_t n = 0;
  if (const char* s = PyUnicode_AsUTF8AndSize(word, &n); s != nullptr) {
    if (std::optional<pbconv::Format> f = pbconv::FormatFromName(std::string_view(s, static_cast<std::size_t>(n)))) {
      *out = *f;
      return true;
    }
  }
  PyErr_Clear();
  PyErr_Format(PyExc_ValueError, "unknown format %R (json, yaml, bin or txtpb)", word);
  return false;
}

// Which of data, src and dst the keyword `name` is; -1 with a TypeError for any other.
int ArgumentIndex(PyObject* name) {
  for (int i = 0; i < 3; ++i)
    if (name == argument_names[i]) return i;
  for (int i = 0; i < 3; ++i)
    if (PyUnicode_Check(name) && PyUnicode_Compare(name, argument_names[i]) == 0) return i;
  PyErr_Format(PyExc_TypeError, "convert() got an unexpected keyword argument %R", name);
  return -1;
}

PyObject* FastConvert(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* given[3] = {nullptr, nullptr, nullptr};
  if (nargs > 3) {
    PyErr_Format(PyExc_TypeError, "convert() takes 3 arguments (%zd given)", nargs);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) given[i] = args[i];
  const Py_ssize_t keywords = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t i = 0; i < keywords; ++i) {
    const int at = ArgumentIndex(PyTuple_GET_ITEM(kwnames, i));
    if (at < 0) return nullptr;
    if (given[at] != nullptr) {
      PyErr_Format(PyExc_TypeError, "convert() got multiple values for argument '%s'", kArgumentNames[at]);
      return nullptr;
    }
    given[at] = args[nargs + i];
  }
  for (int i = 0; i < 3; ++i) {
    if (given[i] == nullptr) {
      PyErr_Format(PyExc_TypeError, "convert() missing required argument '%s'", kArgumentNames[i]);
      return nullptr;
    }
  }
  const auto* conv = static_cast<const pbconv::Converter*>(
      reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder().value_ptr());
  pbconv::Format from, to;
  if (conv == nullptr || !FormatOf(given[1], &from) || !FormatOf(given[2], &to)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "the converter was never made");
    return nullptr;
  }
  Input input;
  if (!input.Take(given[0])) return nullptr;
  // The output stays in the thread's workspace until it is copied into the
  // bytes object: the one copy a call makes. The GIL is released for every
  // input: handing it on and taking it back (about 40-90 ns) costs less
  // than converting even an empty message.
  thread_local pbconv::Workspace workspace;
  const bool pieces = to == pbconv::Format::kJson && input.bytes().size() >= kPiecesFrom && conv->options().indent < 0;
  PyThreadState* released = PyEval_SaveThread();
  std::optional<pbconv::Expected<std::string_view>> out;
  std::optional<BytesSink> sink;
  std::optional<pbconv::Expected<void>> written;
  if (pieces) {
    sink.emplace(input.bytes().size() * 2, released);
    written.emplace(conv->Convert(input.bytes(), from, to, *sink, &workspace));
  } else {
    out.emplace(conv->Convert(input.bytes(), from, to, workspace));
  }
  PyEval_RestoreThread(released);
  if (pieces ? !*written : !*out) {
    if (pieces && sink->no_memory()) return PyErr_NoMemory();
    try {
      Raise(pieces ? written->error() : out->error());
    } catch (py::error_already_set& e) {
      e.restore();
    } catch (const py::builtin_exception& e) {
      e.set_error();
    } catch (const std::exception& e) {
      PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
  }
  PyObject* bytes = pieces ? sink->Take()
                           : PyBytes_FromStringAndSize((*out)->data(), static_cast<Py_ssize_t>((*out)->size()));
  workspace.Trim();
  return bytes;
}

PyMethodDef convert_method = {
    "convert", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(FastConvert)),
    METH_FASTCALL | METH_KEYWORDS,
    R"(convert($self, /, data, src, dst)
--

Converts one message.

data: the message in `src` (bytes, bytearray, memoryview, or str for JSON,
YAML and the text format). src, dst: "json", "yaml", "bin" or "txtpb".
Returns the bytes in `dst`.
Raises pbconv.Error for input that is not such a message, with .message,
.offset of the fault, .line and .column where the input has lines;
ValueError for an unknown format word. The GIL is released while the
message converts, so threads sharing a converter convert in parallel.)"};

pbconv::Schema MakeSchema(std::optional<std::vector<std::string>> protos,
                          std::optional<std::vector<std::string>> include, py::object descriptor_set) {
  const bool has_set = !descriptor_set.is_none();
  if (protos.has_value() == has_set) throw py::value_error("give either protos or descriptor_set");
  if (include && has_set) throw py::value_error("include applies to protos only");
  // The errors are raised once the GIL is held again.
  std::optional<pbconv::Expected<pbconv::Schema>> made;
  if (protos) {
    py::gil_scoped_release unlocked;
    made.emplace(pbconv::Schema::FromProtos(*protos, include.value_or(std::vector<std::string>{})));
  } else if (PyUnicode_Check(descriptor_set.ptr()) || PyObject_HasAttrString(descriptor_set.ptr(), "__fspath__")) {
    const std::string path = py::module_::import("os").attr("fsdecode")(descriptor_set).cast<std::string>();
    py::gil_scoped_release unlocked;
    made.emplace(pbconv::Schema::FromDescriptorSetFile(path));
  } else {
    Input bytes(descriptor_set);
    py::gil_scoped_release unlocked;
    made.emplace(pbconv::Schema::FromDescriptorSet(bytes.bytes()));
  }
  return Take(std::move(*made));
}

}  // namespace

PYBIND11_MODULE(_pbconv, m) {
  m.doc() = "The native part of pbconv: schemas and converters over the library's C++ API.";

  py::class_<pbconv::Converter>(m, "Converter", R"(One message type of a schema with its options.

Made by Schema.converter(). Safe to use from many threads at once: the
conversions release the GIL, so threads convert in parallel.)")
      .def_property_readonly("type", &pbconv::Converter::type, "The message type's full name.")
      .def_property_readonly(
          "discard_unknown", [](const pbconv::Converter& c) { return c.options().discard_unknown; },
          "Whether members and fields the schema does not know are skipped.")
      .def_property_readonly(
          "indent",
          [](const pbconv::Converter& c) -> py::object {
            return c.options().indent < 0 ? py::none() : py::object(py::int_(c.options().indent));
          },
          "Blanks a level of multi-line JSON output, or None for one line.")
      .def_property_readonly(
          "proto_names", [](const pbconv::Converter& c) { return c.options().proto_names; },
          "Whether JSON and YAML output name fields as the .proto file does.")
      .def_property_readonly(
          "emit_defaults", [](const pbconv::Converter& c) { return c.options().emit_defaults; },
          "Whether JSON and YAML output write unset fields at their defaults.")
      .def_property_readonly(
          "enum_numbers", [](const pbconv::Converter& c) { return c.options().enum_numbers; },
          "Whether JSON and YAML output write enums as numbers.")
      .def_property_readonly(
          "allow_partial", [](const pbconv::Converter& c) { return c.options().allow_partial; },
          "Whether messages that lack required fields are accepted.")
      .def(
          "_convert_fds",
          [](const pbconv::Converter& c, int in_fd, int out_fd, const std::string& src, const std::string& dst,
             int jobs) {
            const pbconv::Format from = ParseFormat(src), to = ParseFormat(dst);
            pbconv::Expected<void> done;
            {
              py::gil_scoped_release unlocked;
              done = c.ConvertStream(in_fd, out_fd, from, to, jobs);
            }
            if (!done) Raise(done.error());
          },
          py::arg("in_fd"), py::arg("out_fd"), py::arg("src"), py::arg("dst"), py::arg("jobs") = 1,
          "convert_stream over two file descriptors, which stay open.")
      .def(
          "convert_file",
          [](const pbconv::Converter& c, const py::object& input, const py::object& output, const std::string& src,
             const std::string& dst, bool stream, int jobs) {
            const pbconv::Format from = ParseFormat(src), to = ParseFormat(dst);
            py::object fsdecode = py::module_::import("os").attr("fsdecode");
            const std::string in = fsdecode(input).cast<std::string>(), out = fsdecode(output).cast<std::string>();
            pbconv::Expected<void> done;
            {
              py::gil_scoped_release unlocked;
              done = c.ConvertFile(in, out, from, to, stream, jobs);
            }
            if (!done) Raise(done.error());
          },
          py::arg("input"), py::arg("output"), py::arg("src"), py::arg("dst"), py::kw_only(),
          py::arg("stream") = false, py::arg("jobs") = 1,
          R"(Converts the file `input` into the file `output` (paths).

One message, or with stream=True a stream of records on `jobs` threads. A
regular output file is written to a temporary file beside it that takes its
place, keeping its mode, only once the whole conversion succeeded and reached
the disk: a failure leaves the old file as it was and nothing else. Raises
pbconv.Error for bad input, OSError when a file cannot be opened, read or
written.)")
      .def("__repr__", [](const pbconv::Converter& c) { return "<pbconv.Converter " + c.type() + ">"; });

  py::class_<pbconv::Schema>(m, "Schema", R"(A set of message types.

Schema(protos=[...], include=[...]) compiles .proto files (paths inside, or
relative to, one of the include folders; default the current folder);
Schema(descriptor_set=...) reads a FileDescriptorSet from a path or from its
bytes. The well-known types are always available. Raises pbconv.SchemaError
with the compiler's faults, one a line, as FILE:LINE:COLUMN: message.)")
      .def(py::init(&MakeSchema), py::kw_only(), py::arg("protos") = py::none(), py::arg("include") = py::none(),
           py::arg("descriptor_set") = py::none())
      .def(
          "converter",
          [](const pbconv::Schema& s, const std::optional<std::string>& type, bool discard_unknown,
             std::optional<int> indent, bool proto_names, bool emit_defaults, bool enum_numbers, bool allow_partial) {
            pbconv::ConverterOptions options;
            options.discard_unknown = discard_unknown;
            options.proto_names = proto_names;
            options.emit_defaults = emit_defaults;
            options.enum_numbers = enum_numbers;
            options.allow_partial = allow_partial;
            if (indent) {
              if (*indent < 0) throw py::value_error("indent out of range (0 to 16): " + std::to_string(*indent));
              options.indent = *indent;
            }
            return Take(s.NewConverter(type.value_or(""), options));
          },
          py::arg("type") = py::none(), py::kw_only(), py::arg("discard_unknown") = false,
          py::arg("indent") = py::none(), py::arg("proto_names") = false, py::arg("emit_defaults") = false,
          py::arg("enum_numbers") = false, py::arg("allow_partial") = false,
          R"(A converter of the message type `type` (its full name; None picks the
one top-level message of the schema's own files).

discard_unknown: skip members and fields the schema does not know.
indent: write JSON on several lines, this many blanks a level (0 to 16).
proto_names, emit_defaults, enum_numbers: the JSON print options, for JSON
and YAML output: fields named as the .proto file does; unset fields without
presence, lists, maps and proto2 scalars written at their defaults; enums as
numbers.
allow_partial: accept messages that lack required fields (by default a
conversion raises pbconv.Error "missing required fields: PATHS").
Raises pbconv.SchemaError for a type the schema lacks.)")
      .def(
          "descriptor_set", [](const pbconv::Schema& s) { return py::bytes(s.DescriptorSet()); },
          R"(The serialized FileDescriptorSet of the schema's files and all they
import: Schema(descriptor_set=...) of it gives the same types.)")
      .def(py::pickle([](const pbconv::Schema& s) { return py::make_tuple(py::bytes(s.DescriptorSet())); },
                      [](const py::tuple& t) {
                        return MakeSchema(std::nullopt, std::nullopt, t[0]);
                      }));

  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    const std::string word(pbconv::FormatName(kFormats[i]));
    format_words[i] = PyUnicode_InternFromString(word.c_str());
  }
  for (int i = 0; i < 3; ++i) argument_names[i] = PyUnicode_InternFromString(kArgumentNames[i]);
  py::object converter = m.attr("Converter");
  py::object convert = py::reinterpret_steal<py::object>(
      PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(converter.ptr()), &convert_method));
  if (!convert) throw py::error_already_set();
  converter.attr("convert") = convert;

  // Shown, and pickled, by the names the package gives them.
  for (const char* name : {"Converter", "Schema"}) m.attr(name).attr("__module__") = "pbconv";
}
