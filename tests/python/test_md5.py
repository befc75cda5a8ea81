"""The digests against `mohawk md5`."""

import mohawk
from conftest import mohawk_command


def test_archive_md5_is_what_mohawk_md5_prints(archive_path):
    printed = mohawk_command("md5", archive_path).stdout.decode().split()[0]
    archive = mohawk.open(archive_path)
    assert archive.md5() == printed
    # Reading resources moves the file; the digest is still of the whole file.
    archive.read(archive.resources[-1].tag, archive.resources[-1].id)
    assert archive.md5() == printed
    assert mohawk.open(archive_path.read_bytes()).md5() == printed
