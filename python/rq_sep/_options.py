"""tone_file's options checked as rq-sep checks its own: nothing is cast."""

_RANGES = {"jpeg_quality": (1, 100), "png_compression": (0, 12)}


def _level(name, value):
    """None: rq-sep's default."""
    low, high = _RANGES[name]
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} takes a number from {low} to {high}, not {value}")
    return value


def _colour(background):
    """'#rrggbb' or (red, green, blue), as red, green, blue."""
    if background is None:
        return (255, 255, 255)
    if isinstance(background, str):
        digits = background[1:]
        if (len(background) != 7 or background[0] != "#"
                or any(c not in "0123456789abcdefABCDEF" for c in digits)):
            raise ValueError(f"background takes a colour as '#rrggbb', not {background!r}")
        return tuple(int(digits[i:i + 2], 16) for i in (0, 2, 4))
    if (isinstance(background, tuple) and len(background) == 3
            and all(isinstance(c, int) and not isinstance(c, bool) and 0 <= c <= 255
                    for c in background)):
        return background
    raise ValueError(f"background takes '#rrggbb' or (red, green, blue) from 0 to 255, "
                     f"not {background!r}")


def _flag(name, value):
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be a bool, not {type(value).__name__}")
    return value


def encode_options(jpeg_quality, png_compression, strip, background, no_clobber):
    """The keywords of the extension's tone_file."""
    return {
        "jpeg_quality": _level("jpeg_quality", jpeg_quality),
        "png_compression": _level("png_compression", png_compression),
        "strip": _flag("strip", strip),
        "background": _colour(background),
        "no_clobber": _flag("no_clobber", no_clobber),
    }
