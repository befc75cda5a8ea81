"""cmake --install puts the package into the interpreter's site-packages layout under the prefix."""

import os
import subprocess
import sys

from conftest import EXAMPLE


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
