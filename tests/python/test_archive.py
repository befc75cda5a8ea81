"""mohawk.open and from_bytes, the archive's layout, resources, find and read against the mohawk
command, the archive as a container and a context manager, and the errors by kind."""

import errno
import json
import io
import os
import re
import struct
import warnings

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
        ("NAME", 3, "", 0, 59),
        ("NAME", 4, "", 0, 58),
        ("CARD", 1, "entrance hall", 0, 72),
        ("CARD", 2, "clock tower", 0, 84),
        ("CARD", 3, "cellar", 0, 22),
        ("HSPT", 1, "", 0, 136),
    ]
    assert repr(archive.resources[2]) == "Resource(tag='CARD', id=1, name='entrance hall', flags=0, size=72)"
    assert repr(archive) == f"<mohawk.Archive {str(EXAMPLE)!r}: Mohawk (MHWK/RSRC), 6 resources, 3 cards>"
    assert archive.name == str(EXAMPLE)


def test_an_archive_is_a_container_of_its_resources():
    archive = mohawk.open(EXAMPLE)
    assert len(archive) == 6
    assert list(archive) == list(archive.resources)
    assert archive.resources is archive.resources
    assert archive["CARD", 2] == archive.resources[3] and archive["CARD", 2].name == "clock tower"
    assert ("HSPT", 1) in archive and ("HSPT", 2) not in archive and ("card", 1) not in archive
    assert archive.cards == (1, 2, 3)
    with pytest.raises(KeyError) as raised:
        archive["CARD", 9]
    assert raised.value.args == ("No 'CARD' resource with id 9",)
    with pytest.raises(TypeError):
        archive["CARD"]


def test_layout_and_resources_are_what_mohawk_list_prints(archive_path):
    archive = mohawk.open(archive_path)
    assert (archive.layout, [as_listed(r) for r in archive.resources]) == listed(archive_path)


@pytest.mark.parametrize("source", [
    str, lambda path: path, os.fsencode, lambda path: open(path, "rb"),
    lambda path: io.BytesIO(path.read_bytes()),
], ids=["str", "Path", "bytes path", "file", "BytesIO"])
def test_open_from_a_path_or_a_file_object(source):
    opened = source(ARCHIVES / "old-layout-1.mhk")
    with mohawk.open(opened) as archive:
        assert archive.layout == "Old Mohawk (Windows)"
        assert archive.read("CARD", 2) == b"\x01\x02\x03"
    if hasattr(opened, "close"):
        opened.close()


@pytest.mark.parametrize("data", [bytes, bytearray, memoryview])
def test_from_bytes(data):
    archive = mohawk.from_bytes(data((ARCHIVES / "old-layout-1.mhk").read_bytes()))
    assert (archive.layout, archive.name, archive.read("CARD", 2)) == ("Old Mohawk (Windows)", "the bytes", b"\x01\x02\x03")


def test_what_open_and_from_bytes_refuse():
    with pytest.raises(TypeError, match="from_bytes"):
        mohawk.open(bytearray(EXAMPLE.read_bytes()))
    with pytest.raises(TypeError, match="binary mode"):
        mohawk.open(io.StringIO("text"))
    with pytest.raises(TypeError):
        mohawk.from_bytes(str(EXAMPLE))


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
    assert archive.find("CARD", 9) is None
    assert archive.find("card", 1) is None
    with pytest.raises(KeyError) as raised:
        archive.read("CARD", 9)
    assert raised.value.args == ("No 'CARD' resource with id 9",)


@pytest.mark.parametrize("tag, id, error", [
    ("CAR", 1, ValueError), ("CARDS", 1, ValueError), ("CAR\u0100", 1, ValueError), (4, 1, TypeError),
    (b"CARD", 1, TypeError), ("CARD", -1, ValueError), ("CARD", 65536, ValueError),
])
def test_tags_are_four_characters_and_ids_sixteen_bits(tag, id, error):
    archive = mohawk.open(EXAMPLE)
    for call in (archive.find, archive.read, archive.script_text, lambda tag, id: archive[tag, id],
                 lambda tag, id: (tag, id) in archive):
        with pytest.raises(error):
            call(tag, id)


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_with_and_close_leave_no_descriptor_open():
    before = open_descriptors()
    with mohawk.open(EXAMPLE) as archive:
        assert open_descriptors() == before + 1
        assert not archive.closed
    assert open_descriptors() == before
    assert archive.closed and repr(archive) == f"<mohawk.Archive {str(EXAMPLE)!r} (closed)>"
    other = mohawk.open(EXAMPLE)
    other.close()
    other.close()
    assert open_descriptors() == before
    for call in (lambda: archive.read("CARD", 1), archive.xref, lambda: archive.scripts(1), archive.md5,
                 lambda: ("CARD", 1) in archive, lambda: mohawk.lint([archive])):
        with pytest.raises(ValueError, match="closed archive"):
            call()
    # What was read at the open stays.
    assert len(archive) == 6 and archive.cards == (1, 2, 3)


# A header that promises 65535 resource types in 32 bytes.
DAMAGED_DIRECTORY = (b"MHWK" + struct.pack(">I", 0) + b"RSRC" + struct.pack(">HHIIHH", 0x0100, 0, 0, 28, 0, 0)
                     + struct.pack(">HH", 0xFFFF, 0xFFFF))


@pytest.mark.parametrize("data, error, message", [
    (DAMAGED_DIRECTORY, mohawk.DamagedArchiveError, "Resource directory is damaged"),
    (b"plain text, no archive", mohawk.NotAnArchiveError, "'the bytes' is not a Mohawk archive of any known layout"),
    (b"", mohawk.NotAnArchiveError, "'the bytes' is not a Mohawk archive of any known layout"),
])
def test_a_damaged_archive_raises_and_the_next_open_works(data, error, message):
    with pytest.raises(error) as raised:
        mohawk.from_bytes(data)
    assert isinstance(raised.value, mohawk.Error) and str(raised.value) == message
    assert mohawk.open(EXAMPLE).layout == "Mohawk (MHWK/RSRC)"


def test_a_damaged_directory_raises_what_the_command_prints(tmp_path):
    path = tmp_path / "damaged.mhk"
    path.write_bytes(DAMAGED_DIRECTORY)
    with pytest.raises(mohawk.DamagedArchiveError) as raised:
        mohawk.open(path)
    assert mohawk_command("list", path).stderr.decode() == f"mohawk: {path}: ERROR: {raised.value}!\n"


@pytest.mark.parametrize("length", [100, 431 - 22])
def test_an_archive_cut_short_warns_as_the_command_reports(tmp_path, length):
    """Cut in its directory, and cut in the data of its last resource: it opens with what it holds
    and a warning says what `mohawk list` says is missing."""
    path = tmp_path / "cut.mhk"
    path.write_bytes(EXAMPLE.read_bytes()[:length])
    with pytest.warns(mohawk.ArchiveWarning) as caught:
        archive = mohawk.open(path)
    reported = mohawk_command("list", path).stderr.decode().splitlines()[0]
    assert [f"mohawk: {path}: {w.message}" for w in caught] == [reported]
    assert len(archive) == len(listed(path)[1])


@pytest.mark.parametrize("make, error, number", [
    (lambda tmp: tmp / "missing.mhk", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
    (lambda tmp: tmp / "file" / "below", NotADirectoryError, errno.ENOTDIR),
])
def test_a_file_that_cannot_be_opened_raises_its_oserror(tmp_path, make, error, number):
    (tmp_path / "file").write_bytes(b"")
    path = make(tmp_path)
    for call in (mohawk.open, mohawk.md5):
        with pytest.raises(error) as raised:
            call(path)
        assert (raised.value.errno, raised.value.filename) == (number, path)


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


def checked(path):
    """The problems `mohawk check --json` reports of the archive, the tags as the archive stores them."""
    problems = json.loads(mohawk_command("check", "--json", path).stdout)["archives"][0]["problems"]
    for problem in problems:
        for resource in problem["resources"]:
            resource["tag"] = resource["tag"].encode().decode("unicode_escape")
    return problems


@pytest.mark.parametrize("cut", [None, 100, 431 - 22])
def test_check_reports_what_mohawk_check_reports(archive_path, tmp_path, cut):
    path = archive_path
    if cut:
        path = tmp_path / "cut.mhk"
        path.write_bytes(archive_path.read_bytes()[:cut])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", mohawk.ArchiveWarning)
        try:
            archive = mohawk.open(path)
        except mohawk.Error:
            return  # cut before its directory: `mohawk check` does not check it either
        assert archive.check() == checked(path)
        # Each problem is the line the command prints, after the archive's name.
        lines = mohawk_command("check", path).stdout.decode("latin-1").splitlines()[:-1]
        assert [f"{path}: {problem['message']}" for problem in archive.check()] == lines
