"""The README's analysis scripts in examples/ print what the README shows."""

import subprocess
import sys

import pytest

from conftest import EXAMPLE, SOURCE_DIR


def run_example(name, *arguments):
    result = subprocess.run([sys.executable, SOURCE_DIR / "examples" / name, EXAMPLE, *arguments],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
    return result.stdout, result.stderr, result.returncode


@pytest.mark.parametrize("variable, printed", [
    ("clockHour", "card 2: clockHour += 1\ncard 2: clockHour = 0\n"),
    ("doorOpen", "card 1, hotspot 0: doorOpen = 1\n"),
    ("1", "card 1: lampLit = 1\n"),
    ("visitedTower", "card 2: visitedTower = 1\n"),
    ("nothing", ""),
])
def test_cards_setting_a_variable(variable, printed):
    assert run_example("cards_setting.py", variable) == (printed, "", 0)


@pytest.mark.parametrize("start, last_line", [
    ([], "unreachable from card 1: 3\n"),
    (["2"], "unreachable from card 2: 1, 3\n"),
    (["3"], "unreachable from card 3: none\n"),
])
def test_link_graph_and_unreachable_cards(start, last_line):
    graph = "card 1 -> 2\ncard 2 -> -\ncard 3 -> 1\n"
    assert run_example("link_graph.py", *start) == (graph + last_line, "", 0)


def test_opcode_frequencies_as_csv():
    assert run_example("opcode_frequencies.py") == (
        "opcode,name,uses,cards\n"
        "7,setVariable,4,2\n"
        "17,runExternalCommand,4,2\n"
        "8,mohawkSwitch,3,2\n"
        "1,drawBitmap,2,1\n"
        "2,switchCard,2,2\n"
        "4,playSound,2,2\n"
        "9,enableHotspot,1,1\n"
        "13,changeCursor,1,1\n"
        "18,transition,1,1\n"
        "24,incrementVariable,1,1\n"
        "40,activateSLST,1,1\n", "", 0)
