"""The RQ_SEP sepia filter for Python: numpy images and image files.

The filter is the RQ_SEP module itself, loaded from beside this package and
run through the same host code as the rq-sep program, so every result is
the program's, byte for byte.
"""

import os
import time
import warnings

from . import _rq_sep, _options
from ._result import FileResult

__all__ = ["title", "tone", "tone_file", "ImageError", "ImageWarning", "FileResult"]

__version__ = _rq_sep.version

ImageError = _rq_sep.ImageError
ImageError.__doc__ = "A file or an image that could not be toned, with rq-sep's message."
ImageError.__module__ = __name__


class ImageWarning(UserWarning):
    """Metadata of a file that its output could not keep."""


_plugin = _rq_sep.Plugin(os.path.join(os.path.dirname(__file__), "RQ_SEP.so"))


def title():
    """The filter's title, decoded from the module's Shift_JIS: 'セピア'."""
    return _plugin.title()


def tone(pixels, out=None):
    """Tones a uint8 image of shape (height, width, 3) or (height, width, 4).

    Channels are red, green, blue (then alpha, left as it is), as
    numpy.asarray gives them for a Pillow image. Returns a new array, or
    writes into out, which may be pixels itself. Nothing is cast: another
    dtype or shape raises TypeError or ValueError. The GIL is released
    while the filter runs.
    """
    return _plugin.tone(pixels, out)


def _path(path):
    """As the extension takes it: bytes. "-" is a file here, not standard
    input or output as for rq-sep."""
    path = os.fsencode(path)
    return b"./-" if path == b"-" else path


def _shown(name):
    return os.fsdecode(_rq_sep.display_name(os.fsencode(name)))


def tone_file(src, dst, **options):
    """Tones the image file src into dst, as 'rq-sep src dst' does.

    The output's format follows dst's name, or format. The output appears
    only when complete. Returns a FileResult; a file that cannot be toned
    raises ImageError with rq-sep's message.
    """
    _options.check("tone_file", options)
    (planned,) = _rq_sep.plan_files([_path(src)], _path(dst), "", options.get("format"))
    result = _tone_planned(planned, options)
    if result.status == "failed":
        raise ImageError(f"{_shown(result.input)}: {result.error}")
    return result


_options.signed(tone_file, "tone_file")


def _tone_planned(planned, options):
    started = time.perf_counter()
    reply = _plugin.tone_file(planned, options)
    seconds = time.perf_counter() - started
    for warning in reply.warnings:
        warnings.warn(f"{_shown(planned.input)}: {warning}", ImageWarning, stacklevel=3)
    return FileResult(os.fsdecode(planned.input), os.fsdecode(planned.output), reply.status,
                      os.fsdecode(reply.message) if reply.status == "failed" else None,
                      reply.pixels, seconds)
