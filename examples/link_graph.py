"""Prints where each card's switchCard links lead, then the cards that no chain of links from the
start card reaches: link_graph.py ARCHIVE [START] (the first card when no START is given)."""
import sys
from collections import defaultdict
from typing import DefaultDict, List, Set

import mohawk

with mohawk.open(sys.argv[1]) as archive:
    cards, links = archive.cards, archive.xref()["card_links"]
start = int(sys.argv[2]) if len(sys.argv) > 2 else cards[0]

targets: DefaultDict[int, Set[int]] = defaultdict(set)
for link in links:
    if link["target"] is not None:
        targets[link["place"]["card"]].add(link["target"])
for card in cards:
    print(f"card {card} -> {', '.join(str(target) for target in sorted(targets[card])) or '-'}")

reached, waiting = {start}, [start]
while waiting:
    for target in targets[waiting.pop()] - reached:
        reached.add(target)
        waiting.append(target)
unreachable: List[int] = [card for card in cards if card not in reached]
print(f"unreachable from card {start}: {', '.join(map(str, unreachable)) or 'none'}")
