"""The package built as Python users build it: pip install of the source tree into a virtual
environment, and python3 -m build --wheel installed into a second, fresh one."""

import subprocess
import sys

import mohawk
from conftest import EXAMPLE, copy_of_the_source_tree, run_isolated, venv_python

# What an installed module says of itself and of the example archive.
CHECK = f"""
import importlib.metadata, sysconfig, mohawk
print(mohawk.__file__)
print(mohawk._mohawk.__file__.endswith(sysconfig.get_config_var("EXT_SUFFIX")))
print(importlib.metadata.version("mohawk") == mohawk.__version__)
print(len(mohawk.open({str(EXAMPLE)!r}).resources))
"""


def installed(python):
    lines = run_isolated(python, CHECK).splitlines()
    site_packages = run_isolated(python, "import sysconfig; print(sysconfig.get_path('platlib'))").strip()
    assert lines == [f"{site_packages}/mohawk/__init__.py", "True", "True", "6"]


def test_pip_installs_the_source_tree_into_a_venv(tmp_path):
    source = copy_of_the_source_tree(tmp_path)
    # Debian's setuptools and wheel come from the system's site-packages.
    python = venv_python(tmp_path / "venv", "--system-site-packages")
    subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet",
                    str(source / "python")], check=True)
    installed(python)
    shown = subprocess.run([str(python), "-m", "pip", "show", "mohawk"], check=True, stdout=subprocess.PIPE,
                           text=True).stdout
    assert "Name: mohawk\n" in shown and f"Version: {mohawk.__version__}\n" in shown


def test_a_wheel_installs_into_a_fresh_venv(tmp_path):
    source = copy_of_the_source_tree(tmp_path)
    subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path / "dist"),
                    str(source / "python")], check=True, stdout=subprocess.DEVNULL)
    wheels = list((tmp_path / "dist").glob("*.whl"))
    assert len(wheels) == 1 and wheels[0].name.startswith(f"mohawk-{mohawk.__version__}-cp")
    python = venv_python(tmp_path / "venv")
    subprocess.run([str(python), "-m", "pip", "install", "--no-index", "--quiet", str(wheels[0])], check=True)
    installed(python)
