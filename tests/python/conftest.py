"""What the Python module's tests share: the built commands, the test archives, the example."""

import os
import subprocess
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
