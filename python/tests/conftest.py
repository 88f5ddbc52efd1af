import os
import subprocess

import numpy as np
import pytest
from PIL import Image


@pytest.fixture(scope="session")
def rq_sep_program():
    """The rq-sep built with the package, which its results must equal."""
    program = os.environ.get("RQ_SEP_PROGRAM")
    assert program and os.access(program, os.X_OK), "RQ_SEP_PROGRAM must name the built rq-sep"
    return program


@pytest.fixture(scope="session")
def run_rq_sep(rq_sep_program):
    def run(*arguments):
        return subprocess.run([rq_sep_program, *map(os.fspath, arguments)], capture_output=True,
                              text=True)
    return run


def varied_pixels(height, width, channels, seed=0):
    """Colours of every kind, with grey rows and the extremes in."""
    pixels = np.random.default_rng(seed).integers(0, 256, (height, width, channels),
                                                   dtype=np.uint8)
    pixels[0, :, :3] = np.arange(width, dtype=np.uint8)[:, None]  # greys
    pixels[-1, : min(width, 2), :3] = [[0, 0, 0], [255, 255, 255]][: min(width, 2)]
    return pixels


def write_image(path, height=48, width=64, mode="RGB", seed=0, **save):
    pixels = varied_pixels(height, width, len(mode), seed)
    Image.fromarray(pixels, mode).save(path, **save)
    return path


def damage(path):
    """The file cut short in the middle of its image data."""
    data = path.read_bytes()
    path.write_bytes(data[: len(data) // 2])
    return path
