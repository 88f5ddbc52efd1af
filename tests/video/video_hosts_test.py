"""The frei0r plug-in in real hosts, started as their users start them:
ffmpeg, gst-launch-1.0 and melt, each pointed at an install of the program
and the plug-in through FREI0R_PATH, the install moved after it was made.
What the hosts give back is held to rq-sep's output on the same pixels
(rq-sep is held to the closed form by its own tests); a host that is
missing fails the test.

Usage: video_hosts_test.py BUILD_DIR"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None
SIDE = 4096  # the 4096 x 4096 frame holds every colour once


def run(*command, **options):
    result = subprocess.run(command, capture_output=True, **options)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                       result.stderr.decode(errors="replace")))
    return result


def every_colour():
    """Red, green, blue of colour i at pixel i."""
    rgb = bytearray(3 * SIDE * SIDE)
    rgb[0::3] = b"".join(bytes([red]) * 65536 for red in range(256))
    rgb[1::3] = b"".join(bytes([green]) * 256 for green in range(256)) * 256
    rgb[2::3] = bytes(range(256)) * 65536
    return bytes(rgb)


def varied_alpha(width, height):
    """Alpha apart from the colour: it runs along a row and moves between rows."""
    pattern = bytes((7 * x + 1) & 255 for x in range(256)) * (width // 256 + 2)
    return b"".join(pattern[(13 * y) % 256:(13 * y) % 256 + width] for y in range(height))


def rgba(rgb, alpha):
    frame = bytearray(len(alpha) * 4)
    for channel in range(3):
        frame[channel::4] = rgb[channel::3]
    frame[3::4] = alpha
    return bytes(frame)


def colours_of(frame):
    rgb = bytearray(len(frame) // 4 * 3)
    for channel in range(3):
        rgb[channel::3] = frame[channel::4]
    return bytes(rgb)


def write_bmp(path, rgb, width, height):
    """24 bits, top row first (a negative height), rows padded to 4 bytes."""
    stride = (3 * width + 3) & ~3
    rows = bytearray()
    for y in range(height):
        row = bytearray(rgb[3 * width * y:3 * width * (y + 1)])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rows += row + bytes(stride - 3 * width)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows)


def read_bmp(path):
    """The red, green, blue bytes of a 24-bit BMP, top row first."""
    with open(path, "rb") as bmp:
        data = bmp.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, "rq-sep wrote a %d-bit BMP" % bits
    stride = (3 * width + 3) & ~3
    order = range(abs(height)) if height < 0 else range(height - 1, -1, -1)
    rgb = bytearray()
    for y in order:
        row = bytearray(data[offset + stride * y:offset + stride * y + 3 * width])
        row[0::3], row[2::3] = row[2::3], row[0::3]
        rgb += row
    return bytes(rgb)


def first_difference(got, want, width, channels):
    if len(got) != len(want):
        return "%d bytes, not %d" % (len(got), len(want))
    for start in range(0, len(got), 1 << 16):
        if got[start:start + (1 << 16)] != want[start:start + (1 << 16)]:
            i = next(i for i in range(start, start + (1 << 16)) if got[i] != want[i])
            pixel = i // channels
            return "pixel (%d, %d) channel %d is %d, not %d" % (
                pixel % width, pixel // width, i % channels, got[i], want[i])
    return None


class VideoHosts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for host in ["ffmpeg", "ffprobe", "gst-launch-1.0", "gst-inspect-1.0", "melt", "convert"]:
            if not shutil.which(host):
                raise AssertionError(host + " is not installed (scripts/install-deps)")
        cls.scratch = tempfile.TemporaryDirectory()
        made = os.path.join(cls.scratch.name, "made")
        for component in ["program", "frei0r"]:
            run("cmake", "--install", BUILD, "--prefix", made, "--component", component)
        cls.prefix = os.path.join(cls.scratch.name, "moved")
        os.rename(made, cls.prefix)
        cls.env = dict(os.environ, FREI0R_PATH=os.path.join(cls.prefix, "lib/frei0r-1"),
                       MLT_FREI0R_PLUGIN_PATH=os.path.join(cls.prefix, "lib/frei0r-1"),
                       GST_REGISTRY=cls.path("registry.bin"), GST_PLUGIN_FEATURE_RANK="")

        cls.cube = every_colour()
        cls.alpha = varied_alpha(SIDE, SIDE)
        cls.frame = rgba(cls.cube, cls.alpha)
        with open(cls.path("cube.rgba"), "wb") as out:
            out.write(cls.frame)
        cls.toned = {percent: cls.rq_sep(cls.cube, SIDE, SIDE, percent) for percent in [100, 37]}

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.scratch.name, name)

    @classmethod
    def rq_sep(cls, rgb, width, height, percent=100):
        """rq-sep's toning of the pixels, at percent strength."""
        write_bmp(cls.path("in.bmp"), rgb, width, height)
        run(os.path.join(cls.prefix, "bin/rq-sep"), "-q", "--strength", str(percent),
            cls.path("in.bmp"), cls.path("out.bmp"))
        return read_bmp(cls.path("out.bmp"))

    def host(self, *command):
        return run(*command, env=self.env, cwd=self.scratch.name)

    def assertFrame(self, got, want_rgb, want_alpha, width):
        self.assertIsNone(first_difference(colours_of(got), want_rgb, width, 3))
        self.assertIsNone(first_difference(got[3::4], want_alpha, width, 1), "alpha changed")

    def ffmpeg_frame(self, frame, width, height, filters):
        """One RGBA frame through ffmpeg's filters, given and taken as raw video."""
        with open(self.path("frame.rgba"), "wb") as out:
            out.write(frame)
        self.host("ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                  "-s", "%dx%d" % (width, height), "-i", "frame.rgba", "-vf", filters,
                  "-f", "rawvideo", "-pix_fmt", "rgba", "-y", "out.rgba")
        with open(self.path("out.rgba"), "rb") as toned:
            return toned.read()

    def test_ffmpeg_tones_every_colour_exactly_at_each_strength(self):
        cases = [(None, 100), ("1", 100), ("0.37", 37), ("0", 0)]
        for strength, percent in cases:
            with self.subTest(strength=strength):
                filters = "frei0r=filter_name=rq_sep" + (
                    ":filter_params=" + strength if strength else "")
                want = self.cube if percent == 0 else self.toned[percent]
                self.assertFrame(self.ffmpeg_frame(self.frame, SIDE, SIDE, filters), want,
                                 self.alpha, SIDE)

    def test_ffmpeg_tones_odd_sizes(self):
        # ffmpeg's frei0r filter hands some small or narrow frames on in
        # buffers that are not width * 4 bytes a row (8 x 8, 1000 x 39,
        # 1 x 4097): Debian's own frei0r plug-ins come out wrong there alike.
        # Those sizes are tested through the plug-in's entry points alone.
        for width, height in [(1, 1), (4097, 1), (16, 4097), (1920, 1081)]:
            with self.subTest(size="%dx%d" % (width, height)):
                rgb = self.cube[3 * 12345:3 * (12345 + width * height)]
                alpha = varied_alpha(width, height)
                got = self.ffmpeg_frame(rgba(rgb, alpha), width, height, "frei0r=rq_sep")
                self.assertFrame(got, self.rq_sep(rgb, width, height), alpha, width)

    def clip_frames(self, *output):
        """The frames of a short testsrc2 clip as RGBA, stacked into one tall image."""
        self.host("ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                  "testsrc2=s=320x240:r=25:d=0.4,format=rgba", *output)

    def decoded(self, name):
        result = self.host("ffmpeg", "-nostdin", "-v", "error", "-i", name, "-f", "rawvideo",
                           "-pix_fmt", "rgba", "-")
        return result.stdout

    def test_ffmpeg_tones_a_clip_into_ffv1_exactly_and_h264_decodably(self):
        self.clip_frames("-c:v", "ffv1", "-pix_fmt", "bgra", "-y", "clip.mkv")
        source = self.decoded("clip.mkv")
        frames = len(source) // (320 * 240 * 4)
        self.assertEqual(frames, 10)
        self.host("ffmpeg", "-nostdin", "-v", "error", "-i", "clip.mkv", "-vf", "frei0r=rq_sep",
                  "-c:v", "ffv1", "-pix_fmt", "bgra", "-y", "toned.mkv")
        self.assertFrame(self.decoded("toned.mkv"),
                         self.rq_sep(colours_of(source), 320, 240 * frames), source[3::4], 320)

        self.host("ffmpeg", "-nostdin", "-v", "error", "-i", "clip.mkv", "-vf",
                  "format=rgba,frei0r=rq_sep:0.5,format=yuv420p", "-c:v", "libx264", "-y",
                  "toned.mp4")
        probe = self.host("ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                          "-of", "csv=p=0", "toned.mp4")
        self.assertEqual(probe.stdout.decode().strip(), "h264,320,240,10")

    def test_gstreamer_element_tones_the_cube_exactly(self):
        inspect = self.host("gst-inspect-1.0", "frei0r-filter-rq-sep")
        self.assertIn(b"strength", inspect.stdout)
        for strength, percent in [("1", 100), ("0.37", 37)]:
            with self.subTest(strength=strength):
                self.host("gst-launch-1.0", "-q", "filesrc", "location=cube.rgba",
                          "blocksize=%d" % len(self.frame), "!", "rawvideoparse",
                          "width=%d" % SIDE, "height=%d" % SIDE, "format=rgba",
                          "framerate=1/1", "!", "frei0r-filter-rq-sep",
                          "strength=" + strength, "!", "filesink", "location=gst.rgba")
                with open(self.path("gst.rgba"), "rb") as toned:
                    self.assertFrame(toned.read(), self.toned[percent], self.alpha, SIDE)

    def test_melt_filter_tones_a_clip_exactly(self):
        self.clip_frames("-c:v", "ffv1", "-pix_fmt", "bgra", "-y", "melt-in.mkv")
        source = self.decoded("melt-in.mkv")
        frames = len(source) // (320 * 240 * 4)
        for strength, percent in [(None, 100), ("0.37", 37)]:
            with self.subTest(strength=strength):
                self.host("melt", "-silent", "melt-in.mkv", "-filter", "frei0r.rq_sep",
                          *(["strength=" + strength] if strength else []), "-consumer",
                          "avformat:melt.rgba", "f=rawvideo", "vcodec=rawvideo", "pix_fmt=rgba",
                          "an=1")
                with open(self.path("melt.rgba"), "rb") as toned:
                    self.assertFrame(toned.read(),
                                     self.rq_sep(colours_of(source), 320, 240 * frames, percent),
                                     source[3::4], 320)

    def test_the_hald_clut_is_the_filter_in_imagemagick_and_ffmpeg(self):
        rq_sep = os.path.join(self.prefix, "bin/rq-sep")
        run(rq_sep, "--hald-clut", "16", self.path("clut.png"))
        # a photo's smooth gradients and grain, in 8 bits
        run("convert", "-size", "900x600", "-seed", "7", "plasma:fractal", "-blur", "0x2",
            "-attenuate", "0.4", "+noise", "Gaussian", "-depth", "8", self.path("photo.png"))
        run(rq_sep, "-q", self.path("photo.png"), self.path("photo-rq.png"))
        run("convert", self.path("photo.png"), self.path("clut.png"), "-hald-clut",
            self.path("photo-clut.png"))
        self.assertEqual(
            run("convert", self.path("photo-clut.png"), "-depth", "8", "rgb:-").stdout,
            run("convert", self.path("photo-rq.png"), "-depth", "8", "rgb:-").stdout)

        got = self.host("ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgba",
                        "-s", "%dx%d" % (SIDE, SIDE), "-i", "cube.rgba", "-i", "clut.png",
                        "-filter_complex", "[0]format=rgb24[in];[1]format=rgb24[clut];"
                        "[in][clut]haldclut=interp=nearest", "-frames:v", "1", "-f", "rawvideo",
                        "-pix_fmt", "rgb24", "-").stdout
        self.assertIsNone(first_difference(got, self.toned[100], SIDE, 3))

    def test_a_missing_module_fails_the_filter_in_each_host(self):
        lonely = self.path("lonely")
        os.makedirs(lonely, exist_ok=True)
        shutil.copy(os.path.join(self.prefix, "lib/frei0r-1/rq_sep.so"), lonely)
        env = dict(self.env, FREI0R_PATH=lonely, MLT_FREI0R_PLUGIN_PATH=lonely)
        ffmpeg = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "testsrc2=s=64x64:d=0.1", "-vf", "frei0r=rq_sep", "-f", "null",
                                 "-"], env=env, capture_output=True, text=True)
        self.assertNotEqual(ffmpeg.returncode, 0)
        self.assertIn("rq_sep: cannot load the RQ_SEP module: " + lonely + "/RQ_SEP.so",
                      ffmpeg.stderr)
        gst = subprocess.run(["gst-inspect-1.0", "frei0r-filter-rq-sep"], env=dict(
            env, GST_REGISTRY=self.path("lonely-registry.bin")), capture_output=True)
        self.assertNotEqual(gst.returncode, 0, "GStreamer must not offer the filter")


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
