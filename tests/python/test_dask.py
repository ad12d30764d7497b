"""pbconv.dask on a distributed.LocalCluster of two worker processes: outputs
equal to the command's, a failing file reported while the others succeed,
streams, and the records of a bag."""

import json
import os

import pytest

import pbconv
import pbconv.dask
from conftest import EXAMPLES, run_pbconv

distributed = pytest.importorskip("distributed")
dask_bag = pytest.importorskip("dask.bag")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                       worker_dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def order(i):
    return {"id": f"o-{i}", "items": [{"sku": "s" * i, "count": i}], "paid": i % 2 == 0, "customer": {"name": "Zoë"}}


def command(src, dst, data, *extra):
    status, out, err = run_pbconv(["--from", src, "--to", dst, *extra], stdin=data)
    assert status == 0, err
    return out


def test_convert_files(client, tmp_path):
    src_dir, out_dir = tmp_path / "in", tmp_path / "out"
    src_dir.mkdir()
    out_dir.mkdir()
    inputs = []
    for i in range(5):
        path = src_dir / f"order{i}.json"
        path.write_text(json.dumps(order(i)))
        inputs.append(path)
    inputs[3].write_text('{"id": "x",\n "paid": "no"}')
    (out_dir / "order3.bin").write_bytes(b"old")
    # The schema goes to the workers as bytes: no .proto file is named there.
    results = pbconv.dask.convert_files(inputs, out_dir, protos=["shop/order.proto"], include=[EXAMPLES],
                                        type="shop.Order", src="json", dst="bin", client=client)
    assert len(results) == 5
    for i, (path, error) in enumerate(results):
        if i == 3:
            assert path is None
            assert isinstance(error, pbconv.Error)
            assert (error.line, error.column) == (2, 10)
            continue
        assert error is None
        assert path == str(out_dir / f"order{i}.bin")
        assert open(path, "rb").read() == command("json", "bin", inputs[i].read_bytes())
    assert (out_dir / "order3.bin").read_bytes() == b"old"  # a failed file leaves the old one
    assert sorted(os.listdir(out_dir)) == [f"order{i}.bin" for i in range(5)]  # and no temporary file


def test_convert_files_streams_and_refusals(client, tmp_path):
    desc = pbconv.Schema(protos=["shop/order.proto"], include=[EXAMPLES]).descriptor_set()
    lines = "".join(json.dumps(order(i)) + "\n" for i in range(200)).encode()
    (tmp_path / "a.jsonl").write_bytes(lines)
    results = pbconv.dask.convert_files([tmp_path / "a.jsonl", tmp_path / "missing.jsonl"], tmp_path,
                                        descriptor_set=desc, type="shop.Order", src="json", dst="yaml", stream=True,
                                        client=client)
    assert results[0] == (str(tmp_path / "a.yaml"), None)
    assert (tmp_path / "a.yaml").read_bytes() == command("json", "yaml", lines, "--stream")
    assert results[1][0] is None and isinstance(results[1][1], OSError)
    assert str(results[1][1]) == f"open {tmp_path / 'missing.jsonl'}: no such file or directory"
    with pytest.raises(ValueError, match="would both be written to 'a.bin'"):
        pbconv.dask.convert_files([tmp_path / "a.jsonl", tmp_path / "x" / "a.json"], tmp_path, descriptor_set=desc,
                                  type="shop.Order", src="json", dst="bin", client=client)
    with pytest.raises(pbconv.SchemaError):
        pbconv.dask.convert_files([tmp_path / "a.jsonl"], tmp_path, descriptor_set=desc, type="shop.Nope",
                                  src="json", dst="bin", client=client)
    with pytest.raises(ValueError, match="unknown format"):
        pbconv.dask.convert_files([], tmp_path, descriptor_set=desc, type="shop.Order", src="json", dst="txt",
                                  client=client)


def test_convert_bag(client):
    records = [json.dumps(order(i)) for i in range(40)]
    bag = dask_bag.from_sequence(records, npartitions=4)
    got = pbconv.dask.convert_bag(bag, protos=["shop/order.proto"], include=[EXAMPLES], type="shop.Order",
                                  src="json", dst="bin").compute()
    conv = pbconv.Schema(protos=["shop/order.proto"], include=[EXAMPLES]).converter("shop.Order")
    assert got == [conv.convert(r, "json", "bin") for r in records]
    bad = dask_bag.from_sequence(records[:3] + ['{"paid": 3}'], npartitions=2)
    with pytest.raises(pbconv.Error) as caught:
        pbconv.dask.convert_bag(bad, protos=["shop/order.proto"], include=[EXAMPLES], type="shop.Order",
                                src="json", dst="bin").compute()
    assert (caught.value.line, caught.value.column) == (1, 10)
