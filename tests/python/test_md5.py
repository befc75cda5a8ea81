"""The digests against `mohawk md5`."""

import pytest

import mohawk
from conftest import EXAMPLE, mohawk_command


@pytest.mark.parametrize("length", [0, 1, 100, 431, 10_000_000])
def test_md5_is_what_mohawk_md5_prints(length):
    """A length of 0 is the whole file (`mohawk md5` without -n), any other the first bytes."""
    arguments = ["md5", EXAMPLE] if length == 0 else ["md5", "-n", length, EXAMPLE]
    printed = mohawk_command(*arguments).stdout.decode().split()[0]
    assert mohawk.md5(EXAMPLE, length) == printed
    assert mohawk.md5(str(EXAMPLE), length=length) == printed


def test_md5_of_the_whole_file_by_default():
    assert mohawk.md5(EXAMPLE) == mohawk_command("md5", EXAMPLE).stdout.decode().split()[0]


def test_md5_of_a_negative_length():
    with pytest.raises(ValueError):
        mohawk.md5(EXAMPLE, -1)


def test_archive_md5_is_what_mohawk_md5_prints(archive_path):
    printed = mohawk_command("md5", archive_path).stdout.decode().split()[0]
    archive = mohawk.open(archive_path)
    assert archive.md5() == printed
    # Reading resources moves the file; the digest is still of the whole file.
    archive.read(archive.resources[-1].tag, archive.resources[-1].id)
    assert archive.md5() == printed
    assert mohawk.from_bytes(archive_path.read_bytes()).md5() == printed
