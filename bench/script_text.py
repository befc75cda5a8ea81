"""The text of every card of an archive through the Python module's script_text, card by card in
ascending id, its CARD resource and then its HSPT resource, written out as one text: the bytes
`mohawk scripts` prints for it, written as it writes them, in whole blocks of 64 KiB (a write of
each card's few kilobytes as it comes costs the kernel about three times as much for the same bytes,
most of them ending inside a page).

    PYTHONPATH=BUILD/python python3 bench/script_text.py ARCHIVE
"""

import sys

import mohawk

BLOCK = 64 * 1024

archive = mohawk.open(sys.argv[1])
tags = {}
for resource in archive.resources:
    # A tag is a str of four characters (bytes in older builds of the module).
    tag = resource.tag.decode("latin-1") if isinstance(resource.tag, bytes) else resource.tag
    if tag in ("CARD", "HSPT"):
        tags.setdefault(resource.id, {})[tag] = resource.tag
# Standard output's own writer, which completes a short write, whatever buffering it was given.
out = open(sys.stdout.fileno(), "wb", closefd=False)
pending = bytearray()
for i in sorted(tags):
    for tag in ("CARD", "HSPT"):
        if tag in tags[i]:
            pending += archive.script_text(tags[i][tag], i).encode("latin-1")
    if len(pending) >= BLOCK:
        whole = len(pending) - len(pending) % BLOCK
        with memoryview(pending) as text:
            out.write(text[:whole])
        del pending[:whole]
out.write(pending)
out.close()
