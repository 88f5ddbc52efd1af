"""The package as tools and readers of its documentation see it."""
import dataclasses
import inspect
import os
import re

import pytest

import rq_sep
from rq_sep import distributed

PUBLIC = [rq_sep.title, rq_sep.tone, rq_sep.tone_file, distributed.tone_files,
          distributed.tone_files_delayed]


def test_a_type_checker_reads_the_packages_hints():
    assert os.path.isfile(os.path.join(os.path.dirname(rq_sep.__file__), "py.typed"))


@pytest.mark.parametrize("function", PUBLIC, ids=lambda function: function.__name__)
def test_every_public_function_is_typed_and_shows_an_example(function):
    signature = inspect.signature(function)
    assert signature.return_annotation is not inspect.Signature.empty
    untyped = [name for name, parameter in signature.parameters.items()
               if parameter.annotation is inspect.Parameter.empty]
    assert not untyped
    assert re.search(r"^\s+>>> \S", function.__doc__, re.M)


def test_a_results_fields_and_their_types():
    fields = {field.name: field.type for field in dataclasses.fields(rq_sep.FileResult)}
    assert fields == {"input": "str", "output": "str", "status": "str", "error": "str | None",
                      "pixels": "int", "seconds": "float", "warnings": "tuple[str, ...]"}


def test_the_version_is_the_distributions():
    from importlib import metadata
    assert rq_sep.__version__ == metadata.version("rq_sep")
