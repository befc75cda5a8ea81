import os
import types
from typing import IO, Dict, Iterator, List, Literal, Optional, Sequence, Tuple, Type, Union

from typing_extensions import NotRequired, TypedDict

__version__: str

# A path: str, bytes or os.PathLike. The bytes of an archive: bytes, bytearray or memoryview.
Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Data = Union[bytes, bytearray, memoryview]
# A case's value: its number, or "default" for the default case.
CaseValue = Union[int, Literal["default"]]

# ---- scripts(id) ----
# A stored list is a plain list; `<list>_count` stands beside it only where the stored count differs
# from the items read (the data ended), and `<list>_truncated` only where the data ran out in it.

class Case(TypedDict):
    value: CaseValue
    body: NotRequired[List["Command"]]
    body_count: NotRequired[int]
    body_truncated: NotRequired[bool]

class Command(TypedDict):
    opcode: int
    opcode_name: Optional[str]
    ignored: NotRequired[int]
    marker: NotRequired[int]
    variable: NotRequired[int]
    variable_name: NotRequired[Optional[str]]
    value: NotRequired[int]
    external_command: NotRequired[int]
    external_command_name: NotRequired[Optional[str]]
    arguments: NotRequired[List[int]]
    arguments_count: NotRequired[int]
    arguments_truncated: NotRequired[bool]
    cases: NotRequired[List[Case]]
    cases_count: NotRequired[int]
    cases_truncated: NotRequired[bool]

class Script(TypedDict):
    type: int
    commands: NotRequired[List[Command]]
    commands_count: NotRequired[int]
    commands_truncated: NotRequired[bool]

class CardPart(TypedDict):
    leading_words: List[int]
    scripts: NotRequired[List[Script]]
    scripts_count: NotRequired[int]
    scripts_truncated: NotRequired[bool]
    truncated: bool
    trailing: bytes

class Hotspot(TypedDict):
    words: List[int]
    scripts: NotRequired[List[Script]]
    scripts_count: NotRequired[int]
    scripts_truncated: NotRequired[bool]

class HotspotPart(TypedDict):
    records: NotRequired[List[Hotspot]]
    records_count: NotRequired[int]
    records_truncated: NotRequired[bool]
    truncated: bool
    trailing: bytes

class CardScripts(TypedDict):
    id: int
    name: str
    card: Optional[CardPart]
    hotspots: Optional[HotspotPart]

# ---- xref() and lint() ----

class CaseStep(TypedDict):
    variable: int
    variable_name: Optional[str]
    value: CaseValue

class Place(TypedDict):
    card: int
    hotspot: Optional[int]
    script_type: int
    cases: List[CaseStep]

class VariableUse(TypedDict):
    use: Literal["assignment", "increment", "switch"]
    value: NotRequired[int]
    cases: NotRequired[List[CaseValue]]
    place: Place

class Variable(TypedDict):
    name: Optional[str]
    uses: List[VariableUse]

class ExternalCall(TypedDict):
    arguments: List[int]
    place: Place

class ExternalCommand(TypedDict):
    name: Optional[str]
    calls: List[ExternalCall]

class OpcodeUse(TypedDict):
    opcode_name: Optional[str]
    uses: int
    cards: int

class CardLink(TypedDict):
    opcode: int
    opcode_name: Optional[str]
    arguments: List[int]
    target: Optional[int]
    target_has_card: Optional[bool]
    place: Place

class CardEntry(TypedDict):
    id: int
    name: str
    has_card: bool
    has_hotspots: bool

class CardFailure(TypedDict):
    card: int
    message: str

class CrossReference(TypedDict):
    cards: List[CardEntry]
    variables: Dict[int, Variable]
    external_commands: Dict[int, ExternalCommand]
    opcodes: Dict[int, OpcodeUse]
    card_links: List[CardLink]
    failures: List[CardFailure]

class Finding(TypedDict):
    code: str
    severity: Literal["error", "warning", "note"]
    archive: int
    card: Optional[int]
    place: Optional[Place]
    line: Optional[int]
    message: str
    numbers: List[int]

# ---- check() ----

class ProblemResource(TypedDict):
    tag: str
    id: int

class Problem(TypedDict):
    kind: str
    message: str
    card: Optional[int]
    resources: List[ProblemResource]

# ---- The module ----

class Error(Exception):
    """Data the library cannot read: the base of NotAnArchiveError, DamagedArchiveError,
    DamagedNamesError and DamagedScriptsError. str(e) is the message the mohawk command prints."""

class NotAnArchiveError(Error):
    """Bytes of no known archive layout."""

class DamagedArchiveError(Error):
    """An archive whose directory cannot be read ('Resource directory is damaged')."""

class DamagedNamesError(Error):
    """A NAME resource (the names of variables or external commands) that cannot be read."""

class DamagedScriptsError(Error):
    """Scripts that cannot be decoded ('Script nesting too deep')."""

class ArchiveWarning(UserWarning):
    """A warning about an archive's data, as the mohawk command prints it after 'WARNING: '."""

class Resource:
    """One row of an archive's directory."""

    @property
    def tag(self) -> str:
        """The tag, four characters: 'CARD'."""
    @property
    def id(self) -> int:
        """The resource's number, 0 to 65535."""
    @property
    def name(self) -> str:
        """The directory's name of the resource, '' when it has none."""
    @property
    def flags(self) -> int:
        """The directory's flag byte of the resource."""
    @property
    def size(self) -> int:
        """The size in bytes the directory gives."""

class Archive:
    """An open archive of any layout, from mohawk.open or mohawk.from_bytes. A context manager: the
    file closes at the end of the with block, or at close()."""

    @property
    def layout(self) -> str:
        """The layout as `mohawk list` names it."""
    @property
    def name(self) -> str:
        """The path it was opened from, or what stands for its bytes in messages."""
    @property
    def resources(self) -> Tuple[Resource, ...]:
        """Every resource, in directory order."""
    @property
    def cards(self) -> Tuple[int, ...]:
        """The ids that have a CARD or an HSPT resource, ascending."""
    @property
    def closed(self) -> bool:
        """Whether close() has been called."""
    def __len__(self) -> int: ...
    def __iter__(self) -> Iterator[Resource]: ...
    def __getitem__(self, key: Tuple[str, int]) -> Resource: ...
    def __contains__(self, key: Tuple[str, int]) -> bool: ...
    def __enter__(self) -> "Archive": ...
    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[types.TracebackType]) -> None: ...
    def close(self) -> None:
        """Closes the file; calls after it raise ValueError."""
    def find(self, tag: str, id: int) -> Optional[Resource]:
        """The resource with this tag and id, or None."""
    def read(self, tag: str, id: int) -> bytes:
        """The bytes of a resource; KeyError when it is not there."""
    def script_text(self, tag: str, id: int) -> str:
        """The scripts of a CARD or HSPT resource exactly as mohawk-scripts prints them."""
    def scripts(self, id: int) -> CardScripts:
        """The decoded scripts of card `id`, every stored word kept."""
    def xref(self) -> CrossReference:
        """The cross-reference of every card's scripts."""
    def check(self) -> List[Problem]:
        """The problems `mohawk check` reports, in its order; empty for an archive without one."""
    def md5(self) -> str:
        """The MD5 digest of the whole archive, as 32 lowercase hex digits."""

def open(source: Union[Path, IO[bytes]]) -> Archive:
    """Opens an archive from a path or a binary file object, of whichever layout its first bytes show."""

def from_bytes(data: Data) -> Archive:
    """Opens an archive from its bytes (copied)."""

def lint(archives: Sequence[Archive], *, start: Sequence[int] = ..., ignore: Sequence[str] = ...) -> List[Finding]:
    """The findings of `mohawk lint` over the archives of one title, read together."""

def md5(path: Path, length: int = 0) -> str:
    """The MD5 digest of the file's first `length` bytes (of the whole file when 0)."""

def display(data: Union[bytes, str]) -> str:
    """Tag or name bytes as the command line shows them: a backslash as \\\\, every byte outside 0x20
    to 0x7E as \\xHH."""
