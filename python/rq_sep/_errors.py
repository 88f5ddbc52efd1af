"""The package's errors, in Python's own families: an ImageError is an
OSError, and where the system refused to open or make a file, also the
OSError subclass that Python raises for its errno."""

import errno
import os

from . import _rq_sep

ImageError = _rq_sep.ImageError
ImageError.__module__ = "rq_sep"
ImageError.__doc__ = """A file or an image that could not be toned: an OSError.

Its text is rq-sep's message; code is the failure's kind ("cannot_open",
"empty_file", "unknown_format", "corrupt_image", "image_too_large",
"unsupported_image", "cannot_write", "plugin_failed", "out_of_memory",
"internal"). Where the system refused to open or make a file it is also
FileNotFoundError, PermissionError, FileExistsError, IsADirectoryError
or NotADirectoryError, with errno, strerror and filename set.

    >>> try: rq_sep.tone_file("missing.jpg", "out.png")
    ... except FileNotFoundError as error: print(error.code)
    cannot_open
"""
# rq-sep's message, not OSError's "[Errno 2] ...", even with errno set
ImageError.__str__ = BaseException.__str__

_FAMILIES = {errno.ENOENT: FileNotFoundError, errno.EACCES: PermissionError,
             errno.EPERM: PermissionError, errno.EEXIST: FileExistsError,
             errno.EISDIR: IsADirectoryError, errno.ENOTDIR: NotADirectoryError}


def _member(family):
    joined = type(f"Image{family.__name__}", (ImageError, family),
                  {"__doc__": f"An ImageError that is also a {family.__name__}."})
    joined.__module__ = __name__
    globals()[joined.__name__] = joined  # where pickle finds it
    return joined


_JOINED = {family: _member(family) for family in set(_FAMILIES.values())}


def image_error(message, code, system_error=0, filename=None):
    """The ImageError for a failure: message as rq-sep says it, code its
    kind, system_error the errno behind it (0: none)."""
    family = _FAMILIES.get(system_error)
    error = (_JOINED[family] if family else ImageError)(message)
    error.code = code
    if system_error:
        error.errno, error.strerror = system_error, os.strerror(system_error)
        error.filename = filename
    return error


class ImageWarning(UserWarning):
    """Metadata of a file that its output could not keep, with rq-sep's words."""

    __module__ = "rq_sep"
