"""The CMake step of the package build: the compiled module mohawk._mohawk is the CMake target
mohawk_python of the source tree above this folder, configured for the interpreter running this
build (sys.executable), so that pip builds the module for its own Python. The version is the one
the top CMakeLists.txt sets for the whole project.

MOHAWK_CMAKE names the cmake to run (default: cmake on the PATH); CMAKE_BUILD_PARALLEL_LEVEL the
number of compile jobs (default: the number of processors)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent.parent


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(\w+ VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds the one extension, mohawk._mohawk, with CMake instead of the compiler setuptools runs."""

    def build_extension(self, ext):
        cmake = os.environ.get("MOHAWK_CMAKE", "cmake")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        subprocess.run([cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                        "-DMOHAWK_PYTHON=ON", "-DMOHAWK_BUILD_TESTS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run([cmake, "--build", str(build_dir), "--target", "mohawk_python", "-j", jobs], check=True)
        built = next((build_dir / "python" / "mohawk").glob("_mohawk*.so"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(version=project_version(), ext_modules=[Extension("mohawk._mohawk", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
