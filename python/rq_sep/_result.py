import dataclasses


@dataclasses.dataclass(frozen=True)
class FileResult:
    """What became of one file: status is "toned", "skipped" or "failed"."""

    input: str
    output: str
    status: str
    error: str  # rq-sep's message for a failed file, None otherwise
    pixels: int  # the image's, once its header was read
    seconds: float

