"""The module's shared object keeps the library's names to itself."""

import os
import subprocess
from pathlib import Path

import mohawk._mohawk


def defined_names(*arguments):
    """The demangled names that `nm --defined-only -C` lists with `arguments`."""
    listing = subprocess.run(["nm", "--defined-only", "-C", *arguments], check=True,
                             capture_output=True, text=True).stdout
    return {line.split(" ", 2)[2] for line in listing.splitlines() if line.count(" ") >= 2}


def standard(name):
    """Whether `name` is of the standard library's headers, which the module may instantiate too."""
    return "std::" in name or "__gnu_cxx::" in name or name.startswith(("operator new(", "operator delete("))


def test_the_module_exports_none_of_the_library_s_names():
    """error, String, JsonWriter, the readers...: another library of the process may have its own, and
    neither may take the place of the other's. The standard library's instances may be exported."""
    library = Path(os.environ["MOHAWK_BINARY_DIR"]) / "libmohawk.a"
    ours = {name for name in defined_names("-g", library) if not standard(name)}
    assert "error(char const*, ...)" in ours
    exported = defined_names("-D", mohawk._mohawk.__file__)
    assert "PyInit__mohawk" in exported
    assert sorted(ours & exported) == []
