import errno
import os
import pathlib
import pickle

import numpy as np
import pytest
from PIL import Image, ImageCms, PngImagePlugin

import rq_sep
from conftest import damage, write_image

ROTATED = Image.Exif()
ROTATED[0x0112] = 6  # turned a quarter clockwise
SRGB = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
SECOND_PAGE = [Image.new("RGB", (53, 37), (200, 120, 40))]

# each: how the input is made, the output's name, tone_file's keywords and
# the same for rq-sep
CASES = {
    "half strength": ("RGB", "png", {}, "out.png", {"strength": 50}, ["--strength", "50"]),
    "turned upright": ("RGB", "jpeg", {"exif": ROTATED.tobytes()}, "out.png",
                       {"auto_orient": True}, ["--auto-orient"]),
    "converted to sRGB": ("RGB", "png", {"icc_profile": SRGB}, "out.png", {"colour": "srgb"},
                          ["--colour", "srgb"]),
    "the second page": ("RGB", "tiff", {"save_all": True, "append_images": SECOND_PAGE},
                        "out.png", {"page": 2}, ["--page", "2"]),
    "JPEG at 4:4:4": ("RGB", "png", {}, "out.jpg", {"jpeg_subsampling": "444"},
                      ["--jpeg-subsampling", "444"]),
    "WebP at quality 50": ("RGB", "png", {}, "out.webp", {"webp_quality": 50},
                           ["--webp-quality", "50"]),
    "lossless WebP": ("RGBA", "png", {}, "out.webp", {"webp_lossless": True},
                      ["--webp-lossless"]),
    "a size well under the cap": ("RGB", "png", {}, "out.png", {"max_pixels": 37 * 53,
                                                                "max_memory": "64M"},
                                  ["--max-pixels", str(37 * 53), "--max-memory", "64M"]),
    "PNG": ("RGB", "png", {}, "out.png", {}, []),
    "PNG with alpha, compressed harder": ("RGBA", "png", {}, "out.png",
                                          {"png_compression": 11}, ["--png-compression", "11"]),
    "JPEG": ("RGB", "jpeg", {"quality": 85}, "out.jpg", {}, []),
    "JPEG at quality 40, stripped": ("RGB", "jpeg", {"quality": 85, "comment": b"kept?"},
                                     "out.jpg", {"jpeg_quality": 40, "strip": True},
                                     ["--jpeg-quality", "40", "--strip"]),
    "PNG with alpha to JPEG on a background": ("RGBA", "png", {}, "out.jpg",
                                               {"background": "#336699"},
                                               ["--background", "#336699"]),
    "JPEG to PNG by format": ("RGB", "jpeg", {}, "out.img", {"format": "png"},
                              ["--format", "png"]),
}


@pytest.mark.parametrize("mode, kind, save, name, keywords, flags", CASES.values(),
                         ids=CASES.keys())
def test_equals_the_program_byte_for_byte(tmp_path, run_rq_sep, mode, kind, save, name,
                                          keywords, flags):
    source = write_image(tmp_path / f"in.{kind}", 37, 53, mode, format=kind.upper(), **save)
    (tmp_path / "program").mkdir()
    (tmp_path / "package").mkdir()
    ran = run_rq_sep(*flags, source, tmp_path / "program" / name)
    assert ran.returncode == 0, ran.stderr
    result = rq_sep.tone_file(source, tmp_path / "package" / name, **keywords)
    assert (tmp_path / "package" / name).read_bytes() == (tmp_path / "program" / name).read_bytes()
    # and the keyword was not lost on the way: without it the output differs
    # (or, for a file of several pages, is refused)
    plain = tmp_path / f"plain-{name}"
    if keywords and "max_pixels" not in keywords and "format" not in keywords:
        if run_rq_sep(source, plain).returncode == 0:
            assert plain.read_bytes() != (tmp_path / "program" / name).read_bytes()
    assert result == rq_sep.FileResult(str(source), str(tmp_path / "package" / name), "toned",
                                       None, 37 * 53, result.seconds)
    assert result.seconds > 0


@pytest.mark.parametrize("kind", ["png", "jpeg"])
def test_a_damaged_file_raises_the_programs_message(tmp_path, run_rq_sep, kind):
    source = damage(write_image(tmp_path / f"bad.{kind}", 64, 64, format=kind.upper()))
    ran = run_rq_sep(source, tmp_path / "program.png")
    assert ran.returncode == 1
    with pytest.raises(rq_sep.ImageError) as raised:
        rq_sep.tone_file(str(source), str(tmp_path / "package.png"))
    assert f"rq-sep: {raised.value}\n" == ran.stderr
    assert sorted(path.name for path in tmp_path.iterdir()) == [f"bad.{kind}"]


def output_under_a_file(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    return tmp_path / "file" / "out.png"


def a_folder(tmp_path):
    (tmp_path / "folder.png").mkdir()
    return tmp_path / "folder.png"


# each: the input (None: a good one) and the output, each made in tmp_path;
# the class raised besides ImageError, its code, its errno (None: none) and
# the name it is about
ERRORS = {
    "a missing input": (lambda d: d / "missing.png", lambda d: d / "out.png",
                        FileNotFoundError, "cannot_open", errno.ENOENT, "missing.png"),
    "an output in a folder that is a file": (None, output_under_a_file, FileExistsError,
                                             "cannot_write", errno.EEXIST, "file"),
    "an output that is a folder": (None, a_folder, IsADirectoryError, "cannot_write",
                                   errno.EISDIR, "folder.png"),
    "an output where even root may not write": (None, lambda d: pathlib.Path("/sys/rq-sep.png"),
                                                PermissionError, "cannot_write", errno.EACCES,
                                                "rq-sep.png"),
    "a damaged input": (lambda d: damage(write_image(d / "bad.png", 64, 64)),
                        lambda d: d / "out.png", rq_sep.ImageError, "corrupt_image", None,
                        None),
}


@pytest.mark.parametrize("src, dst, family, code, number, about", ERRORS.values(),
                         ids=ERRORS.keys())
def test_errors_are_oserrors_of_their_family(tmp_path, run_rq_sep, src, dst, family, code,
                                             number, about):
    source = src(tmp_path) if src else write_image(tmp_path / "in.png")
    output = dst(tmp_path)
    with pytest.raises(family) as raised:
        rq_sep.tone_file(source, output)
    error = raised.value
    assert isinstance(error, rq_sep.ImageError) and isinstance(error, OSError)
    assert (error.code, error.errno) == (code, number)
    if number:
        assert error.strerror == os.strerror(number)
        assert os.path.basename(error.filename) == about
    ran = run_rq_sep(source, output) if about != "file" else run_rq_sep("-o", output.parent,
                                                                         source)
    assert ran.returncode == 1
    assert ran.stderr == f"rq-sep: {error}\n"  # rq-sep's message, not "[Errno 2] ..."


def test_an_error_of_a_family_pickles_as_itself():
    error = rq_sep._errors.image_error("x: cannot open: No such file", "cannot_open",
                                       errno.ENOENT, "x")
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error) and str(again) == str(error)


@pytest.mark.parametrize("src, dst", [("in.png\0.jpg", "out.png"), ("in.png", "out.png\0.jpg"),
                                      (b"in.png", b"out.png\0.jpg")],
                         ids=["in the input", "in the output", "in bytes"])
def test_a_nul_in_a_name_is_a_value_error_as_for_os(tmp_path, monkeypatch, src, dst):
    monkeypatch.chdir(tmp_path)
    write_image(tmp_path / "in.png")
    with pytest.raises(ValueError, match="embedded null byte"):
        rq_sep.tone_file(src, dst)
    assert sorted(os.listdir(tmp_path)) == ["in.png"]


def test_the_outputs_folder_is_made_as_rq_sep_makes_its_own(tmp_path, monkeypatch, run_rq_sep):
    monkeypatch.chdir(tmp_path)
    write_image(tmp_path / "photo.jpg", format="JPEG")
    assert run_rq_sep("-o", "expected", "photo.jpg").returncode == 0
    assert rq_sep.tone_file("photo.jpg", "toned/deeper/photo.jpg").status == "toned"
    assert (tmp_path / "toned" / "deeper" / "photo.jpg").read_bytes() == \
        (tmp_path / "expected" / "photo.jpg").read_bytes()


def test_no_clobber_skips_an_existing_output(tmp_path):
    source = write_image(tmp_path / "in.png")
    existing = tmp_path / "out.png"
    existing.write_bytes(b"mine")
    result = rq_sep.tone_file(source, existing, no_clobber=True)
    assert (result.status, result.error) == ("skipped", None)
    assert existing.read_bytes() == b"mine"


def test_in_place_and_paths_of_every_kind(tmp_path, run_rq_sep):
    source = write_image(tmp_path / "in.png")
    expected = tmp_path / "expected.png"
    assert run_rq_sep(source, expected).returncode == 0
    rq_sep.tone_file(bytes(source), pathlib.PurePath(source))
    assert source.read_bytes() == expected.read_bytes()


def test_a_file_named_dash_is_a_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    write_image(tmp_path / "-", format="PNG")
    assert rq_sep.tone_file("-", "out.png").status == "toned"


# each: the input's size, tone_file's keywords and the same for rq-sep, which
# must fail the file with the same message
REFUSALS = {
    "over the pixel cap": ((64, 48), "out.png", {"max_pixels": 3071}, ["--max-pixels", "3071"]),
    "more memory than given": ((64, 48), "out.webp", {"max_memory": 4096},
                               ["--max-memory", "4096"]),
}


@pytest.mark.parametrize("size, name, keywords, flags", REFUSALS.values(), ids=REFUSALS.keys())
def test_refusals_are_the_programs(tmp_path, run_rq_sep, size, name, keywords, flags):
    source = write_image(tmp_path / "in.png", *size)
    ran = run_rq_sep(*flags, source, tmp_path / f"program-{name}")
    assert ran.returncode == 1
    with pytest.raises(rq_sep.ImageError) as raised:
        rq_sep.tone_file(source, tmp_path / name, **keywords)
    assert f"rq-sep: {raised.value}\n" == ran.stderr
    rq_sep.tone_file(source, tmp_path / name)  # which the default takes


BAD_OPTIONS = {
    "quality 0": ({"jpeg_quality": 0}, ValueError, "jpeg_quality takes a number from 1 to 100"),
    "quality as text": ({"jpeg_quality": "90"}, TypeError, "jpeg_quality must be an int"),
    "compression 13": ({"png_compression": 13}, ValueError, "from 0 to 12, not 13"),
    "strip as 1": ({"strip": 1}, TypeError, "strip must be a bool"),
    "a colour by name": ({"background": "red"}, ValueError, "background takes"),
    "a colour out of range": ({"background": (0, 0, 256)}, ValueError, "background takes"),
    "an unknown format": ({"format": "gif"}, ValueError, "format takes png, jpeg"),
    "strength 101": ({"strength": 101}, ValueError,
                     "strength takes a percentage from 0 to 100, not 101"),
    "strength -1": ({"strength": -1}, ValueError, "from 0 to 100, not -1"),
    "page 0": ({"page": 0}, ValueError, "page takes a positive number, not 0"),
    "a colour rq-sep does not know": ({"colour": "adobe"}, ValueError,
                                      "colour takes keep or srgb, not 'adobe'"),
    "subsampling 411": ({"jpeg_subsampling": "411"}, ValueError,
                        "jpeg_subsampling takes 444, 422 or 420, not '411'"),
    "subsampling as a number": ({"jpeg_subsampling": 444}, TypeError,
                                "jpeg_subsampling must be a str, not int"),
    "webp quality 101": ({"webp_quality": 101}, ValueError, "from 0 to 100, not 101"),
    "lossless as 1": ({"webp_lossless": 1}, TypeError, "webp_lossless must be a bool"),
    "auto-orient as text": ({"auto_orient": "yes"}, TypeError, "auto_orient must be a bool"),
    "memory with an unknown unit": ({"max_memory": "12X"}, ValueError,
                                    "max_memory takes a size such as 512M or 2G, not '12X'"),
    "no pixels at all": ({"max_pixels": 0}, ValueError, "max_pixels takes a positive number"),
    "an option of the program alone": ({"jobs": 2}, TypeError, "unexpected keyword argument"),
}


@pytest.mark.parametrize("keywords, error, message", BAD_OPTIONS.values(), ids=BAD_OPTIONS.keys())
def test_bad_options_are_refused(tmp_path, keywords, error, message):
    source = write_image(tmp_path / "in.png")
    with pytest.raises(error, match=message):
        rq_sep.tone_file(source, tmp_path / "out.png", **keywords)
    assert not (tmp_path / "out.png").exists()


def test_an_output_without_a_format_is_a_value_error(tmp_path):
    source = write_image(tmp_path / "in.png")
    with pytest.raises(ValueError, match="cannot tell the format of .*out.img"):
        rq_sep.tone_file(source, tmp_path / "out.img")


def test_what_the_output_cannot_keep_is_a_warning(tmp_path, run_rq_sep):
    text = PngImagePlugin.PngInfo()
    text.add_text("Comment", "x" * 70000)  # more than a JPEG marker holds
    source = tmp_path / "in.png"
    Image.fromarray(np.zeros((8, 8, 3), np.uint8)).save(source, pnginfo=text)
    said = run_rq_sep(source, tmp_path / "program.jpg").stderr
    with pytest.warns(rq_sep.ImageWarning) as warned:
        result = rq_sep.tone_file(source, tmp_path / "package.jpg")
    (warning,) = warned
    assert result.warnings == (str(warning.message).split(": ", 1)[1],)
    name, what = str(warning.message).split(": ", 1)
    assert (name, said) == (str(source), f"rq-sep: {source}: warning: {what}\n")
    assert "does not fit a JPEG marker" in what
