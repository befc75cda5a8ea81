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


def caseValue(value):
    return "default" if value == 0xFFFF else value


def from_scripts_json(value):
    """A card object of `mohawk scripts --json` in the shape scripts(id) gives it: each
    {"count", "items", "truncated"} a plain list with `<key>_count` beside it where the count differs
    and `<key>_truncated` where set, a case's value "default" in place of 65535 and its flag, the
    trailing bytes as bytes."""
    if isinstance(value, list):
        return [from_scripts_json(item) for item in value]
    if not isinstance(value, dict):
        return value
    result = {}
    for key, member in value.items():
        if isinstance(member, dict) and "items" in member and "count" in member:
            result[key] = from_scripts_json(member["items"])
            if member["count"] != len(member["items"]):
                result[f"{key}_count"] = member["count"]
            if member.get("truncated"):
                result[f"{key}_truncated"] = True
        elif key == "trailing":
            result[key] = bytes.fromhex(member)
        elif key == "default":
            continue
        elif key == "value" and "default" in value:
            result[key] = "default" if value["default"] else member
        else:
            result[key] = from_scripts_json(member)
    return result


def from_place_json(place, variable_names):
    return dict(place, cases=[{"variable": step["variable"], "variable_name": variable_names.get(step["variable"]),
                               "value": "default" if step["default"] else step["value"]}
                              for step in place["cases"]])


def from_xref_json(document, variable_names):
    """The document of `mohawk xref --json` in the shape xref() gives it: variables, external commands
    and opcodes keyed by number, "opcode_name" for an opcode's name, "has_card" and "has_hotspots",
    the cases of places with their variables' names, "default" for the default case.
    `variable_names` maps numbers to names (NAME 4)."""
    place = lambda p: from_place_json(p, variable_names)  # noqa: E731
    return {
        "cards": [{"id": c["id"], "name": c["name"], "has_card": c["card"], "has_hotspots": c["hotspots"]}
                  for c in document["cards"]],
        "variables": {v["number"]: {"name": v["name"], "uses": [
            dict(u, place=place(u["place"]), **({"cases": [caseValue(c) for c in u["cases"]]} if "cases" in u else {}))
            for u in v["uses"]]} for v in document["variables"]},
        "external_commands": {c["number"]: {"name": c["name"], "calls": [
            dict(call, place=place(call["place"])) for call in c["calls"]]} for c in document["external_commands"]},
        "opcodes": {o["opcode"]: {"opcode_name": o["name"], "uses": o["uses"], "cards": o["cards"]}
                    for o in document["opcodes"]},
        "card_links": [{"opcode": l["opcode"], "opcode_name": l["name"], "arguments": l["arguments"],
                        "target": l["target"], "target_has_card": l["target_has_card"], "place": place(l["place"])}
                       for l in document["card_links"]],
        "failures": document["failures"],
    }
