"""pbconv's YAML reads back as the same values in a YAML 1.1 reader: Debian's
python3-yaml (PyYAML, whose resolver follows YAML 1.1) loads what the module
writes for texts built to look like every kind that resolver knows."""

import itertools
import json
import os
import random

import yaml

import pbconv
from conftest import ROOT

SCHEMAS = os.path.join(ROOT, "tests", "cli", "pbconv_schemas")

# The resolver's own forms, and pieces to build near misses from.
FORMS = ["", "~", "null", "Null", "NULL", "yes", "No", "ON", "off", "y", "n", "true", "False", "=", "<<",
         "0b1_0", "-0b1", "017", "0_7", "+0x_1F", "0x", "1_000", "-1:30", "1:60", "190:20:30.15", "1.", "._5",
         ".5e+3", "1.5e3", "1e3", ".inf", "-.Inf", ".NaN", "2001-12-14", "2001-1-4 1:02:03", "2001-12-14t21:59:43.10Z",
         "2001-12-14 21:59:43.10 -5", "2001-12-14 21:59:43 +05:30", "12:30:45", "0o17", "2001:db8::1", "- x", "#x",
         "a: b", "x #y", "'", '"', "@", "%x", "!x", "&a", "*a", "? x", "|", ">", "[", "{"]
PIECES = list("0123456789:._-+eExobTtZ ~=<yYnN")


def texts():
    rng = random.Random(7)
    out = list(FORMS)
    out += ["".join(p) for p in itertools.product("01:.-", repeat=3)]
    out += ["".join(rng.choice(PIECES) for _ in range(rng.randint(1, 12))) for _ in range(3000)]
    return out


def test_yaml_reads_back_as_the_same_values_in_a_yaml11_reader():
    schema = pbconv.Schema(protos=["bootstrap.proto"], include=[SCHEMAS])
    conv = schema.converter("boot.Bootstrap")
    all_texts = texts()
    labels = {f"k{i}": t for i, t in enumerate(all_texts)}
    labels.update({t: "key" for t in all_texts})
    metadata = {t: t for t in all_texts}
    metadata["null"] = None
    doc = {"labels": labels, "metadata": metadata}
    out = conv.convert(json.dumps(doc).encode(), src="json", dst="yaml")
    assert yaml.safe_load(out) == doc


def test_the_module_reads_yaml_by_the_schema():
    conv = pbconv.Schema(protos=["bootstrap.proto"], include=[SCHEMAS]).converter("boot.Bootstrap")
    out = conv.convert(b"clusters: [&c {mode: 0777, port: 0x50}, {<<: *c, name: yes}]\n", src="yaml", dst="json")
    assert json.loads(out) == {"clusters": [{"mode": "0777", "port": 80}, {"mode": "0777", "port": 80, "name": "yes"}]}
    try:
        conv.convert(b"clusters:\n  - name: a\n    name: b\n", src="yaml", dst="json")
    except pbconv.Error as e:
        assert (e.line, e.column) == (3, 5)
        assert e.message.endswith('duplicate field "name", first at line 2:5')
    else:
        raise AssertionError("a key given twice was taken")
