#!/usr/bin/python3
"""The Python module's figures, in one process:

1. the module against python3-protobuf's json_format (classes made from the
   same descriptor set) on a stream of small records, one call a record (and
   the module's convert_stream on the same records, one call for all), and on
   the 64m workload, JSON -> binary and binary -> JSON;
2. the module's cost per call on a tiny message against the C++ API's
   (api_bench, a C++ program doing the same calls);
3. pbconv.dask.convert_files on 16 files of the 64m workload with 1, 2 and 4
   worker processes of a distributed.LocalCluster.

  bench/py_bench.py [--records N] [--skip-dask] BUILD_DIR

BUILD_DIR is a release build with -DDEMO_BENCH=ON (its python/ and
bench/api_bench). The workloads are bench/out/a-tiny.* and a-64m.* from
gen_workload, and the records of bench/pbconv.sh (made here when missing).
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "out")


def timed(work, rounds):
    """The median seconds of `rounds` runs of work()."""
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times)


def records_file(n):
    # The records of bench/pbconv.sh's stream, from the same generator.
    path = os.path.join(OUT, "pbconv", "records.jsonl")
    if os.path.exists(path):
        with open(path, "rb") as f:
            lines = f.read().splitlines()
        if len(lines) == n:
            return lines
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rng = random.Random(1)
    with open(path, "w") as f:
        for i in range(n):
            print(json.dumps({"def": {"member1": "m%07d" % i, "accessPoint": [{"addr": "10.%d.%d.%d" % (
                rng.randrange(256), rng.randrange(256), rng.randrange(256)), "port": rng.randrange(1, 65536)}],
                "member3": [{"name": "n%d" % rng.randrange(1000), "valid": rng.random() < 0.5}]},
                "abc": "record-%d" % i}, separators=(",", ":")), file=f)
    with open(path, "rb") as f:
        return f.read().splitlines()


def runtime_class(desc_set, name):
    from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

    pool = descriptor_pool.DescriptorPool()
    for f in descriptor_pb2.FileDescriptorSet.FromString(desc_set).file:
        pool.Add(f)
    desc = pool.FindMessageTypeByName(name)
    if hasattr(message_factory, "GetMessageClass"):
        return message_factory.GetMessageClass(desc)
    return message_factory.MessageFactory(pool).GetPrototype(desc)


def row(label, seconds, module):
    print(f"{label:<44} {seconds:9.3f} {seconds / module:9.1f}x")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("build")
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    os.environ["PYTHONPATH"] = os.path.join(os.path.abspath(args.build), "python")
    import pbconv
    from google.protobuf import json_format
    from google.protobuf.internal import api_implementation

    schema = pbconv.Schema(protos=["demo/demo.proto"], include=[ROOT])
    conv = schema.converter("foo.bar.A")
    cls = runtime_class(schema.descriptor_set(), "foo.bar.A")
    print(f"python3-protobuf back-end: {api_implementation.Type()}; load average {os.getloadavg()[0]:.1f}")

    print(f"\n== {args.records} small records, one call each (module: median of 3; json_format: one run)")
    print(f"{'what':<44} {'seconds':>9} {'/module':>10}")
    lines = records_file(args.records)
    binary = [conv.convert(line, "json", "bin") for line in lines]

    def fmt_j2b():
        for line in lines:
            m = cls()
            json_format.Parse(line, m)
            m.SerializeToString()

    def fmt_b2j():
        for b in binary:
            m = cls()
            m.ParseFromString(b)
            json_format.MessageToJson(m, indent=None)

    mod_j2b, _ = timed(lambda: [conv.convert(line, "json", "bin") for line in lines], 3)
    fmt, _ = timed(fmt_j2b, 1)
    row("json -> bin: module", mod_j2b, mod_j2b)
    row("json -> bin: json_format", fmt, mod_j2b)
    mod_b2j, _ = timed(lambda: [conv.convert(b, "bin", "json") for b in binary], 3)
    fmt, _ = timed(fmt_b2j, 1)
    row("bin -> json: module", mod_b2j, mod_b2j)
    row("bin -> json: json_format", fmt, mod_b2j)
    # The same records as one stream, one call for all (the records file and
    # its delimited binary form, through their descriptors).
    rec_json = os.path.join(OUT, "pbconv", "records.jsonl")
    rec_bin = os.path.join(OUT, "pbconv", "records.api.bin")
    with open(rec_json, "rb") as fin, open(rec_bin, "wb") as fout:
        conv.convert_stream(fin, fout, src="json", dst="bin")

    def stream(path, src, dst):
        with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
            conv.convert_stream(fin, fout, src=src, dst=dst)

    for src, dst, path, base in (("json", "bin", rec_json, mod_j2b), ("bin", "json", rec_bin, mod_b2j)):
        seconds, _ = timed(lambda: stream(path, src, dst), 3)
        print(f"{src + ' -> ' + dst + ': module convert_stream, 1 job':<44} {seconds:9.3f} {seconds / base:9.1f}x")
    os.unlink(rec_bin)
    del binary, lines

    print("\n== the 64m workload, one call (median of 3 each)")
    print(f"{'what':<44} {'seconds':>9} {'/module':>10}")
    with open(os.path.join(OUT, "a-64m.json"), "rb") as f:
        text = f.read()
    with open(os.path.join(OUT, "a-64m.bin"), "rb") as f:
        wire = f.read()

    def fmt_big_j2b():
        m = cls()
        json_format.Parse(text, m)
        m.SerializeToString()

    def fmt_big_b2j():
        m = cls()
        m.ParseFromString(wire)
        json_format.MessageToJson(m, indent=None)

    mod, _ = timed(lambda: conv.convert(text, "json", "bin"), 3)
    fmt, _ = timed(fmt_big_j2b, 3)
    row("json -> bin: module", mod, mod)
    row("json -> bin: json_format", fmt, mod)
    mod, _ = timed(lambda: conv.convert(wire, "bin", "json"), 3)
    fmt, _ = timed(fmt_big_b2j, 3)
    row("bin -> json: module", mod, mod)
    row("bin -> json: json_format", fmt, mod)
    del text, wire

    print("\n== cost per call on the tiny message (median of 5 rounds), against the C++ API")
    api = os.path.join(args.build, "bench", "api_bench")
    for src, dst in (("json", "bin"), ("bin", "json")):
        path = os.path.join(OUT, "a-tiny." + src)
        with open(path, "rb") as f:
            data = f.read()
        calls = 200000
        per_call = []
        for _ in range(5):
            start = time.perf_counter()
            for _ in range(calls):
                conv.convert(data, src, dst)
            per_call.append((time.perf_counter() - start) / calls * 1e9)
        py_ns = statistics.median(per_call)
        # Into a reused string, then (where api_bench times it) into a reused workspace.
        timed_calls = subprocess.run([api, ROOT, "demo/demo.proto", "foo.bar.A", path, src, dst, str(calls)],
                                     capture_output=True, text=True, check=True)
        cpp = [float(v) for v in timed_calls.stdout.split()]
        line = (f"{src} -> {dst} ({len(data)} bytes): module {py_ns:.0f} ns, C++ API {cpp[0]:.0f} ns, "
                f"module/C++ {py_ns / cpp[0]:.2f}x (+{py_ns - cpp[0]:.0f} ns)")
        if len(cpp) > 1:
            line += f"; into a workspace {cpp[1]:.0f} ns, {py_ns / cpp[1]:.2f}x (+{py_ns - cpp[1]:.0f} ns)"
        print(line)

    if args.skip_dask:
        return
    import distributed
    import pbconv.dask

    print("\n== pbconv.dask.convert_files, 16 files of the 64m workload, json -> bin (median of 3)")
    with tempfile.TemporaryDirectory(dir=OUT) as tmp:
        inputs = []
        for i in range(16):
            path = os.path.join(tmp, f"w{i:02}.json")
            os.symlink(os.path.join(OUT, "a-64m.json"), path)
            inputs.append(path)
        out_dir = os.path.join(tmp, "out")
        os.mkdir(out_dir)
        one = None
        for workers in (1, 2, 4):
            with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, distributed.Client(cluster) as client:
                def run(files):
                    results = pbconv.dask.convert_files(files, out_dir, protos=["demo/demo.proto"], include=[ROOT],
                                                        type="foo.bar.A", src="json", dst="bin", client=client)
                    assert all(e is None for _, e in results), results
                run(inputs[:workers])  # every worker imports the module and builds its converter
                seconds, _ = timed(lambda: run(inputs), 3)
            one = one or seconds
            print(f"{workers} worker(s): {seconds:.2f} s, speed-up {one / seconds:.2f}")


if __name__ == "__main__":
    main()
