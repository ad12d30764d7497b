"""Conversions on a Dask cluster: whole files, or the records of a dask.bag.

The schema is compiled once, where the call is made, and shipped to the
workers as the bytes of its descriptor set, so they need no .proto files;
each worker process builds its converter once and keeps it. The cluster,
its scheduler and its workers are Dask's.
"""

import os
import threading

from . import FORMATS, Error, Schema

__all__ = ["convert_bag", "convert_files"]

# The extension of each output format's files.
EXTENSIONS = {"json": ".json", "yaml": ".yaml", "bin": ".bin", "txtpb": ".txtpb"}

_converters = {}
_converters_lock = threading.Lock()


def _schema(protos, include, descriptor_set):
    if descriptor_set is not None:
        if protos is not None or include is not None:
            raise ValueError("give either protos or descriptor_set")
        return Schema(descriptor_set=descriptor_set)
    if protos is None:
        raise ValueError("give either protos or descriptor_set")
    return Schema(protos=list(protos), include=None if include is None else list(include))


def _check(src, dst):
    for word in (src, dst):
        if word not in FORMATS:
            raise ValueError(f"unknown format {word!r} (json, yaml, bin or txtpb)")


def _converter(blob, type, options):
    """This process's converter for the schema `blob` and `type`, made once."""
    key = (blob, type, options)
    with _converters_lock:
        conv = _converters.get(key)
        if conv is None:
            conv = Schema(descriptor_set=blob).converter(type, **dict(options))
            _converters[key] = conv
        return conv


def _convert_file(source, target, blob, type, src, dst, stream, options):
    """Converts one file into `target`; returns (target, None) or (None, error)."""
    try:
        _converter(blob, type, options).convert_file(source, target, src=src, dst=dst, stream=stream)
        return target, None
    except (Error, OSError) as e:
        return None, e


def convert_files(inputs, output_dir, *, protos=None, include=None, descriptor_set=None, type, src, dst,
                  stream=False, client=None, discard_unknown=False, indent=None):
    """Converts each file of `inputs` into `output_dir`, one Dask task a file.

    Each output file has its input's stem and the output format's extension
    (EXTENSIONS: .json, .yaml, .bin or .txtpb); two inputs of one stem are refused
    (ValueError) before anything runs. The schema comes from `protos` with
    `include`, or from `descriptor_set` (a path or the set's bytes); `type`
    is the message's full name; `src` and `dst` are "json", "yaml", "bin" or
    "txtpb" (not with stream=True).
    With stream=True each file is a stream of records (JSON Lines, YAML
    documents, delimited binary), else one message. `client` is a
    distributed.Client (None: the default client).

    Returns one (output_path, error) pair per input, in input order, one of
    the two None; error is the pbconv.Error or OSError that stopped the file.
    Each file is written by Converter.convert_file: one that fails leaves no
    output file (a former one stays as it was).
    """
    from distributed import default_client

    _check(src, dst)
    inputs = [os.fspath(p) for p in inputs]
    output_dir = os.fspath(output_dir)
    targets = []
    seen = {}
    for path in inputs:
        stem = os.path.splitext(os.path.basename(path))[0]
        if stem in seen:
            raise ValueError(f"inputs {seen[stem]!r} and {path!r} would both be written to {stem + EXTENSIONS[dst]!r}")
        seen[stem] = path
        targets.append(os.path.join(output_dir, stem + EXTENSIONS[dst]))
    schema = _schema(protos, include, descriptor_set)
    options = (("discard_unknown", bool(discard_unknown)), ("indent", indent))
    schema.converter(type, **dict(options))  # a wrong type or option fails here, not in every task
    if not inputs:
        return []
    client = client if client is not None else default_client()
    # A key of this call's own: scattered by its content, the same schema of a
    # call just done would share the key its end is releasing, and the
    # workers, not finding the data, cancel the tasks.
    blob = client.scatter(schema.descriptor_set(), broadcast=True, hash=False)
    futures = client.map(_convert_file, inputs, targets, blob=blob, type=type, src=src, dst=dst, stream=stream,
                         options=options, pure=False)
    results = []
    for future in futures:
        try:
            results.append(future.result())
        except Exception as e:  # noqa: BLE001 - a lost worker fails its file, not the call
            results.append((None, e))
    return results


def _convert_partition(records, blob, type, src, dst, options):
    conv = _converter(blob, type, options)
    return [conv.convert(r, src=src, dst=dst) for r in records]


def convert_bag(bag, *, protos=None, include=None, descriptor_set=None, type, src, dst, discard_unknown=False,
                indent=None):
    """The records of the dask.bag `bag` (each a message in `src`, as bytes or
    str) converted to bytes in `dst`, partition by partition: a lazy bag.

    The schema and formats are as for convert_files. A bad record makes the
    computation raise its pbconv.Error.
    """
    import dask

    _check(src, dst)
    schema = _schema(protos, include, descriptor_set)
    options = (("discard_unknown", bool(discard_unknown)), ("indent", indent))
    schema.converter(type, **dict(options))
    blob = dask.delayed(schema.descriptor_set(), pure=True)
    return bag.map_partitions(_convert_partition, blob, type, src, dst, options)
