"""scripts/make-pictures against the build it is given: the picture is the
generated scene and colour chart beside rq-sep's toning of each, laid out as
the README shows it, and the committed picture is what the filter makes now.

Usage: before_after_test.py SOURCE_DIR BUILD_DIR"""
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

SOURCE = BUILD = None
COMMITTED = "docs/pictures/before-after.png"


def make_picture(output, *options):
    subprocess.run([os.path.join(SOURCE, "scripts/make-pictures"), "--tools", BUILD,
                    "--output", output] + list(options), check=True)
    return Image.open(output)


def same_pixels(a, b):
    return a.size == b.size and a.convert("RGBA").tobytes() == b.convert("RGBA").tobytes()


class SmallPicture(unittest.TestCase):
    def test_panels_are_the_originals_and_their_toning(self):
        with tempfile.TemporaryDirectory() as work:
            picture = make_picture(os.path.join(work, "picture.png"), "--width", "48")
            self.assertEqual(picture.format, "PNG")
            self.assertEqual(picture.size, (2 * 48 + 8, 32 + 8 + 24))
            top = 0
            for generator, height in (("make_scene", 32), ("make_colour_chart", 24)):
                original = os.path.join(work, generator + ".png")
                toned = os.path.join(work, generator + "-sepia.png")
                subprocess.run([os.path.join(BUILD, generator), original, "48", str(height)],
                               check=True)
                subprocess.run([os.path.join(BUILD, "rq-sep"), "-q", original, toned], check=True)
                before = picture.crop((0, top, 48, top + height))
                after = picture.crop((56, top, 104, top + height))
                self.assertTrue(same_pixels(before, Image.open(original)), generator)
                self.assertTrue(same_pixels(after, Image.open(toned)), generator)
                self.assertFalse(same_pixels(before, after), generator)
                top += height + 8
            gaps = [picture.crop((48, 0, 56, picture.height)), picture.crop((0, 32, 104, 40))]
            for gap in gaps:
                self.assertEqual(gap.getchannel("A").getextrema(), (0, 0))

    def test_refuses_a_width_too_small_to_draw(self):
        with tempfile.TemporaryDirectory() as work:
            made = subprocess.run([os.path.join(SOURCE, "scripts/make-pictures"), "--tools", BUILD,
                                   "--width", "8", "--output", os.path.join(work, "p.png")],
                                  capture_output=True, text=True)
            self.assertEqual(made.returncode, 2)
            self.assertIn("--width", made.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "p.png")))


class CommittedPicture(unittest.TestCase):
    def test_is_what_the_filter_makes_now(self):
        committed = Image.open(os.path.join(SOURCE, COMMITTED))
        with tempfile.TemporaryDirectory() as work:
            fresh = make_picture(os.path.join(work, "picture.png"))
            self.assertTrue(same_pixels(committed, fresh),
                            COMMITTED + " is not what the filter makes now: run scripts/make-pictures")

    def test_is_small_enough_to_open_a_page_with(self):
        self.assertLessEqual(os.path.getsize(os.path.join(SOURCE, COMMITTED)), 200_000)


if __name__ == "__main__":
    SOURCE, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1])
