"""The package as the build lays it out, and as cmake --install puts it into the interpreter's
site-packages layout under the prefix."""

import importlib.util
import os
import subprocess
import sys

import mohawk
from conftest import EXAMPLE


def test_the_build_folder_s_package_imports_its_bytecode():
    """__init__.py is compiled when the module is built: an interpreter that writes no bytecode, as
    these tests run, would otherwise compile it at each import."""
    result = subprocess.run([sys.executable, "-v", "-c", "import mohawk"], check=True, capture_output=True,
                            text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
    bytecode = importlib.util.cache_from_source(mohawk.__file__)
    assert f"# code object from '{bytecode}'" in result.stderr.splitlines()


def test_installed_package_imports_from_site_packages(tmp_path):
    subprocess.run([os.environ["MOHAWK_CMAKE"], "--install", os.environ["MOHAWK_BINARY_DIR"],
                    "--prefix", str(tmp_path), "--component", "python"],
                   check=True, stdout=subprocess.DEVNULL)
    version = f"python{sys.version_info.major}.{sys.version_info.minor}"
    site_packages = tmp_path / "lib" / version / "site-packages"
    assert sorted(p.name for p in (site_packages / "mohawk").iterdir() if not p.name.startswith("_mohawk")) \
        == ["__init__.py", "__init__.pyi", "py.typed"]
    script = "import mohawk; print(mohawk.__file__); print(mohawk.__version__)"
    environment = dict(os.environ, PYTHONPATH=str(site_packages))
    result = subprocess.run([sys.executable, "-c", script], env=environment, check=True,
                            stdout=subprocess.PIPE, text=True)
    assert result.stdout.splitlines()[0] == str(site_packages / "mohawk" / "__init__.py")
