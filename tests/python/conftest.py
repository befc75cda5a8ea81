"""What the Python module's tests share: the built commands, the test archives, the example."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ["MOHAWK_SOURCE_DIR"])
EXAMPLE = SOURCE_DIR / "examples" / "example.mhk"
ARCHIVES = Path(os.environ["MOHAWK_TEST_ARCHIVES"])
# The script test archives of every layout (not the damaged one).
LAYOUT_ARCHIVES = ["mhwk.mhk", "old-layout-0.mhk", "old-layout-1.mhk", "old-layout-2.mhk"]


def run(program_variable, *arguments):
    """Runs a built command (MOHAWK_PATH or MOHAWK_SCRIPTS_PATH) and returns its CompletedProcess,
    standard output and standard error as bytes."""
    return subprocess.run([os.environ[program_variable], *map(str, arguments)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def mohawk_command(*arguments):
    return run("MOHAWK_PATH", *arguments)


def mohawk_scripts(*arguments):
    return run("MOHAWK_SCRIPTS_PATH", *arguments)


@pytest.fixture(params=LAYOUT_ARCHIVES + ["example"])
def archive_path(request):
    """Each test archive of every layout, and the example archive."""
    return EXAMPLE if request.param == "example" else ARCHIVES / request.param


def copy_of_the_source_tree(folder):
    """The source tree copied into `folder`, without builds, so that a package build writes nothing
    into the tree under test."""
    import shutil
    copy = folder / "source"
    shutil.copytree(SOURCE_DIR, copy, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "node_modules", "*.egg-info", "dist"))
    return copy


def venv_python(folder, *options):
    """A new virtual environment in `folder` made by this interpreter; its python's path."""
    subprocess.run([sys.executable, "-m", "venv", *options, str(folder)], check=True)
    return folder / "bin" / "python"


def run_isolated(python, script):
    """Runs `script` under `python` from an empty folder with no PYTHONPATH, so that only what is
    installed in its environment is imported; its standard output."""
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    return subprocess.run([str(python), "-c", script], env=environment, check=True, cwd=python.parent,
                          stdout=subprocess.PIPE, text=True).stdout
