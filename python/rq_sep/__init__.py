"""The RQ_SEP sepia filter for Python: numpy images and image files.

The filter is the RQ_SEP module itself, loaded from beside this package and
run through the same host code as the rq-sep program, so every result is
the program's, byte for byte.

    >>> import rq_sep
    >>> rq_sep.tone_file("photo.jpg", "toned/photo.png")
"""

from __future__ import annotations

import os
import time
import warnings
from typing import TYPE_CHECKING, Any, Optional, Union

from . import _rq_sep, _options
from ._errors import ImageError, ImageWarning, image_error
from ._result import FileResult

if TYPE_CHECKING:
    import numpy

__all__ = ["title", "tone", "tone_file", "ImageError", "ImageWarning", "FileResult",
           "__version__"]

__version__: str = _rq_sep.version

# what the functions take as a file's name, as os.fsencode does
PathName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_plugin = _rq_sep.Plugin(os.path.join(os.path.dirname(__file__), "RQ_SEP.so"))


def title() -> str:
    """The filter's title, decoded from the module's Shift_JIS.

        >>> rq_sep.title()
        'セピア'
    """
    return _plugin.title()


# Pillow's modes whose array numpy.asarray gives as this function's pixels:
# a palette image gives indices, not greys
_PILLOW_MODES = ("L", "RGB", "RGBA")


def tone(pixels: Any, out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
    """Tones a uint8 image of shape (height, width, 3) or (height, width, 4).

    pixels is anything numpy.asarray takes: an array, a PIL.Image (in mode
    L, RGB or RGBA) through its array interface, nested lists of uint8.
    Channels are red, green, blue (then alpha, left as it is). A grey
    image, of shape (height, width), is toned as rq-sep tones a grey PNG:
    its grey taken as red, green and blue alike, so the result has shape
    (height, width, 3). Returns a new array, or writes into out, which
    must be a uint8 numpy array of the result's shape and may be pixels
    itself. Nothing is cast: another dtype or shape raises TypeError or
    ValueError. The GIL is released while the filter runs.

        >>> toned = rq_sep.tone(PIL.Image.open("photo.jpg"))
    """
    mode = getattr(pixels, "mode", None)
    if type(pixels).__module__.startswith("PIL.") and mode not in _PILLOW_MODES:
        raise ValueError(f"a Pillow image in mode {mode}: convert it to RGB or RGBA first")
    return _plugin.tone(pixels, out)


def _path(path: PathName) -> bytes:
    """As the extension takes it: bytes. "-" is a file here, not standard
    input or output as for rq-sep. A NUL is refused, as os refuses it."""
    path = os.fsencode(path)
    if b"\0" in path:
        raise ValueError(f"embedded null byte in {os.fsdecode(path)!r}")
    return b"./-" if path == b"-" else path


def _shown(name: Union[str, bytes]) -> str:
    return os.fsdecode(_rq_sep.display_name(os.fsencode(name)))


def _make_folder(folder: bytes) -> None:
    """As rq-sep -o makes its folder, and with its words when it cannot."""
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        said = (f"{_shown(folder)} is not a directory" if isinstance(error, FileExistsError)
                else f"cannot create {_shown(folder)}: {error.strerror}")
        raise image_error(said, "cannot_write", error.errno, os.fsdecode(folder)) from None


def tone_file(src: PathName, dst: PathName, **options: Any) -> FileResult:
    """Tones the image file src into dst, as 'rq-sep src dst' does.

    The output's format follows dst's name, or format. The folder dst
    names is made if it does not exist, as rq-sep -o makes its own. The
    output appears only when complete. Returns a FileResult, and warns
    with ImageWarning of what the output could not keep. A file that
    cannot be toned raises ImageError, an OSError, with rq-sep's message;
    a name with a NUL in it raises ValueError.

        >>> rq_sep.tone_file("photo.jpg", "toned/photo.png", strength=80)
    """
    _options.check("tone_file", options)
    (planned,) = _rq_sep.plan_files([_path(src)], _path(dst), "", options.get("format"))
    folder = os.path.dirname(planned.output)
    if folder:
        _make_folder(folder)
    result, reply = _tone_planned(planned, options)
    for warning in result.warnings:
        warnings.warn(f"{_shown(result.input)}: {warning}", ImageWarning, stacklevel=2)
    if result.status == "failed":
        raise image_error(f"{_shown(result.input)}: {result.error}", reply.code,
                          reply.system_error,
                          result.input if reply.code == "cannot_open" else result.output)
    return result


_options.signed(tone_file, "tone_file")


def _tone_planned(planned, options):
    """The FileResult of one planned file, and the extension's reply."""
    started = time.perf_counter()
    reply = _plugin.tone_file(planned, options)
    seconds = time.perf_counter() - started
    return FileResult(os.fsdecode(planned.input), os.fsdecode(planned.output), reply.status,
                      os.fsdecode(reply.message) if reply.status == "failed" else None,
                      reply.pixels, seconds, tuple(reply.warnings)), reply
