"""Writes how often each opcode is used as CSV, the most used first: opcode_frequencies.py ARCHIVE."""
import csv
import sys

import mohawk

with mohawk.open(sys.argv[1]) as archive:
    opcodes = archive.xref()["opcodes"]
out = csv.writer(sys.stdout, lineterminator="\n")
out.writerow(["opcode", "name", "uses", "cards"])
for opcode, use in sorted(opcodes.items(), key=lambda item: (-item[1]["uses"], item[0])):
    out.writerow([opcode, use["opcode_name"] or "", use["uses"], use["cards"]])
