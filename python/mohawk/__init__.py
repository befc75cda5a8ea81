"""Mohawk resource archives: their resources, the scripts of their cards, the cross-reference of
those scripts and what lint finds in them.

    import mohawk
    with mohawk.open("examples/example.mhk") as archive:
        for resource in archive:
            print(resource.tag, resource.id, resource.size)

Files that cannot be opened raise OSError (FileNotFoundError...), a resource that is not there
KeyError, damaged data the subclasses of mohawk.Error, with the message the mohawk command prints;
warnings go through the warnings module as mohawk.ArchiveWarning. Tags, names and every other text
are str with one character a byte, so text.encode("latin-1") gives the bytes back.
"""

from ._mohawk import (Archive, ArchiveWarning, DamagedArchiveError, DamagedNamesError, DamagedScriptsError,
                      Error, NotAnArchiveError, Resource, __version__, from_bytes, lint, md5, open)

__all__ = ["Archive", "ArchiveWarning", "DamagedArchiveError", "DamagedNamesError", "DamagedScriptsError",
           "Error", "NotAnArchiveError", "Resource", "__version__", "display", "from_bytes", "lint", "md5",
           "open"]


def display(data):
    """Tag or name bytes as the command line shows them: a backslash as \\\\, every byte outside
    0x20 to 0x7E as \\xHH (uppercase hex digits), every other byte as itself. A str is taken one
    character a byte."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    return "".join("\\\\" if byte == 0x5C else chr(byte) if 0x20 <= byte <= 0x7E else f"\\x{byte:02X}"
                   for byte in bytes(data))
