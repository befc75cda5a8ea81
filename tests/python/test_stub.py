"""The type stub names what the module has, and everything has a docstring."""

import ast
import os
import subprocess
import sys
import inspect
from pathlib import Path

import mohawk
from conftest import SOURCE_DIR


def stub():
    """The stub's top-level names, and for each class the names it declares."""
    tree = ast.parse((Path(mohawk.__file__).parent / "__init__.pyi").read_text())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and any(getattr(base, "id", "") == "TypedDict" for base in node.bases):
            continue  # the shape of a result, a type only
        if isinstance(node, ast.ClassDef):
            names[node.name] = {item.name for item in node.body
                                if isinstance(item, ast.FunctionDef) and not item.name.startswith("_")}
        elif isinstance(node, ast.FunctionDef):
            names[node.name] = None
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = None
    return names


def test_the_stub_names_what_the_module_has():
    names = stub()
    aliases = {"Path", "Data", "CaseValue"}
    assert set(names) - aliases == set(mohawk.__all__)
    for name in mohawk.__all__:
        value = getattr(mohawk, name)
        if inspect.isclass(value) and not issubclass(value, Exception):
            public = {member for member in dir(value) if not member.startswith("_")}
            assert names[name] == public, name


def test_every_call_has_a_docstring():
    for name in mohawk.__all__:
        value = getattr(mohawk, name)
        if callable(value):
            assert value.__doc__, name
        if inspect.isclass(value) and not issubclass(value, Exception):
            for member in dir(value):
                if not member.startswith("_"):
                    assert getattr(value, member).__doc__, f"{name}.{member}"


def test_the_examples_pass_mypy_strict_against_the_stub(tmp_path):
    """The stub types every result, so a misspelt key or a wrong type in an example is an error."""
    examples = sorted(str(path) for path in (SOURCE_DIR / "examples").glob("*.py"))
    environment = dict(os.environ, MYPYPATH=str(Path(mohawk.__file__).parent.parent))
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                             "--cache-dir", str(tmp_path / "cache"), *examples],
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    assert (result.stdout, result.returncode) == ("", 0)
