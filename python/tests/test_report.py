import json
import os

import pytest

from conftest import damage, write_image


def read_report(text):
    return sorted((json.loads(line) for line in text.splitlines()), key=lambda r: r["input"])


@pytest.fixture
def batch(tmp_path):
    """A file to tone, one whose output exists already and a damaged one."""
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "kept.png").write_bytes(b"mine")
    return [write_image(tmp_path / "a.png", 20, 30), write_image(tmp_path / "kept.png"),
            damage(write_image(tmp_path / "bad.png", 64, 64))]


@pytest.mark.parametrize("to_file", [False, True], ids=["to standard output", "to a file"])
def test_a_line_of_json_a_file(tmp_path, run_rq_sep, batch, to_file):
    report = tmp_path / "report.jsonl"
    ran = run_rq_sep("-n", "-o", tmp_path / "out", "--report", report if to_file else "-", *batch)
    assert ran.returncode == 1
    lines = read_report(report.read_text() if to_file else ran.stdout)
    a, bad, kept = (str(path) for path in sorted(batch))
    failure = next(line for line in ran.stderr.splitlines() if "bad.png" in line)
    assert [(r["input"], r["output"], r["status"]) for r in lines] == [
        (a, str(tmp_path / "out" / "a.png"), "toned"),
        (bad, str(tmp_path / "out" / "bad.png"), "failed"),
        (kept, str(tmp_path / "out" / "kept.png"), "skipped")]
    assert failure == f"rq-sep: {bad}: {lines[1]['error']}"
    assert [r["error"] for r in (lines[0], lines[2])] == [None, None]
    assert lines[0]["pixels"] == 20 * 30
    assert all(isinstance(r["seconds"], float) and r["seconds"] >= 0 for r in lines)


@pytest.mark.parametrize("name", [b"tab\there \"quoted\" \\.png", "セピア.png".encode(),
                                  b"latin-1 \xe9.png", b"overlong \xc0\xaf.png"],
                         ids=["escapes", "UTF-8", "not UTF-8", "overlong UTF-8"])
def test_names_come_back_as_they_are(tmp_path, run_rq_sep, name):
    source = os.path.join(os.fsencode(tmp_path), name)
    write_image(os.fsdecode(source))
    ran = run_rq_sep("-o", tmp_path / "out", "--report", "-", os.fsdecode(source))
    assert ran.returncode == 0, ran.stderr
    (record,) = read_report(ran.stdout)
    assert os.fsencode(record["input"]) == source


def test_reporting_where_the_image_goes_is_a_usage_error(tmp_path, run_rq_sep):
    ran = run_rq_sep("--report", "-", write_image(tmp_path / "a.png"), "-")
    assert ran.returncode == 2
    assert "--report - and OUTPUT - would both be standard output" in ran.stderr


def test_a_report_that_cannot_be_written_fails_before_any_file(tmp_path, run_rq_sep):
    ran = run_rq_sep("-o", tmp_path / "out", "--report", tmp_path / "none" / "r.jsonl",
                     write_image(tmp_path / "a.png"))
    assert ran.returncode == 1
    assert "cannot write the report to" in ran.stderr
    assert not (tmp_path / "out" / "a.png").exists()
