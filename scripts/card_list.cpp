/*
 * Merges an archive's CARD and HSPT entries into one record per id; the map's key order makes the
 * finished list ascend.
 */
#include "scripts/card_list.h"

#include "engines/mohawk/archive.h"

#include <map>

void CardListBuilder::add(const ResourceEntry &entry) {
    if (entry.tag != kTagCARD && entry.tag != kTagHSPT)
        return;
    // operator[] creates the record when an id first appears, so CARD 5 and HSPT 5 fill the same
    // one whichever comes first.
    CardEntry &card = _cards[(uint16)entry.id];
    card.id = (uint16)entry.id;
    if (entry.tag == kTagHSPT) {
        card.hasHotspots = true;
    } else if (!card.hasCard) {
        card.hasCard = true;
        card.name = entry.name;
    }
}

std::vector<CardEntry> CardListBuilder::list() const {
    std::vector<CardEntry> list;
    list.reserve(_cards.size());
    for (const auto &card : _cards)
        list.push_back(card.second);
    return list;
}

std::vector<CardEntry> listCards(MohawkArchive *archive) {
    CardListBuilder cards;
    for (;;) {
        ResourceHolder resource(archive->getNextResource());
        if (!resource)
            break;
        cards.add(resource.entry());
    }
    return cards.list();
}
