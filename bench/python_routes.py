#!/usr/bin/env python3
"""The two routes by which a Python script gets the scripts or the cross-reference of every card of
an archive, for timing them against each other as whole processes:

    bench/python_routes.py module xref|scripts ARCHIVE       the module: archive.xref(), or
                                                             archive.scripts(id) of every card
    bench/python_routes.py json xref|scripts ARCHIVE MOHAWK  `mohawk xref --json` (or `scripts
                                                             --json`) piped into json.loads

The module is imported from PYTHONPATH (build/default/python). Each route prints the number of cards
it got, so that a run can be seen to have read them all.
"""

import json
import subprocess
import sys


def main():
    route, what, archive = sys.argv[1:4]
    if route == "module":
        import mohawk
        with mohawk.open(archive) as opened:
            if what == "xref":
                count = len(opened.xref()["cards"])
            else:
                count = len([opened.scripts(card) for card in opened.cards])
    else:
        mohawk = sys.argv[4]
        with subprocess.Popen([mohawk, what, "--json", archive], stdout=subprocess.PIPE) as process:
            document = json.loads(process.stdout.read())
        count = len(document["cards"])
    print(count)


if __name__ == "__main__":
    main()
