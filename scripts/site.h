#ifndef SCRIPTS_SITE_H
#define SCRIPTS_SITE_H

// The scripts of an archive as a folder of static, linked HTML pages (what `mohawk site` writes):
//
//   index.html      the archive (path, layout, counts, sizes, the two name lists), a table of every
//                   card, and the card map as SVG when Graphviz drew one
//   card-<id>.html  a card: its scripts in the lines of the text dump, each hotspot's scripts under
//                   that hotspot, the cards that lead here, and the resource bytes as hex
//   variables.html, commands.html, opcodes.html
//                   the cross-reference: one section per variable (id v<n>), external command (x<n>)
//                   and opcode (o<n>), each row a link to the script it stands in
//   style.css, site.js
//                   the one stylesheet, and the one script, which only adds a filter to the card table
//
// A script's lines on a card page are the text dump's lines, byte for byte once the markup is taken
// away and the text read back (archive bytes are shown as html.h says). The first script of each
// type in a list gets an anchor (t<type>, h<hotspot>t<type> under a hotspot), which is where the
// cross-reference points: its places name a script by its type. Every link is checked against the
// anchors that exist, so a page never links to a missing card or entry: a switchCard to a card that
// the archive does not have shows its number as missing instead.
//
// Resource data that ends early is shown as far as it was read, with a note: the text dump goes on
// reading every word still owed as 0, which the page does not repeat. A resource that could not be
// decoded at all is shown as its bytes and the error that stopped it.
//
// The pages depend only on the archive, the path they are given and whether a map was drawn: the same
// input gives the same bytes.

#include "common/types.h"
#include "scripts/card_list.h"
#include "scripts/script_model.h"
#include "scripts/xref.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One card as the site shows it.
struct SiteCard {
    CardEntry entry;
    std::vector<byte> cardBytes;    // the CARD resource (empty without one)
    std::vector<byte> hotspotBytes; // the HSPT resource
    std::optional<CardScripts> card;
    std::optional<HotspotScripts> hotspots;
    std::string cardError; // the message of the error that stopped the CARD resource's decoding
    std::string hotspotError;
    // What the index and the opcode page need, kept when the decoded scripts are let go between
    // pages (summarizeCard): the number of scripts and of hotspots, and the opcodes used.
    std::optional<size_t> scriptCount;
    std::optional<size_t> hotspotCount;
    std::set<uint16> opcodes;

    bool failed() const { return !cardError.empty() || !hotspotError.empty(); }
};

// Fills in the summary of a card from its decoded scripts.
void summarizeCard(SiteCard &card);

struct SiteArchive {
    std::string path;           // as given on the command line
    std::string layout;         // layoutName()
    std::optional<uint64> size; // bytes; none for standard input, a FIFO or a device
};

class SiteRenderer {
public:
    // `cards` in ascending id, summarized; the cross-reference was collected over those that did not
    // fail. Both are kept by reference. Only cardPage() reads a card's decoded scripts.
    SiteRenderer(const SiteArchive &archive, const std::vector<SiteCard> &cards, const CrossReference &xref);

    // The card map in DOT (scripts/card_map.h), each node of a card that has a page linked to it.
    std::string mapDot() const;
    // Graphviz takes minutes for a map much larger than this (its layout grows far faster than the
    // graph), so a larger map is left out of the index, which says so: a limit of the map's size
    // keeps the pages the same from run to run, where a limit of time would not.
    enum { kMaxMapNodes = 400, kMaxMapEdges = 400 };
    // Whether mapDot() is small enough to be drawn.
    static bool mapFits(const std::string &dot);

    // `mapSvg` is what Graphviz drew from mapDot(), or empty when there was no Graphviz; `mapTooLarge`
    // when mapFits() said no.
    std::string indexPage(const std::string &mapSvg, bool mapTooLarge = false) const;
    std::string cardPage(const SiteCard &card) const;
    std::string variablesPage() const;
    std::string commandsPage() const;
    std::string opcodesPage() const;

    static const char kStylesheet[];
    static const char kScript[];

    static std::string cardPageName(uint16 id);

private:
    const SiteCard *findCard(uint16 id) const;
    std::string placeLink(const ScriptPlace &place) const;

    const SiteArchive &_archive;
    const std::vector<SiteCard> &_cards;
    const CrossReference &_xref;
    // Made once for every page: the cards that have a page, the numbers that have a cross-reference
    // entry, and for each card the links that lead to it (indexes into _xref.links, in script order).
    std::set<uint16> _cardPages;
    std::set<uint16> _variableEntries;
    std::set<uint16> _commandEntries;
    std::map<uint16, std::vector<size_t>> _linksTo;
};

#endif
