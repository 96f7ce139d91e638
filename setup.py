"""Builds the wheel of the package pelk with the project's CMake: the
extension, the Python files and the two libraries it links, installed as
the CMake component "wheel" into the wheel's build folder."""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = os.path.dirname(os.path.abspath(__file__))
# setuptools' own folders stay out of the project's build folder and out of
# the sources.
PIP_BUILD = os.path.join(SOURCE, "build-pip")
os.makedirs(PIP_BUILD, exist_ok=True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DSORV_BUILD_TESTS=OFF", "-DSORV_BUILD_BENCH=OFF",
                        "-DSORV_BUILD_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"],
                       check=True)
        subprocess.run(["cmake", "--build", build, "--target", "pelk_extension",
                        f"-j{os.cpu_count() or 2}"], check=True)
        subprocess.run(["cmake", "--install", build, "--component", "wheel", "--prefix",
                        os.path.abspath(self.build_lib)], check=True)


setup(ext_modules=[Extension("pelk._pelk", sources=[])], cmdclass={"build_ext": CMakeBuild},
      packages=[], options={"build": {"build_base": PIP_BUILD}, "egg_info": {"egg_base": PIP_BUILD}})
