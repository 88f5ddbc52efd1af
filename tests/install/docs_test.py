"""The man page and the bash completion, against the program they describe:
the page renders with no warning, and both know every long option that
--help lists.

Usage: docs_test.py BUILD_DIR RQ_SEP, the page and the completion as built"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = PROGRAM = None


def long_options():
    help_text = subprocess.run([PROGRAM, "--help"], check=True, capture_output=True,
                               text=True).stdout
    return sorted(set(re.findall(r"^\s+(?:-\w, )?--([\w-]+)", help_text, re.M)))


def complete(words, cwd):
    """What the completion offers for the last of words."""
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _rq_sep; '
              'printf "%s\\n" "${COMPREPLY[@]}"')
    completion = os.path.join(BUILD, "dist/bash-completion/rq-sep")
    said = subprocess.run(["bash", "-c", script, "bash", completion] + words, cwd=cwd,
                          check=True, capture_output=True, text=True).stdout
    return sorted(filter(None, said.split("\n")))


class ManPage(unittest.TestCase):
    page = None

    def setUp(self):
        self.page = os.path.join(BUILD, "docs/rq-sep.1")

    def test_renders_without_warnings(self):
        for name in ["rq-sep", "rq-sep-dask"]:
            with self.subTest(page=name):
                page = os.path.join(BUILD, "docs", name + ".1")
                rendered = subprocess.run(["groff", "-ww", "-z", "-man", page],
                                          capture_output=True, text=True)
                self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))
                if shutil.which("man"):
                    shown = subprocess.run(["man", "--warnings", "-l", page],
                                           capture_output=True, text=True,
                                           env=dict(os.environ, MANWIDTH="80"))
                    self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                    for section in ["SYNOPSIS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS",
                                    "FILES", "SEE ALSO", "BUGS"]:
                        self.assertRegex(shown.stdout, "\n" + section + "\n", section)

    def test_describes_every_option(self):
        with open(self.page) as page:
            text = page.read()
        for option in long_options():
            self.assertIn("\\-\\-" + option.replace("-", "\\-"), text, option)


class Completion(unittest.TestCase):
    def test_offers_every_long_option(self):
        # sorted once the '=' is gone, which sorts "--plugin=" after "--plugin-timeout="
        offered = sorted(word.rstrip("=").lstrip("-") for word in complete(["rq-sep", "--"], "/"))
        self.assertEqual(offered, long_options())

    def test_completes_values_and_files(self):
        with tempfile.TemporaryDirectory() as dir:
            os.mkdir(os.path.join(dir, "photos"))
            open(os.path.join(dir, "photo.jpg"), "w").close()
            cases = [
                (["rq-sep", "--ver"], ["--verbose", "--version"]),
                (["rq-sep", "--jpeg-q"], ["--jpeg-quality="]),
                (["rq-sep", "--format", "t"], ["tiff"]),
                (["rq-sep", "--format", "=", "j"], ["jpeg"]),
                (["rq-sep", "-o", "ph"], ["photos"]),
                (["rq-sep", "--suffix", "ph"], []),
                (["rq-sep", "-v", "ph"], ["photo.jpg", "photos"]),
            ]
            for words, expected in cases:
                with self.subTest(words=words):
                    self.assertEqual(complete(words, dir), expected)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
