"""Builds the package with the project's CMake build (extension, host library
and modules) and puts the binaries into the package:

    pip install --no-build-isolation ./python

Offline, with Debian's python3-pip, python3-setuptools, pybind11-dev,
python3-numpy and python3-scipy.  CMake options may be added through the
environment variable LDLBOX_CMAKE_ARGS (e.g. "-DLDLBOX_BLAS_ILP64=ON").
"""
import glob
import os
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        pkg = os.path.dirname(target)
        temp = os.path.abspath(self.build_temp)
        build, stage = os.path.join(temp, "cmake"), os.path.join(temp, "stage")
        jobs = str(min(os.cpu_count() or 2, 8))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DLDLBOX_BUILD_PYTHON=ON", "-DLDLBOX_BUILD_TESTS=OFF", "-DLDLBOX_BUILD_BENCH=OFF",
                               f"-DPython3_EXECUTABLE={sys.executable}", "-DLDLBOX_PYTHON_INSTALL_DIR=pkgroot"]
                              + shlex.split(os.environ.get("LDLBOX_CMAKE_ARGS", "")))
        subprocess.check_call(["cmake", "--build", build, "-j", jobs, "--target", "ldlbox_python"])
        if os.path.isdir(stage):
            shutil.rmtree(stage)
        subprocess.check_call(["cmake", "--install", build, "--prefix", stage])
        built = os.path.join(stage, "pkgroot", "ldlbox")
        os.makedirs(pkg, exist_ok=True)
        core = glob.glob(os.path.join(built, "_core*.so"))
        if len(core) != 1:
            raise RuntimeError(f"ldlbox: expected one built extension in {built}, found {core}")
        shutil.copy2(core[0], target)
        shutil.copy2(os.path.join(built, "libldlhost.so"), pkg)
        modules = os.path.join(pkg, "modules")
        if os.path.isdir(modules):
            shutil.rmtree(modules)
        shutil.copytree(os.path.join(built, "modules"), modules)


setup(ext_modules=[Extension("ldlbox._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
