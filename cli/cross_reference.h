#ifndef CLI_CROSS_REFERENCE_H
#define CLI_CROSS_REFERENCE_H

// What `mohawk xref` and `mohawk map` share: the cross-reference of one archive.

#include "scripts/xref.h"

namespace cli {

// Opens the archive at `path` ("-": standard input), loads its two name lists and collects the
// cross-reference of every card. A card whose scripts could not be decoded is reported by the line of
// the error that stopped it, "mohawk: card <id>: ERROR: <message>!", and listed in xref.failures (the
// other cards are still in `xref`). Returns 0, or kExitFailure after a message when the archive
// cannot be opened. `damaged` tells an archive that OpenArchive reported cut short.
// linksOnly: only the card links, as collectCrossReference files them with it.
int crossReferenceArchive(const char *path, CrossReference &xref, bool &damaged, bool linksOnly = false);

} // namespace cli

#endif
