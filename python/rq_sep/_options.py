"""rq-sep's options as keywords: what each function takes, its signature
and its documentation, made from the option table in the extension, where
the values are also checked, as rq-sep checks them."""

import inspect
import textwrap

from . import _rq_sep

TABLE = _rq_sep.options()


def taken_by(face):
    """The table's entries that face (tone_file, tone_files, rq-sep-dask) takes."""
    return [option for option in TABLE if face in option["faces"]]


def check(function, keywords):
    """Raises TypeError or ValueError, with rq-sep's words, for keywords
    that function does not take as given."""
    _rq_sep.check_options(function, keywords)


def _default(option):
    return False if option["kind"] == "flag" else None


# what a keyword of each kind of option takes, as Python spells its type
_ANNOTATIONS = {"flag": "bool", "number": "int | None", "size": "int | str | None",
                "colour": "str | tuple[int, int, int] | None"}


def _annotation(option):
    return _ANNOTATIONS.get(option["kind"], "str | None")


def signed(function, face):
    """function, its signature and docstring given face's keywords after
    its own parameters."""
    own = inspect.signature(function)
    parameters = [p for p in own.parameters.values() if p.kind != p.VAR_KEYWORD]
    parameters += [inspect.Parameter(option["keyword"], inspect.Parameter.KEYWORD_ONLY,
                                     default=_default(option), annotation=_annotation(option))
                   for option in taken_by(face)]
    function.__signature__ = own.replace(parameters=parameters)
    lines = [textwrap.fill(f"{option['keyword']}: {option['help']}", 76, initial_indent="    ",
                           subsequent_indent="        ") for option in taken_by(face)]
    function.__doc__ += ("\n    Keywords as rq-sep's options of the same names (None, False: "
                         "rq-sep's default):\n\n" + "\n".join(lines) + "\n")
    return function
