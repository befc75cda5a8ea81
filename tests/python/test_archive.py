"""mohawk.open and the archive's layout, resources, find and read, against the mohawk command."""

import re
import struct

import pytest

import mohawk
from conftest import ARCHIVES, EXAMPLE, mohawk_command


def listed(path):
    """The layout and the resource rows `mohawk list` prints: (tag, id, size, flags, name) as text."""
    lines = mohawk_command("list", path).stdout.decode("latin-1").splitlines()
    layout = lines[0].removeprefix("Layout: ")
    rows = [re.fullmatch(r"(\S+) +(\d+) +(\d+)  ([0-9a-f]{2})(?:     (.*))?", line).groups()
            for line in lines[2:-1]]
    return layout, [(tag, int(id), int(size), int(flags, 16), name or "") for tag, id, size, flags, name in rows]


def as_listed(resource):
    return (mohawk.display(resource.tag), resource.id, resource.size, resource.flags,
            mohawk.display(resource.name))


def test_example_archive_resources():
    archive = mohawk.open(EXAMPLE)
    assert archive.layout == "Mohawk (MHWK/RSRC)"
    assert [(r.tag, r.id, r.name, r.flags, r.size) for r in archive.resources] == [
        (b"NAME", 3, b"", 0, 59),
        (b"NAME", 4, b"", 0, 58),
        (b"CARD", 1, b"entrance hall", 0, 72),
        (b"CARD", 2, b"clock tower", 0, 84),
        (b"CARD", 3, b"cellar", 0, 22),
        (b"HSPT", 1, b"", 0, 136),
    ]
    assert repr(archive.resources[2]) == "Resource(tag=b'CARD', id=1, name=b'entrance hall', flags=0, size=72)"


def test_layout_and_resources_are_what_mohawk_list_prints(archive_path):
    archive = mohawk.open(archive_path)
    assert (archive.layout, [as_listed(r) for r in archive.resources]) == listed(archive_path)


@pytest.mark.parametrize("source", [str, lambda path: path, lambda path: path.read_bytes(),
                                    lambda path: bytearray(path.read_bytes()),
                                    lambda path: memoryview(path.read_bytes())],
                         ids=["str", "Path", "bytes", "bytearray", "memoryview"])
def test_open_from_a_path_or_bytes(source):
    archive = mohawk.open(source(ARCHIVES / "old-layout-1.mhk"))
    assert archive.layout == "Old Mohawk (Windows)"
    assert archive.read(b"CARD", 2) == b"\x01\x02\x03"


def test_find_and_read_every_resource(archive_path):
    archive = mohawk.open(archive_path)
    for resource in archive.resources:
        assert archive.find(resource.tag, resource.id) == resource
        extracted = mohawk_command("extract", archive_path, mohawk.display(resource.tag), resource.id)
        assert archive.read(resource.tag, resource.id) == extracted.stdout
    # The directory is kept: a second pass gives the same.
    assert [archive.read(r.tag, r.id) for r in archive.resources] == \
        [archive.read(r.tag, r.id) for r in reversed(archive.resources)][::-1]


def test_a_resource_that_is_not_there():
    archive = mohawk.open(EXAMPLE)
    assert archive.find(b"CARD", 9) is None
    assert archive.find(b"card", 1) is None
    with pytest.raises(mohawk.Error) as raised:
        archive.read(b"CARD", 9)
    assert str(raised.value) == "No 'CARD' resource with id 9"


def test_a_tag_may_be_given_as_str():
    archive = mohawk.open(EXAMPLE)
    assert archive.find("CARD", 1) == archive.find(b"CARD", 1)
    assert archive.read("CARD", 3) == archive.read(b"CARD", 3)


@pytest.mark.parametrize("tag, id, error", [
    (b"CAR", 1, ValueError), (b"CARDS", 1, ValueError), ("CAR\u0100", 1, ValueError), (4, 1, TypeError),
    (b"CARD", -1, ValueError), (b"CARD", 65536, ValueError),
])
def test_tags_are_four_bytes_and_ids_sixteen_bits(tag, id, error):
    archive = mohawk.open(EXAMPLE)
    for call in (archive.find, archive.read, archive.script_text):
        with pytest.raises(error):
            call(tag, id)


# A header that promises 65535 resource types in 32 bytes.
DAMAGED_DIRECTORY = (b"MHWK" + struct.pack(">I", 0) + b"RSRC" + struct.pack(">HHIIHH", 0x0100, 0, 0, 28, 0, 0)
                     + struct.pack(">HH", 0xFFFF, 0xFFFF))


@pytest.mark.parametrize("source, message", [
    (DAMAGED_DIRECTORY, "Resource directory is damaged"),
    (b"plain text, no archive", "'the bytes' is not a Mohawk archive of any known layout"),
    (b"", "'the bytes' is not a Mohawk archive of any known layout"),
])
def test_a_damaged_archive_raises_and_the_next_open_works(source, message):
    with pytest.raises(mohawk.Error) as raised:
        mohawk.open(source)
    assert str(raised.value) == message
    assert mohawk.open(EXAMPLE).layout == "Mohawk (MHWK/RSRC)"


def test_a_damaged_directory_raises_what_the_command_prints(tmp_path):
    path = tmp_path / "damaged.mhk"
    path.write_bytes(DAMAGED_DIRECTORY)
    with pytest.raises(mohawk.Error) as raised:
        mohawk.open(path)
    assert mohawk_command("list", path).stderr.decode() == f"mohawk: {path}: ERROR: {raised.value}!\n"


def test_a_file_that_cannot_be_opened(tmp_path):
    missing = tmp_path / "missing.mhk"
    with pytest.raises(mohawk.Error) as raised:
        mohawk.open(missing)
    assert str(raised.value) == f"cannot open '{missing}': No such file or directory"


@pytest.mark.parametrize("data, shown", [
    (b"CARD", "CARD"),
    (b"\x00SND", "\\x00SND"),
    (b"a\\b", "a\\\\b"),
    (b"light\xe9\x01", "light\\xE9\\x01"),
    (b"door\n", "door\\x0A"),
    (b"~\x7f ", "~\\x7F "),
    (b"", ""),
])
def test_display_shows_bytes_as_the_command_line_does(data, shown):
    assert mohawk.display(data) == shown
