#ifndef TOOL_CARD_LIST_H
#define TOOL_CARD_LIST_H

// The cards of an archive: every id that has a CARD resource, an HSPT resource or both, found in one
// walk over its resources. The commands that go through every card (mohawk scripts, xref, map) start
// from this list.

#include "common/str.h"
#include "common/types.h"

#include <map>
#include <vector>

class MohawkArchive;
struct ResourceEntry;

// A card id that has a CARD resource, an HSPT resource or both.
struct CardEntry {
    uint16 id = 0;
    String name; // the name of the first CARD row of the walk with this id (empty without one)
    bool hasCard = false;
    bool hasHotspots = false;
};

// Ascending id. The walk runs once per open of an archive, so this takes the archive's one walk: a
// caller that needs the list twice keeps it. The windows of the walk are deleted at once, since all
// windows read through the archive's one stream.
std::vector<CardEntry> listCards(MohawkArchive *archive);

// The same list from the entries of a walk that the caller makes itself (to keep the entries for
// something else as well), given one by one in walk order.
class CardListBuilder {
public:
    void add(const ResourceEntry &entry);
    std::vector<CardEntry> list() const; // ascending id

private:
    std::map<uint16, CardEntry> _cards;
};

#endif
