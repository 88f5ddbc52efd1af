import os
import shutil
import signal
import subprocess
import threading
import time

import json

import dask
import distributed
import numpy as np
import psutil
import pytest
from PIL import Image, PngImagePlugin

import rq_sep
from conftest import damage, write_image
from rq_sep import distributed as batches
from rq_sep.distributed import tone_files, tone_files_delayed


def two_worker_cluster(**keywords):
    return distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                    host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                    **keywords)


@pytest.fixture(scope="module")
def client():
    with two_worker_cluster() as cluster, distributed.Client(cluster) as connected:
        yield connected


def make_batch(directory, count, height, width):
    """PNGs, with and without alpha, and JPEGs, in no particular order."""
    directory.mkdir()
    kinds = [("png", "RGB"), ("jpeg", "RGB"), ("png", "RGBA")]
    files = []
    for i in range(count):
        kind, mode = kinds[i % len(kinds)]
        files.append(write_image(directory / f"{count - i:02}.{kind}", height, width, mode,
                                 seed=i, format=kind.upper()))
    return files


def program_outputs(run_rq_sep, inputs, directory, *flags):
    ran = run_rq_sep(*flags, "-o", directory, *inputs)
    return ran, {path.name: path.read_bytes() for path in directory.iterdir()}


@pytest.fixture(scope="module")
def batch(tmp_path_factory, run_rq_sep):
    """Thirty small files, one damaged, and what rq-sep makes of them."""
    root = tmp_path_factory.mktemp("batch")
    inputs = make_batch(root / "in", 30, 40, 56)
    damage(inputs[7])
    ran, expected = program_outputs(run_rq_sep, inputs, root / "expected")
    assert ran.returncode == 1
    return inputs, expected, ran.stderr


def test_each_file_as_rq_sep_tones_it_and_a_damaged_one_fails_alone(tmp_path, client, batch):
    inputs, expected, program_stderr = batch
    results = tone_files(inputs, tmp_path / "out", client=client, files_per_task=4,
                         progress=False)
    assert [result.input for result in results] == [str(path) for path in inputs]
    assert [result.output for result in results] == [str(tmp_path / "out" / p.name)
                                                     for p in inputs]
    assert [result.status for result in results] == ["toned"] * 7 + ["failed"] + ["toned"] * 22
    assert f"rq-sep: {inputs[7]}: {results[7].error}" in program_stderr.splitlines()
    assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == expected
    assert all(result.pixels == 40 * 56 for result in results if result.status == "toned")


def test_options_reach_every_worker(tmp_path, client, batch, run_rq_sep):
    inputs = [path for path in batch[0] if path != batch[0][7]][:6]
    _, expected = program_outputs(run_rq_sep, inputs, tmp_path / "expected", "--format", "jpeg",
                                  "--jpeg-quality", "33", "--background", "#102030")
    results = tone_files(inputs, tmp_path / "out", client=client, format="jpeg", jpeg_quality=33,
                         background="#102030", progress=False)
    assert {result.status for result in results} == {"toned"}
    assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == expected


def test_no_clobber_skips(tmp_path, client, batch):
    inputs = batch[0][:3]
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / inputs[1].name).write_bytes(b"mine")
    results = tone_files(inputs, tmp_path / "out", client=client, no_clobber=True,
                         progress=False)
    assert [result.status for result in results] == ["toned", "skipped", "toned"]
    assert (tmp_path / "out" / inputs[1].name).read_bytes() == b"mine"


@pytest.mark.parametrize("keywords, error", [({"files_per_task": 0}, ValueError),
                                             ({"jpeg_quality": 101}, ValueError),
                                             ({"colour": "sepia"}, ValueError),
                                             ({"sepia": True}, TypeError)])
def test_bad_arguments_are_refused_before_any_task(tmp_path, client, batch, keywords, error):
    with pytest.raises(error):
        tone_files(batch[0][:2], tmp_path / "out", client=client, progress=False, **keywords)
    assert not (tmp_path / "out").exists()


def test_two_inputs_of_one_name_are_a_value_error(tmp_path, client, batch):
    twin = tmp_path / "twin"
    twin.mkdir()
    shutil.copy(batch[0][0], twin)
    with pytest.raises(ValueError, match="would both be written to"):
        tone_files([batch[0][0], twin / batch[0][0].name], tmp_path / "out", client=client)


def test_without_a_client_a_local_cluster_is_started_and_closed(tmp_path, batch):
    inputs = batch[0][:4]
    ours = psutil.Process()
    before = set(ours.children(recursive=True))
    results = tone_files(inputs, tmp_path / "out", progress=False)
    assert [result.status for result in results] == ["toned"] * 4
    assert set(ours.children(recursive=True)) == before  # its workers are gone


@pytest.fixture(scope="module")
def large_batch(tmp_path_factory, run_rq_sep):
    """Files large enough that a task of three takes a while."""
    root = tmp_path_factory.mktemp("large")
    inputs = make_batch(root / "in", 24, 700, 900)
    _, expected = program_outputs(run_rq_sep, inputs, root / "expected")
    return inputs, expected


def tone_killing_a_worker(client, inputs, out, **keywords):
    """tone_files with a worker killed once the first outputs appear; the
    results and the killed worker's process id."""
    pid = next(iter(client.run(os.getpid).values()))
    killed_at = []

    def kill_once_outputs_appear():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if out.exists() and any(out.iterdir()):
                killed_at.append(len(list(out.iterdir())))
                os.kill(pid, signal.SIGKILL)
                return
            time.sleep(0.005)

    killer = threading.Thread(target=kill_once_outputs_appear)
    killer.start()
    results = tone_files(inputs, out, client=client, files_per_task=3, progress=False,
                         **keywords)
    killer.join()
    assert killed_at and killed_at[0] < len(inputs), "the kill came too late"
    return results, pid


def test_a_worker_killed_mid_batch(tmp_path, large_batch):
    inputs, expected = large_batch
    out = tmp_path / "out"
    with two_worker_cluster() as cluster, distributed.Client(cluster) as client:
        results, pid = tone_killing_a_worker(client, inputs, out)
        client.wait_for_workers(2)
        assert pid not in client.run(os.getpid).values()  # the nanny started another
    assert [result.status for result in results] == ["toned"] * len(inputs)
    # no temporary, nothing half-written: every output is rq-sep's, whole
    assert {path.name: path.read_bytes() for path in out.iterdir()} == expected


def test_retries_send_again_a_task_whose_worker_died_too_often(tmp_path, large_batch):
    inputs, expected = large_batch
    out = tmp_path / "out"
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            two_worker_cluster() as cluster, distributed.Client(cluster) as client:
        results, _ = tone_killing_a_worker(client, inputs, out, retries=1)
    assert [result.status for result in results] == ["toned"] * len(inputs)
    assert {path.name: path.read_bytes() for path in out.iterdir()} == expected


def test_a_task_whose_worker_dies_too_often_fails_only_its_files(tmp_path, large_batch):
    inputs, expected = large_batch
    out = tmp_path / "out"
    with dask.config.set({"distributed.scheduler.allowed-failures": 0}), \
            two_worker_cluster() as cluster, distributed.Client(cluster) as client:
        results, _ = tone_killing_a_worker(client, inputs, out)
    failed = [result for result in results if result.status == "failed"]
    # the tasks the scheduler had given that worker, not the others'
    assert 1 <= len(failed) < len(inputs)
    assert all(result.error.startswith("KilledWorker: ") for result in failed)
    assert {result.status for result in results} - {"failed"} == {"toned"}
    written = {path.name: path.read_bytes() for path in out.iterdir()}
    assert {path.name for path in inputs} - written.keys() <= {
        os.path.basename(result.output) for result in failed}
    assert all(expected[name] == data for name, data in written.items())


def test_the_command_prints_rq_seps_summary(tmp_path, client, batch):
    inputs, expected, program_stderr = batch
    command = shutil.which("rq-sep-dask")
    assert command, "rq-sep-dask must be installed with the package"
    listed = tmp_path / "list"
    listed.write_bytes(b"\0".join(os.fsencode(path) for path in inputs[10:]))
    ran = subprocess.run([command, "--scheduler", client.scheduler.address, "-o",
                          tmp_path / "out", "--files-from", listed, "-0", *inputs[:10]],
                         capture_output=True, text=True)
    assert ran.returncode == 1
    assert ran.stderr.replace("rq-sep-dask:", "rq-sep:").splitlines() == \
        program_stderr.splitlines()
    assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == expected


@pytest.mark.parametrize("arguments, message", [
    ([], "the following arguments are required"),
    (["-o", "out"], "no input files"),
    (["-o", "out", "--jpeg-quality", "0", "a.png"], "jpeg_quality takes"),
    (["-o", "out", "--scheduler", "", "a.png"],
     "option '--scheduler' needs a value, not an empty one"),
    (["-o", "out", "--report", "", "a.png"], "option '--report' needs a value, not an empty one"),
    (["-o", "out", "--scheduler", "tls://127.0.0.1:1", "a.png"],
     "--scheduler tls://... needs --tls-ca-file and --tls-cert"),
    (["-o", "out", "--tls-cert", "c.pem", "a.png"], "are for a --scheduler tls://")],
    ids=["nothing", "no input", "a value out of range", "an empty scheduler",
         "an empty report", "TLS without certificates", "certificates without TLS"])
def test_the_commands_usage_errors(tmp_path, arguments, message):
    ran = subprocess.run(["rq-sep-dask", *arguments], capture_output=True, text=True,
                         cwd=tmp_path)
    assert ran.returncode == 2
    assert message in ran.stderr
    assert not os.listdir(tmp_path)


def test_relative_names_reach_workers_that_stand_elsewhere(tmp_path, monkeypatch, client, batch):
    inputs, expected, _ = batch
    (tmp_path / "here" / "photos").mkdir(parents=True)
    for path in inputs[:5]:
        shutil.copy(path, tmp_path / "here" / "photos")
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "here")
    standing = client.run(os.getcwd)
    client.run(os.chdir, str(tmp_path / "elsewhere"))
    try:
        names = [os.path.join("photos", path.name) for path in inputs[:5]]
        results = tone_files(names, "toned", client=client, progress=False)
    finally:
        for worker, folder in standing.items():
            client.run(os.chdir, folder, workers=[worker])
    assert [(r.input, r.output, r.status) for r in results] == [
        (name, os.path.join("toned", os.path.basename(name)), "toned") for name in names]
    assert {path.name: path.read_bytes() for path in (tmp_path / "here" / "toned").iterdir()} \
        == {path.name: expected[path.name] for path in inputs[:5]}
    assert not os.listdir(tmp_path / "elsewhere")


@pytest.fixture
def xmp_png(tmp_path):
    text = PngImagePlugin.PngInfo()
    text.add_itxt("XML:com.adobe.xmp", '<x:xmpmeta xmlns:x="adobe:ns:meta/"/>')
    Image.new("RGB", (8, 8), (10, 20, 30)).save(tmp_path / "xmp.png", pnginfo=text)
    return tmp_path / "xmp.png"


def test_warnings_reach_the_caller(tmp_path, client, xmp_png, run_rq_sep):
    said = run_rq_sep("-q", "-o", tmp_path / "program", "--format", "bmp", xmp_png).stderr
    with pytest.warns(rq_sep.ImageWarning) as warned:
        (result,) = tone_files([xmp_png], tmp_path / "out", client=client, format="bmp",
                               progress=False)
    assert result.status == "toned"
    (what,) = result.warnings
    assert said == f"rq-sep: {xmp_png}: warning: {what}\n"
    assert [str(warning.message) for warning in warned] == [f"{xmp_png}: {what}"]
    ran = subprocess.run(["rq-sep-dask", "-q", "--scheduler", client.scheduler.address,
                          "-o", tmp_path / "dask", "--format", "bmp", xmp_png],
                         capture_output=True, text=True)
    assert (ran.returncode, ran.stderr) == (0, said.replace("rq-sep:", "rq-sep-dask:"))


@pytest.mark.parametrize("compute", [
    lambda client, lazy: client.compute(lazy).result(),
    lambda client, lazy: lazy.compute(scheduler="threads")], ids=["on a cluster", "in threads"])
def test_the_lazy_form_gives_tone_files_results(tmp_path, client, batch, compute):
    inputs, expected, _ = batch
    lazy = tone_files_delayed(inputs[:9], tmp_path / "out", files_per_task=2, strength=100)
    assert not list((tmp_path / "out").iterdir())  # nothing toned until computed
    results = compute(client, lazy)
    assert [(r.input, r.status) for r in results] == [(str(path), "failed" if i == 7 else "toned")
                                                      for i, path in enumerate(inputs[:9])]
    assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == \
        {path.name: expected[path.name] for i, path in enumerate(inputs[:9]) if i != 7}


def listening(process):
    return [c.laddr for c in process.connections(kind="inet") if c.status == psutil.CONN_LISTEN]


def test_the_started_cluster_listens_on_loopback_alone():
    ours = psutil.Process()
    before = set(listening(ours)), set(ours.children(recursive=True))
    with batches._started_cluster(None) as cluster:
        addresses = set(listening(ours)) - before[0]
        for child in set(ours.children(recursive=True)) - before[1]:
            addresses.update(listening(child))
        scheduler_port = int(cluster.scheduler_address.rsplit(":", 1)[1])
        workers = len(cluster.workers)
    # the scheduler and its HTTP server, and each worker with its nanny and
    # its HTTP server
    assert len(addresses) >= 2 + 3 * workers
    assert scheduler_port in [address.port for address in addresses]
    assert {address.ip for address in addresses} == {"127.0.0.1"}


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1, its own authority, and its key."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", folder / "key.pem", "-out", folder / "cert.pem"],
                   check=True, capture_output=True)
    return folder / "cert.pem", folder / "key.pem"


def test_a_tls_scheduler_through_the_commands_options(tmp_path, batch):
    inputs, expected, _ = batch
    cert, key = make_certificate(tmp_path)
    security = distributed.Security(
        tls_ca_file=str(cert), tls_scheduler_cert=str(cert), tls_scheduler_key=str(key),
        tls_worker_cert=str(cert), tls_worker_key=str(key), tls_client_cert=str(cert),
        tls_client_key=str(key), require_encryption=True)
    with two_worker_cluster(security=security) as cluster:
        address = cluster.scheduler_address
        assert address.startswith("tls://127.0.0.1:")
        tls = ["--tls-ca-file", cert, "--tls-cert", cert, "--tls-key", key]
        ran = subprocess.run(["rq-sep-dask", "-q", "--scheduler", address, *tls, "-o",
                              tmp_path / "out", *inputs[:4]], capture_output=True, text=True)
        assert (ran.returncode, ran.stderr) == (0, "")
        assert {path.name: path.read_bytes() for path in (tmp_path / "out").iterdir()} == \
            {path.name: expected[path.name] for path in inputs[:4]}
        untrusted = subprocess.run(["rq-sep-dask", "-q", "--scheduler",
                                    address.replace("tls://", "tcp://"), "-o", tmp_path / "no",
                                    inputs[0]], capture_output=True, text=True, timeout=120,
                                   env={**os.environ,
                                        "DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT": "2s"})
        assert untrusted.returncode == 1


def test_the_commands_report_is_rq_seps(tmp_path, client, batch, run_rq_sep):
    inputs = batch[0][5:9]  # the damaged one among them
    (tmp_path / "expected").mkdir()
    (tmp_path / "out").mkdir()
    for folder in ("expected", "out"):
        (tmp_path / folder / inputs[0].name).write_bytes(b"mine")
    run_rq_sep("-n", "-o", tmp_path / "expected", "--report", tmp_path / "program.jsonl",
               *inputs)
    ran = subprocess.run(["rq-sep-dask", "-n", "--scheduler", client.scheduler.address,
                          "-o", tmp_path / "out", "--report", tmp_path / "dask.jsonl", *inputs],
                         capture_output=True, text=True)
    assert ran.returncode == 1

    def records(name, folder):
        lines = [json.loads(line) for line in (tmp_path / name).read_text().splitlines()]
        return sorted(({**line, "seconds": None, "output": line["output"].replace(folder, "")}
                       for line in lines), key=lambda line: line["input"])

    assert records("dask.jsonl", "out") == records("program.jsonl", "expected")
    assert len(records("dask.jsonl", "out")) == 4
