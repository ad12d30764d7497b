"""pbconv: exact, fast conversion of Protocol Buffers messages of any schema
between proto3 JSON, YAML, the binary wire format and the text format.

    import pbconv
    schema = pbconv.Schema(protos=["shop/order.proto"], include=["examples"])
    conv = schema.converter("shop.Order")
    data = conv.convert(b'{"id": "7"}', src="json", dst="bin")
    with open("in.jsonl", "rb") as fin, open("out.bin", "wb") as fout:
        conv.convert_stream(fin, fout, src="json", dst="bin", jobs=4)
    conv.convert_file("in.jsonl", "out.yaml", src="json", dst="yaml", stream=True)

Formats are the words "json", "yaml", "bin" and "txtpb" (the text format,
which streams refuse). Conversions release the GIL,
so threads sharing one converter run in parallel. pbconv.dask runs them on a
Dask cluster.
"""

import io
import os
import threading

from ._errors import Error, SchemaError
from ._pbconv import Converter, Schema

__all__ = ["FORMATS", "Converter", "Error", "Schema", "SchemaError"]

FORMATS = ("json", "yaml", "bin", "txtpb")

_CHUNK = 1 << 16


def _check_format(word):
    if word not in FORMATS:
        raise ValueError(f"unknown format {word!r} (json, yaml, bin or txtpb)")


def _direct_fd(f, writing):
    """The descriptor to read or write in place of the file object `f`, when
    that gives the same bytes as going through `f`; None otherwise.

    Only plain files qualify: a wrapper such as gzip.GzipFile also has a
    fileno(), but its descriptor holds other bytes. A buffered reader is
    used through its descriptor only when it can seek, so that what it has
    read ahead is read again from the file.
    """
    if isinstance(f, io.TextIOWrapper):
        if not writing:
            return None
        f.flush()
        f = f.buffer
    if isinstance(f, io.FileIO):
        return f.fileno()
    if writing and isinstance(f, io.BufferedWriter) and isinstance(f.raw, io.FileIO):
        f.flush()
        return f.fileno()
    if not writing and isinstance(f, io.BufferedReader) and isinstance(f.raw, io.FileIO) and f.seekable():
        os.lseek(f.fileno(), f.tell(), os.SEEK_SET)
        return f.fileno()
    return None


def _resync(f, writing):
    """Tells a buffered file object whose descriptor was used where it stands."""
    if isinstance(f, io.TextIOWrapper):
        f = f.buffer
    if isinstance(f, io.BufferedReader) and not writing:
        f.seek(0, io.SEEK_END)  # read to its end; dropping what it had read ahead
    elif isinstance(f, io.BufferedWriter) and writing and f.seekable():
        f.seek(0, io.SEEK_CUR)


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


def _feed(f, fd, failures):
    """Copies what `f` reads into the pipe `fd`, then closes it."""
    try:
        while True:
            chunk = f.read(_CHUNK)
            if not chunk:
                break
            _write_all(fd, chunk.encode() if isinstance(chunk, str) else chunk)
    except BrokenPipeError:
        pass  # the conversion stopped reading: it reports why
    except BaseException as e:  # noqa: BLE001 - raised again by the caller
        failures.append(e)
    finally:
        os.close(fd)


def _drain(fd, f, failures):
    """Copies the pipe `fd` into `f` to the pipe's end, then closes it."""
    try:
        while True:
            chunk = os.read(fd, _CHUNK)
            if not chunk:
                break
            f.write(chunk)
    except BaseException as e:  # noqa: BLE001 - raised again by the caller
        failures.append(e)
    finally:
        os.close(fd)  # a conversion still writing then fails


def _convert_stream(self, fin, fout, src, dst, jobs=1):
    """Converts a stream of records from the file object `fin` to `fout`.

    Binary streams are varint-length-delimited records, JSON streams JSON
    Lines (one message a line, blank lines skipped), YAML streams documents
    separated by "---". The records are converted on `jobs` threads (1 to
    256) and written in input order; memory stays bounded by the jobs and the
    largest record. A plain file is read or written through its descriptor
    (a writer is flushed first); any other object (io.BytesIO, a socket's
    file, sys.stdin.buffer on a pipe) through its read() and write().

    A bad record raises pbconv.Error with .record and its place, after
    every record before it has been written; a failed read or write raises
    OSError (the file object's own error when it raised one). Nothing is
    closed.
    """
    _check_format(src)
    _check_format(dst)
    for f in (fin, fout):
        if getattr(f, "closed", False):
            raise ValueError("I/O operation on closed file")
    failures = []
    threads = []
    own = []  # the pipes' ends this call closes
    in_fd = _direct_fd(fin, writing=False)
    out_fd = _direct_fd(fout, writing=True)
    direct_in, direct_out = in_fd is not None, out_fd is not None
    try:
        if not direct_in:
            r, w = os.pipe()
            own.append(r)
            threads.append(threading.Thread(target=_feed, args=(fin, w, failures), daemon=True))
            in_fd = r
        if not direct_out:
            r, w = os.pipe()
            own.append(w)
            threads.append(threading.Thread(target=_drain, args=(r, fout, failures), daemon=True))
            out_fd = w
        for t in threads:
            t.start()
        try:
            self._convert_fds(in_fd, out_fd, src, dst, jobs)
        except (Error, OSError):
            if failures:  # the file object's own fault comes first
                raise failures[0] from None
            raise
    finally:
        for fd in own:
            os.close(fd)
        for t in threads:
            t.join()
        if direct_in:
            _resync(fin, writing=False)
        if direct_out:
            _resync(fout, writing=True)
    if failures:
        raise failures[0]


Converter.convert_stream = _convert_stream
