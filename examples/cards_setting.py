"""Prints every card whose scripts set a variable: cards_setting.py ARCHIVE VARIABLE (name or number)."""
import sys

import mohawk

with mohawk.open(sys.argv[1]) as archive:
    variables = archive.xref()["variables"]
wanted = sys.argv[2]
for number, variable in variables.items():
    if wanted in (variable["name"], str(number)):
        for use in variable["uses"]:
            if use["use"] != "switch":
                place, operator = use["place"], "=" if use["use"] == "assignment" else "+="
                where = "" if place["hotspot"] is None else f", hotspot {place['hotspot']}"
                print(f"card {place['card']}{where}: {variable['name']} {operator} {use['value']}")
