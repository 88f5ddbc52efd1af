import threading

import numpy as np
import pytest

from PIL import Image

import rq_sep
from conftest import varied_pixels


def closed_form(rgb):
    """The filter's result from its closed form, apart from the module: only
    the largest channel V and the smallest N matter."""
    rgb = rgb.astype(np.int32)
    v, n = rgb.max(axis=-1), rgb.min(axis=-1)
    s = np.where(v == 0, 0, 255 * (v - n) // np.maximum(v, 1))
    k = ((s // 2 + 127) * v + 254) // 255
    blue = v - k
    green = blue + (26 * k + 42) // 43
    return np.stack([v, green, blue], axis=-1).astype(np.uint8)


def test_the_title_is_decoded_from_shift_jis():
    assert rq_sep.title() == "セピア"


def test_every_colour_equals_the_closed_form():
    # pixel i of the 4096 x 4096 image is colour i
    colour = np.arange(1 << 24, dtype=np.uint32)
    pixels = np.stack([colour >> 16, colour >> 8, colour], axis=-1).astype(np.uint8)
    pixels = pixels.reshape(4096, 4096, 3)
    np.testing.assert_array_equal(rq_sep.tone(pixels), closed_form(pixels))


def test_alpha_is_left_as_it_is():
    pixels = varied_pixels(33, 47, 4)
    toned = rq_sep.tone(pixels)
    np.testing.assert_array_equal(toned[..., 3], pixels[..., 3])
    np.testing.assert_array_equal(toned[..., :3], closed_form(pixels[..., :3]))


def test_the_input_is_left_alone_and_a_new_array_returned():
    pixels = varied_pixels(9, 11, 3)
    before = pixels.copy()
    toned = rq_sep.tone(pixels)
    np.testing.assert_array_equal(pixels, before)
    assert toned.dtype == np.uint8 and toned.shape == pixels.shape and toned.flags.c_contiguous


BASE = varied_pixels(40, 60, 4, seed=3)
VIEWS = {
    "every other row, every third column": lambda: BASE[::2, ::3, :3],
    "upside down and mirrored": lambda: BASE[::-1, ::-1],
    "transposed": lambda: BASE.transpose(1, 0, 2),
    "channels reversed": lambda: BASE[:, :, 2::-1],
    "Fortran order": lambda: np.asfortranarray(BASE[..., :3]),
    "read-only": lambda: np.frombuffer(BASE.tobytes(), np.uint8).reshape(BASE.shape),
}


@pytest.mark.parametrize("make_view", VIEWS.values(), ids=VIEWS.keys())
def test_any_strides(make_view):
    view = make_view()
    expected = closed_form(np.ascontiguousarray(view)[..., :3])
    toned = rq_sep.tone(view)
    np.testing.assert_array_equal(toned[..., :3], expected)
    np.testing.assert_array_equal(toned[..., 3:], view[..., 3:])


def test_in_place_through_a_strided_view():
    pixels = varied_pixels(30, 50, 4)
    view = pixels[1::2, ::-1]
    expected = closed_form(view[..., :3].copy())
    untouched = pixels[0::2].copy()
    assert rq_sep.tone(view, out=view) is view
    np.testing.assert_array_equal(view[..., :3], expected)
    np.testing.assert_array_equal(pixels[0::2], untouched)


def test_into_another_array():
    pixels = varied_pixels(12, 13, 3)
    out = np.zeros((13, 12, 3), np.uint8).transpose(1, 0, 2)
    assert rq_sep.tone(pixels, out=out) is out
    np.testing.assert_array_equal(out, closed_form(pixels))


def test_into_an_overlapping_view_of_the_same_pixels():
    pixels = varied_pixels(20, 21, 3)
    expected = closed_form(pixels[:-1])
    rq_sep.tone(pixels[:-1], out=pixels[1:])
    np.testing.assert_array_equal(pixels[1:], expected)


@pytest.mark.parametrize("shape, toned", [((0, 5, 3), (0, 5, 3)), ((5, 0, 4), (5, 0, 4)),
                                          ((0, 0, 3), (0, 0, 3)), ((0, 4), (0, 4, 3))])
def test_empty_images(shape, toned):
    assert rq_sep.tone(np.zeros(shape, np.uint8)).shape == toned


GREY = varied_pixels(24, 36, 3, seed=5)[..., 0]
# each: what tone is given, and the RGB (then alpha) array it stands for
ARRAY_LIKES = {
    "nested lists of uint8 scalars": (lambda: [[np.uint8(v) for v in row] for row in GREY],
                                      lambda: np.repeat(GREY[..., None], 3, axis=2)),
    "a Pillow RGB image": (lambda: Image.fromarray(BASE[..., :3]), lambda: BASE[..., :3]),
    "a Pillow RGBA image": (lambda: Image.fromarray(BASE, "RGBA"), lambda: BASE),
    "a Pillow grey image": (lambda: Image.fromarray(GREY, "L"),
                            lambda: np.repeat(GREY[..., None], 3, axis=2)),
    "a grey array": (lambda: GREY, lambda: np.repeat(GREY[..., None], 3, axis=2)),
    "a grey array, strided and upside down": (
        lambda: GREY[::-2, ::3], lambda: np.repeat(GREY[::-2, ::3, None], 3, axis=2)),
    "a grey array in Fortran order": (lambda: np.asfortranarray(GREY),
                                      lambda: np.repeat(GREY[..., None], 3, axis=2)),
    "a memoryview": (lambda: memoryview(BASE[..., :3].copy()), lambda: BASE[..., :3]),
    "an object with __array_interface__": (
        lambda: type("Exported", (), {"__array_interface__": BASE.__array_interface__,
                                      "base": BASE})(), lambda: BASE),
}


@pytest.mark.parametrize("given, meant", ARRAY_LIKES.values(), ids=ARRAY_LIKES.keys())
def test_array_likes_and_grey_images(given, meant):
    expected = meant()
    toned = rq_sep.tone(given())
    assert toned.dtype == np.uint8 and toned.shape == expected.shape
    np.testing.assert_array_equal(toned[..., :3], closed_form(expected[..., :3]))
    np.testing.assert_array_equal(toned[..., 3:], expected[..., 3:])


def test_a_grey_image_into_out_and_as_rq_sep_tones_a_grey_png(tmp_path, run_rq_sep):
    Image.fromarray(GREY, "L").save(tmp_path / "grey.png")
    assert run_rq_sep(tmp_path / "grey.png", tmp_path / "toned.png").returncode == 0
    out = np.zeros(GREY.shape + (3,), np.uint8)
    assert rq_sep.tone(GREY, out=out) is out
    np.testing.assert_array_equal(out, np.asarray(Image.open(tmp_path / "toned.png")))


REFUSED = {
    "float32": (lambda: np.zeros((4, 4, 3), np.float32), None, TypeError, "dtype uint8, not float32"),
    "uint16": (lambda: np.zeros((4, 4, 3), np.uint16), None, TypeError, "dtype uint8, not uint16"),
    "int8": (lambda: np.zeros((4, 4, 3), np.int8), None, TypeError, "dtype uint8, not int8"),
    "a list of ints, which numpy makes int64": (lambda: [[[0, 0, 0]]], None, TypeError,
                                                "dtype uint8, not int64"),
    "shape (H, W, 1)": (lambda: np.zeros((4, 4, 1), np.uint8), None, ValueError,
                        r"or \(height, width\), not \(4, 4, 1\)"),
    "shape (H,)": (lambda: np.zeros(4, np.uint8), None, ValueError, r"not \(4,\)"),
    "a palette image": (lambda: Image.new("P", (4, 4)), None, ValueError,
                        "a Pillow image in mode P: convert it to RGB"),
    "a 16-bit Pillow image": (lambda: Image.new("I;16", (4, 4)), None, ValueError, "mode I;16"),
    "rows too wide for the plug-in": (
        lambda: np.broadcast_to(np.zeros(3, np.uint8), (1, 715827850, 3)), None, ValueError,
        r"pixels has shape \(1, 715827850, 3\): rows of 715827850 pixels are too wide"),
    "out as a list": (lambda: np.zeros((1, 1, 3), np.uint8), lambda: [[[0, 0, 0]]], TypeError,
                      "out must be a numpy array, not list"),
    "a grey out": (lambda: np.zeros((4, 4, 3), np.uint8), lambda: np.zeros((4, 4), np.uint8),
                   ValueError, r"out must have shape \(height, width, 3\) or \(height, width, 4\), "
                   r"not \(4, 4\)"),
    "a grey image into an out of its own shape": (lambda: np.zeros((4, 4), np.uint8),
                                                  lambda: np.zeros((4, 4, 4), np.uint8),
                                                  ValueError, r"out has shape \(4, 4, 4\), "
                                                  r"pixels \(4, 4\)"),
    "shape (H, W, 5)": (lambda: np.zeros((4, 4, 5), np.uint8), None, ValueError,
                        r"not \(4, 4, 5\)"),
    "read-only out": (lambda: np.zeros((4, 4, 3), np.uint8),
                      lambda: np.frombuffer(bytes(48), np.uint8).reshape(4, 4, 3), ValueError,
                      "out is read-only"),
    "out of another shape": (lambda: np.zeros((4, 4, 3), np.uint8),
                             lambda: np.zeros((4, 4, 4), np.uint8), ValueError,
                             r"out has shape \(4, 4, 4\), pixels \(4, 4, 3\)"),
    "out of float32": (lambda: np.zeros((4, 4, 3), np.uint8),
                       lambda: np.zeros((4, 4, 3), np.float32), TypeError,
                       "out must be of dtype uint8"),
}


@pytest.mark.parametrize("pixels, out, error, message", REFUSED.values(), ids=REFUSED.keys())
def test_refused_inputs_name_the_fault(pixels, out, error, message):
    target = out() if out else None
    before = None if target is None else np.array(target)
    with pytest.raises(error, match=message):
        rq_sep.tone(pixels(), out=target)
    if target is not None:
        np.testing.assert_array_equal(target, before)


def test_the_widest_rows_the_plug_in_takes_are_toned():
    pixels = np.broadcast_to(np.array([200, 120, 40], np.uint8), (1, 715827849, 3))
    toned = rq_sep.tone(pixels[:, :2], out=np.empty((1, 2, 3), np.uint8))
    # toning the whole row would take 2 GiB: the check alone is asked of it
    with pytest.raises(ValueError, match="too wide"):
        rq_sep.tone(np.broadcast_to(pixels[:, :1], (1, 715827850, 3)))
    np.testing.assert_array_equal(toned, closed_form(pixels[:, :2]))


def test_threads_tone_images_at_once():
    # that they overlap in time is for the benchmark to show; here, that
    # neither disturbs the other
    images = [varied_pixels(1500, 2000, channels, seed) for seed, channels in ((1, 3), (2, 4))]
    results = [None, None]

    def tone(i):
        results[i] = rq_sep.tone(images[i])

    threads = [threading.Thread(target=tone, args=(i,)) for i in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for image, result in zip(images, results):
        np.testing.assert_array_equal(result[..., :3], closed_form(image[..., :3]))
        np.testing.assert_array_equal(result[..., 3:], image[..., 3:])
