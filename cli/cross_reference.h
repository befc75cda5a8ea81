#ifndef CLI_CROSS_REFERENCE_H
#define CLI_CROSS_REFERENCE_H

// What `mohawk xref` and `mohawk map` share: the cross-reference of one archive.

#include "scripts/xref.h"

#include <functional>
#include <vector>

namespace cli {

// Opens the archive at `path` ("-": standard input), loads its two name lists and collects the
// cross-reference of every card. A card whose scripts could not be decoded is reported by the line of
// the error that stopped it, "mohawk: card <id>: ERROR: <message>!", and listed in xref.failures (the
// other cards are still in `xref`). Returns 0, or kExitFailure after a message when the archive
// cannot be opened. `damaged` tells an archive that OpenArchive reported cut short.
// linksOnly: only the card links, as collectCrossReference files them with it.
int crossReferenceArchive(const char *path, CrossReference &xref, bool &damaged, bool linksOnly = false);

// The same a card at a time, for a command that keeps little of each (the map): `take` is handed
// the cross-reference of each card in turn, ascending, with the card links alone and without the
// name lists (which are read all the same, for what they say on standard error), and `cards` gets
// the archive's cards. `failed` tells whether a card could not be decoded.
int crossReferenceLinksByCard(const char *path, std::vector<CardEntry> &cards, bool &failed, bool &damaged,
                              const std::function<void(const CrossReference &)> &take);

} // namespace cli

#endif
