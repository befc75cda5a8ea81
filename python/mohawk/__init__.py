"""Mohawk resource archives: their resources, the scripts of their cards and the cross-reference.

    import mohawk
    archive = mohawk.open("examples/example.mhk")
    for resource in archive.resources:
        print(mohawk.display(resource.tag), resource.id, resource.size)

Errors raise mohawk.Error with the message the mohawk command prints; warnings go through the
warnings module as mohawk.ArchiveWarning.
"""

from ._mohawk import ArchiveWarning, Error, __version__

__all__ = ["ArchiveWarning", "Error", "__version__"]
