"""Shared set-up of the Python module's tests: the module and the command
from one build folder (PBCONV_BUILD, default build/release), and the shop
schema of examples/."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get("PBCONV_BUILD", os.path.join(ROOT, "build", "release")))
PYTHON_DIR = os.path.join(BUILD, "python")
EXAMPLES = os.path.join(ROOT, "examples")

# The built module, also for the processes the tests start (Dask's workers).
sys.path.insert(0, PYTHON_DIR)
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [PYTHON_DIR, os.environ.get("PYTHONPATH")]))


def run_pbconv(args, stdin=b"", cwd=EXAMPLES):
    """The command's (status, stdout, stderr) for `args`, with the shop schema."""
    done = subprocess.run([os.path.join(BUILD, "pbconv", "pbconv"), "-p", "shop/order.proto", "-t", "shop.Order",
                           *args], input=stdin, capture_output=True, cwd=cwd, check=False)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture(scope="session")
def schema():
    import pbconv

    return pbconv.Schema(protos=["shop/order.proto"], include=[EXAMPLES])


@pytest.fixture(scope="session")
def conv(schema):
    return schema.converter("shop.Order")
