#ifndef SCRIPTS_LOCAL_MAP_H
#define SCRIPTS_LOCAL_MAP_H

// The map of one card and its neighbours as a small inline SVG, drawn for the card's page without any
// outside program. Three columns, each left out when it is empty: the cards whose scripts lead here on
// the left, the card itself (bold) in the middle, what its scripts lead to on the right (the cards of
// its switchCards, then the stacks of its changeStacks). One edge per neighbour and direction, with the
// number of links along it when there are several ("×3"); the card's links to itself are a loop above
// it.
//
// A neighbour that is a card is a link to the card's page (card-<id>.html); a card that the archive
// does not have is drawn dashed and links nowhere, and so do a stack and the card itself. A column
// shows at most kMaxColumnNodes nodes and then says how many more there are, so that the drawing
// stays small whatever the card: the page's lines and "links here" list every link in full.
//
// The markup is light, as every card page has a map: integer coordinates, one arrowhead <marker> per
// map, no style or font of its own (classes that the site's stylesheet colours). Labels are archive
// bytes written through Html's escaping, cut with an ellipsis to what a box holds (the whole label
// is then the box's <title>). The <svg> is a group named by its text alternative, which keeps its
// links reachable, as an image's would not be. The same map always gives the same bytes.

#include "common/types.h"
#include "scripts/html.h"

#include <string>
#include <vector>

struct LocalMapNode {
    enum Kind : uint8 { kCard, kMissingCard, kStack };
    Kind kind;
    uint16 id;         // the card (kCard, kMissingCard)
    std::string label; // archive bytes: the card's name, or a stack's call as the card map names it
    uint32 links;      // the links along the node's edge, 1 or more
    uint32 line = 0;   // a stack: the line of the card's first changeStack to it
};

struct LocalMap {
    uint16 id;
    std::string name; // the card's name, archive bytes
    // Each in the order it is drawn, top to bottom: cards by id, then stacks.
    std::vector<LocalMapNode> leadHere;
    std::vector<LocalMapNode> leadsTo;
    uint32 selfLinks = 0; // the card's links to itself

    enum { kMaxColumnNodes = 12 };
};

// The <svg> element of the map, with its text alternative (how many nodes each column has).
void writeLocalMap(Html &html, const LocalMap &map);

#endif
