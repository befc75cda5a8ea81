"""The README's worked example, examples/cards_setting.py, prints what the README shows."""

import subprocess
import sys

import pytest

from conftest import EXAMPLE, SOURCE_DIR


@pytest.mark.parametrize("variable, printed", [
    ("clockHour", "card 2: clockHour += 1\ncard 2: clockHour = 0\n"),
    ("doorOpen", "card 1, hotspot 0: doorOpen = 1\n"),
    ("1", "card 1: lampLit = 1\n"),
    ("visitedTower", "card 2: visitedTower = 1\n"),
    ("nothing", ""),
])
def test_cards_setting_a_variable(variable, printed):
    result = subprocess.run([sys.executable, SOURCE_DIR / "examples" / "cards_setting.py", EXAMPLE, variable],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    assert (result.stdout, result.stderr, result.returncode) == (printed, "", 0)
