__version__: str

class Error(Exception):
    """A file that cannot be read as an archive, or a resource that cannot be read or decoded.

    str(e) is the message the mohawk command prints."""

class ArchiveWarning(UserWarning):
    """A warning of the library about an archive: the dump goes on."""
