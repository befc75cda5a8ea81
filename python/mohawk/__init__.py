"""Mohawk resource archives: their resources, the scripts of their cards and the cross-reference.

    import mohawk
    archive = mohawk.open("examples/example.mhk")
    for resource in archive.resources:
        print(mohawk.display(resource.tag), resource.id, resource.size)

Errors raise mohawk.Error with the message the mohawk command prints; warnings go through the
warnings module as mohawk.ArchiveWarning. Tags and names are bytes, as the archive stores them;
text the library makes (script text, names in decoded scripts, messages) is str with one character
a byte, so text.encode("latin-1") gives the bytes back.
"""

from ._mohawk import Archive, ArchiveWarning, Error, Resource, __version__, md5, open

__all__ = ["Archive", "ArchiveWarning", "Error", "Resource", "__version__", "display", "md5", "open"]


def display(data):
    """Tag or name bytes as the command line shows them: a backslash as \\\\, every byte outside
    0x20 to 0x7E as \\xHH (uppercase hex digits), every other byte as itself. A str is taken one
    character a byte."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    return "".join("\\\\" if byte == 0x5C else chr(byte) if 0x20 <= byte <= 0x7E else f"\\x{byte:02X}"
                   for byte in bytes(data))
