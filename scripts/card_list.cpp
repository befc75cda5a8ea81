#include "scripts/card_list.h"

#include "engines/mohawk/archive.h"

#include <map>

std::vector<CardEntry> listCards(MohawkArchive *archive) {
    std::map<uint16, CardEntry> cards;
    for (;;) {
        ResourceHolder resource(archive->getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        if (entry.tag != kTagCARD && entry.tag != kTagHSPT)
            continue;
        CardEntry &card = cards[(uint16)entry.id];
        card.id = (uint16)entry.id;
        if (entry.tag == kTagHSPT) {
            card.hasHotspots = true;
        } else if (!card.hasCard) {
            card.hasCard = true;
            card.name = entry.name;
        }
    }
    std::vector<CardEntry> list;
    list.reserve(cards.size());
    for (auto &card : cards)
        list.push_back(card.second);
    return list;
}
