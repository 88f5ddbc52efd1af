"""An install as a new user makes one: the release preset built as
scripts/run-sample builds it, installed into a scratch prefix, which is
then moved (an install must not depend on where it was made). The program
finds its module, and a host of someone else's builds against the prefix
through pkg-config and through find_package and loads the module.

Usage: installed_prefix_test.py SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
TITLE_HEX = "835a83738341"  # セピア in Shift_JIS


def run(*command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


class InstalledPrefix(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        build = os.path.join(cls.scratch.name, "build")
        made = os.path.join(cls.scratch.name, "made")
        run("cmake", "--preset", "release", "-B", build, cwd=SOURCE)
        run("cmake", "--build", build, "--target", "rq-sep", "sample")
        run("cmake", "--install", build, "--prefix", made)
        cls.prefix = os.path.join(cls.scratch.name, "moved")
        os.rename(made, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_holds_the_program_its_module_and_the_files_for_hosts(self):
        for path in ["bin/rq-sep", "lib/rq-sep/RQ_SEP.so", "include/rq_sep.h",
                     "lib/pkgconfig/rq-sep.pc", "lib/cmake/RQ_SEP/RQ_SEPConfig.cmake",
                     "share/man/man1/rq-sep.1.gz", "share/bash-completion/completions/rq-sep"]:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)), path)
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "lib/RQ_SEP.so")))

    def test_the_program_finds_its_module_from_anywhere(self):
        title = run(os.path.join(self.prefix, "bin/rq-sep"), "--title", cwd="/")
        self.assertEqual(title, "セピア\n")

    def test_a_host_built_through_pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, "lib/pkgconfig"))
        cflags = run("pkg-config", "--cflags", "rq-sep", env=env).split()
        moduledir = run("pkg-config", "--variable=moduledir", "rq-sep", env=env).strip()
        self.assertEqual(os.path.realpath(moduledir), os.path.join(self.prefix, "lib/rq-sep"))
        host = os.path.join(self.scratch.name, "pkg-config-host")
        run("cc", *cflags, '-DRQ_SEP_MODULE="%s/RQ_SEP.so"' % moduledir,
            os.path.join(SOURCE, "tests/install/host/ten_line_host.c"), "-o", host, "-ldl")
        self.assertEqual(run(host).strip(), TITLE_HEX)

    def test_a_host_built_through_find_package(self):
        build = os.path.join(self.scratch.name, "find-package-host")
        run("cmake", "-S", os.path.join(SOURCE, "tests/install/host"), "-B", build, "-G", "Ninja",
            "-DCMAKE_PREFIX_PATH=" + self.prefix)
        run("cmake", "--build", build)
        self.assertEqual(run(os.path.join(build, "ten_line_host")).strip(), TITLE_HEX)

    def test_find_package_refuses_another_major_version(self):
        build = os.path.join(self.scratch.name, "wrong-version")
        source = os.path.join(self.scratch.name, "wrong-version-source")
        os.makedirs(source)
        with open(os.path.join(source, "CMakeLists.txt"), "w") as project:
            project.write("cmake_minimum_required(VERSION 3.25)\nproject(p NONE)\n"
                          "find_package(RQ_SEP 2 REQUIRED)\n")
        configure = subprocess.run(["cmake", "-S", source, "-B", build,
                                    "-DCMAKE_PREFIX_PATH=" + self.prefix], capture_output=True)
        self.assertNotEqual(configure.returncode, 0)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
