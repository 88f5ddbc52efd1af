"""Every face takes exactly the options the table gives it: rq-sep's --help,
man page and completion, tone_file's and tone_files' keywords and
rq-sep-dask's options, each with nothing missing and nothing more."""
import inspect
import os
import re
import subprocess

import pytest

import rq_sep
from rq_sep import _options
from rq_sep.distributed import tone_files, tone_files_delayed


def table_names(face):
    return sorted(option["name"] for option in _options.taken_by(face))


def listed_by_help(text):
    """--help's options, as rq-sep ("-o, --output-dir=DIR") or argparse
    ("-o DIR, --output-dir DIR") shows them."""
    return sorted(set(re.findall(r"^\s+(?:-\w(?: \S+)?, )?--([\w-]+)", text, re.M)))


def built(program, *path):
    return os.path.join(os.path.dirname(program), *path)


def test_rq_seps_help(rq_sep_program):
    shown = subprocess.run([rq_sep_program, "--help"], capture_output=True, text=True).stdout
    assert listed_by_help(shown) == table_names("rq-sep")


@pytest.mark.parametrize("page, face", [("rq-sep.1", "rq-sep"), ("rq-sep-dask.1", "rq-sep-dask")])
def test_the_man_pages(rq_sep_program, page, face):
    with open(built(rq_sep_program, "docs", page)) as made:
        text = made.read()
    options = text.split(".SH OPTIONS\n")[1].split(".SH ")[0]
    headed = re.findall(r"^\.TP\n\.BR? (?:\\-\w \", \" )?\\-\\-((?:[\w]|\\-)+)", options, re.M)
    assert sorted(name.replace("\\-", "-") for name in headed) == table_names(face)


def test_rq_seps_completion(rq_sep_program):
    script = ('source "$1"; COMP_WORDS=(rq-sep --); COMP_CWORD=1; _rq_sep; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    offered = subprocess.run(["bash", "-c", script, "bash",
                              built(rq_sep_program, "dist", "bash-completion", "rq-sep")],
                             capture_output=True, text=True, check=True).stdout.split()
    assert sorted(word.strip("-=") for word in offered) == table_names("rq-sep")


@pytest.mark.parametrize("function, face, own", [(rq_sep.tone_file, "tone_file", []),
                                                 (tone_files, "tone_files",
                                                  ["client", "security", "progress"]),
                                                 (tone_files_delayed, "tone_files", [])])
def test_pythons_keywords(function, face, own):
    keywords = [name for name, parameter in inspect.signature(function).parameters.items()
                if parameter.kind == parameter.KEYWORD_ONLY]
    assert sorted(keywords) == sorted(own + [name.replace("-", "_")
                                             for name in table_names(face)])


def test_every_keyword_is_taken_and_no_other(tmp_path):
    for option in _options.taken_by("tone_file"):
        _options.check("tone_file", {option["keyword"]: None})
    with pytest.raises(TypeError, match="unexpected keyword argument 'jobs'"):
        _options.check("tone_file", {"jobs": 2})


def test_rq_sep_dasks_options():
    shown = subprocess.run(["rq-sep-dask", "--help"], capture_output=True, text=True).stdout
    assert listed_by_help(shown) == table_names("rq-sep-dask")
    for option in _options.taken_by("rq-sep-dask"):  # each with its help, not cut short
        assert " ".join(option["help"].split()[:4]) in " ".join(shown.split()), option["name"]


def test_the_version_is_the_programs(rq_sep_program):
    said = subprocess.run([rq_sep_program, "--version"], capture_output=True, text=True).stdout
    assert said.splitlines()[0] == f"rq-sep {rq_sep.__version__}"
    assert re.fullmatch(r"\d+\.\d+\.\d+", rq_sep.__version__)
    assert "MIT" in said
    dask = subprocess.run(["rq-sep-dask", "--version"], capture_output=True, text=True).stdout
    assert dask.splitlines() == [f"rq-sep-dask {rq_sep.__version__}", "Licence: MIT"]


def test_the_formats_encoder_options_are_rq_seps(rq_sep_program):
    with open(built(rq_sep_program, "docs", "rq-sep.1")) as page:
        formats = page.read().split(".SH FORMATS\n")[1].split(".SH ")[0]
    named = re.findall(r"\\-\\-((?:\w|\\-)+)", formats)
    assert named and {name.replace("\\-", "-") for name in named} <= set(table_names("rq-sep"))
