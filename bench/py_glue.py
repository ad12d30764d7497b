#!/usr/bin/python3
"""The Python glue a user would write for one conversion, timed in bench/pbconv.sh:
python3-protobuf's json_format over classes protoc generates for the schema.

  py_glue.py GEN_DIR json2bin|bin2json IN OUT
"""
import sys

sys.path.insert(0, sys.argv[1])
from google.protobuf import json_format  # noqa: E402
import demo_pb2  # noqa: E402

mode, src, dst = sys.argv[2:5]
msg = demo_pb2.A()
if mode == "json2bin":
    with open(src, encoding="utf-8") as f:
        json_format.Parse(f.read(), msg)
    with open(dst, "wb") as f:
        f.write(msg.SerializeToString())
else:
    with open(src, "rb") as f:
        msg.ParseFromString(f.read())
    with open(dst, "w", encoding="utf-8") as f:
        f.write(json_format.MessageToJson(msg, indent=None))
