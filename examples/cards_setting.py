"""Prints every card whose scripts set a variable: cards_setting.py ARCHIVE VARIABLE (name or number)."""
import sys

import mohawk

archive, wanted = mohawk.open(sys.argv[1]), sys.argv[2]
for variable in archive.xref()["variables"]:
    if wanted in (variable["name"], str(variable["number"])):
        for use in variable["uses"]:
            if use["use"] != "switch":
                place, operator = use["place"], "=" if use["use"] == "assignment" else "+="
                where = "" if place["hotspot"] is None else f", hotspot {place['hotspot']}"
                print(f"card {place['card']}{where}: {variable['name']} {operator} {use['value']}")
