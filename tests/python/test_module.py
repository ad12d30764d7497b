"""The module against the command on the same inputs: every direction, errors
with their places, streams through descriptors and through file objects; bad
arguments; threads sharing a converter; living beside python3-protobuf."""

import gc
import gzip
import io
import json
import os
import pickle
import subprocess
import sys
import threading

import pytest

import pbconv
from conftest import BUILD, EXAMPLES, PYTHON_DIR, run_pbconv

FORMATS = ("json", "yaml", "bin")
# The formats of one message: streams have no text format.
MESSAGE_FORMATS = FORMATS + ("txtpb",)
ORDERS = [
    {"id": "o-1", "items": [{"sku": "a", "count": 2}, {"sku": "b"}], "paid": True, "customer": {"name": "Zoë"}},
    {"id": "o-2"},
    {},
    {"items": [{"count": -7}], "customer": {}},
]


def same_prefix(text):
    # The error prefix and the compact-JSON comma depend on each executable's
    # build (the interpreter's for the module): compare without them.
    return text.replace("\u00a0", " ").replace("\xa0", " ")


def normal(data, fmt):
    if fmt == "json":
        return json.loads(data)
    return data


def command(src, dst, data, *extra):
    status, out, err = run_pbconv(["--from", src, "--to", dst, *extra], stdin=data)
    assert status == 0, err
    return out


@pytest.mark.parametrize("src", MESSAGE_FORMATS)
@pytest.mark.parametrize("dst", MESSAGE_FORMATS)
def test_every_direction_as_the_command(conv, src, dst):
    for order in ORDERS:
        data = command("json", src, json.dumps(order).encode())
        got = conv.convert(data, src=src, dst=dst)
        assert isinstance(got, bytes)
        assert normal(got, dst) == normal(command(src, dst, data), dst)


def test_input_kinds_and_options(schema, conv):
    want = conv.convert(b'{"id": "7"}', src="json", dst="bin")
    assert want == b"\n\x017"
    for data in ('{"id": "7"}', bytearray(b'{"id": "7"}'), memoryview(b'xx{"id": "7"}')[2:], "id: '7'"):
        assert conv.convert(data, src="yaml" if isinstance(data, str) and data.startswith("id") else "json",
                            dst="bin") == want
    with pytest.raises(TypeError):
        conv.convert(7, src="json", dst="bin")
    indented = schema.converter("shop.Order", indent=2, discard_unknown=True)
    assert (indented.type, indented.indent, indented.discard_unknown) == ("shop.Order", 2, True)
    data = b'{"id": "7", "nope": {"x": [1]}}'
    assert indented.convert(data, "json", "json") == command("json", "json", data, "--indent", "2",
                                                             "--discard-unknown")
    assert conv.indent is None and not conv.discard_unknown


# `at`: the input from the error's offset on, its faulty bytes first (the
# unclosed list's fault is at the end; in binary, the field whose payload is
# cut short, from its tag).
@pytest.mark.parametrize("src,data,line,column,at,hint", [
    ("json", b'{"id": "x",\n "paid": 3}', 2, 10, b"3}", 'field "paid" takes a bool (true or false)'),
    ("yaml", b"id: x\nitems:\n  - count: yes\n", 3, 12, b"yes\n",
     'field "count" takes an int32 (a whole number from -2147483648 to 2147483647, plain or in quotes)'),
    ("yaml", b"id: [x\n", 2, 1, b"", None),
    ("bin", b"\x0a\x01o\x0a\x05o", None, None, b"\x0a\x05o", None),
    ("txtpb", b'id: "x"\npaid: 3\n', 2, 7, b"3\n", None),
])
def test_errors_as_the_command_with_places(conv, src, data, line, column, at, hint):
    status, _, err = run_pbconv(["--from", src, "--to", "json"], stdin=data)
    assert status == 1
    with pytest.raises(pbconv.Error) as caught:
        conv.convert(data, src=src, dst="json")
    e = caught.value
    assert isinstance(e, ValueError) and not isinstance(e, pbconv.SchemaError)
    # The command's line names a binary fault's offset; its hint line is the error's.
    lines = "pbconv: standard input: " + e.message + (f" at byte {e.offset}" if src == "bin" else "") + "\n"
    if e.hint is not None:
        lines += "pbconv: hint: " + e.hint + "\n"
    assert same_prefix(lines) == same_prefix(err.decode())
    assert e.hint == hint
    assert str(e) == e.message
    assert (e.line, e.column, e.record) == (line, column, None)
    assert data[e.offset:] == at


def jsonl(orders):
    return b"".join(json.dumps(o).encode() + b"\n" for o in orders)


@pytest.mark.parametrize("src", FORMATS)
@pytest.mark.parametrize("dst", FORMATS)
def test_streams_as_the_command(conv, tmp_path, src, dst):
    records = jsonl(ORDERS * 50)
    data = command("json", src, records, "--stream")
    want = command(src, dst, data, "--stream", "-j", "2")
    (tmp_path / "in").write_bytes(data)
    for jobs in (1, 3):
        with open(tmp_path / "in", "rb") as fin, open(tmp_path / "out", "wb") as fout:
            conv.convert_stream(fin, fout, src=src, dst=dst, jobs=jobs)
        got = (tmp_path / "out").read_bytes()
        if dst == "json":
            assert [json.loads(x) for x in got.splitlines()] == [json.loads(x) for x in want.splitlines()]
        else:
            assert got == want
        # The same through objects that have no descriptor.
        out = io.BytesIO()
        conv.convert_stream(io.BytesIO(data), out, src=src, dst=dst, jobs=jobs)
        assert out.getvalue() == got


def test_stream_errors_name_the_record(conv, tmp_path):
    data = jsonl(ORDERS[:2]) + b"\n" + b'{"id": "x",  "paid": "no"}\n' + jsonl(ORDERS)
    status, out, err = run_pbconv(["--from", "json", "--to", "bin", "--stream", "-j", "1"], stdin=data)
    assert status == 1
    for jobs in (1, 4):
        fout = io.BytesIO()
        with pytest.raises(pbconv.Error) as caught:
            conv.convert_stream(io.BytesIO(data), fout, src="json", dst="bin", jobs=jobs)
        e = caught.value
        assert same_prefix(f"pbconv: standard input: {e}\npbconv: hint: {e.hint}\n") == same_prefix(err.decode())
        assert e.hint == 'field "paid" takes a bool (true or false)'
        assert str(e).startswith("record 3 (line 4): ")
        assert (e.record, e.line, e.column) == (3, 4, 22)
        assert data[e.offset:].startswith(b'"no"}\n')  # in the stream, not the record
        assert fout.getvalue() == out  # every record before the bad one
    binary = conv.convert(b'{"id": "a"}', "json", "bin")
    fin = io.BytesIO(bytes([len(binary)]) + binary + b"\x09\x0a")
    with pytest.raises(pbconv.Error) as caught:
        conv.convert_stream(fin, io.BytesIO(), src="bin", dst="json")
    e = caught.value
    assert (e.record, e.offset, e.line) == (2, len(binary) + 1, None)
    assert e.message == "the stream ends inside the record: 9 bytes announced, 1 present"
    # A record that does not decode: the place of its cut field, in the stream.
    data = bytes([len(binary)]) + binary + b"\x03\x0a\x05o"
    with pytest.raises(pbconv.Error) as caught:
        conv.convert_stream(io.BytesIO(data), io.BytesIO(), src="bin", dst="json")
    e = caught.value
    assert (e.record, e.line, e.message) == (2, None, "unexpected EOF")
    assert data[e.offset:] == b"\x0a\x05o"


def test_stream_file_objects(conv, tmp_path):
    records = jsonl(ORDERS * 20)
    want = command("json", "bin", records, "--stream")
    # A compressed file's object has a descriptor of other bytes: read through the object.
    with gzip.open(tmp_path / "in.gz", "wb") as z:
        z.write(records)
    with gzip.open(tmp_path / "in.gz", "rb") as fin, open(tmp_path / "out", "wb") as fout:
        fout.write(b"head")  # still buffered: flushed before the descriptor is written
        conv.convert_stream(fin, fout, src="json", dst="bin", jobs=2)
        fout.write(b"tail")
    assert (tmp_path / "out").read_bytes() == b"head" + want + b"tail"
    # A buffered reader that has read ahead gives what it holds back first.
    (tmp_path / "in").write_bytes(b"skip me\n" + records)
    with open(tmp_path / "in", "rb") as fin:
        assert fin.readline() == b"skip me\n"
        out = io.BytesIO()
        conv.convert_stream(fin, out, src="json", dst="bin")
    assert out.getvalue() == want
    # A text file is written through its buffer.
    with open(tmp_path / "out.jsonl", "w") as fout:
        fout.write("# ")
        conv.convert_stream(io.BytesIO(want), fout, src="bin", dst="json")
    assert (tmp_path / "out.jsonl").read_bytes().startswith(b"# {")


def test_convert_takes_its_arguments_as_a_python_function_does(conv):
    want = conv.convert(b'{"id": "7"}', "json", "bin")
    # Words made at run time are not the interned literals.
    src, dst = "".join(["js", "on"]), "".join(["b", "in"])
    for args, kwargs in (((b'{"id": "7"}', src, dst), {}), ((), {"dst": "bin", "data": b'{"id": "7"}', "src": "json"}),
                         ((b'{"id": "7"}',), {"src": src, "dst": dst})):
        assert conv.convert(*args, **kwargs) == want
    for args, kwargs, match in (
            ((b"{}", "json"), {}, "missing required argument 'dst'"),
            ((b"{}", "json", "bin", "x"), {}, "takes 3 arguments"),
            ((b"{}", "json"), {"src": "json", "dst": "bin"}, "multiple values for argument 'src'"),
            ((b"{}", "json", "bin"), {"strict": True}, "unexpected keyword argument 'strict'"),
            ((b"{}", b"json", "bin"), {}, "a format must be a str, not bytes")):
        with pytest.raises(TypeError, match=match):
            conv.convert(*args, **kwargs)


def test_large_json_output_is_the_whole_text(conv):
    # Past a mebibyte of input, JSON is copied out in pieces as it is written.
    orders = {"id": "big", "items": [{"sku": "s%d" % i, "count": i % 50 + 1} for i in range(60000)]}
    text = json.dumps(orders).encode()
    binary = conv.convert(text, "json", "bin")
    assert len(binary) < (1 << 20) < len(text)
    got = conv.convert(text, "json", "json")
    assert got == conv.convert(text.decode(), "json", "json") == conv.convert(bytearray(text) + b" ", "json", "json")
    assert json.loads(got) == json.loads(command("json", "json", text)) == orders
    assert conv.convert(binary, "bin", "json") == got
    bad = text[:-2] + b'], "paid": 3}'
    with pytest.raises(pbconv.Error, match="invalid value for bool type: 3"):
        conv.convert(bad, "json", "json")


def test_stream_object_faults_come_first(conv):
    class Broken(io.RawIOBase):
        def writable(self):
            return True

        def write(self, b):
            raise OSError("disk on fire")

    with pytest.raises(OSError, match="disk on fire"):
        conv.convert_stream(io.BytesIO(jsonl(ORDERS * 5000)), Broken(), src="json", dst="bin", jobs=2)


def test_bad_arguments(schema, conv, tmp_path):
    with pytest.raises(ValueError, match="unknown format 'xml'"):
        conv.convert(b"{}", src="json", dst="xml")
    with pytest.raises(ValueError, match="unknown format 'JSON'"):
        conv.convert_stream(io.BytesIO(), io.BytesIO(), src="JSON", dst="bin")
    with pytest.raises(pbconv.SchemaError, match="^unknown message type shop.Nope$") as caught:
        schema.converter("shop.Nope")
    assert isinstance(caught.value, pbconv.Error) and isinstance(caught.value, ValueError)
    with pytest.raises(pbconv.SchemaError, match="several messages"):
        schema.converter()
    for indent in (-1, 17):
        with pytest.raises(ValueError, match="indent out of range"):
            schema.converter("shop.Order", indent=indent)
    with pytest.raises(ValueError, match="text format cannot be streamed"):
        conv.convert_stream(io.BytesIO(), io.BytesIO(), src="json", dst="txtpb")
    with pytest.raises(ValueError, match="jobs out of range"):
        conv.convert_stream(io.BytesIO(), io.BytesIO(), src="json", dst="bin", jobs=0)
    with pytest.raises(ValueError, match="indent cannot be used with streams"):
        schema.converter("shop.Order", indent=1).convert_stream(io.BytesIO(), io.BytesIO(), src="json", dst="json")
    closed = open(tmp_path / "c", "wb")
    closed.close()
    with pytest.raises(ValueError, match="closed file"):
        conv.convert_stream(io.BytesIO(), closed, src="json", dst="bin")
    with pytest.raises(ValueError, match="either protos or descriptor_set"):
        pbconv.Schema()
    with pytest.raises(ValueError, match="either protos or descriptor_set"):
        pbconv.Schema(protos=["a.proto"], descriptor_set=b"")


def test_schema_errors_and_sources(schema, conv, tmp_path):
    (tmp_path / "bad.proto").write_text('syntax = "proto3";\nmessage M {\n  int32 a = 1\n}\n')
    with pytest.raises(pbconv.SchemaError) as caught:
        pbconv.Schema(protos=["bad.proto"], include=[str(tmp_path)])
    assert caught.value.message == 'bad.proto:4:1: Expected ";".'
    with pytest.raises(pbconv.SchemaError, match="not a FileDescriptorSet"):
        pbconv.Schema(descriptor_set=b"\x0a\x05junk!")
    with pytest.raises(pbconv.SchemaError, match="no such file or directory"):
        pbconv.Schema(descriptor_set=tmp_path / "none.desc")
    want = conv.convert(b'{"id": "7", "items": [{"sku": "s"}]}', "json", "bin")
    (tmp_path / "set.desc").write_bytes(schema.descriptor_set())
    for again in (pbconv.Schema(descriptor_set=schema.descriptor_set()),
                  pbconv.Schema(descriptor_set=str(tmp_path / "set.desc")),
                  pbconv.Schema(descriptor_set=tmp_path / "set.desc"),
                  pickle.loads(pickle.dumps(schema))):
        assert again.converter("shop.Order").convert(want, "bin", "bin") == want
    # The error classes keep their parts across processes.
    with pytest.raises(pbconv.Error) as caught:
        conv.convert(b'{"paid": 3}', "json", "bin")
    back = pickle.loads(pickle.dumps(caught.value))
    assert (type(back), str(back), back.line, back.column, back.offset) == (
        pbconv.Error, str(caught.value), 1, 10, 9)


def test_threads_share_a_converter(conv):
    results = {}

    def work(t):
        got = []
        for i in range(300):
            order = {"id": f"{t}-{i}", "items": [{"sku": "x", "count": i}]}
            got.append(conv.convert(conv.convert(json.dumps(order), "json", "bin"), "bin", "json"))
        results[t] = got

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for t in range(8):
        assert [json.loads(x)["id"] for x in results[t]] == [f"{t}-{i}" for i in range(300)]


def test_conversion_lets_go_of_the_gil(conv):
    # The stream's reader blocks on a pipe that only this thread fills: with
    # the GIL held, neither could go on.
    r, w = os.pipe()
    out = io.BytesIO()
    done = []
    with open(r, "rb", buffering=0) as fin:
        worker = threading.Thread(target=lambda: done.append(conv.convert_stream(fin, out, src="json", dst="bin")))
        worker.start()
        with open(w, "wb", buffering=0) as fw:
            for order in ORDERS:
                fw.write(json.dumps(order).encode() + b"\n")
        worker.join(timeout=60)
    assert done == [None]
    assert out.getvalue() == command("json", "bin", jsonl(ORDERS), "--stream")


def test_lives_beside_python_protobuf(tmp_path):
    # Debian's python3-protobuf runs on the shared runtime: with a second copy
    # in the process, the generated pool aborts at start. Both orders of import.
    script = """
import sys
first, second = sys.argv[1:3]
for name in (first, second):
    __import__(name)
from google.protobuf import timestamp_pb2, descriptor_pb2
from google.protobuf.internal import api_implementation
import pbconv
ts = timestamp_pb2.Timestamp(seconds=1)
s = pbconv.Schema(descriptor_set=sys.argv[3])
c = s.converter("T")
out = c.convert(b'{"at": "1970-01-01T00:00:01Z"}', "json", "bin")
assert out == b"\\x0a" + bytes([len(ts.SerializeToString())]) + ts.SerializeToString(), out
print(api_implementation.Type())
"""
    (tmp_path / "t.proto").write_text('syntax = "proto3";\nimport "google/protobuf/timestamp.proto";\n'
                                      'message T { google.protobuf.Timestamp at = 1; }\n')
    desc = pbconv.Schema(protos=["t.proto"], include=[str(tmp_path)]).descriptor_set()
    (tmp_path / "t.desc").write_bytes(desc)
    for order in (("google.protobuf.descriptor_pb2", "pbconv"), ("pbconv", "google.protobuf.descriptor_pb2")):
        done = subprocess.run([sys.executable, "-c", script, *order, str(tmp_path / "t.desc")], capture_output=True,
                              text=True, check=False)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == "cpp"


def test_module_links_as_asked():
    native = os.path.join(PYTHON_DIR, "pbconv", [f for f in os.listdir(os.path.join(PYTHON_DIR, "pbconv"))
                                                 if f.startswith("_pbconv") and f.endswith(".so")][0])
    defined = subprocess.run(["nm", "-D", "--defined-only", native], capture_output=True, text=True, check=True).stdout
    names = {line.split()[-1] for line in defined.splitlines()}
    assert not {"_Znwm", "_Znam", "_ZdlPv", "_ZdaPv", "malloc"} & names  # the process's allocator, not the commands'
    assert "PyInit__pbconv" in names
    assert not any(n.startswith("_ZN6pbconv") for n in names)  # the library's symbols stay inside
    needed = subprocess.run(["readelf", "-d", native], capture_output=True, text=True, check=True).stdout
    assert "libprotobuf.so" in needed


def test_convert_file(conv, tmp_path):
    (tmp_path / "in.jsonl").write_bytes(jsonl(ORDERS))
    (tmp_path / "bad.json").write_bytes(b'{"paid": 3}')
    (tmp_path / "out.bin").write_bytes(b"old")
    with pytest.raises(pbconv.Error) as caught:
        conv.convert_file(tmp_path / "bad.json", tmp_path / "out.bin", "json", "bin")
    assert caught.value.line == 1
    with pytest.raises(OSError, match="no such file or directory"):
        conv.convert_file(tmp_path / "none.json", tmp_path / "out.bin", "json", "bin")
    assert (tmp_path / "out.bin").read_bytes() == b"old"
    assert sorted(os.listdir(tmp_path)) == ["bad.json", "in.jsonl", "out.bin"]
    conv.convert_file(str(tmp_path / "in.jsonl"), str(tmp_path / "out.bin"), "json", "bin", stream=True, jobs=2)
    assert (tmp_path / "out.bin").read_bytes() == command("json", "bin", jsonl(ORDERS), "--stream")


def test_converter_outlives_its_schema(tmp_path):
    # The schema object goes at once; its descriptors stay while the
    # converter holds them, and a later schema of the same names is its own.
    for field, data, want in [("int32 a = 1;", b'{"a": 1}', b"\x08\x01"),
                              ("string a = 1;", b'{"a": "x"}', b"\x0a\x01x")]:
        (tmp_path / "m.proto").write_text('syntax = "proto3";\nmessage M { %s }\n' % field)
        conv = pbconv.Schema(protos=["m.proto"], include=[str(tmp_path)]).converter("M")
        gc.collect()
        assert conv.convert(data, "json", "bin") == want
        assert conv.convert(want, "bin", "json") == data.replace(b" ", b"")


SCHEMAS = os.path.join(os.path.dirname(EXAMPLES), "tests", "cli", "pbconv_schemas")


@pytest.mark.parametrize("options", [
    {},
    {"proto_names": True},
    {"emit_defaults": True},
    {"enum_numbers": True, "emit_defaults": True},
    {"proto_names": True, "emit_defaults": True, "enum_numbers": True},
])
@pytest.mark.parametrize("dst", ["json", "yaml"])
def test_print_options_as_the_command(options, dst):
    conv = pbconv.Schema(protos=["parts.proto"], include=[SCHEMAS]).converter("parts.Assembly", **options)
    assert (conv.proto_names, conv.emit_defaults, conv.enum_numbers, conv.allow_partial) == (
        options.get("proto_names", False), options.get("emit_defaults", False), options.get("enum_numbers", False),
        False)
    data = b'{"id": "a", "parts": [{"sku": "s"}]}'
    flags = ["--" + name.replace("_", "-") for name in options]
    done = subprocess.run([os.path.join(BUILD, "pbconv", "pbconv"), "-I", SCHEMAS, "-p", "parts.proto", "-t",
                           "parts.Assembly", "--from", "json", "--to", dst, *flags], input=data,
                          capture_output=True, check=True)
    got = conv.convert(data, src="json", dst=dst)
    assert normal(got, dst) == normal(done.stdout, dst)
    if options.get("emit_defaults"):
        assert (b"NUT" in got) != bool(options.get("enum_numbers"))


def test_required_fields():
    schema = pbconv.Schema(protos=["parts.proto"], include=[SCHEMAS])
    data = b'{"parts": [{"count": 2}]}'
    with pytest.raises(pbconv.Error) as caught:
        schema.converter("parts.Assembly").convert(data, src="json", dst="bin")
    assert caught.value.message == "missing required fields: id, parts[0].sku"
    assert caught.value.line is None and caught.value.offset is None
    partial = schema.converter("parts.Assembly", allow_partial=True)
    assert partial.allow_partial
    assert partial.convert(data, src="json", dst="bin") == b"\x12\x02\x10\x02"
    fin, fout = io.BytesIO(b'{"id": "a"}\n{}\n'), io.BytesIO()
    with pytest.raises(pbconv.Error) as caught:
        schema.converter("parts.Assembly").convert_stream(fin, fout, src="json", dst="json")
    assert (caught.value.record, caught.value.message) == (2, "missing required fields: id")
