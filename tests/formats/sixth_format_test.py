"""A sixth format is its folder and one entry of the host's format list:
a build with the tests' RQRAW format, which no other file names, must
show it wherever the formats are listed, and read and write it.

Usage: sixth_format_test.py BUILD_DIR (built with RQ_SEP_TEST_FORMAT on)"""
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = None


def rq_sep(*arguments, **run):
    return subprocess.run([os.path.join(BUILD, "rq-sep"), *arguments], capture_output=True,
                          text=True, **run)


class SixthFormat(unittest.TestCase):
    def test_help_names_it_and_its_extension(self):
        shown = rq_sep("--help").stdout
        self.assertIn("PNG, JPEG, BMP, TIFF, WebP and RQRAW images", " ".join(shown.split()))
        self.assertIn("png, jpeg, bmp, tiff, webp or rqraw", " ".join(shown.split()))
        self.assertIn(".rqraw", shown)

    def test_the_hint_for_an_unknown_file_names_it(self):
        with tempfile.TemporaryDirectory() as folder:
            text = os.path.join(folder, "notes.txt")
            with open(text, "w") as notes:
                notes.write("not an image\n")
            said = rq_sep(text, os.path.join(folder, "out.png")).stderr
            self.assertIn("PNG, JPEG, BMP, TIFF, WebP or RQRAW", said)
            said = rq_sep(text, os.path.join(folder, "out.gif")).stderr
            self.assertIn(".webp or .rqraw", said)

    def test_the_man_page_lists_it(self):
        with open(os.path.join(BUILD, "docs", "rq-sep.1")) as page:
            text = page.read()
        self.assertIn("PNG, JPEG, BMP, TIFF, WebP and RQRAW", text)
        self.assertIn(".BR .rqraw )", text)
        self.assertIn(".BR rqraw .", text)

    def test_pythons_error_names_it(self):
        found = subprocess.run(
            [sys.executable, "-c",
             "import sys; sys.path.insert(0, sys.argv[1]); import _rq_sep; "
             "_rq_sep.check_options('tone_file', {'format': 'gif'})",
             os.path.join(BUILD, "python", "rq_sep")], capture_output=True, text=True)
        self.assertIn("format takes png, jpeg, bmp, tiff, webp or rqraw, not 'gif'",
                      found.stderr)

    def test_it_is_read_and_written(self):
        with tempfile.TemporaryDirectory() as folder:
            raw = os.path.join(folder, "a.rqraw")
            width, height = 5, 3
            with open(raw, "wb") as made:
                made.write(b"RQSEPRAW" + width.to_bytes(4, "little") +
                           height.to_bytes(4, "little") + bytes([3]))
                made.write(bytes(range(width * height * 3)))
            ran = rq_sep(raw, os.path.join(folder, "b.png"))
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            ran = rq_sep(os.path.join(folder, "b.png"), os.path.join(folder, "c.rqraw"))
            self.assertEqual((ran.returncode, ran.stderr), (0, ""))
            with open(os.path.join(folder, "c.rqraw"), "rb") as written:
                back = written.read()
            self.assertEqual(back[:17], b"RQSEPRAW\x05\0\0\0\x03\0\0\0\x03")
            self.assertEqual(len(back), 17 + width * height * 3)
            self.assertNotEqual(back[17:], bytes(range(width * height * 3)))  # toned


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
