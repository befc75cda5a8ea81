"""The text of every card of an archive through the Python module's script_text, card by card in
ascending id, its CARD resource and then its HSPT resource, written out as one text: the bytes
`mohawk scripts` prints for it.

    PYTHONPATH=BUILD/python python3 bench/script_text.py ARCHIVE
"""

import sys

import mohawk

archive = mohawk.open(sys.argv[1])
tags = {}
for resource in archive.resources:
    # A tag is a str of four characters (bytes in older builds of the module).
    tag = resource.tag.decode("latin-1") if isinstance(resource.tag, bytes) else resource.tag
    if tag in ("CARD", "HSPT"):
        tags.setdefault(resource.id, {})[tag] = resource.tag
for i in sorted(tags):
    for tag in ("CARD", "HSPT"):
        if tag in tags[i]:
            sys.stdout.buffer.write(archive.script_text(tags[i][tag], i).encode("latin-1"))
