"""The Debian packages as scripts/package makes them, held to what a
Debian reviewer checks (lintian, stripped and hardened binaries, the
copyright and changelogs, compressed man pages), then unpacked with
dpkg -x into a scratch root and run from there.

Usage: packages_test.py PACKAGE_DIR, the folder scripts/package made"""
import glob
import gzip
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

PACKAGES = None
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
VERSION = "1.0.0-1"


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


def is_elf(path):
    with open(path, "rb") as file:
        return not os.path.islink(path) and file.read(4) == b"\x7fELF"


class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.triplet = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").strip()
        cls.packages = {run("dpkg-deb", "-f", deb, "Package").strip(): deb
                        for deb in glob.glob(os.path.join(PACKAGES, "*.deb"))}
        cls.debug = {run("dpkg-deb", "-f", deb, "Package").strip(): deb
                     for deb in glob.glob(os.path.join(PACKAGES, "*.ddeb"))}
        cls.root = os.path.join(cls.scratch.name, "root")
        for deb in list(cls.packages.values()) + list(cls.debug.values()):
            run("dpkg", "-x", deb, cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def contents(self, package):
        listing = run("dpkg-deb", "-c", self.packages[package])
        # a link's line ends in " -> " and where it leads
        return sorted(line.split(None, 5)[5].split(" -> ")[0].lstrip(".")
                      for line in listing.splitlines() if not line.startswith("d"))

    def field(self, package, name):
        return run("dpkg-deb", "-f", self.packages[package], name).strip()

    def elf_files(self, package):
        return [path for path in self.contents(package)
                if is_elf(os.path.join(self.root, path.lstrip("/")))]

    def test_five_packages_each_with_its_share(self):
        self.assertEqual(sorted(self.packages), ["librq-sep-dev", "python3-rq-sep", "rq-sep",
                                                 "rq-sep-frei0r", "rq-sep-gimp"])
        lib = "/usr/lib/" + self.triplet
        python = "/usr/lib/python3/dist-packages/rq_sep/"
        extension = [path for path in self.contents("python3-rq-sep")
                     if re.match(re.escape(python) + r"_rq_sep\.cpython-.*\.so$", path)]
        cases = {
            "rq-sep": ["/usr/bin/rq-sep", lib + "/rq-sep/RQ_SEP.so",
                       "/usr/share/bash-completion/completions/rq-sep",
                       "/usr/share/man/man1/rq-sep.1.gz"],
            "rq-sep-gimp": ["/usr/lib/gimp/2.0/plug-ins/rq-sep/rq-sep",
                            "/usr/share/locale/en/LC_MESSAGES/rq-sep-gimp.mo"],
            # where Debian's frei0r-plugins are, and ffmpeg, GStreamer and MLT look
            "rq-sep-frei0r": ["/usr/lib/frei0r-1/rq_sep.so"],
            "librq-sep-dev": ["/usr/include/rq_sep.h", lib + "/cmake/RQ_SEP/RQ_SEPConfig.cmake",
                              lib + "/cmake/RQ_SEP/RQ_SEPConfigVersion.cmake",
                              lib + "/cmake/RQ_SEP/RQ_SEPTargets.cmake",
                              lib + "/pkgconfig/rq-sep.pc"],
            "python3-rq-sep": ["/usr/bin/rq-sep-dask", python + "RQ_SEP.so", python + "py.typed",
                               "/usr/share/man/man1/rq-sep-dask.1.gz"] + extension
                              + [python + os.path.basename(source) for source in glob.glob(
                                  os.path.join(SOURCE, "python/rq_sep/*.py"))],
        }
        for package, files in cases.items():
            with self.subTest(package=package):
                docs = ["/usr/share/doc/%s/%s" % (package, name)
                        for name in ("changelog.Debian.gz", "changelog.gz", "copyright")]
                docs.append("/usr/share/lintian/overrides/" + package)
                self.assertEqual(len(extension), 1)
                self.assertEqual(self.contents(package), sorted(files + docs))

    def test_versions_and_dependencies(self):
        for package in self.packages:
            with self.subTest(package=package):
                self.assertEqual(self.field(package, "Version"), VERSION)
                self.assertEqual(self.field(package, "Maintainer"),
                                 "RQ_SEP developers <dev@rq-sep.org>")
        depends = {name: self.field(name, "Depends") for name in self.packages}
        self.assertIn("libpng16", depends["rq-sep"])
        same = "rq-sep (= %s)" % VERSION
        for package in ["rq-sep-gimp", "librq-sep-dev", "rq-sep-frei0r", "python3-rq-sep"]:
            self.assertIn(same, depends[package])
        self.assertIn("gimp (>= 2.10)", depends["rq-sep-gimp"])
        self.assertIn("libc6", depends["rq-sep-frei0r"])
        minor = "%d.%d" % sys.version_info[:2]
        self.assertIn("python3 (>= %s)" % minor, depends["python3-rq-sep"])
        self.assertIn("python3 (<< %d.%d)" % (sys.version_info[0], sys.version_info[1] + 1),
                      depends["python3-rq-sep"])
        self.assertIn("python3-numpy", depends["python3-rq-sep"])
        self.assertEqual(self.field("python3-rq-sep", "Recommends"), "python3-distributed")
        self.assertEqual(self.field("python3-rq-sep", "Section"), "python")

    def test_each_package_its_own_synopsis_and_no_list_separators(self):
        synopses = []
        for package in self.packages:
            with self.subTest(package=package):
                description = self.field(package, "Description")
                synopses.append(description.split("\n")[0])
                self.assertNotIn(";", description)
                self.assertGreater(len(description.split("\n")), 1)
        self.assertEqual(len(set(synopses)), len(synopses), synopses)

    def test_lintian_finds_no_error_warning_or_unhardened_binary(self):
        # -I: hardening's tags are of the informational kind
        debs = sorted(self.packages.values()) + sorted(self.debug.values())
        said = subprocess.run(["lintian", "-I", "--pedantic", "--no-cfg"] + debs,
                              capture_output=True, text=True)
        faults = [line for line in said.stdout.splitlines()
                  if re.match(r"[EW]: ", line) or " hardening-" in line]
        self.assertEqual(faults, [], said.stdout)
        self.assertIn(said.returncode, (0, 1), said.stderr)  # 1: an informational tag

    def test_binaries_stripped_their_symbols_in_a_dbgsym_package(self):
        for package in self.packages:
            for path in self.elf_files(package):
                with self.subTest(binary=path):
                    binary = os.path.join(self.root, path.lstrip("/"))
                    sections = run("readelf", "-S", "-W", binary)
                    self.assertNotIn(".debug_info", sections)
                    self.assertNotIn(".symtab", sections)
                    notes = run("readelf", "-n", binary)
                    build_id = re.search(r"Build ID: (\w\w)(\w+)", notes)
                    symbols = os.path.join(self.root, "usr/lib/debug/.build-id",
                                           build_id[1], build_id[2] + ".debug")
                    self.assertIn(".debug_info", run("readelf", "-S", "-W", symbols))
        self.assertEqual(sorted(self.debug), sorted(name + "-dbgsym" for name in self.packages
                                                    if self.elf_files(name)))

    def test_binaries_hardened(self):
        for package in self.packages:
            for path in self.elf_files(package):
                with self.subTest(binary=path):
                    binary = os.path.join(self.root, path.lstrip("/"))
                    self.assertIn("GNU_RELRO", run("readelf", "-l", "-W", binary))
                    self.assertRegex(run("readelf", "-d", "-W", binary), r"FLAGS.*\bNOW\b")
        imported = run("readelf", "--dyn-syms", "-W", os.path.join(self.root, "usr/bin/rq-sep"))
        self.assertIn("__stack_chk_fail", imported)
        self.assertRegex(imported, r"__\w+_chk\b(?<!__stack_chk)")

    def test_copyright_and_changelogs(self):
        with open(os.path.join(SOURCE, "LICENSE")) as licence:
            last_line = licence.read().strip().split("\n")[-1]
        for package in self.packages:
            with self.subTest(package=package):
                doc = os.path.join(self.root, "usr/share/doc", package)
                with open(os.path.join(doc, "copyright")) as copyright:
                    text = copyright.read()
                self.assertTrue(text.startswith(
                    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
                self.assertIn("\nLicense: MIT\n", text)
                self.assertIn("Copyright: 2026 The RQ_SEP developers\n", text)
                self.assertIn("\n " + last_line + "\n", text)
                with gzip.open(os.path.join(doc, "changelog.Debian.gz"), "rt") as changelog:
                    top = changelog.readline()
                self.assertEqual(top.split()[:2], ["rq-sep", "(%s)" % VERSION])

    def test_compressed_as_gzip_minus_9n_and_the_pages_render(self):
        pages = ["usr/share/man/man1/rq-sep.1.gz", "usr/share/man/man1/rq-sep-dask.1.gz"]
        changelogs = ["usr/share/doc/rq-sep/changelog.Debian.gz",
                      "usr/share/doc/rq-sep/changelog.gz"]
        for made in pages + changelogs:
            with self.subTest(made=made):
                with open(os.path.join(self.root, made), "rb") as file:
                    header = file.read(10)
                # no name (flag 8), no time, and 2: the best compression
                self.assertEqual((header[3] & 8, header[4:8], header[8]), (0, b"\0\0\0\0", 2))
        for page in pages:
            with self.subTest(page=page):
                shown = subprocess.run(["man", "--warnings", "-l", os.path.join(self.root, page)],
                                       capture_output=True, text=True,
                                       env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                self.assertIn("EXIT STATUS", shown.stdout)

    def test_pkg_config_plain_under_usr(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(
            self.root, "usr/lib", self.triplet, "pkgconfig"))
        self.assertEqual(run("pkg-config", "--cflags", "rq-sep", env=env).strip(), "")
        self.assertEqual(run("pkg-config", "--variable=includedir", "rq-sep", env=env).strip(),
                         "/usr/include")
        self.assertEqual(run("pkg-config", "--variable=moduledir", "rq-sep", env=env).strip(),
                         "/usr/lib/%s/rq-sep" % self.triplet)

    def test_the_unpacked_program_finds_its_module_and_filters(self):
        program = os.path.join(self.root, "usr/bin/rq-sep")
        self.assertEqual(run(program, "--title", cwd="/"), "セピア\n")
        self.assertIn("Licence: MIT", run(program, "--version"))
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

    def test_the_unpacked_python_package_tones_and_its_command_runs(self):
        env = dict(os.environ, PYTHONPATH=os.path.join(self.root, "usr/lib/python3/dist-packages"))
        said = run("/usr/bin/python3", "-c", "import rq_sep; print(rq_sep.title(), "
                   "rq_sep.__version__, rq_sep.__file__)", cwd="/", env=env).split()
        self.assertEqual(said[:2], ["セピア", VERSION.split("-")[0]])
        self.assertTrue(said[2].startswith(self.root), said[2])
        version = run(os.path.join(self.root, "usr/bin/rq-sep-dask"), "--version", env=env)
        self.assertIn("Licence: MIT", version)


if __name__ == "__main__":
    PACKAGES = os.path.abspath(sys.argv.pop(1))
    unittest.main()
