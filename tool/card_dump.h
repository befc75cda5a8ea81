#ifndef TOOL_CARD_DUMP_H
#define TOOL_CARD_DUMP_H

// What mohawk-scripts prints for one tag and id of an archive, after the name lists are loaded: for
// CARD a banner ("\n\nDumping scripts for card 1!\n" and a rule) and the card's scripts, for HSPT a
// banner naming the card's hotspots and their scripts, for any other tag the line "That resource (if
// it exists) doesn't contain script data!". A CARD or HSPT resource that is not there stops through
// error("No 'CARD' resource with id 5") after the banner.

#include "common/types.h"
#include "tool/name_list.h"

class MohawkArchive;
class TextOutput;

// `indexed`: the resource is looked up with getIndexedResource, which finds the same one, for a caller
// that dumps many resources of the archive.
void dumpResourceScripts(MohawkArchive *archive, uint32 tag, uint16 id, const NameList &variableNames,
                         const NameList &externalCommandNames, TextOutput &output, bool indexed = false);

#endif
