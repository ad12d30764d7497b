#!/usr/bin/env python3
"""Writes a large schema shaped like a proxy's configuration API: FILES .proto files in versioned packages, each
importing a few shared annotation files, the well-known types and earlier files, with typed `Any` configs nested at
every level; then a descriptor set of all of it (protoc --include_imports) and a small configuration of one leaf type.

Usage: gen_schema.py OUT_DIR [FILES]   (default 700 files; fixed seed)
Writes OUT_DIR/protos/..., OUT_DIR/schema.desc, OUT_DIR/config.json (type bench.ext.f{last}.v3.Config).
"""
import os
import random
import subprocess
import sys

out = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 700
rng = random.Random(22)
BASE = 40
root = os.path.join(out, "protos")
os.makedirs(root, exist_ok=True)

SCALARS = ["string", "uint32", "int64", "bool", "double", "bytes", "sint32", "fixed64"]
WKT = ["google.protobuf.Duration", "google.protobuf.UInt32Value", "google.protobuf.Struct",
       "google.protobuf.BoolValue", "google.protobuf.Timestamp"]


def write(name, text):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


# Shared annotation files every file imports, as real configuration APIs have.
write("bench/annotations/status.proto", """syntax = "proto3";
package bench.annotations;
import "google/protobuf/descriptor.proto";
message StatusAnnotation { bool work_in_progress = 1; uint32 package_version_status = 2; }
extend google.protobuf.FileOptions { StatusAnnotation file_status = 222707719; }
""")
write("bench/annotations/validate.proto", """syntax = "proto2";
package bench.validate;
import "google/protobuf/descriptor.proto";
message FieldRules { optional uint32 min_len = 1; optional uint32 max_len = 2; optional bool required = 3; }
extend google.protobuf.FieldOptions { optional FieldRules rules = 1071; }
""")

files = []  # (path, package, message names)
for i in range(count):
    group = ["config", "extensions", "service", "type"][i % 4]
    pkg = "bench.%s.f%d.v3" % ("ext" if group == "extensions" else group, i)
    path = "bench/%s/f%d/v3/f%d.proto" % (group, i, i)
    # The first BASE files are the core types the others build on (their imports stay among themselves); every
    # other file imports a few of them and now and then one other file, so a leaf reaches tens of files, not all.
    if i < BASE:
        deps = sorted(set(rng.sample(range(i), min(i, rng.randint(1, 3))))) if i else []
    else:
        deps = set(rng.sample(range(BASE), rng.randint(1, 3)))
        if rng.random() < 0.3:
            deps.add(rng.randrange(BASE, i) if i > BASE else 0)
        deps = sorted(deps)
    names = ["Config", "Settings%d" % i, "Rule%d" % i] + (["Bootstrap"] if i % 97 == 5 else [])
    lines = ['syntax = "proto3";', "package %s;" % pkg, "",
             'import "bench/annotations/status.proto";', 'import "bench/annotations/validate.proto";',
             'import "google/protobuf/any.proto";', 'import "google/protobuf/duration.proto";',
             'import "google/protobuf/struct.proto";', 'import "google/protobuf/timestamp.proto";',
             'import "google/protobuf/wrappers.proto";']
    lines += ['import "%s";' % files[d][0] for d in deps]
    lines += ["", "option (bench.annotations.file_status).package_version_status = 1;", ""]
    for m, name in enumerate(names):
        lines.append("message %s {" % name)
        lines.append("  enum Mode { MODE_UNSET = 0; MODE_A = 1; MODE_B = 2; }")
        lines.append("  message Entry { string key = 1; google.protobuf.Any typed_config = 2; repeated uint32 "
                     "ports = 3; }")
        n = 1
        for _ in range(rng.randint(6, 14)):
            kind = rng.random()
            label = "repeated " if rng.random() < 0.2 else ""
            if kind < 0.5:
                t = rng.choice(SCALARS)
                lines.append("  %s%s f%d = %d [(bench.validate.rules).max_len = 64];" % (label, t, n, n))
            elif kind < 0.7:
                lines.append("  %s%s w%d = %d;" % (label, rng.choice(WKT), n, n))
            elif kind < 0.85 and deps:
                d = rng.choice(deps)
                lines.append("  %s.%s.%s d%d = %d;" % (label, files[d][1], rng.choice(files[d][2]), n, n))
            else:
                lines.append("  map<string, Entry> m%d = %d;" % (n, n))
            n += 1
        lines.append("  string name = %d;" % n)
        lines.append("  Mode mode = %d;" % (n + 1))
        lines.append("  google.protobuf.Any typed_config = %d;" % (n + 2))
        lines.append("  repeated Entry entries = %d;" % (n + 3))
        if m + 1 < len(names):
            lines.append("  %s next = %d;" % (names[m + 1], n + 4))
        lines.append("}")
        lines.append("")
    write(path, "\n".join(lines))
    files.append((path, pkg, names))

subprocess.run(["protoc", "-I", root, "--include_imports", "--descriptor_set_out=" + os.path.join(out, "schema.desc")]
               + [f[0] for f in files], check=True, stderr=subprocess.DEVNULL)  # not its unused-import warnings

# A small configuration of a leaf type, with a typed Any of another file's type nested in it.
last, other = files[-1], files[-2]
with open(os.path.join(out, "config.json"), "w") as f:
    f.write('{"name": "edge", "mode": "MODE_B", "entries": [{"key": "a", "ports": [80, 443], "typed_config": '
            '{"@type": "type.googleapis.com/%s.Config", "name": "inner", "mode": "MODE_A"}}], "typed_config": '
            '{"@type": "type.googleapis.com/%s.Settings%s", "name": "s"}}\n'
            % (other[1], last[1], last[0].split("/")[2][1:]))
print("%s.Config" % last[1])
