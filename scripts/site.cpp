/*
 * Renders the pages of a static HTML site for the scripts of one archive, with the stylesheet,
 * browser script and search data they share. The SiteRenderer constructor turns the
 * cross-reference into lookup tables and ready-made link markup, which the const page methods
 * read. A card page decodes the CARD and HSPT bytes through ScriptReader, whose events PageLines
 * writes as HTML while counting lines and opcodes, and the counts are filed in the SiteCard. The
 * index and opcode pages print those counts, so the card pages have to be written first.
 * PageLines, the #L links and markLine in the browser script must agree on how lines are numbered.
 */
#include "scripts/site.h"

#include "engines/mohawk/utils/stream.h"
#include "scripts/card_map.h"
#include "scripts/html.h"
#include "scripts/local_map.h"
#include "tool/script_dumper.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace {

// Everything not listed is refused, so a page may hold no inline script or style element, and a
// fetch would be blocked too. That is why the search data is a script file that loadSearch adds as
// an element with a src. The policy is written into an attribute in double quotes, so it may use
// single quotes only.
const char kContentSecurityPolicy[] = "default-src 'none'; style-src 'self'; script-src 'self'; img-src "
                                      "'self'; base-uri 'none'; form-action 'none'";

// The anchor of the first script of a type: t<type>, or h<hotspot>t<type> under a hotspot.
void scriptAnchor(Html &html, const std::optional<uint16> &hotspot, uint16 type) {
    // The hotspot prefix keeps the ids of one page apart, since the CARD and several hotspots can
    // each have a script of the same type. Type 2 gives t2 in the CARD and h3t2 under hotspot 3.
    if (hotspot)
        html.raw('h').number(*hotspot);
    html.raw('t').number(type);
}

// The pages of the site's navigation, which marks the one it is on.
enum class NavPage { kNone, kIndex, kVariables, kCommands, kOpcodes, kFindings };

// Every page loads the one script, which adds the search box, the card filter and the highlight of
// a line named by the address: the page is whole without it.
void pageStart(Html &html, const std::string &title, NavPage current = NavPage::kNone) {
    // The title goes out raw, so the caller has to pass finished markup with its names already
    // escaped, as cardPage does by building the heading in an Html of its own. The body and main
    // elements stay open here: whatever path a page takes, it has to end with pageEnd.
    html.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"")
        .raw(kContentSecurityPolicy)
        .raw("\">\n<meta name=\"color-scheme\" content=\"light dark\">\n<title>")
        .raw(title)
        .raw("</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n"
             "<script src=\"site.js\" defer></script>\n</head>\n<body>\n"
             "<a class=\"skip\" href=\"#main\">Skip to the content</a>\n<nav aria-label=\"Site\">");
    const struct {
        NavPage page;
        const char *file;
        const char *label;
    } items[] = {{NavPage::kIndex, "index", "Archive"},
                 {NavPage::kVariables, "variables", "Variables"},
                 {NavPage::kCommands, "commands", "External commands"},
                 {NavPage::kOpcodes, "opcodes", "Opcodes"},
                 {NavPage::kFindings, "findings", "Findings"}};
    for (const auto &item : items) {
        // The file names carry no extension because it is added here. The first link gets no space
        // before it, the others are parted by one.
        html.raw(item.page == NavPage::kIndex ? "<a href=\"" : " <a href=\"").raw(item.file).raw(".html\"");
        // No entry of the list has kNone, so a page that is not in the navigation, such as a
        // card's, marks nothing.
        if (item.page == current)
            html.raw(" aria-current=\"page\"");
        html.raw('>').raw(item.label).raw("</a>");
    }
    html.raw("</nav>\n<main id=\"main\">\n");
}

void pageEnd(Html &html) {
    html.raw("</main>\n</body>\n</html>\n");
}

// A map as Graphviz drew it, or the note of why there is none. `tooLarge` says what the limit is.
void mapSection(Html &html, SiteRenderer::MapState map, const std::string &svg, const char *what,
                const char *tooLarge) {
    // Only the states without a drawing fill this in and reach the note at the end; the drawn map
    // returns from its case. The text continues the sentence that begins with the map's
    // description, which is why it starts with a space and has no full stop.
    std::string why;
    switch (map) {
    case SiteRenderer::MapState::kDrawn: {
        // What dot wrote, from its <svg> element on (the XML declaration and doctype have no place in
        // a page). Its text is dot's, made from labels that scripts/card_map.h escapes.
        // A group named by its text, not an image, so that its links stay reachable.
        size_t start = svg.find("<svg");
        html.raw("<div class=\"map\">\n");
        // Four is the length of "<svg": the tag's start is written anew with the role and label,
        // and the rest of dot's element, beginning with its own attributes, follows. Output
        // without an svg element leaves the map's box empty.
        if (start != std::string::npos)
            html.raw("<svg role=\"group\" aria-label=\"")
                .raw(what)
                .raw("\"")
                .raw(svg.data() + start + 4, svg.size() - start - 4);
        html.raw("</div>\n");
        return;
    }
    case SiteRenderer::MapState::kNoGraphviz:
        why =
            " needs Graphviz: with its <code>dot</code> program on the PATH, <code>mohawk site</code> draws "
            "it here";
        break;
    case SiteRenderer::MapState::kLeftOut:
        why = " is left out, as <code>mohawk site --no-maps</code> asked";
        break;
    // This is the one case that reads tooLarge, so a caller that passes another state may give
    // null for it, as cardPage does with kLeftOut.
    case SiteRenderer::MapState::kTooLarge:
        why = std::string(" is left out: ") + tooLarge;
        break;
    }
    html.raw("<p class=\"note\">").raw(what).raw(why).raw(".</p>\n");
}

// The two hex digits of each byte.
struct HexPairs {
    // The high four bits choose the first digit and the low four the second: for byte 0xa3, 163 >>
    // 4 is 10, which is 'a', and 163 & 15 is 3, so the pair is "a3". The pairs have no terminating
    // zero and must be copied by length.
    HexPairs() {
        static const char kDigits[] = "0123456789abcdef";
        for (int i = 0; i < 256; i++) {
            pairs[i][0] = kDigits[i >> 4];
            pairs[i][1] = kDigits[i & 15];
        }
    }
    char pairs[256][2];
};
// Built once during static initialization and then only read, so page writers can share it without
// a lock. Code that runs in another static initializer must not count on it being filled.
const HexPairs kHexPairs;

// The bytes as hex, 32 a line in groups of 4, each line after its offset (4 digits or more).
void hexLines(Html &html, const std::vector<byte> &bytes) {
    enum { kLine = 32, kGroup = 4 };
    static const char kDigits[] = "0123456789abcdef";
    // Room for the longest line: 16 offset digits, a space, 8 group spaces, 64 hex digits and the
    // line feed, 90 characters in all. Changing kLine or kGroup changes the size with them, as
    // long as kLine is a multiple of kGroup.
    char line[16 + 1 + kLine / kGroup + 2 * kLine + 1];
    for (size_t start = 0; start < bytes.size(); start += kLine) {
        size_t digits = 4;
        // Four digits do up to offset 0xffff. At 0x10000 the shift by 16 leaves 1, so a fifth
        // digit is added. The bound of 16 is tested first, which keeps the shift below 64 bits and
        // the digits within the buffer.
        while (digits < 16 && (start >> (4 * digits)) != 0)
            digits++;
        size_t n = 0;
        while (n < digits) {
            // The highest digit comes first: for the second line, offset 32 with 4 digits, the
            // shifts 12, 8, 4 and 0 give "0020".
            line[n] = kDigits[(start >> (4 * (digits - 1 - n))) & 15];
            n++;
        }
        line[n++] = ' ';
        // A space before each group, then the digits of its bytes (fewer in the last group).
        const byte *from = bytes.data() + start;
        const size_t count = std::min<size_t>(kLine, bytes.size() - start);
        for (size_t k = 0; k < count; k++) {
            if (k % kGroup == 0)
                line[n++] = ' ';
            memcpy(line + n, kHexPairs.pairs[from[k]], 2);
            n += 2;
        }
        line[n++] = '\n';
        // The line is put together in the buffer and handed over in one piece, with its length
        // because it has no terminating zero.
        html.raw(line, n);
    }
}

} // namespace

// The markup of the names and cards that the lines of the scripts show, made once for every page.
struct SiteRenderer::LineMarkup {
    // Both name lists end at the largest number that has an entry, and a number below that without
    // an entry holds an empty string. Readers therefore check the size and then for empty, and
    // fall back to the plain name. The opcode list has no gaps, and the card flags cover all 65536
    // ids.
    std::vector<std::string> variables; // by number: the link to the page, or the name alone
    std::vector<std::string> commands;
    std::vector<std::string> opcodes; // by opcode, up to the largest used
    std::vector<bool> cards;          // by id: the card has a page
};

namespace {

// Writes the scripts of a resource as the reader decodes them (the rule for stored data), in the
// lines of the text dump with markup: the text stands in the colour of opcodes and keywords, the
// "Stream Type" lines in <b>, numbers in <i>, variables and external commands linked to their pages,
// switchCard's target card linked to its page. A field that the data ended before reads as 0 for the
// line it is on; the items of a list that the data ended before are not shown. Collects the card's
// summary on the way, and counts the lines in `line`, which goes on from one resource to the next:
// the lines of a page are numbered from 1 across its CARD and HSPT, as the cross-reference counts
// them (scripts/xref.h).
class PageLines : public ScriptHandler {
public:
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;

    PageLines(Html &html, const SiteRenderer::LineMarkup &markup, const CrossReference &xref, SiteCard &card,
              uint32 &line)
        : _html(html), _markup(markup), _xref(xref), _card(card), _line(line) {}

    // The number of scripts in the CARD's list, and of hotspot records.
    size_t scripts = 0;
    size_t records = 0;
    bool hasRecords = false; // the HSPT's count was read

    // Tells an HSPT that states zero hotspots from one too short to hold its count: records is 0
    // for both, but cardLines writes "None." and files a hotspot count only when this was called.
    void hotspotsBegin(uint16) { hasRecords = true; }
    void hotspot(uint16 index, const uint16 *words, int read) {
        records++;
        // The counted line is the "Hotspot n:" one inside the pre element. The heading and the
        // record words stand outside it, where markLine does not look, so they must not be
        // counted.
        _line++;
        _hotspot = index;
        _html.raw("<h3 id=\"hotspot-").number(index).raw("\">Hotspot ").number(index).raw("</h3>\n");
        _html.raw("<p class=\"muted\">Record words:");
        for (int i = 0; i < read; i++)
            _html.raw(' ').number(words[i]);
        _html.raw("</p>\n<pre class=\"dump\" tabindex=\"0\"><b>Hotspot ").number(index).raw(":</b>\n");
    }
    void hotspotEnd() { _html.raw("</pre>\n"); }

    // The anchors start afresh with a new list, since the same type under another hotspot has a
    // different id. Within one list a second script of a type gets no id, because an id may stand
    // once in a page.
    void scriptListBegin(uint, uint16) { _anchored.clear(); }
    void script(uint level, uint16 type) {
        _line++;
        // Scripts are counted for the CARD alone: once a hotspot record has been read, _hotspot is
        // set and stays so for the rest of the resource.
        if (!_hotspot)
            scripts++;
        _html.tabs(level);
        if (_anchored.insert(type).second) {
            _html.raw("<b id=\"");
            scriptAnchor(_html, _hotspot, type);
            _html.raw("\">");
        } else {
            _html.raw("<b>");
        }
        _html.raw("Stream Type ").number(type).raw(":</b>\n");
    }

    void assignment(uint level, uint16 opcode, const uint16 *fields, int read) {
        // Comes before any output, since it moves _line on to the line now being written, and that
        // number is what it stores as the opcode's first use.
        noteOpcode(opcode);
        _html.tabs(level);
        // The variable is the second word and the value the third. `read` says how many words the
        // data held, so with 2 the line shows the variable and a value of 0, and no word past the
        // data is looked at.
        variable(read > 1 ? fields[1] : 0);
        if (opcode == kOpcodeSetVariable)
            _html.raw(" = <i>");
        else
            _html.raw(" += <i>");
        _html.number(read > 2 ? fields[2] : 0);
        _html.raw("</i>;\n");
    }
    void externalCall(uint level, const uint16 *fields, int read) {
        noteOpcode(kOpcodeExternalCommand);
        _html.tabs(level);
        uint16 number = read > 1 ? fields[1] : 0;
        // A number without ready-made markup has no page of its own in the cross-reference, so its
        // name is written as plain text, escaped by text(), instead of a link that leads nowhere.
        if (number < _markup.commands.size() && !_markup.commands[number].empty())
            _html.raw(_markup.commands[number]);
        else
            _html.text(externalCommandName(_xref.externalCommandNames, number));
        // Both flags have to be reset for each command, as external calls and opcode calls share
        // the argument methods. Left over from a switchCard before it, _firstIsCard would turn
        // this command's first argument into a card link.
        _firstIsCard = false;
        _arguments = false;
    }
    void call(uint level, uint16 opcode) {
        noteOpcode(opcode);
        _html.tabs(level);
        if (opcode < _markup.opcodes.size())
            _html.raw(_markup.opcodes[opcode]);
        else
            _html.text(opcodeName(opcode));
        _firstIsCard = opcode == kOpcodeSwitchCard;
        _arguments = false;
    }
    // "(", the words joined by ", ", ");"; for switchCard the first word is the card it leads to.
    void argumentsBegin(uint16) {
        // Lets callEnd know that the parentheses are being written here; without it, callEnd adds
        // an empty pair to finish the line.
        _arguments = true;
        _html.raw("<i>(");
    }
    void argument(uint16 index, uint16 value) {
        if (index > 0)
            _html.raw(", ");
        if (index == 0 && _firstIsCard)
            card(value);
        else
            _html.number(value);
    }
    // The closing part is written whatever the flag says, so a list that the data cut short still
    // ends its i element and its line, and the line count stays right.
    void argumentsEnd(bool) { _html.raw(")</i>;\n"); }
    void callEnd() {
        if (!_arguments) // the data ended before the argument count
            _html.raw("<i>()</i>;\n");
    }

    void branch(uint level, const uint16 *fields, int read) {
        noteOpcode(kOpcodeSwitch);
        _html.tabs(level).raw("switch (");
        variable(read > 1 ? fields[1] : 0);
        _html.raw(") {\n");
    }
    void branchCase(uint level, uint16 value) {
        // Case labels, "break;" and the closing brace are lines without an opcode, so they raise
        // the count themselves instead of through noteOpcode. Any method that writes a line feed
        // directly into the pre has to add exactly one, or all #L links after it point to the
        // wrong line.
        _line++;
        _html.tabs(level);
        if (value == kDefaultCaseValue)
            _html.raw("default:\n");
        else
            _html.raw("case <i>").number(value).raw("</i>:\n");
    }
    void caseEnd(uint level) {
        _line++;
        _html.tabs(level).raw("break;\n");
    }
    void branchEnd(uint level) {
        _line++;
        _html.tabs(level).raw("}\n");
    }

    // Files the opcodes noted below kFewOpcodes into the card's summary.
    void fileOpcodes() {
        // To be called once, after the reader is done: the counts are added to the card's, so a
        // second call would double them. Larger opcodes are already in the card's map and need no
        // filing.
        for (uint16 opcode = 0; opcode < kFewOpcodes; opcode++)
            if (_few[opcode].uses > 0)
                file(opcode, _few[opcode]);
    }

private:
    // Most opcodes are below kFewOpcodes: those are counted in a table, which costs far less than the
    // map. Every command is one line, the one just counted.
    enum { kFewOpcodes = 64 };
    void noteOpcode(uint16 opcode) {
        _line++;
        // Small opcodes are counted in this object's own table and join the card's map in
        // fileOpcodes; the others go straight into the map. There an entry made by the CARD is
        // still present when the HSPT is read, so its first line is kept.
        SiteCard::OpcodeUse &use = opcode < kFewOpcodes ? _few[opcode] : _card.opcodes[opcode];
        if (use.uses++ == 0)
            use.line = _line;
    }
    void file(uint16 opcode, const SiteCard::OpcodeUse &use) {
        SiteCard::OpcodeUse &filed = _card.opcodes[opcode];
        if (filed.uses == 0)
            filed.line = use.line; // the CARD's lines come before the HSPT's
        filed.uses += use.uses;
    }

    void card(uint16 id) {
        // The flags have an entry for every 16-bit id, so the argument needs no range check,
        // whatever the data holds.
        if (_markup.cards[id])
            _html.raw("<a href=\"card-").number(id).raw(".html\">").number(id).raw("</a>");
        else
            _html.raw("<span class=\"missing\" title=\"no card ")
                .number(id)
                .raw(" in this archive\">")
                .number(id)
                .raw("</span>");
    }

    void variable(uint16 number) {
        if (number < _markup.variables.size() && !_markup.variables[number].empty())
            _html.raw(_markup.variables[number]);
        else
            _html.text(variableName(_xref.variableNames, number));
    }

    Html &_html;
    const SiteRenderer::LineMarkup &_markup;
    const CrossReference &_xref;
    SiteCard &_card;
    std::optional<uint16> _hotspot; // the record whose scripts are read, none for a CARD
    std::set<uint16> _anchored;     // the script types of the list that have their anchor
    // A reference to the counter in cardLines, which outlives this object: the PageLines for the
    // HSPT goes on where the one for the CARD stopped.
    uint32 &_line;
    bool _firstIsCard = false;
    bool _arguments = false;
    SiteCard::OpcodeUse _few[kFewOpcodes];
};

// The numbers that have an entry on a cross-reference page: every named one and every one used. The
// uses come sorted by number, so each number is looked up once and the names come in order.
template <typename Use, typename Number>
std::set<uint16> entriesOf(const NameList &names, const std::vector<Use> &uses, Number number) {
    std::set<uint16> entries;
    // The numbers rise, so the end of the set is the right hint and each insertion is cheap. Names
    // past 65535 are left out because no 16-bit number in a script can mean them, and the cast
    // would wrap them onto small ones.
    for (uint i = 0; i < names.size() && i <= 0xFFFF; i++)
        entries.insert(entries.end(), (uint16)i);
    // Comparing with the use before is enough because equal numbers stand together. Three names
    // and uses of 1, 1 and 7 give the entries 0, 1, 2 and 7.
    for (size_t i = 0; i < uses.size(); i++)
        if (i == 0 || number(uses[i]) != number(uses[i - 1]))
            entries.insert(number(uses[i]));
    return entries;
}

// Where the uses of each number stand in a list sorted by number.
template <typename Use, typename Number>
std::map<uint16, SiteRenderer::UseRange> rangesOf(const std::vector<Use> &uses, Number number) {
    std::map<uint16, SiteRenderer::UseRange> ranges;
    // Ranges are half open: uses of 4, 4 and 9 give 4 the range 0 to 2 and 9 the range 2 to 3. The
    // list must be sorted by number, since a second run of the same number would replace the first
    // one's range.
    for (size_t begin = 0, end; begin < uses.size(); begin = end) {
        for (end = begin + 1; end < uses.size() && number(uses[end]) == number(uses[begin]);)
            end++;
        ranges[number(uses[begin])] = {begin, end};
    }
    return ranges;
}

bool sameWords(const Words &a, const Words &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The variable itself is not compared, nor is the line: placeTable calls this for uses of one
// variable in one place. The case values matter for a switch, so two switches with different cases
// are listed separately.
bool sameUse(const CrossReference &xref, const VariableUse &a, const VariableUse &b) {
    return a.kind == b.kind && a.value == b.value && sameWords(xref.caseValues(a), xref.caseValues(b));
}

bool sameUse(const CrossReference &xref, const ExternalCall &a, const ExternalCall &b) {
    return sameWords(xref.arguments(a), xref.arguments(b));
}

// Two scripts of the same type in one list count as the same place here, so their uses share a
// table row and count as one script.
bool samePlace(const ScriptPlace &a, const ScriptPlace &b) {
    return a.card == b.card && a.hotspot == b.hotspot && a.scriptType == b.scriptType;
}

// The rows of a variable's or command's page: one per script, in script order, with the uses found
// in it that `keep` keeps, each written by `cells`, ", " between them; a use repeated right after
// itself is written once with its count ("= 1 ×3"). The card's number links to the line of the
// row's first use, and its name stands beside it.
template <typename Use, typename CardName, typename Keep, typename Cells>
void placeTable(Html &html, const CrossReference &xref, const std::vector<Use> &uses,
                SiteRenderer::UseRange range, CardName cardName, const char *useHeading, Keep keep,
                Cells cells) {
    // The kept uses are gathered first so that those filtered out do not stand between the others.
    // An assignment of 1, a switch and another assignment of 1 in one script become neighbours in
    // the Set table and are shown as "= 1 ×2".
    std::vector<size_t> kept;
    for (size_t at = range.first; at < range.second; at++)
        if (keep(uses[at]))
            kept.push_back(at);
    html.raw("<div class=\"wide\"><table class=\"places\">\n<thead><tr><th>Card</th><th>Name</th>"
             "<th>Hotspot</th><th>Stream Type</th><th>")
        .raw(useHeading)
        .raw("</th></tr></thead>\n<tbody>\n");
    // The row's inner loop is what moves k on. It runs at least once, since a use is in the same
    // place as itself, so the outer loop always advances.
    for (size_t k = 0; k < kept.size();) {
        const Use &first = uses[kept[k]];
        const ScriptPlace &place = xref.placeOf(first);
        html.raw("<tr><td><a href=\"card-").number(place.card).raw(".html#L").number(first.line);
        html.raw("\">").number(place.card).raw("</a></td><td>").text(cardName(place.card));
        html.raw("</td><td>");
        if (place.hotspot)
            html.number(*place.hotspot);
        html.raw("</td><td>").number(place.scriptType).raw("</td><td>");
        for (size_t start = k; k < kept.size() && samePlace(xref.placeOf(uses[kept[k]]), place);) {
            if (k > start)
                html.raw(", ");
            cells(uses[kept[k]]);
            // Counts how far the same use goes on within the place, then jumps past it. Values 1,
            // 1 and 2 in one script give "= 1 ×2, = 2", while 1, 2, 1 stays three entries because
            // only neighbours are joined.
            size_t repeated = k + 1;
            while (repeated < kept.size() && samePlace(xref.placeOf(uses[kept[repeated]]), place) &&
                   sameUse(xref, uses[kept[repeated]], uses[kept[k]]))
                repeated++;
            if (repeated - k > 1)
                html.raw(" \u00d7").number(repeated - k);
            k = repeated;
        }
        html.raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");
}

} // namespace

// The rules lean on the markup the page methods write. Inside pre.dump the plain text takes the
// keyword colour, b the text colour and i the number colour, and a link that stands directly in
// the pre and begins with "o" is an opcode. The column rules for #cards and .places count cells,
// so moving a column means changing them. Graphviz's fixed black and white are mapped to the theme
// by matching its attributes. The raw string ends at the first closing parenthesis followed by a
// double quote, so the text must not contain that pair.
const char SiteRenderer::kStylesheet[] =
    R"(:root {
  color-scheme: light dark;
  --text: #1b1b1b; --page: #ffffff; --muted: #595959; --rule: #d0d0d0; --code: #f4f4f4;
  --link: #0b55c4; --keyword: #7a1fa2; --number: #a0400b; --missing: #b00020; --mark: #fff0a0;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #e6e6e6; --page: #161616; --muted: #b0b0b0; --rule: #444444; --code: #222222;
    --link: #8cb8ff; --keyword: #e0a6ff; --number: #ffb27a; --missing: #ff8a8a; --mark: #4d4100;
  }
}
body { margin: 0; background: var(--page); color: var(--text);
  font: 16px/1.45 system-ui, sans-serif; }
body > nav { display: flex; flex-wrap: wrap; align-items: center; gap: 0.2em 1.2em; padding: 0.4em 1em;
  border-bottom: 1px solid var(--rule); }
nav a { display: inline-block; padding: 0.1em 0; }
.pager { display: flex; flex-wrap: wrap; gap: 0.2em 1.5em; }
nav a[aria-current] { font-weight: bold; text-decoration: none; }
ul.findings { margin: 0.3em 0; padding-left: 1.4em; }
ul.findings li { margin: 0.2em 0; }
ul.findings span { font-weight: bold; }
.skip { position: absolute; left: -100em; }
.skip:focus { position: static; display: inline-block; margin: 0.4em 1em; }
main { padding: 0 1em 2em; max-width: 72em; }
a { color: var(--link); }
h1 { font-size: 1.5em; overflow-wrap: anywhere; }
h2 { font-size: 1.2em; margin-top: 1.6em; }
h3 { font-size: 1em; }
pre { background: var(--code); padding: 0.6em 0.8em; overflow-x: auto; tab-size: 4;
  font: 14px/1.4 ui-monospace, monospace; }
pre.dump { color: var(--keyword); }
pre b { color: var(--text); }
pre .line.target { display: inline-block; min-width: 100%; background: var(--mark); outline: none; }
pre i { font-style: normal; color: var(--number); }
pre i a { color: var(--link); }
pre.dump > a[href^="o"] { color: var(--keyword); }
.missing { color: var(--missing); text-decoration: underline dashed; }
.error { color: var(--missing); font-weight: bold; }
.note, .muted { color: var(--muted); }
table { border-collapse: collapse; margin: 0.5em 0; }
.wide { overflow-x: auto; max-width: 100%; }
li a, dd a, .places td a { display: inline-block; min-width: 24px; min-height: 24px; }
#cards { table-layout: fixed; min-width: 40em; }
#cards th:nth-child(2) { width: 40%; }
th, td { text-align: left; padding: 0.2em 0.8em 0.2em 0; border-bottom: 1px solid var(--rule);
  vertical-align: top; }
td.n, th.n, #cards td:not(:nth-child(2)), #cards th:not(:nth-child(2)),
  .places td:nth-child(-n+3), .places th:nth-child(-n+3) { text-align: right; }
dl { display: grid; grid-template-columns: max-content auto; gap: 0.2em 1em; }
dt { color: var(--muted); }
dd { margin: 0; overflow-wrap: anywhere; }
details summary { cursor: pointer; }
ol.names { columns: 16em; }
.map { overflow: auto; max-height: 80vh; border: 1px solid var(--rule); }
.map svg { max-width: none; height: auto; }
.map svg [fill="white"] { fill: var(--page); }
.map svg [fill="black"], .map svg text { fill: var(--text); }
.map svg [stroke="black"] { stroke: var(--text); }
svg.local-map { display: block; max-width: 100%; height: auto; margin: 0.5em 0; }
.local-map text { font: 13px ui-monospace, monospace; fill: var(--text); }
.local-map a text { fill: var(--link); }
.local-map path { fill: var(--code); stroke: var(--muted); }
.local-map .c path { stroke: var(--text); stroke-width: 2; }
.local-map .c text { font-weight: bold; }
.local-map .m path { stroke-dasharray: 4 3; }
.local-map .m text { fill: var(--missing); }
.local-map .e path { fill: none; }
.local-map marker path { fill: var(--muted); stroke: none; }
.local-map .k, .local-map .n { fill: var(--muted); }
.local-map .n { text-anchor: end; }
label { margin-right: 0.5em; }
input[type="search"] { font: inherit; padding: 0.2em 0.4em; max-width: 100%; box-sizing: border-box; }
.filter .muted, .search .muted { display: block; margin-top: 0.2em; font-size: 0.9em; }
.filter [role="status"] { margin-left: 0.5em; }
.search { flex-basis: 100%; }
#search-results ul { margin: 0.2em 0; padding-left: 1.2em; max-height: 50vh; overflow-y: auto; }
#search-results p { margin: 0.2em 0; }
)";

// Tied to the C++ side in several places: the kinds must match the letters of searchIndex and the
// prefixes of the page names, the filter reads the id and name from the first two cells of #cards,
// and markLine counts line feeds that stand directly in a pre.dump, so PageLines must not put a
// line's own line feed inside a nested element. Search results come in three ranks, whole matches,
// names that start with the text, names that hold it, and stop at 50: 51 hits show "The first 50
// of 51 results:".
const char SiteRenderer::kScript[] =
    R"(// The site's one script. Every page is whole without it; it adds what needs a script:
// - the highlight of the line that the address names (card-12.html#L40: the 40th line of the card's
//   scripts), which it scrolls to;
// - the search box of every page, over the names and numbers of search.js, loaded when first used;
// - the filter of the index's card table, kept in the address (index.html?card=12).
"use strict";

// The n-th line of the page's scripts, counted over the <pre class="dump"> in page order: each line
// ends with a line feed that stands directly in its <pre> (a name's own line feeds stand in its link).
// Returns the span that now holds the line, or null.
function markLine(n) {
  var pres = document.querySelectorAll("pre.dump");
  var line = 1;
  for (var p = 0; p < pres.length; p++) {
    var pre = pres[p];
    var start = null; // [node, offset] where line n starts
    if (line === n) start = [pre, 0];
    for (var node = pre.firstChild; node; node = node.nextSibling) {
      if (node.nodeType !== Node.TEXT_NODE) continue;
      var text = node.data;
      for (var at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) {
        if (start) {
          var range = document.createRange();
          range.setStart(start[0], start[1]);
          range.setEnd(node, at);
          var span = document.createElement("span");
          span.className = "line";
          range.surroundContents(span);
          return span;
        }
        line++;
        if (line === n) {
          if (at + 1 < text.length) start = [node, at + 1];
          else start = [pre, Array.prototype.indexOf.call(pre.childNodes, node) + 1];
        }
      }
    }
  }
  return null;
}

var marked = null;
function showLine() {
  if (marked) marked.classList.remove("target");
  marked = null;
  var wanted = /^#L([1-9][0-9]{0,9})$/.exec(location.hash);
  if (!wanted) return;
  marked = document.getElementById(location.hash.slice(1)) || markLine(Number(wanted[1]));
  if (!marked) return;
  marked.id = location.hash.slice(1);
  marked.classList.add("target");
  marked.tabIndex = -1;
  marked.focus({ preventScroll: true });
  marked.scrollIntoView({ block: "center" });
}

// The search: entries [kind, number, name] of search.js, matched on their name as text or on their
// number exactly, the whole name or number first, then the names that start with the text.
var kinds = {
  c: ["Card ", "card-"],
  v: ["Variable ", "v"],
  x: ["External command ", "x"],
  o: ["Opcode ", "o"],
};
var searchEntries = null;
function loadSearch(then) {
  if (searchEntries) return then();
  if (window.mohawkSearch) {
    searchEntries = window.mohawkSearch.map(function (entry) {
      return [entry[0], entry[1], entry[2], entry[2].toLowerCase()];
    });
    return then();
  }
  // What waits for the entries is the last thing asked for: the latest keystroke's results.
  loadSearch.then = then;
  if (loadSearch.loading) return;
  loadSearch.loading = true;
  var script = document.createElement("script");
  script.src = "search.js";
  script.onload = function () {
    loadSearch.loading = false;
    loadSearch(loadSearch.then);
  };
  document.head.appendChild(script);
}

function searchFor(text) {
  var wanted = text.trim().toLowerCase();
  if (wanted === "") return [];
  var number = /^[0-9]+$/.test(wanted) ? Number(wanted) : -1;
  var ranked = [[], [], []];
  for (var i = 0; i < searchEntries.length; i++) {
    var entry = searchEntries[i];
    if (entry[1] === number || entry[3] === wanted) ranked[0].push(entry);
    else if (entry[3].lastIndexOf(wanted, 0) === 0) ranked[1].push(entry);
    else if (entry[3].indexOf(wanted) >= 0) ranked[2].push(entry);
  }
  return ranked[0].concat(ranked[1], ranked[2]);
}

// A search field in `box`, after its label and followed by the hint that describes it (id-hint).
// The browser restores no value of its own: what the page shows comes from the address.
function searchField(box, id, labelText, hintText) {
  var label = document.createElement("label");
  label.htmlFor = id;
  label.textContent = labelText;
  var input = document.createElement("input");
  input.type = "search";
  input.id = id;
  input.autocomplete = "off";
  input.setAttribute("aria-describedby", id + "-hint");
  var hint = document.createElement("span");
  hint.id = id + "-hint";
  hint.className = "muted";
  hint.textContent = hintText;
  box.appendChild(label);
  box.appendChild(input);
  box.appendChild(hint);
  return input;
}

function addSearch() {
  var nav = document.querySelector("nav[aria-label=Site]");
  var box = document.createElement("div");
  box.setAttribute("role", "search");
  box.className = "search";
  var input = searchField(box, "site-search", "Search", "cards, variables, commands, opcodes by name or number; / to focus");
  input.setAttribute("aria-controls", "search-results");
  var results = document.createElement("div");
  results.id = "search-results";
  var status = document.createElement("p");
  status.setAttribute("role", "status");
  var list = document.createElement("ul");
  results.appendChild(status);
  results.appendChild(list);
  results.hidden = true;
  box.appendChild(results);
  nav.appendChild(box);

  var limit = 50;
  function update() {
    if (input.value.trim() === "") {
      results.hidden = true;
      return;
    }
    loadSearch(function () {
      var found = searchFor(input.value);
      var items = document.createDocumentFragment();
      for (var i = 0; i < found.length && i < limit; i++) {
        var kind = kinds[found[i][0]];
        var a = document.createElement("a");
        a.href = kind[1] + found[i][1] + ".html";
        a.textContent = kind[0] + found[i][1] + (found[i][2] !== "" ? ": " + found[i][2] : "");
        var li = document.createElement("li");
        li.appendChild(a);
        items.appendChild(li);
      }
      list.replaceChildren(items);
      status.textContent =
        found.length === 0 ? "Nothing found." :
        found.length > limit ? "The first " + limit + " of " + found.length + " results:" :
        found.length + (found.length === 1 ? " result:" : " results:");
      results.hidden = false;
    });
  }
  input.addEventListener("input", update);
  input.addEventListener("focus", function () { loadSearch(function () {}); });
  input.addEventListener("keydown", function (event) {
    if (event.key === "Enter") {
      var first = list.querySelector("a");
      if (first) location.href = first.href;
    } else if (event.key === "Escape") {
      input.value = "";
      update();
    }
  });
  document.addEventListener("keydown", function (event) {
    var target = event.target;
    if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey) return;
    if (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName)) return;
    event.preventDefault();
    input.focus();
  });
}

// The card filter: a number picks the card of that id, any other text the cards whose name holds
// it. Only the rows whose state changes are touched, so that clearing it costs what it shows.
function addFilter() {
  var table = document.getElementById("cards");
  if (!table) return;
  var rows = table.tBodies[0].rows;
  var ids = [], names = [];
  for (var i = 0; i < rows.length; i++) {
    ids.push(rows[i].cells[0].textContent);
    names.push(rows[i].cells[1].textContent.toLowerCase());
  }
  var p = document.createElement("p");
  p.className = "filter";
  var input = searchField(p, "card-filter", "Filter cards", "a number picks the card of that id; other text, the cards whose name holds it");
  var status = document.createElement("span");
  status.setAttribute("role", "status");
  p.appendChild(status);
  var wrapper = table.closest(".wide") || table;
  wrapper.parentNode.insertBefore(p, wrapper);

  // Hiding rows is cheap; showing them costs their layout, so the rows to show are shown a block at
  // a time, the first at once and each further block in a task of its own: a keystroke is answered
  // in the frame after it whatever the number of rows, and the next keystroke drops what is left.
  var block = 200, pending = 0;
  function apply(value) {
    var wanted = value.trim().toLowerCase();
    var byId = /^[0-9]+$/.test(wanted);
    var count = 0, toShow = [];
    for (var i = 0; i < rows.length; i++) {
      var show = wanted === "" || (byId ? ids[i] === String(Number(wanted)) : names[i].indexOf(wanted) >= 0);
      if (show === rows[i].hidden) {
        if (show) toShow.push(i);
        else rows[i].hidden = true;
      }
      count += show;
    }
    status.textContent = wanted === "" ? "" : count + " of " + rows.length + (rows.length === 1 ? " card" : " cards");
    var run = ++pending;
    (function showFrom(start) {
      if (run !== pending) return;
      for (var k = start; k < toShow.length && k < start + block; k++) rows[toShow[k]].hidden = false;
      if (k < toShow.length) setTimeout(function () { showFrom(k); }, 0);
    })(0);
  }
  function fromAddress() {
    var value = new URLSearchParams(location.search).get("card") || "";
    input.value = value;
    apply(value);
  }
  input.addEventListener("input", function () {
    apply(input.value);
    var address = new URL(location.href);
    if (input.value === "") address.searchParams.delete("card");
    else address.searchParams.set("card", input.value);
    history.replaceState(null, "", address.href);
  });
  window.addEventListener("pageshow", fromAddress);
  fromAddress();
}

document.addEventListener("DOMContentLoaded", function () {
  addSearch();
  addFilter();
  showLine();
  window.addEventListener("hashchange", showLine);
});
)";

// Builds every index the pages share, in dependency order: the entries come before the link markup
// made from them, and the card index before the lists filed through it. It relies on the order of
// its input: uses sorted by number, links grouped by the card they stand in, and cards ascending
// by id, which findCard searches by halves.
SiteRenderer::SiteRenderer(const SiteArchive &archive, const std::vector<SiteCard> &cards,
                           const CrossReference &xref)
    : _archive(archive), _cards(cards), _xref(xref) {
    auto variableOf = [](const VariableUse &use) { return use.variable; };
    auto commandOf = [](const ExternalCall &call) { return call.command; };
    _variableEntries = entriesOf(xref.variableNames, xref.variableUses, variableOf);
    _commandEntries = entriesOf(xref.externalCommandNames, xref.externalCalls, commandOf);
    _variableUses = rangesOf(xref.variableUses, variableOf);
    _commandCalls = rangesOf(xref.externalCalls, commandOf);
    for (const SiteCard &card : cards)
        _cardPages.insert(card.entry.id);
    // One slot for each 16-bit id, with -1 for a card without a page, so that looking up any id
    // from the data is a plain array access.
    _cardIndex.assign(0x10000, -1);
    for (size_t i = 0; i < cards.size(); i++)
        _cardIndex[cards[i].entry.id] = (int32)i;
    // The uses come by variable, so each card's list is made in ascending order.
    _cardVariables.resize(cards.size());
    for (const VariableUse &use : xref.variableUses) {
        const int32 index = _cardIndex[xref.placeOf(use).card];
        if (index < 0)
            continue;
        std::vector<std::pair<uint16, uint8>> &variables = _cardVariables[(size_t)index];
        // A variable's uses stand together in the cross-reference, so if this card already has the
        // variable it is the last of its list. Looking at the back is enough to keep one entry per
        // variable.
        if (variables.empty() || variables.back().first != use.variable)
            variables.emplace_back(use.variable, 0);
        // The two bits add up: a variable that a card both assigns and switches on ends with kSets
        // and kTests, and appears in both rows of the summary.
        variables.back().second |= use.kind == VariableUse::kSwitch ? kTests : kSets;
    }
    // The links to each card, counted first so that they are filed in one list, by card.
    _linksToStart.assign(0x10001, 0);
    // Each link is counted one slot after its target, so that the running sum below turns the
    // counts into start positions. With links to cards 2, 5 and 2, the starts become 0 for card 2,
    // 2 for cards 3 to 5 and 3 for card 6. The extra slot gives card 65535 an end as well.
    for (const CardLink &link : xref.links)
        if (std::optional<uint16> target = xref.targetCard(link))
            _linksToStart[*target + 1u]++;
    for (size_t id = 0; id < 0x10000; id++)
        _linksToStart[id + 1] += _linksToStart[id];
    _linksTo.resize(_linksToStart.back());
    // The next free position for each card. It is a copy because filing moves it on, while
    // _linksToStart has to keep the beginnings. The links are filed in their own order, so each
    // card's stay in script order.
    std::vector<uint32> filed(_linksToStart.begin(), _linksToStart.end() - 1);
    for (size_t i = 0; i < xref.links.size(); i++)
        if (std::optional<uint16> target = xref.targetCard(xref.links[i]))
            _linksTo[filed[*target]++] = (uint32)i;
    _findings = lintTitle({LintArchive{archive.path, archive.path, &xref, false}}, LintOptions());
    // A finding without a card is filed under none and shows on the findings page only. The lists
    // hold indexes into _findings, which must not be reordered afterwards.
    for (size_t i = 0; i < _findings.size(); i++)
        if (_findings[i].card)
            _cardFindings[*_findings[i].card].push_back(i);
    // These runs take in every link of a card, the changeStacks too, so readers still have to ask
    // targetCard for those that lead to a card. If a card's links did not stand together, its last
    // run would replace the earlier ones.
    for (size_t begin = 0, end; begin < xref.links.size(); begin = end) {
        const uint16 card = xref.placeOf(xref.links[begin]).card;
        for (end = begin + 1; end < xref.links.size() && xref.placeOf(xref.links[end]).card == card;)
            end++;
        _linksFrom[card] = {begin, end};
    }

    _markup.reset(new LineMarkup);
    // The members are references, so the loop below fills the vectors of _markup in place and
    // reads the sets without copying them.
    const struct {
        const std::set<uint16> &entries;
        std::vector<std::string> &markup;
        char page;
        String (*name)(const NameList &, uint16);
        const NameList &names;
    } lists[] = {{_variableEntries, _markup->variables, 'v', variableName, xref.variableNames},
                 {_commandEntries, _markup->commands, 'x', externalCommandName, xref.externalCommandNames}};
    for (const auto &list : lists) {
        if (list.entries.empty())
            continue;
        // Sized by the largest entry, the last of the ordered set, which is why an empty set is
        // skipped above. With entries 0, 1 and 7 there are eight strings, and those of 2 to 6 stay
        // empty.
        list.markup.resize((size_t)*list.entries.rbegin() + 1);
        for (uint16 number : list.entries) {
            Html link;
            link.raw("<a href=\"").raw(list.page).number(number).raw(".html\">");
            link.text(list.name(list.names, number)).raw("</a>");
            list.markup[number] = link.page();
        }
    }
    // An opcode that the cross-reference counted has a page; one that only a resource which failed
    // uses has none, and its name stands alone.
    uint32 opcodes = kOpcodeNameCount;
    // The list covers all the named opcodes and reaches further if a larger one was used. The sum
    // and the loop counter are 32 bits wide: for opcode 65535 the end is 65536, which a 16-bit
    // counter would never reach.
    if (!xref.opcodes.empty())
        opcodes = std::max<uint32>(opcodes, xref.opcodes.rbegin()->first + 1u);
    for (uint32 opcode = 0; opcode < opcodes; opcode++) {
        Html name;
        if (xref.opcodes.count((uint16)opcode))
            name.raw("<a href=\"o")
                .number(opcode)
                .raw(".html\">")
                .text(opcodeName((uint16)opcode))
                .raw("</a>");
        else
            name.text(opcodeName((uint16)opcode));
        _markup->opcodes.push_back(name.page());
    }
    _markup->cards.assign(0x10000, false);
    for (uint16 id : _cardPages)
        _markup->cards[id] = true;
}

// Defaulted in this file, after the definition of LineMarkup, so that the type _markup points to
// is complete where the destructor is made.
SiteRenderer::~SiteRenderer() = default;

// Written above the lines but fed by them: `hotspots` is the number of records that cardLines
// wrote, and the map comes from localMap, which cardPage also uses for the drawing further down,
// so the summary and the drawing agree.
void SiteRenderer::cardSummary(Html &html, const SiteCard &card, const LocalMap &map, size_t hotspots) const {
    const uint16 id = card.entry.id;
    const int32 index = _cardIndex[id];
    auto cardLink = [&html](const SiteCard &other, const char *rel, const char *label) {
        html.raw("<a rel=\"").raw(rel).raw("\" href=\"card-").number(other.entry.id).raw(".html\">");
        html.raw(label).number(other.entry.id);
        if (other.entry.name.size() > 0)
            html.raw(' ').text(other.entry.name);
        html.raw("</a>");
    };
    // An archive with a single card has nothing to page through. The first card has no previous
    // link and the last no next one, and the space is written only where both links stand.
    if (_cards.size() > 1) {
        html.raw("<nav class=\"pager\" aria-label=\"Cards\">");
        if (index > 0)
            cardLink(_cards[(size_t)index - 1], "prev", "Previous: ");
        if ((size_t)index + 1 < _cards.size()) {
            html.raw(index > 0 ? " " : "");
            cardLink(_cards[(size_t)index + 1], "next", "Next: ");
        }
        html.raw("</nav>\n");
    }

    html.raw("<h2 id=\"summary\">Summary</h2>\n<dl class=\"summary\">\n<dt>Leads to</dt><dd>");
    // A neighbour as the map names it, linked to its page, with the number of links when there are
    // several; a stack links to the line of its first changeStack here.
    auto neighbour = [&html](const LocalMapNode &node) {
        if (node.kind == LocalMapNode::kMissingCard) {
            html.raw("<span class=\"missing\">").number(node.id).raw(" (no card)</span>");
        } else {
            // A stack has no page, so its entry leads to a line on this page, and its label is the
            // whole call. A card's entry starts with its id, and the label is a name that may be
            // empty, hence the check before the space.
            if (node.kind == LocalMapNode::kStack)
                html.raw("<a href=\"#L").number(node.line).raw("\">");
            else
                html.raw("<a href=\"card-").number(node.id).raw(".html\">").number(node.id);
            if (node.kind == LocalMapNode::kCard && !node.label.empty())
                html.raw(' ');
            html.text(node.label.data(), node.label.size()).raw("</a>");
        }
        if (node.links > 1)
            html.raw(" \u00d7").number(node.links);
    };
    bool any = false;
    for (const LocalMapNode &node : map.leadsTo) {
        html.raw(any ? ", " : "");
        any = true;
        neighbour(node);
    }
    // Links from the card to itself are not among leadsTo, since localMap counts them apart. A
    // card with nothing but three such links shows "itself ×3", not "nowhere".
    if (map.selfLinks > 0) {
        html.raw(any ? ", itself" : "itself");
        if (map.selfLinks > 1)
            html.raw(" \u00d7").number(map.selfLinks);
        any = true;
    }
    html.raw(any ? "</dd>\n<dt>Leads here</dt><dd>" : "nowhere</dd>\n<dt>Leads here</dt><dd>");
    for (size_t i = 0; i < map.leadHere.size(); i++) {
        html.raw(i > 0 ? ", " : "");
        neighbour(map.leadHere[i]);
    }
    if (map.leadHere.empty())
        html.raw("no other card");
    html.raw(" (<a href=\"#links-here\">the lines</a>)</dd>\n");

    const struct {
        uint8 kind;
        const char *term;
    } uses[] = {{kSets, "Sets"}, {kTests, "Tests"}};
    for (const auto &use : uses) {
        html.raw("<dt>").raw(use.term).raw("</dt><dd>");
        bool listed = false;
        if (index >= 0)
            for (const auto &variable : _cardVariables[(size_t)index]) {
                // The list is walked once for each row and filtered by the row's bit, so both rows
                // keep the ascending order of the variables.
                if (!(variable.second & use.kind))
                    continue;
                html.raw(listed ? ", " : "");
                listed = true;
                if (variable.first < _markup->variables.size() && !_markup->variables[variable.first].empty())
                    html.raw(_markup->variables[variable.first]);
                else
                    html.text(variableName(_xref.variableNames, variable.first));
            }
        html.raw(listed ? "</dd>\n" : "no variable</dd>\n");
    }

    html.raw("<dt>Findings</dt><dd>");
    auto found = _cardFindings.find(id);
    if (found == _cardFindings.end()) {
        html.raw("none</dd>\n");
    } else {
        html.raw("<ul class=\"findings\">");
        for (size_t i : found->second)
            findingItem(html, _findings[i], false);
        html.raw("</ul> (<a href=\"findings.html\">all findings</a>)</dd>\n");
    }

    html.raw("<dt>Hotspots</dt><dd>");
    // These lead to the heading ids that PageLines::hotspot writes, so the count has to be that of
    // the records on the page, including those read before an error stopped the rest.
    for (size_t i = 0; i < hotspots; i++)
        html.raw(i > 0 ? " <a href=\"#hotspot-" : "<a href=\"#hotspot-")
            .number(i)
            .raw("\">")
            .number(i)
            .raw("</a>");
    html.raw(hotspots == 0 ? "none</dd>\n</dl>\n" : "</dd>\n</dl>\n");
}

// The prefixes of these four names are also written out by hand in the links of the pages, in the
// navigation's neighbours and in the kinds of kScript. Changing one here alone would break those
// links.
std::string SiteRenderer::cardPageName(uint16 id) {
    return "card-" + std::to_string(id) + ".html";
}

std::string SiteRenderer::variablePageName(uint16 variable) {
    return "v" + std::to_string(variable) + ".html";
}

std::string SiteRenderer::commandPageName(uint16 command) {
    return "x" + std::to_string(command) + ".html";
}

std::string SiteRenderer::opcodePageName(uint16 opcode) {
    return "o" + std::to_string(opcode) + ".html";
}

const SiteCard *SiteRenderer::findCard(uint16 id) const {
    // The search by halves needs the cards in ascending order of id. The result points into
    // _cards, and is null for an id without a page.
    auto found = std::lower_bound(_cards.begin(), _cards.end(), id,
                                  [](const SiteCard &card, uint16 id) { return card.entry.id < id; });
    return found != _cards.end() && found->entry.id == id ? &*found : nullptr;
}

std::string SiteRenderer::mapDot() const {
    // The map of every card with a page, failed ones included, and the links of the others.
    CrossReference map;
    // The links are resolved through their places and argument words, so both lists have to be
    // copied along with them.
    for (const SiteCard &card : _cards)
        map.cards.push_back(card.entry);
    map.links = _xref.links;
    map.places = _xref.places;
    map.words = _xref.words;
    return linkedDot(map);
}

LocalMap SiteRenderer::localMap(uint16 id) const {
    LocalMap map;
    map.id = id;
    // A card without a page becomes a missing card with an empty label, whatever led to it. For
    // one that has a page the label is its name, which may be empty too.
    auto named = [this](uint16 card, uint32 links) {
        const String &name = cardNameOf(card);
        if (_cardIndex[card] < 0)
            return LocalMapNode{LocalMapNode::kMissingCard, card, std::string(), links};
        return LocalMapNode{LocalMapNode::kCard, card, std::string(name.c_str(), name.size()), links};
    };
    map.name = named(id, 1).label;
    // Each neighbour once, with the number of links along its edge, from the ids (or links) sorted.
    auto runs = [](auto &items, auto same, auto each) {
        for (size_t begin = 0, end; begin < items.size(); begin = end) {
            for (end = begin + 1; end < items.size() && same(items[end], items[begin]);)
                end++;
            each(items[begin], (uint32)(end - begin));
        }
    };
    auto sameId = [](uint16 a, uint16 b) { return a == b; };

    // The links out of the card stand together, as the links are in script order; those into it are
    // listed by the card they lead to.
    std::vector<uint16> targets;
    std::vector<size_t> stackLinks; // the changeStacks, as indexes into the links
    auto from = _linksFrom.find(id);
    if (from != _linksFrom.end())
        for (size_t i = from->second.first; i < from->second.second; i++) {
            const CardLink &link = _xref.links[i];
            if (link.opcode == kOpcodeChangeStack) {
                stackLinks.push_back(i);
            } else if (std::optional<uint16> target = _xref.targetCard(link)) {
                // Self links are kept out of the targets, as a card is not its own neighbour; they
                // are counted for the summary's "itself".
                if (*target == id)
                    map.selfLinks++;
                else
                    targets.push_back(*target);
            }
        }
    std::sort(targets.begin(), targets.end());
    runs(targets, sameId, [&](uint16 target, uint32 links) { map.leadsTo.push_back(named(target, links)); });
    // The stacks by their arguments, as the card map orders them; the first changeStack of each (in
    // script order) is the line the summary links to. A card has hundreds of changeStacks to a few
    // stacks, most of them of three words or fewer: those are told apart by a number made of their
    // words, which orders them as their words do, and found in the short list of the stacks seen so
    // far. Longer ones, or more stacks than the list is for, are sorted instead.
    auto arguments = [this](size_t link) { return _xref.arguments(_xref.links[link]); };
    struct Stack {
        uint64 key; // 17 bits a word: 0 where the words have ended, else the word + 1
        size_t link;
        uint32 links;
    };
    // A word plus 1 is at most 65536, which needs 17 bits, and three of them fill 51 of the 64.
    // The words 1 and 5 give 2, 6 and 0 in the three places, so the shorter list with just 1 sorts
    // before them, and an ended list differs from one with a word 0. With more than three words
    // the key drops the rest, which the false result reports.
    auto keyOf = [&](size_t link, uint64 &key) {
        const Words words = arguments(link);
        key = 0;
        for (size_t i = 0; i < 3; i++)
            key = key << 17 | (i < words.size() ? words[i] + 1u : 0u);
        return words.size() <= 3;
    };
    enum { kFewStacks = 64 };
    std::vector<Stack> stacks; // ascending
    bool few = true;
    for (size_t k = 0; few && k < stackLinks.size(); k++) {
        uint64 key;
        few = keyOf(stackLinks[k], key);
        auto at = std::lower_bound(stacks.begin(), stacks.end(), key,
                                   [](const Stack &stack, uint64 key) { return stack.key < key; });
        if (!few)
            break;
        // A stack already seen keeps the link it was made from, and since the links are taken in
        // script order, that is its first changeStack.
        if (at != stacks.end() && at->key == key)
            at->links++;
        else if (stacks.size() < kFewStacks)
            stacks.insert(at, Stack{key, stackLinks[k], 1});
        else
            few = false;
    }
    // Starts over from all the links: the short list stopped part way, at a call with more than
    // three words or at the 65th different stack, so what it counted is thrown away.
    if (!few) {
        // Sorted by their words, then in script order, and counted where their words are the same.
        std::vector<size_t> sorted = stackLinks;
        auto before = [&](size_t a, size_t b) {
            const Words x = arguments(a), y = arguments(b);
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
        };
        // Has to be the stable sort: among calls with the same words the first in script order
        // must stay in front, because its line is the one the summary links to.
        std::stable_sort(sorted.begin(), sorted.end(), before);
        stacks.clear();
        // In a sorted list, "not before" the last stack means equal to it, so one comparison
        // decides whether the call adds to that stack or opens a new one.
        for (size_t link : sorted)
            if (!stacks.empty() && !before(stacks.back().link, link))
                stacks.back().links++;
            else
                stacks.push_back(Stack{0, link, 1});
    }
    // The stacks follow the cards in leadsTo. A stack has no card id, so it gets 0 there, and its
    // label is the call as the dump would write it.
    for (const Stack &stack : stacks)
        map.leadsTo.push_back({LocalMapNode::kStack, 0,
                               callText(opcodeNames[kOpcodeChangeStack], arguments(stack.link)), stack.links,
                               _xref.links[stack.link].line});

    std::vector<uint16> sources;
    // The slots from this card's start to the next one's are the links that lead here. Adding 1u
    // makes the sum unsigned int, so for id 65535 it reaches the extra last slot instead of
    // wrapping to 0.
    for (uint32 k = _linksToStart[id]; k < _linksToStart[id + 1u]; k++) {
        const uint16 source = _xref.placeOf(_xref.links[_linksTo[k]]).card;
        if (source != id)
            sources.push_back(source);
    }
    std::sort(sources.begin(), sources.end());
    runs(sources, sameId, [&](uint16 source, uint32 links) { map.leadHere.push_back(named(source, links)); });
    return map;
}

const String &SiteRenderer::cardNameOf(uint16 id) const {
    // Static because a reference is returned: callers may hold on to the empty name of a card
    // without a page as they may to a real one.
    static const String kNone;
    const int32 index = _cardIndex[id];
    return index < 0 ? kNone : _cards[(size_t)index].entry.name;
}

std::string SiteRenderer::linkedDot(const CrossReference &map) const {
    char *text = nullptr;
    size_t size = 0;
    // The buffer and its size are set by the C library and are final once the stream is closed, so
    // they are read after fclose. The buffer belongs to the caller, who copies it into a string
    // and frees it.
    FILE *out = open_memstream(&text, &size);
    if (!out)
        abort(); // out of memory
    writeCardMapDot(out, map);
    fclose(out);
    std::string dot(text, size);
    free(text);

    // Each card node line ("  card_<id> [label=...") gets the link to the card's page.
    std::string linked;
    linked.reserve(dot.size() + map.cards.size() * 40);
    const std::string nodeStart = "  card_";
    size_t start = 0;
    while (start < dot.size()) {
        size_t end = dot.find('\n', start);
        end = end == std::string::npos ? dot.size() : end + 1;
        // Searched from the line's start but not limited to it: a line without a bracket finds one
        // further down or none at all, and both fail the test against `end`.
        size_t bracket = dot.find(" [", start);
        // An edge's line starts with its first node too: "  card_1 -> card_2 [label=...".
        if (dot.compare(start, nodeStart.size(), nodeStart) == 0 && bracket < end &&
            dot.compare(dot.find(' ', start + nodeStart.size()), 4, " -> ") != 0) {
            uint16 id = (uint16)strtoul(dot.c_str() + start + nodeStart.size(), nullptr, 10);
            // A node for a card that has no page is not found here, and its line is copied
            // unchanged.
            if (const SiteCard *card = findCard(id)) {
                linked.append(dot, start, bracket + 2 - start);
                // The tooltip is the label on one line: a label's line break would be shown as "\n".
                std::string tooltip = std::to_string(id);
                if (card->entry.name.size() > 0)
                    tooltip += ' ' + dotLabelText(card->entry.name);
                // The link's attributes go in front of the existing ones, and `start` moves past
                // the bracket so that the rest of the line follows. A node line for card 12 thus
                // reads: card_12 [URL="card-12.html", target="_top", tooltip="12 and the name",
                // label=... The _top target matters for a drawing shown inside another page.
                linked += "URL=\"" + cardPageName(id) + "\", target=\"_top\", tooltip=\"" + tooltip + "\", ";
                start = bracket + 2;
            }
        }
        linked.append(dot, start, end - start);
        start = end;
    }
    return linked;
}

bool SiteRenderer::mapFits(const std::string &dot) {
    // One line per node and per edge (scripts/card_map.h); the header has two lines and the end one.
    size_t edges = 0, lines = 0;
    for (size_t start = 0, end; (end = dot.find('\n', start)) != std::string::npos; start = end + 1) {
        lines++;
        if (dot.compare(start, 2, "  ") == 0 &&
            std::search(dot.begin() + start, dot.begin() + end, std::begin(" -> "), std::end(" -> ") - 1) !=
                dot.begin() + end)
            edges++;
    }
    // Eight lines of which two are edges leave 3 nodes, after the two header lines and the end.
    // The comparison comes first because the numbers are unsigned, and a text shorter than that
    // would otherwise give a huge count. The limits themselves still fit.
    size_t nodes = lines > 3 + edges ? lines - 3 - edges : 0;
    return nodes <= kMaxMapNodes && edges <= kMaxMapEdges;
}

void SiteRenderer::indexPage(Html &html, MapState map, const std::string &mapSvg) const {
    // The path is turned into markup in an Html of its own, because the title is written raw, both
    // in the page's head and in the heading.
    std::string title = "Scripts of ";
    {
        Html name;
        name.path(_archive.path);
        title += name.page();
    }
    pageStart(html, title, NavPage::kIndex);
    html.raw("<h1>").raw(title).raw("</h1>\n");

    size_t cardResources = 0, hotspotResources = 0;
    uint64 scriptBytes = 0;
    // hasCard and hasHotspots add up as 0 or 1. The byte counts were set by cardPage, so a card
    // whose page has not been written yet would add whatever its SiteCard began with.
    for (const SiteCard &card : _cards) {
        cardResources += card.entry.hasCard;
        hotspotResources += card.entry.hasHotspots;
        scriptBytes += card.resourceBytes;
    }
    html.raw("<dl>\n<dt>Path</dt><dd>").path(_archive.path).raw("</dd>\n<dt>Layout</dt><dd>");
    html.text(_archive.layout.data(), _archive.layout.size()).raw("</dd>\n");
    if (_archive.size)
        html.raw("<dt>Size</dt><dd>").number(*_archive.size).raw(" bytes</dd>\n");
    html.raw("<dt>Cards</dt><dd>").number(_cards.size());
    html.raw(" (").number(cardResources).raw(" CARD and ").number(hotspotResources).raw(" HSPT resources, ");
    html.number(scriptBytes).raw(" bytes)</dd>\n<dt>Variable names</dt><dd>");
    html.number(_xref.variableNames.size()).raw("</dd>\n<dt>External command names</dt><dd>");
    html.number(_xref.externalCommandNames.size()).raw("</dd>\n</dl>\n");

    // Links out and in, counted as distinct cards: the links out of a card stand together, and each
    // card they lead to is counted the first time it is met among them.
    std::vector<uint32> out(0x10000, 0), in(0x10000, 0);
    std::vector<int32> metFrom(0x10000, -1); // the card whose links last led to it
    // A card that links to 7, 9 and 7 again counts 2 cards out and adds one to the links in of 7
    // and of 9. Links to itself count as well, as does a target without a page. The marker is
    // wider than an id so that -1 can stand for none, since 0 is a possible card.
    for (const auto &from : _linksFrom)
        for (size_t i = from.second.first; i < from.second.second; i++)
            if (std::optional<uint16> target = _xref.targetCard(_xref.links[i]))
                if (metFrom[*target] != from.first) {
                    metFrom[*target] = from.first;
                    out[from.first]++;
                    in[*target]++;
                }
    html.raw("<h2 id=\"card-table\">Cards</h2>\n<div class=\"wide\"><table "
             "id=\"cards\">\n<thead><tr><th>Id</th><th>Name</th>"
             "<th>Scripts</th><th>Hotspots</th><th>Links out</th><th>Links in</th></tr></thead>\n<tbody>\n");
    for (const SiteCard &card : _cards) {
        uint16 id = card.entry.id;
        html.raw("<tr><td><a href=\"card-").number(id).raw(".html\">").number(id).raw("</a></td><td>");
        html.text(card.entry.name).raw("</td><td>");
        // Left blank, not 0, when the count is unknown: the card has no such resource, or it could
        // not be read to its end.
        if (card.scriptCount)
            html.number(*card.scriptCount);
        html.raw("</td><td>");
        if (card.hotspotCount)
            html.number(*card.hotspotCount);
        html.raw("</td><td>").number(out[id]).raw("</td><td>");
        html.number(in[id]).raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");

    html.raw("<h2>Card map</h2>\n");
    // The limits are written out in this text, while mapFits compares with kMaxMapNodes and
    // kMaxMapEdges, so the text has to be changed along with them.
    mapSection(html, map, mapSvg, "The card map",
               "it has more than 400 nodes or 400 edges, more than Graphviz draws in reasonable time. "
               "<code>mohawk map</code> writes it in DOT for other tools");

    const struct {
        const char *title;
        const NameList &names;
        const char *page;
    } lists[] = {{"Variable names", _xref.variableNames, "v"},
                 {"External command names", _xref.externalCommandNames, "x"}};
    for (const auto &list : lists) {
        html.raw("<h2>").raw(list.title).raw("</h2>\n");
        if (list.names.empty()) {
            html.raw("<p class=\"note\">None.</p>\n");
            continue;
        }
        // Starting at 0 makes the list's own numbering equal to the numbers the scripts use.
        html.raw("<ol class=\"names\" start=\"0\">\n");
        for (uint i = 0; i < list.names.size(); i++)
            html.raw("<li><a href=\"")
                .raw(list.page)
                .number(i)
                .raw(".html\">")
                .text(list.names[i])
                .raw("</a></li>\n");
        html.raw("</ol>\n");
    }
    pageEnd(html);
}

// Writes both resources and files what it learns in the card: the errors, the counts of scripts
// and hotspots, and the opcodes. It is not repeatable as it stands, since opcodes are added up and
// an error left by one run makes the next show a note instead of the lines; cardPage resets all of
// these before a second run.
size_t SiteRenderer::cardLines(Html &html, SiteCard &card, bool whole[2]) const {
    const char kEnded[] = "<p class=\"note\">The resource ends before its scripts do: the lines stop where "
                          "the data does (the text dump goes on, reading every missing word as 0).</p>\n";
    // Reads one resource whose bytes are there, writing its lines; afterwards, what stopped it, or
    // the note of data that ended early. Returns the lines' collector, for the counts.
    uint32 line = 0;
    size_t hotspots = 0;
    auto decode = [&](const std::vector<byte> &bytes, std::string &error, const char *tag, auto read) {
        Common::MemoryReadStream stream(bytes.data(), (uint32)bytes.size());
        ScriptInput input(&stream);
        PageLines lines(html, *_markup, _xref, card, line);
        ScriptReader<PageLines> reader(input, lines);
        read(reader, lines);
        // Follows the reading, because until then the counts of the common opcodes exist in the
        // collector alone.
        lines.fileOpcodes();
        input.giveBack();
        // Whole means no error, no missing word and nothing left over: a resource with bytes after
        // its scripts fails the last test, and cardPage then shows its bytes in hex. The tag's
        // first letter picks the slot, 0 for CARD and 1 for HSPT.
        whole[tag[0] == 'H'] = !reader.stopMessage() && !reader.ended() && stream.pos() == stream.size();
        // An error takes precedence over data that ended early, so the page has one note. An early
        // end is no error here: `error` stays empty and the counts are still filed.
        if (const char *message = reader.stopMessage()) {
            error = message;
            html.raw("<p class=\"error\">The ").raw(tag).raw(" resource could not be read to its end: ");
            html.raw(message).raw(". Above: what was read before the error.</p>\n");
        } else if (reader.ended()) {
            html.raw(kEnded);
        }
        return lines;
    };
    auto unread = [&html](const char *tag, const std::string &error) {
        html.raw("<p class=\"error\">The ").raw(tag).raw(" resource could not be read: ");
        html.text(error.data(), error.size()).raw(".</p>\n");
    };

    html.raw("<h2 id=\"scripts\">Scripts</h2>\n");
    if (!card.entry.hasCard) {
        html.raw("<p class=\"note\">This card has no CARD resource.</p>\n");
    } else if (!card.cardError.empty()) {
        unread("CARD", card.cardError);
    } else {
        // The CARD's lines share one pre element opened here, with nothing between the tag and the
        // first line. The HSPT needs none, since PageLines opens one for each hotspot.
        PageLines lines = decode(card.cardBytes, card.cardError, "CARD", [&html](auto &reader, PageLines &) {
            html.raw("<pre class=\"dump\" tabindex=\"0\">");
            reader.card();
            html.raw("</pre>\n");
        });
        if (card.cardError.empty())
            card.scriptCount = lines.scripts;
    }

    html.raw("<h2 id=\"hotspots\">Hotspots</h2>\n");
    if (!card.entry.hasHotspots) {
        html.raw("<p class=\"note\">This card has no HSPT resource.</p>\n");
    } else if (!card.hotspotError.empty()) {
        unread("HSPT", card.hotspotError);
    } else {
        PageLines lines =
            decode(card.hotspotBytes, card.hotspotError, "HSPT", [&html](auto &reader, PageLines &lines) {
                reader.hotspots();
                if (lines.hasRecords && lines.records == 0 && !reader.ended())
                    html.raw("<p class=\"note\">None.</p>\n");
            });
        if (card.hotspotError.empty() && lines.hasRecords)
            card.hotspotCount = lines.records;
        // Taken even when an error stopped the reading, unlike the count filed in the card,
        // because the summary links to every hotspot that made it onto the page.
        hotspots = lines.records;
    }
    if (card.failed())
        card.opcodes.clear(); // the opcode page lists what the cross-reference counted
    return hotspots;
}

// Besides writing the page this fills in the SiteCard: its byte count, script and hotspot counts,
// opcodes and any reading error. The error fields may come in filled, for a resource whose bytes
// could not be had.
void SiteRenderer::cardPage(Html &html, SiteCard &card, bool withMap) const {
    const uint16 id = card.entry.id;
    Html heading;
    heading.raw("Card ").number(id);
    if (card.entry.name.size() > 0)
        heading.raw(": ").text(card.entry.name);
    pageStart(html, heading.page());
    html.raw("<h1>").raw(heading.page()).raw("</h1>\n");
    card.resourceBytes = card.cardBytes.size() + card.hotspotBytes.size();
    const LocalMap map = localMap(id);

    // The lines are made first, into a block this thread keeps from card to card, and follow the
    // summary, which takes the card's hotspots from them: the bytes are decoded once. The lines of
    // a card that outgrow the block are made again, written as they come.
    static thread_local Html held;
    // Emptied before use as well as at the end, so nothing is carried over from the card before.
    // The block belongs to one thread, so cards can be written on several threads as long as each
    // has its own SiteCard and Html.
    held.clear();
    held.holdAtMost(kHeldLines);
    // Kept for a second run: the first may put a decoding error into the card, and cardLines would
    // take that for a resource that had no bytes to read.
    const std::string cardError = card.cardError, hotspotError = card.hotspotError;
    bool whole[2] = {false, false}; // the CARD's and the HSPT's bytes were read to the last
    const size_t hotspots = cardLines(held, card, whole);
    cardSummary(html, card, map, hotspots);
    if (!held.overflowed()) {
        html.raw(held);
    } else {
        // Back to the state before the first run. Without this the opcodes would be counted twice,
        // and a resource that stopped part way would lose the lines before the error. The summary
        // is already written and stays right, since the same bytes give the same hotspots.
        card.cardError = cardError;
        card.hotspotError = hotspotError;
        card.scriptCount.reset();
        card.hotspotCount.reset();
        card.opcodes.clear();
        cardLines(html, card, whole);
    }
    held.clear();

    html.raw("<h2 id=\"links-here\">Links here</h2>\n");
    // This card's slice of the links filed by target. With no links the slice is empty and its
    // start is not read.
    const uint32 *links = _linksTo.data() + _linksToStart[id];
    const size_t linksHere = _linksToStart[id + 1u] - _linksToStart[id];
    if (linksHere == 0) {
        html.raw("<p class=\"note\">No switchCard leads here.</p>\n");
    } else {
        // The links to a card come in script order, so those of each card stand together.
        html.raw("<p>The lines of the switchCards that lead here, by card.</p>\n<ul class=\"lines\">\n");
        for (size_t k = 0; k < linksHere;) {
            const uint16 from = _xref.placeOf(_xref.links[links[k]]).card;
            html.raw("<li><a href=\"card-").number(from).raw(".html\">").number(from);
            const String &name = cardNameOf(from);
            if (name.size() > 0)
                html.raw(' ').text(name);
            html.raw("</a>:");
            // Moves the outer loop's k past all the links of one card. The first one always
            // matches, as `from` was taken from it.
            for (; k < linksHere && _xref.placeOf(_xref.links[links[k]]).card == from; k++) {
                const uint32 at = _xref.links[links[k]].line;
                html.raw(" <a href=\"card-").number(from).raw(".html#L").number(at).raw("\">");
                html.number(at).raw("</a>");
            }
            html.raw("</li>\n");
        }
        html.raw("</ul>\n");
    }

    html.raw("<h2 id=\"map\">Map</h2>\n");
    if (withMap)
        writeLocalMap(html, map);
    else
        mapSection(html, MapState::kLeftOut, std::string(), "The map of this card and its neighbours",
                   nullptr);

    html.raw("<h2 id=\"bytes\">Bytes</h2>\n");
    // The bytes are held by reference, so the table copies neither resource. The order matches the
    // slots of `whole`: CARD first, then HSPT.
    const struct {
        bool present;
        const char *tag;
        const std::vector<byte> &bytes;
        bool whole;
    } resources[] = {{card.entry.hasCard, "CARD", card.cardBytes, whole[0]},
                     {card.entry.hasHotspots, "HSPT", card.hotspotBytes, whole[1]}};
    for (const auto &resource : resources) {
        if (!resource.present)
            continue;
        // The lines above show every word of a resource read to its last byte but its ignored ones:
        // its bytes are for `mohawk extract`. Those of one that was not are shown, for what the lines
        // could not say.
        if (resource.whole) {
            html.raw("<p>").raw(resource.tag).raw(" resource: ").number(resource.bytes.size());
            html.raw(" bytes, read to the last by the lines above (<code>mohawk extract</code> writes "
                     "them).</p>\n");
            continue;
        }
        html.raw("<details><summary>").raw(resource.tag).raw(" resource, ").number(resource.bytes.size());
        html.raw(" bytes</summary>\n<pre class=\"hex\" tabindex=\"0\">");
        hexLines(html, resource.bytes);
        html.raw("</pre></details>\n");
    }
    pageEnd(html);
}

namespace {

// The counts of a list page's row: how many uses, in how many scripts and on how many cards.
template <typename Use>
void useCounts(Html &html, const CrossReference &xref, const std::vector<Use> &uses,
               SiteRenderer::UseRange range) {
    size_t scripts = 0, cards = 0;
    for (size_t i = range.first; i < range.second; i++) {
        const ScriptPlace &place = xref.placeOf(uses[i]);
        // Looking at the use before is enough, as the uses of one number come in script order. The
        // test for the first use stands in front so that a use of another number, or index -1, is
        // not looked at. Uses on card 1 in type 0 twice and type 2 once, then on card 4, count as
        // 4 uses, 3 scripts and 2 cards.
        bool newCard = i == range.first || place.card != xref.placeOf(uses[i - 1]).card;
        cards += newCard;
        scripts += newCard || !samePlace(place, xref.placeOf(uses[i - 1]));
    }
    html.raw("<td>").number(range.second - range.first).raw("</td><td>").number(scripts);
    html.raw("</td><td>").number(cards).raw("</td>");
}

} // namespace

void SiteRenderer::variablesPage(Html &html) const {
    pageStart(html, "Variables", NavPage::kVariables);
    html.raw("<h1>Variables</h1>\n<p>Every variable, named or used, with how often the scripts assign it "
             "(=), increment it (+=) and switch on it; each links to the scripts that do.</p>\n");
    html.raw("<div class=\"wide\"><table "
             "class=\"counts\">\n<thead><tr><th>Variable</th><th>Name</th><th>=</th><th>+=</th>"
             "<th>switch</th><th>Uses</th><th>Scripts</th><th>Cards</th></tr></thead>\n<tbody>\n");
    for (uint16 variable : _variableEntries) {
        auto found = _variableUses.find(variable);
        // A variable that has a name but no use gets an empty range, so its row shows zeros
        // throughout.
        UseRange range = found == _variableUses.end() ? UseRange(0, 0) : found->second;
        // Indexed by the kind's enum value, so the three kinds have to stay within 0 to 2. The
        // cells below name the kinds one by one, which keeps the columns in the heading's order
        // whatever the values are.
        size_t kinds[3] = {0, 0, 0};
        for (size_t i = range.first; i < range.second; i++)
            kinds[_xref.variableUses[i].kind]++;
        html.raw("<tr><td>").number(variable).raw("</td><td><a href=\"v").number(variable).raw(".html\">");
        html.text(variableName(_xref.variableNames, variable)).raw("</a></td>");
        for (size_t kind : {VariableUse::kAssignment, VariableUse::kIncrement, VariableUse::kSwitch})
            html.raw("<td>").number(kinds[kind]).raw("</td>");
        useCounts(html, _xref, _xref.variableUses, range);
        html.raw("</tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");
    pageEnd(html);
}

namespace {

// The start of a variable's or an external command's page, titled "<kind> <number>: <name>", and
// where its uses stand, or null after the note `unused` when it has none.
const SiteRenderer::UseRange *entryPageStart(Html &html, const char *kind, uint16 number, const String &name,
                                             const std::map<uint16, SiteRenderer::UseRange> &uses,
                                             const char *unused) {
    Html title;
    title.raw(kind).raw(' ').number(number).raw(": ").text(name);
    pageStart(html, title.page());
    html.raw("<h1>").raw(title.page()).raw("</h1>\n");
    auto found = uses.find(number);
    // The pointer leads into the map it was given, so it holds for as long as that map is
    // unchanged. In both outcomes main is still open, and the caller has to write pageEnd.
    if (found != uses.end())
        return &found->second;
    html.raw("<p class=\"note\">").raw(unused).raw("</p>\n");
    return nullptr;
}

} // namespace

void SiteRenderer::variablePage(Html &html, uint16 variable) const {
    if (const UseRange *range =
            entryPageStart(html, "Variable", variable, variableName(_xref.variableNames, variable),
                           _variableUses, "Not used by any script.")) {
        html.raw("<p>The scripts that assign it (=) or increment it (+=), and those that switch on it, in "
                 "script order, each with its uses in the order they stand; a card's number leads to the "
                 "line of the first. <code>mohawk xref</code> also names the branch cases around each "
                 "use.</p>\n");
        const CrossReference &xref = _xref;
        // The return type is spelled out because a lambda would otherwise return the name by value
        // and copy it for every row.
        auto cardName = [this](uint16 card) -> const String & { return cardNameOf(card); };
        auto sets = [](const VariableUse &use) { return use.kind != VariableUse::kSwitch; };
        auto tests = [](const VariableUse &use) { return use.kind == VariableUse::kSwitch; };
        size_t counts[2] = {0, 0};
        // The test's result serves as the index, 0 for a use that sets and 1 for a switch.
        // Counting first lets each half show a note in place of a table without rows.
        for (size_t i = range->first; i < range->second; i++)
            counts[tests(xref.variableUses[i])]++;
        html.raw("<h2 id=\"set\">Set</h2>\n");
        if (counts[0] == 0)
            html.raw("<p class=\"note\">No script sets it.</p>\n");
        else
            placeTable(html, xref, xref.variableUses, *range, cardName, "Uses", sets,
                       [&html](const VariableUse &use) {
                           html.raw(use.kind == VariableUse::kAssignment ? "= " : "+= ").number(use.value);
                       });
        html.raw("<h2 id=\"tested\">Tested</h2>\n");
        if (counts[1] == 0)
            html.raw("<p class=\"note\">No script switches on it.</p>\n");
        else
            placeTable(html, xref, xref.variableUses, *range, cardName, "Cases", tests,
                       [&html, &xref](const VariableUse &use) {
                           // Cases follow in their stored order: a switch with the cases 1 and 2
                           // and a default reads "switch 1, 2, default".
                           html.raw("switch");
                           const Words values = xref.caseValues(use);
                           for (size_t i = 0; i < values.size(); i++) {
                               html.raw(i == 0 ? " " : ", ");
                               if (values[i] == kDefaultCaseValue)
                                   html.raw("default");
                               else
                                   html.number(values[i]);
                           }
                       });
    }
    pageEnd(html);
}

void SiteRenderer::commandsPage(Html &html) const {
    pageStart(html, "External commands", NavPage::kCommands);
    html.raw("<h1>External commands</h1>\n<p>Every external command, named or called, with how often the "
             "scripts call it; each links to the scripts that do.</p>\n");
    html.raw("<div class=\"wide\"><table "
             "class=\"counts\">\n<thead><tr><th>Command</th><th>Name</th><th>Calls</th><th>Scripts</th>"
             "<th>Cards</th></tr></thead>\n<tbody>\n");
    for (uint16 command : _commandEntries) {
        auto found = _commandCalls.find(command);
        UseRange range = found == _commandCalls.end() ? UseRange(0, 0) : found->second;
        html.raw("<tr><td>").number(command).raw("</td><td><a href=\"x").number(command).raw(".html\">");
        html.text(externalCommandName(_xref.externalCommandNames, command)).raw("</a></td>");
        useCounts(html, _xref, _xref.externalCalls, range);
        html.raw("</tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");
    pageEnd(html);
}

void SiteRenderer::commandPage(Html &html, uint16 command) const {
    if (const UseRange *range = entryPageStart(html, "External command", command,
                                               externalCommandName(_xref.externalCommandNames, command),
                                               _commandCalls, "Not called by any script.")) {
        html.raw("<p>The scripts that call it, in script order, each with the arguments of its calls in the "
                 "order they stand; a card's number leads to the line of the first. <code>mohawk xref</code> "
                 "also names the branch cases around each call.</p>\n");
        const CrossReference &xref = _xref;
        auto cardName = [this](uint16 card) -> const String & { return cardNameOf(card); };
        // Every call is kept, so the table covers the whole range. Calls next to each other in a
        // script with the same arguments are joined, as in "(3, 1) ×2", and a call without
        // arguments shows as "()".
        placeTable(
            html, xref, xref.externalCalls, *range, cardName, "Arguments",
            [](const ExternalCall &) { return true; },
            [&html, &xref](const ExternalCall &call) {
                const Words arguments = xref.arguments(call);
                html.raw('(');
                for (size_t i = 0; i < arguments.size(); i++)
                    html.raw(i == 0 ? "" : ", ").number(arguments[i]);
                html.raw(')');
            });
    }
    pageEnd(html);
}

void SiteRenderer::opcodesPage(Html &html) const {
    pageStart(html, "Opcodes", NavPage::kOpcodes);
    html.raw("<h1>Opcodes</h1>\n<p>Every opcode the scripts use, with how often and on how many cards; "
             "each links to the cards that use it.</p>\n");
    html.raw("<div class=\"wide\"><table "
             "class=\"counts\">\n<thead><tr><th>Opcode</th><th>Name</th><th>Uses</th><th>Cards</th>"
             "</tr></thead>\n<tbody>\n");
    // The map is ordered, so the rows ascend by opcode. These are the cross-reference's own
    // counts, which is why cardLines clears the opcodes of a card that failed: the opcode's page
    // would otherwise list more than is counted here.
    for (const auto &entry : _xref.opcodes) {
        html.raw("<tr><td>").number(entry.first).raw("</td><td><a href=\"o").number(entry.first);
        html.raw(".html\">").text(opcodeName(entry.first)).raw("</a></td><td>");
        html.number(entry.second.uses).raw("</td><td>").number(entry.second.cards).raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");
    pageEnd(html);
}

void SiteRenderer::findingItem(Html &html, const LintFinding &finding, bool withCard) const {
    html.raw("<li><span class=\"").raw(severityName(finding.check->severity)).raw("\">");
    html.raw(severityName(finding.check->severity)).raw("</span> ");
    // The line of the command, or the card; a finding about the archive as a whole has no link.
    const bool linked = finding.card && _cardPages.count(*finding.card) && (withCard || finding.place);
    if (linked) {
        html.raw("<a href=\"");
        if (withCard)
            html.raw("card-").number(*finding.card).raw(".html");
        if (finding.place)
            html.raw("#L").number(finding.line);
        html.raw("\">");
    }
    if (withCard && finding.card)
        html.raw("card ").number(*finding.card);
    if (finding.place) {
        // The place is an index into the same cross-reference the constructor gave to lintTitle,
        // so the two must not be exchanged or reordered separately.
        const ScriptPlace &place = _xref.places[*finding.place];
        html.raw(withCard && finding.card ? ", " : "");
        if (place.hotspot)
            html.raw("hotspot ").number(*place.hotspot).raw(", ");
        html.raw("Stream Type ").number(place.scriptType).raw(", line ").number(finding.line);
    } else if (!withCard) {
        html.raw("the card");
    } else if (!finding.card) {
        html.raw("the archive");
    }
    html.raw(linked ? "</a>: <code>" : ": <code>").raw(finding.check->code).raw("</code> ");
    html.text(finding.message.data(), finding.message.size()).raw("</li>\n");
}

void SiteRenderer::findingsPage(Html &html) const {
    pageStart(html, "Findings", NavPage::kFindings);
    html.raw("<h1>Findings</h1>\n<p>What <code>mohawk lint</code> finds in the scripts of this archive: "
             "links to cards that are not there, cards that no link leads to, variables tested but "
             "never set, and the rest that its README lists, each linked to the line of its command or "
             "to its card. A title of several archives is checked as a whole by "
             "<code>mohawk lint</code> itself.</p>\n");
    if (_findings.empty()) {
        html.raw("<p>No findings.</p>\n");
        pageEnd(html);
        return;
    }
    // Uses the severity's enum value as the index, so the text below relies on the order error,
    // warning, note, and on there being no fourth.
    size_t counts[3] = {0, 0, 0};
    for (const LintFinding &finding : _findings)
        counts[(size_t)finding.check->severity]++;
    html.raw("<p>").number(_findings.size()).raw(_findings.size() == 1 ? " finding: " : " findings: ");
    html.number(counts[0]).raw(counts[0] == 1 ? " error, " : " errors, ");
    html.number(counts[1]).raw(counts[1] == 1 ? " warning, " : " warnings, ");
    html.number(counts[2]).raw(counts[2] == 1 ? " note.</p>\n" : " notes.</p>\n");
    html.raw("<ul class=\"findings\">\n");
    for (const LintFinding &finding : _findings)
        findingItem(html, finding, true);
    html.raw("</ul>\n");
    pageEnd(html);
}

void SiteRenderer::searchIndex(Html &html) const {
    // Written as a script that sets a global, which loadSearch reads once the file has loaded. The
    // entry's order of kind, number and name is the one it unpacks, names go through scriptString
    // because they stand inside quotes, and the comma after the last entry is allowed in an array.
    html.raw("// What the search box of the site's pages looks through: [kind, number, name], the kind c for "
             "a card,\n// v a variable, x an external command, o an opcode.\nwindow.mohawkSearch = [\n");
    for (const SiteCard &card : _cards)
        html.raw("[\"c\",").number(card.entry.id).raw(",\"").scriptString(card.entry.name).raw("\"],\n");
    for (uint16 variable : _variableEntries) {
        html.raw("[\"v\",").number(variable).raw(",\"");
        html.scriptString(variableName(_xref.variableNames, variable)).raw("\"],\n");
    }
    for (uint16 command : _commandEntries) {
        html.raw("[\"x\",").number(command).raw(",\"");
        html.scriptString(externalCommandName(_xref.externalCommandNames, command)).raw("\"],\n");
    }
    for (const auto &entry : _xref.opcodes)
        html.raw("[\"o\",")
            .number(entry.first)
            .raw(",\"")
            .scriptString(opcodeName(entry.first))
            .raw("\"],\n");
    html.raw("];\n");
}

void SiteRenderer::opcodePage(Html &html, uint16 opcode) const {
    Html title;
    title.raw("Opcode ").number(opcode).raw(": ").text(opcodeName(opcode));
    pageStart(html, title.page());
    html.raw("<h1>").raw(title.page()).raw("</h1>\n");
    html.raw("<p>The cards whose scripts use it, with how often, each linked to the first line that "
             "does.</p>\n");
    html.raw("<div class=\"wide\"><table "
             "class=\"places\">\n<thead><tr><th>Card</th><th>Name</th><th>Uses</th></tr></thead>\n"
             "<tbody>\n");
    for (const SiteCard &card : _cards) {
        // Goes by the opcodes that cardPage filed, so all the card pages must be written before
        // this one. A card that failed has had its opcodes cleared, and is passed over here too.
        if (card.failed())
            continue;
        auto found = card.opcodes.find(opcode);
        if (found == card.opcodes.end())
            continue;
        const uint16 id = card.entry.id;
        html.raw("<tr><td><a href=\"card-").number(id).raw(".html#L").number(found->second.line);
        html.raw("\">").number(id).raw("</a></td><td>").text(card.entry.name).raw("</td><td>");
        html.number(found->second.uses).raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table></div>\n");
    pageEnd(html);
}
