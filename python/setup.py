"""Builds the extension with the project's own CMake build and packages it
with the RQ_SEP module beside it. Nothing is downloaded.

The build goes to build/python of the source tree (the python preset),
or to the configured build tree that RQ_SEP_BUILD_DIR names.
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _written_once(path, pattern):
    """What the project writes once, read from where it is written."""
    with open(os.path.join(SOURCE_ROOT, path)) as text:
        return re.findall(pattern, text.read(), re.M)


VERSION = ".".join(_written_once("include/rq_sep.h",
                                 r"^#define RQ_SEP_VERSION_(?:MAJOR|MINOR|PATCH) (\d+)$"))
(LICENCE,) = _written_once("CMakeLists.txt", r"^set\(RQ_SEP_LICENCE (\S+)\)$")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        tree = os.environ.get("RQ_SEP_BUILD_DIR")
        if not tree:
            # configured each time, so that the preset's settings hold
            tree = os.path.join(SOURCE_ROOT, "build", "python")
            subprocess.check_call(["cmake", "--preset", "python",
                                   f"-DPython_EXECUTABLE={sys.executable}"], cwd=SOURCE_ROOT)
        subprocess.check_call(["cmake", "--build", tree, "--target", "rq_sep_python"])
        built = os.path.join(tree, "python", "rq_sep")
        (extension,) = glob.glob(os.path.join(built, "_rq_sep*.so"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(extension, target)
        shutil.copyfile(os.path.join(built, "RQ_SEP.so"),
                        os.path.join(os.path.dirname(target), "RQ_SEP.so"))


# the rest is pyproject.toml's
setup(
    version=VERSION,
    license=LICENCE,
    ext_modules=[Extension("rq_sep._rq_sep", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
