import os
from typing import Any, Dict, List, Optional, Union

__version__: str

Tag = Union[bytes, str]
# A path, or the archive's bytes.
Source = Union[str, os.PathLike, bytes, bytearray, memoryview]

class Error(Exception):
    """A file that cannot be opened or read as an archive, a resource that is not there, or scripts
    that cannot be decoded. str(e) is the message the mohawk command prints."""

class ArchiveWarning(UserWarning):
    """A warning of the library about an archive's data (the call still returns)."""

class Resource:
    """One row of an archive's directory."""

    @property
    def tag(self) -> bytes:
        """The four bytes of the tag, b'CARD'."""
    @property
    def id(self) -> int:
        """The resource's number, 0 to 65535."""
    @property
    def name(self) -> bytes:
        """The directory's name of the resource, b'' when it has none."""
    @property
    def flags(self) -> int:
        """The directory's flag byte of the resource."""
    @property
    def size(self) -> int:
        """The size in bytes the directory gives."""

class Archive:
    """An open archive of any layout. Its directory is read once, by open; every call reads on its own.
    Calls on one archive from several threads take turns; separate archives run in parallel."""

    @property
    def layout(self) -> str:
        """The layout as `mohawk list` names it: 'Mohawk (MHWK/RSRC)', 'Old Mohawk (Macintosh)',
        'Old Mohawk (Windows)' or 'CSWorld Deluxe'."""
    @property
    def resources(self) -> List[Resource]:
        """Every resource, in directory order."""
    def find(self, tag: Tag, id: int) -> Optional[Resource]:
        """The resource with this tag and id, or None."""
    def read(self, tag: Tag, id: int) -> bytes:
        """The bytes of a resource; raises Error when it is not there."""
    def script_text(self, tag: Tag, id: int) -> str:
        """The scripts of a CARD or HSPT resource exactly as mohawk-scripts prints them, one character
        a byte (text.encode('latin-1') gives the bytes back). Raises Error where mohawk-scripts stops
        with an error."""
    def scripts(self, id: int) -> Dict[str, Any]:
        """The decoded scripts of card `id`, every stored word kept: the card object of `mohawk scripts
        --json` as dicts and lists (names as str, one character a byte). Raises Error when the id has
        neither a CARD nor an HSPT resource, or one of them cannot be decoded (nesting too deep)."""
    def xref(self) -> Dict[str, Any]:
        """The cross-reference of every card's scripts: the document of `mohawk xref --json` as dicts
        and lists. Raises Error when the name lists are damaged."""
    def md5(self) -> str:
        """The MD5 digest of the whole archive, as 32 lowercase hex digits."""

def open(source: Source) -> Archive:
    """Opens an archive from a path or from bytes, of whichever layout its first bytes show.
    Raises Error with the message the mohawk command prints."""

def md5(path: Union[str, os.PathLike], length: int = 0) -> str:
    """The MD5 digest of the file's first `length` bytes (of the whole file when 0), as 32 lowercase
    hex digits. Raises Error when the file cannot be opened or read."""

def display(data: Union[bytes, str]) -> str:
    """Tag or name bytes as the command line shows them: a backslash as \\\\, every byte outside 0x20
    to 0x7E as \\xHH."""
