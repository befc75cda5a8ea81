#ifndef SCRIPTS_SITE_H
#define SCRIPTS_SITE_H

// The scripts of an archive as a folder of static, linked HTML pages (what `mohawk site` writes):
//
//   index.html      the archive (path, layout, counts, sizes, the two name lists), a table of every
//                   card, and the card map as SVG when Graphviz drew one
//   card-<id>.html  a card: its scripts in the lines of the text dump, each hotspot's scripts under
//                   that hotspot, the cards that lead here, the map of the card and its neighbours
//                   (drawn by scripts/local_map.h), and the resource bytes as hex
//   variables.html, commands.html
//                   every variable and external command with how often it is used, each linked to
//   v<n>.html, x<n>.html
//                   the page of one variable or external command: one row per script that uses it,
//                   linked to that script, with its uses in script order
//   opcodes.html    every opcode used, how often and on how many cards, each linked to
//   o<n>.html       the page of one opcode: the cards that use it, each linked to its first line there
//   style.css, site.js
//                   the one stylesheet, and the one script, which adds the search box of every page,
//                   the filter of the card table and the highlight of the line an address names
//   search.js       the names and numbers the search box looks through, a script of its own so that
//                   it loads from file:// too (a browser fetches no local file)
//
// A script's lines on a card page are the text dump's lines, byte for byte once the markup is taken
// away and the text read back (archive bytes are shown as html.h says). The markup is light, as a
// title's pages hold millions of lines: the text of a <pre class="dump"> is in the colour of opcodes
// and keywords, numbers are <i>, names and opcodes are links, and the stylesheet does the rest. The
// lines carry no anchor of their own, which would make the folder a fifth larger: card-<id>.html#L<n>
// names the card's n-th line as the cross-reference counts them (scripts/xref.h), and site.js finds
// and highlights it. Every link to a place in the scripts names its line. The first script of each
// type in a list keeps an anchor (t<type>, h<hotspot>t<type> under a hotspot). Every link is checked
// against the pages and anchors that exist, so a page never links to a missing card or entry: a
// switchCard to a card that the archive does not have shows its number as missing instead.
//
// Resource data that ends early is shown as far as it was read, with a note: the text dump goes on
// reading every word still owed as 0, which the page does not repeat. A resource whose decoding
// stopped is shown as far as it was decoded, followed by the error; one that could not be read at
// all, by the error alone. Its bytes are shown in every case.
//
// Every page is written as it is made (html.h), so that memory holds the cross-reference and the
// cards whose pages are being made, never a page: only a card's lines, made before the summary that
// stands above them and counts their hotspots, are held, up to kHeldLines (a card of more lines is
// decoded twice instead). The pages depend only on the archive, the path they are given and what
// Graphviz drew for the index: the same input gives the same bytes.

#include "common/types.h"
#include "scripts/card_list.h"
#include "scripts/html.h"
#include "scripts/lint.h"
#include "scripts/local_map.h"
#include "scripts/xref.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One card as the site shows it. Its bytes are held while its page is made, which decodes them and
// fills in the rest.
struct SiteCard {
    CardEntry entry;
    std::vector<byte> cardBytes;    // the CARD resource (empty without one)
    std::vector<byte> hotspotBytes; // the HSPT resource
    // The message of the error that stopped the reading (the resource could not be read) or the
    // decoding (then what was decoded before it is shown).
    std::string cardError;
    std::string hotspotError;
    // The number of scripts and of hotspots, and the opcodes used, of the resources that decoded
    // without an error, for the index and the opcode page.
    std::optional<size_t> scriptCount;
    std::optional<size_t> hotspotCount;
    struct OpcodeUse {
        uint32 uses = 0;
        uint32 line = 0; // the first line of the page's scripts that uses it, from 1
    };
    std::map<uint16, OpcodeUse> opcodes;
    uint64 resourceBytes = 0; // the size of its CARD and HSPT resources

    bool failed() const { return !cardError.empty() || !hotspotError.empty(); }
};

struct SiteArchive {
    std::string path;           // as given on the command line
    std::string layout;         // layoutName()
    std::optional<uint64> size; // bytes; none for standard input, a FIFO or a device
};

class SiteRenderer {
public:
    // `cards` in ascending id; the cross-reference was collected over the resources that did not
    // fail. Both are kept by reference. The index and the opcode page read the cards' summaries, so
    // they are made after the card pages.
    SiteRenderer(const SiteArchive &archive, const std::vector<SiteCard> &cards, const CrossReference &xref);
    ~SiteRenderer();

    // The card map in DOT (scripts/card_map.h), each node of a card that has a page linked to it.
    std::string mapDot() const;
    // Graphviz takes minutes for a map much larger than this (its layout grows far faster than the
    // graph), so a larger map is left out of the index, which says so: a limit of the map's size
    // keeps the pages the same from run to run, where a limit of time would not.
    enum { kMaxMapNodes = 400, kMaxMapEdges = 400 };
    // Whether a map in DOT is small enough to be drawn.
    static bool mapFits(const std::string &dot);

    // The map of one card and its neighbours (scripts/local_map.h): the links out of its scripts and
    // those into it from other cards, with the cards and stacks at their ends.
    LocalMap localMap(uint16 id) const;

    // What stands where a map would: the map Graphviz drew, or the reason there is none.
    enum class MapState { kDrawn, kNoGraphviz, kLeftOut, kTooLarge };

    // Each page is written to `html`. `mapSvg` is what Graphviz drew from mapDot() when `map` is
    // kDrawn.
    void indexPage(Html &html, MapState map, const std::string &mapSvg = std::string()) const;
    // Decodes the card's bytes as it writes them, and fills in the card's summary and the errors of
    // its decoding. A resource whose bytes could not be read has its error set already. Without
    // `withMap`, the page says that its map is left out.
    void cardPage(Html &html, SiteCard &card, bool withMap = true) const;
    void variablesPage(Html &html) const;
    void commandsPage(Html &html) const;
    void opcodesPage(Html &html) const;
    // What mohawk lint finds in the archive's scripts, each finding linked to its line or card.
    void findingsPage(Html &html) const;
    // The page of one number of variableEntries() or commandEntries().
    void variablePage(Html &html, uint16 variable) const;
    void commandPage(Html &html, uint16 command) const;
    // The page of one opcode the cross-reference counted: the cards that use it. Made after the card
    // pages, whose summaries it reads.
    void opcodePage(Html &html, uint16 opcode) const;
    // search.js, what the search box looks through: every card, variable and external command that
    // has a page and every opcode used, by number and name. Made after the card pages.
    void searchIndex(Html &html) const;

    // The numbers that have a page: every named one and every one used.
    const std::set<uint16> &variableEntries() const { return _variableEntries; }
    const std::set<uint16> &commandEntries() const { return _commandEntries; }

    static const char kStylesheet[];
    static const char kScript[];

    static std::string cardPageName(uint16 id);
    static std::string variablePageName(uint16 variable);
    static std::string commandPageName(uint16 command);
    static std::string opcodePageName(uint16 opcode);

    // Where a use of the cross-reference stands: [begin, end) of xref.variableUses or externalCalls.
    typedef std::pair<size_t, size_t> UseRange;
    struct LineMarkup;

private:
    const SiteCard *findCard(uint16 id) const;
    // The card's directory name, as CrossReference::cardName() has it (empty for a card that has no
    // page), without a copy.
    const String &cardNameOf(uint16 id) const;
    // The map in DOT with each card node linked to its page.
    std::string linkedDot(const CrossReference &map) const;
    // The opening of a card's page: the previous and the next card, and what the card leads to,
    // what leads to it, the variables it sets and tests, and its `hotspots` (the records its lines
    // show).
    void cardSummary(Html &html, const SiteCard &card, const LocalMap &map, size_t hotspots) const;
    // The card's scripts and hotspots in their lines, decoding its bytes, and the errors of that;
    // fills in the card's counts and opcodes, and whether each of its two resources was read to its
    // last byte. Returns the number of hotspot records shown.
    size_t cardLines(Html &html, SiteCard &card, bool whole[2]) const;
    // The lines of a card made before its summary are held up to this size (the lines of the
    // benchmark title's cards are about 60 KB).
    enum { kHeldLines = 1 << 20 };
    // One finding as an item of a list: its severity, where it stands (linked), its code and message;
    // `withCard` names the card, for the page of every finding.
    void findingItem(Html &html, const LintFinding &finding, bool withCard) const;

    const SiteArchive &_archive;
    const std::vector<SiteCard> &_cards;
    const CrossReference &_xref;
    // Made once for every page: the cards that have a page, the numbers that have a page, the uses of
    // each, and for each card the links that lead to it (indexes into _xref.links, in script order:
    // those to card `id` from _linksToStart[id] to _linksToStart[id + 1]).
    std::set<uint16> _cardPages;
    std::set<uint16> _variableEntries;
    std::set<uint16> _commandEntries;
    std::map<uint16, UseRange> _variableUses;
    std::map<uint16, UseRange> _commandCalls;
    std::vector<uint32> _linksToStart;
    std::vector<uint32> _linksTo;
    std::map<uint16, UseRange> _linksFrom; // the links out of each card, which stand together
    // What mohawk lint finds in the archive, and the findings of each card (indexes into _findings).
    std::vector<LintFinding> _findings;
    std::map<uint16, std::vector<size_t>> _cardFindings;
    // By card, in the order of _cards: each variable its scripts use (ascending), with kSets and
    // kTests.
    enum : uint8 { kSets = 1, kTests = 2 };
    std::vector<std::vector<std::pair<uint16, uint8>>> _cardVariables;
    std::vector<int32> _cardIndex; // by id: its place in _cards, or -1
    std::unique_ptr<LineMarkup> _markup;
};

#endif
