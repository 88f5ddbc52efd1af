"""The Debian packages, made by CPack from a build tree, unpacked with
dpkg -x into a scratch root and run from there.

Usage: packages_test.py BUILD_DIR"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = None


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def write_bmp(path, width, height):
    stride = (3 * width + 3) & ~3
    pixels = bytes(range(256)) * (stride * height // 256 + 1)
    pixels = pixels[: stride * height]
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + pixels)


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        made = os.path.join(cls.scratch.name, "made")
        run("cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", made)
        cls.packages = {run("dpkg-deb", "-f", deb, "Package").strip(): deb
                        for deb in glob.glob(os.path.join(made, "*.deb"))}
        cls.root = os.path.join(cls.scratch.name, "root")
        for deb in cls.packages.values():
            run("dpkg", "-x", deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def contents(self, package):
        listing = run("dpkg-deb", "-c", self.packages[package])
        return sorted(line.split()[-1].lstrip(".") for line in listing.splitlines()
                      if not line.startswith("d"))

    def test_three_packages_each_with_its_share(self):
        self.assertEqual(sorted(self.packages),
                         ["librq-sep-dev", "rq-sep", "rq-sep-frei0r", "rq-sep-gimp"])
        cases = {
            "rq-sep": ["/usr/bin/rq-sep", "/usr/lib/rq-sep/RQ_SEP.so",
                       "/usr/share/bash-completion/completions/rq-sep",
                       "/usr/share/man/man1/rq-sep.1.gz"],
            "rq-sep-gimp": ["/usr/lib/gimp/2.0/plug-ins/rq-sep/rq-sep",
                            "/usr/share/locale/en/LC_MESSAGES/rq-sep-gimp.mo"],
            # where Debian's frei0r-plugins are, and ffmpeg, GStreamer and MLT look
            "rq-sep-frei0r": ["/usr/lib/frei0r-1/rq_sep.so"],
            "librq-sep-dev": ["/usr/include/rq_sep.h", "/usr/lib/cmake/RQ_SEP/RQ_SEPConfig.cmake",
                              "/usr/lib/cmake/RQ_SEP/RQ_SEPConfigVersion.cmake",
                              "/usr/lib/cmake/RQ_SEP/RQ_SEPTargets.cmake",
                              "/usr/lib/pkgconfig/rq-sep.pc"],
        }
        for package, files in cases.items():
            with self.subTest(package=package):
                self.assertEqual(self.contents(package), files)

    def test_dependencies(self):
        depends = {name: run("dpkg-deb", "-f", deb, "Depends") for name, deb in
                   self.packages.items()}
        self.assertIn("libpng16", depends["rq-sep"])
        self.assertIn("rq-sep (= 1.0.0)", depends["rq-sep-gimp"])
        self.assertIn("gimp (>= 2.10)", depends["rq-sep-gimp"])
        self.assertIn("rq-sep (= 1.0.0)", depends["librq-sep-dev"])
        self.assertIn("rq-sep (= 1.0.0)", depends["rq-sep-frei0r"])
        self.assertIn("libc6", depends["rq-sep-frei0r"])

    def test_the_unpacked_program_finds_its_module_and_filters(self):
        program = os.path.join(self.root, "usr/bin/rq-sep")
        self.assertEqual(run(program, "--title", cwd="/"), "セピア\n")
        image = os.path.join(self.scratch.name, "in.bmp")
        write_bmp(image, 9, 4)
        run(program, "-q", "--suffix", "sepia", image)
        self.assertTrue(os.path.isfile(os.path.join(self.scratch.name, "in-sepia.bmp")))

    def test_the_unpacked_frei0r_plugin_finds_its_module(self):
        plugin = os.path.join(self.root, "usr/lib/frei0r-1/rq_sep.so")
        found = subprocess.run([sys.executable, "-c", "import ctypes, sys; "
                                "sys.exit(ctypes.CDLL(sys.argv[1]).f0r_init() != 1)", plugin],
                               capture_output=True, text=True, cwd="/")
        self.assertEqual(found.returncode, 0, found.stderr)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
