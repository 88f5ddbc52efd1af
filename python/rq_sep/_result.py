from __future__ import annotations

import dataclasses


@dataclasses.dataclass(frozen=True)
class FileResult:
    """What became of one file: status is "toned", "skipped" or "failed".

    error is rq-sep's message for a failed file, None otherwise; warnings
    are rq-sep's warnings for the file (what its output could not keep),
    each as rq-sep says it after "warning: ".
    """

    input: str
    output: str
    status: str
    error: str | None
    pixels: int  # the image's, once its header was read
    seconds: float
    warnings: tuple[str, ...] = ()
