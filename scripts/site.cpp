#include "scripts/site.h"

#include "scripts/card_map.h"
#include "scripts/html.h"
#include "tool/script_dumper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

const char kContentSecurityPolicy[] = "default-src 'none'; style-src 'self'; script-src 'self'; img-src "
                                      "'self'; base-uri 'none'; form-action 'none'";

// The anchor of the first script of a type: t<type>, or h<hotspot>t<type> under a hotspot.
std::string scriptAnchor(const std::optional<uint16> &hotspot, uint16 type) {
    std::string anchor = hotspot ? "h" + std::to_string(*hotspot) : std::string();
    return anchor + "t" + std::to_string(type);
}

void pageStart(Html &html, const std::string &title, bool withScript) {
    html.raw("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
             "<meta http-equiv=\"Content-Security-Policy\" content=\"")
        .raw(kContentSecurityPolicy)
        .raw("\">\n<meta name=\"color-scheme\" content=\"light dark\">\n<title>")
        .raw(title)
        .raw("</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n");
    if (withScript)
        html.raw("<script src=\"site.js\" defer></script>\n");
    html.raw("</head>\n<body>\n<nav aria-label=\"Site\"><a href=\"index.html\">Archive</a> "
             "<a href=\"variables.html\">Variables</a> <a href=\"commands.html\">External commands</a> "
             "<a href=\"opcodes.html\">Opcodes</a></nav>\n<main>\n");
}

void pageEnd(Html &html) {
    html.raw("</main>\n</body>\n</html>\n");
}

// The bytes as hex, 16 a line in 16-bit words, each line after its offset.
void hexLines(Html &html, const std::vector<byte> &bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string &out = html.page();
    char offset[32];
    for (size_t line = 0; line < bytes.size(); line += 16) {
        snprintf(offset, sizeof(offset), "%04zx ", line);
        out += offset;
        for (size_t i = line; i < line + 16 && i < bytes.size(); i++) {
            if ((i - line) % 2 == 0)
                out += ' ';
            out += kDigits[bytes[i] >> 4];
            out += kDigits[bytes[i] & 15];
        }
        out += '\n';
    }
}

// The lines of decoded scripts, as the text dump prints them, with markup: opcode names and the words
// of the script's form (Stream Type, switch, case, default, break) in <b>, numbers in <i>, variables
// and external commands linked to their cross-reference entries, switchCard's target card linked to
// its page. A field that the data ended before reads as 0 for the line it is on; the items of a list
// that the data ended before are not shown.
class ScriptLines {
public:
    ScriptLines(Html &html, const CrossReference &xref, const std::set<uint16> &variableEntries,
                const std::set<uint16> &commandEntries, const std::set<uint16> &cardPages)
        : _html(html), _xref(xref), _variableEntries(variableEntries), _commandEntries(commandEntries),
          _cardPages(cardPages) {}

    void scriptList(const ScriptList &scripts, uint level, const std::optional<uint16> &hotspot) {
        std::set<uint16> anchored;
        for (const Script &script : scripts.items) {
            tabs(level);
            if (anchored.insert(script.type).second)
                _html.raw("<b id=\"").raw(scriptAnchor(hotspot, script.type)).raw("\">");
            else
                _html.raw("<b>");
            _html.raw("Stream Type ").number(script.type).raw(":</b>\n");
            if (script.commands)
                commandList(*script.commands, level + 1);
        }
    }

private:
    void commandList(const CommandList &commands, uint level) {
        for (const ScriptCommand &command : commands.items)
            this->command(command, level);
    }

    void command(const ScriptCommand &command, uint level) {
        tabs(level);
        switch (command.opcode) {
        case kOpcodeSwitch:
            _html.raw("<b>switch</b> (");
            variable(command.variable.value_or(0));
            _html.raw(") {\n");
            if (command.cases) {
                for (const ScriptCase &branchCase : command.cases->items) {
                    tabs(level + 1);
                    if (branchCase.value == kDefaultCaseValue)
                        _html.raw("<b>default</b>:\n");
                    else
                        _html.raw("<b>case</b> <i>").number(branchCase.value).raw("</i>:\n");
                    if (branchCase.body)
                        commandList(*branchCase.body, level + 2);
                    tabs(level + 2);
                    _html.raw("<b>break</b>;\n");
                }
            }
            tabs(level);
            _html.raw("}\n");
            return;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            variable(command.variable.value_or(0));
            _html.raw(command.opcode == kOpcodeSetVariable ? " = <i>" : " += <i>")
                .number(command.value.value_or(0))
                .raw("</i>;\n");
            return;
        case kOpcodeExternalCommand: {
            uint16 number = command.externalCommand.value_or(0);
            String name = externalCommandName(_xref.externalCommandNames, number);
            if (_commandEntries.count(number) > 0) {
                _html.raw("<a href=\"commands.html#x").number(number).raw("\">").text(name).raw("</a>");
            } else {
                _html.text(name);
            }
            arguments(command, false);
            return;
        }
        default:
            _html.raw("<b>").raw(opcodeName(command.opcode).c_str()).raw("</b>");
            arguments(command, command.opcode == kOpcodeSwitchCard);
            return;
        }
    }

    // "(", the words joined by ", ", ");"; for switchCard the first word is the card it leads to.
    void arguments(const ScriptCommand &command, bool firstIsCard) {
        _html.raw("<i>(");
        if (command.arguments) {
            const std::vector<uint16> &words = command.arguments->items;
            for (size_t i = 0; i < words.size(); i++) {
                if (i > 0)
                    _html.raw(", ");
                if (i == 0 && firstIsCard)
                    card(words[0]);
                else
                    _html.number(words[i]);
            }
        }
        _html.raw(")</i>;\n");
    }

    void card(uint16 id) {
        if (_cardPages.count(id) > 0)
            _html.raw("<a href=\"").raw(SiteRenderer::cardPageName(id)).raw("\">").number(id).raw("</a>");
        else
            _html.raw("<span class=\"missing\" title=\"no card ")
                .number(id)
                .raw(" in this archive\">")
                .number(id)
                .raw("</span>");
    }

    void variable(uint16 number) {
        String name = variableName(_xref.variableNames, number);
        if (_variableEntries.count(number) > 0)
            _html.raw("<a href=\"variables.html#v").number(number).raw("\">").text(name).raw("</a>");
        else
            _html.text(name);
    }

    void tabs(uint level) { _html.page().append(level, '\t'); }

    Html &_html;
    const CrossReference &_xref;
    const std::set<uint16> &_variableEntries;
    const std::set<uint16> &_commandEntries;
    const std::set<uint16> &_cardPages;
};

// The numbers that have an entry on a cross-reference page: every named one and every one used.
template <typename Use, typename Number>
std::set<uint16> entriesOf(const NameList &names, const std::vector<Use> &uses, Number number) {
    std::set<uint16> entries;
    for (uint i = 0; i < names.size() && i <= 0xFFFF; i++)
        entries.insert((uint16)i);
    for (const Use &use : uses)
        entries.insert(number(use));
    return entries;
}

void placeCells(Html &html, const ScriptPlace &place, const std::string &link) {
    html.raw("<tr><td><a href=\"").raw(link).raw("\">").number(place.card).raw("</a></td><td>");
    if (place.hotspot)
        html.number(*place.hotspot);
    html.raw("</td><td>").number(place.scriptType).raw("</td><td>");
}

void casePathText(Html &html, const CrossReference &xref, uint32 step) {
    bool first = true;
    for (const CaseStep &caseStep : xref.casePath(step)) {
        if (!first)
            html.raw(" / ");
        first = false;
        html.text(variableName(xref.variableNames, caseStep.variable)).raw(" ");
        if (caseStep.value == kDefaultCaseValue)
            html.raw("default");
        else
            html.number(caseStep.value);
    }
}

} // namespace

const char SiteRenderer::kStylesheet[] =
    R"(:root {
  color-scheme: light dark;
  --text: #1b1b1b; --page: #ffffff; --muted: #595959; --rule: #d0d0d0; --code: #f4f4f4;
  --link: #0b55c4; --keyword: #7a1fa2; --number: #a0400b; --missing: #b00020;
}
@media (prefers-color-scheme: dark) {
  :root {
    --text: #e6e6e6; --page: #161616; --muted: #b0b0b0; --rule: #444444; --code: #222222;
    --link: #8cb8ff; --keyword: #e0a6ff; --number: #ffb27a; --missing: #ff8a8a;
  }
}
body { margin: 0; background: var(--page); color: var(--text);
  font: 16px/1.45 system-ui, sans-serif; }
nav { padding: 0.6em 1em; border-bottom: 1px solid var(--rule); }
nav a { margin-right: 1em; }
main { padding: 0 1em 2em; max-width: 72em; }
a { color: var(--link); }
h1 { font-size: 1.5em; overflow-wrap: anywhere; }
h2 { font-size: 1.2em; margin-top: 1.6em; }
h3 { font-size: 1em; }
pre { background: var(--code); padding: 0.6em 0.8em; overflow-x: auto; tab-size: 4;
  font: 14px/1.4 ui-monospace, monospace; }
pre b { font-weight: normal; color: var(--keyword); }
pre i { font-style: normal; color: var(--number); }
pre i a { color: var(--link); }
.missing { color: var(--missing); text-decoration: underline dashed; }
.error { color: var(--missing); font-weight: bold; }
.note, .muted { color: var(--muted); }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { text-align: left; padding: 0.2em 0.8em 0.2em 0; border-bottom: 1px solid var(--rule);
  vertical-align: top; }
td.n, th.n { text-align: right; }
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
label { margin-right: 0.5em; }
input[type="search"] { font: inherit; padding: 0.2em 0.4em; }
)";

const char SiteRenderer::kScript[] =
    R"(// Adds a filter to the card table: rows whose text holds what is typed stay, the others are hidden.
// The table is whole without it.
document.addEventListener("DOMContentLoaded", function () {
  var table = document.getElementById("cards");
  if (!table) return;
  var label = document.createElement("label");
  label.htmlFor = "card-filter";
  label.textContent = "Filter cards";
  var input = document.createElement("input");
  input.type = "search";
  input.id = "card-filter";
  var rows = table.tBodies[0].rows;
  input.addEventListener("input", function () {
    var wanted = input.value.toLowerCase();
    for (var i = 0; i < rows.length; i++)
      rows[i].hidden = wanted !== "" && rows[i].textContent.toLowerCase().indexOf(wanted) < 0;
  });
  var p = document.createElement("p");
  p.appendChild(label);
  p.appendChild(input);
  table.parentNode.insertBefore(p, table);
});
)";

SiteRenderer::SiteRenderer(const SiteArchive &archive, const std::vector<SiteCard> &cards,
                           const CrossReference &xref)
    : _archive(archive), _cards(cards), _xref(xref),
      _variableEntries(entriesOf(xref.variableNames, xref.variableUses,
                                 [](const VariableUse &use) { return use.variable; })),
      _commandEntries(entriesOf(xref.externalCommandNames, xref.externalCalls,
                                [](const ExternalCall &call) { return call.command; })) {
    for (const SiteCard &card : cards)
        _cardPages.insert(card.entry.id);
    for (size_t i = 0; i < xref.links.size(); i++)
        if (std::optional<uint16> target = xref.targetCard(xref.links[i]))
            _linksTo[*target].push_back(i);
}

std::string SiteRenderer::cardPageName(uint16 id) {
    return "card-" + std::to_string(id) + ".html";
}

const SiteCard *SiteRenderer::findCard(uint16 id) const {
    auto found = std::lower_bound(_cards.begin(), _cards.end(), id,
                                  [](const SiteCard &card, uint16 id) { return card.entry.id < id; });
    return found != _cards.end() && found->entry.id == id ? &*found : nullptr;
}

std::string SiteRenderer::placeLink(const ScriptPlace &place) const {
    return cardPageName(place.card) + "#" + scriptAnchor(place.hotspot, place.scriptType);
}

std::string SiteRenderer::mapDot() const {
    // The map of every card with a page, failed ones included, and the links of the others.
    CrossReference map;
    for (const SiteCard &card : _cards)
        map.cards.push_back(card.entry);
    map.links = _xref.links;
    map.words = _xref.words;
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    if (!out)
        abort(); // out of memory
    writeCardMapDot(out, map);
    fclose(out);
    std::string dot(text, size);
    free(text);

    // Each card node line ("  card_<id> [label=...") gets the link to the card's page.
    std::string linked;
    linked.reserve(dot.size() + _cards.size() * 40);
    const std::string nodeStart = "  card_";
    size_t start = 0;
    while (start < dot.size()) {
        size_t end = dot.find('\n', start);
        end = end == std::string::npos ? dot.size() : end + 1;
        size_t bracket = dot.find(" [", start);
        if (dot.compare(start, nodeStart.size(), nodeStart) == 0 && bracket < end) {
            uint16 id = (uint16)strtoul(dot.c_str() + start + nodeStart.size(), nullptr, 10);
            if (findCard(id)) {
                linked.append(dot, start, bracket + 2 - start);
                linked += "URL=\"" + cardPageName(id) + "\", target=\"_top\", ";
                start = bracket + 2;
            }
        }
        linked.append(dot, start, end - start);
        start = end;
    }
    return linked;
}

void summarizeCard(SiteCard &card) {
    std::function<void(const CommandList &)> walk = [&](const CommandList &commands) {
        for (const ScriptCommand &command : commands.items) {
            card.opcodes.insert(command.opcode);
            if (command.cases)
                for (const ScriptCase &branchCase : command.cases->items)
                    if (branchCase.body)
                        walk(*branchCase.body);
        }
    };
    auto walkList = [&](const ScriptList &scripts) {
        for (const Script &script : scripts.items)
            if (script.commands)
                walk(*script.commands);
    };
    if (card.card && card.card->scripts) {
        card.scriptCount = card.card->scripts->items.size();
        walkList(*card.card->scripts);
    }
    if (card.hotspots && card.hotspots->hotspots) {
        card.hotspotCount = card.hotspots->hotspots->items.size();
        for (const HotspotRecord &record : card.hotspots->hotspots->items)
            if (record.scripts)
                walkList(*record.scripts);
    }
}

bool SiteRenderer::mapFits(const std::string &dot) {
    // One line per node and per edge (scripts/card_map.h); the header has two lines and the end one.
    size_t edges = 0, lines = 0;
    for (size_t at = dot.find('\n'); at != std::string::npos; at = dot.find('\n', at + 1)) {
        lines++;
        if (dot.compare(at + 1, 2, "  ") == 0 && dot.find(" -> ", at + 1) < dot.find('\n', at + 1))
            edges++;
    }
    size_t nodes = lines > 3 + edges ? lines - 3 - edges : 0;
    return nodes <= kMaxMapNodes && edges <= kMaxMapEdges;
}

std::string SiteRenderer::indexPage(const std::string &mapSvg, bool mapTooLarge) const {
    Html html;
    std::string title = "Scripts of ";
    {
        Html name;
        name.path(_archive.path);
        title += name.page();
    }
    pageStart(html, title, true);
    html.raw("<h1>").raw(title).raw("</h1>\n");

    size_t cardResources = 0, hotspotResources = 0;
    uint64 scriptBytes = 0;
    for (const SiteCard &card : _cards) {
        cardResources += card.entry.hasCard;
        hotspotResources += card.entry.hasHotspots;
        scriptBytes += card.cardBytes.size() + card.hotspotBytes.size();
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

    // Links out and in, counted as distinct cards.
    std::map<uint16, std::set<uint16>> out, in;
    for (const CardLink &link : _xref.links) {
        if (std::optional<uint16> target = _xref.targetCard(link)) {
            out[link.place.card].insert(*target);
            in[*target].insert(link.place.card);
        }
    }
    html.raw("<h2 id=\"card-table\">Cards</h2>\n<table id=\"cards\">\n<thead><tr><th class=\"n\">Id</th>"
             "<th>Name</th><th class=\"n\">Scripts</th><th class=\"n\">Hotspots</th><th class=\"n\">Links "
             "out</th><th class=\"n\">Links in</th></tr></thead>\n<tbody>\n");
    for (const SiteCard &card : _cards) {
        uint16 id = card.entry.id;
        html.raw("<tr><td class=\"n\"><a href=\"")
            .raw(cardPageName(id))
            .raw("\">")
            .number(id)
            .raw("</a></td><td>");
        html.text(card.entry.name).raw("</td><td class=\"n\">");
        if (card.scriptCount)
            html.number(*card.scriptCount);
        html.raw("</td><td class=\"n\">");
        if (card.hotspotCount)
            html.number(*card.hotspotCount);
        html.raw("</td><td class=\"n\">").number(out[id].size()).raw("</td><td class=\"n\">");
        html.number(in[id].size()).raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table>\n");

    html.raw("<h2>Card map</h2>\n");
    if (mapTooLarge) {
        html.raw("<p class=\"note\">The card map is left out: it has more than ")
            .number(kMaxMapNodes)
            .raw(" nodes or ")
            .number(kMaxMapEdges)
            .raw(" edges, more than Graphviz draws in reasonable time. <code>mohawk map</code> writes it in "
                 "DOT for other tools.</p>\n");
    } else if (mapSvg.empty()) {
        html.raw("<p class=\"note\">The card map needs Graphviz: with its <code>dot</code> program on the "
                 "PATH, <code>mohawk site</code> draws it here.</p>\n");
    } else {
        // What dot wrote, from its <svg> element on (the XML declaration and doctype have no place in
        // a page). Its text is dot's, made from labels that scripts/card_map.h escapes.
        size_t svg = mapSvg.find("<svg");
        html.raw("<div class=\"map\">\n").raw(svg == std::string::npos ? std::string() : mapSvg.substr(svg));
        html.raw("</div>\n");
    }

    const struct {
        const char *title;
        const NameList &names;
        const char *page;
    } lists[] = {{"Variable names", _xref.variableNames, "variables.html#v"},
                 {"External command names", _xref.externalCommandNames, "commands.html#x"}};
    for (const auto &list : lists) {
        html.raw("<h2>").raw(list.title).raw("</h2>\n");
        if (list.names.empty()) {
            html.raw("<p class=\"note\">None.</p>\n");
            continue;
        }
        html.raw("<ol class=\"names\" start=\"0\">\n");
        for (uint i = 0; i < list.names.size(); i++)
            html.raw("<li><a href=\"")
                .raw(list.page)
                .number(i)
                .raw("\">")
                .text(list.names[i])
                .raw("</a></li>\n");
        html.raw("</ol>\n");
    }
    pageEnd(html);
    return html.page();
}

std::string SiteRenderer::cardPage(const SiteCard &card) const {
    const uint16 id = card.entry.id;
    Html html;
    Html heading;
    heading.raw("Card ").number(id);
    if (card.entry.name.size() > 0)
        heading.raw(": ").text(card.entry.name);
    pageStart(html, heading.page(), false);
    html.raw("<h1>").raw(heading.page()).raw("</h1>\n");

    ScriptLines lines(html, _xref, _variableEntries, _commandEntries, _cardPages);
    const char kEnded[] = "<p class=\"note\">The resource ends before its scripts do: the lines stop where "
                          "the data does (the text dump goes on, reading every missing word as 0).</p>\n";

    html.raw("<h2 id=\"scripts\">Scripts</h2>\n");
    if (!card.entry.hasCard) {
        html.raw("<p class=\"note\">This card has no CARD resource.</p>\n");
    } else if (!card.cardError.empty()) {
        html.raw("<p class=\"error\">The CARD resource could not be read: ")
            .text(card.cardError.data(), card.cardError.size())
            .raw(".</p>\n");
    } else if (card.card) {
        html.raw("<pre class=\"dump\">");
        if (card.card->scripts)
            lines.scriptList(*card.card->scripts, 0, std::nullopt);
        html.raw("</pre>\n");
        if (card.card->truncated)
            html.raw(kEnded);
    }

    html.raw("<h2 id=\"hotspots\">Hotspots</h2>\n");
    if (!card.entry.hasHotspots) {
        html.raw("<p class=\"note\">This card has no HSPT resource.</p>\n");
    } else if (!card.hotspotError.empty()) {
        html.raw("<p class=\"error\">The HSPT resource could not be read: ")
            .text(card.hotspotError.data(), card.hotspotError.size())
            .raw(".</p>\n");
    } else if (card.hotspots && card.hotspots->hotspots) {
        const std::vector<HotspotRecord> &records = card.hotspots->hotspots->items;
        if (records.empty())
            html.raw("<p class=\"note\">None.</p>\n");
        for (size_t i = 0; i < records.size(); i++) {
            html.raw("<h3 id=\"hotspot-").number(i).raw("\">Hotspot ").number(i).raw("</h3>\n");
            html.raw("<p class=\"muted\">Record words:");
            for (uint16 word : records[i].words)
                html.raw(" ").number(word);
            html.raw("</p>\n<pre class=\"dump\">Hotspot ").number(i).raw(":\n");
            if (records[i].scripts)
                lines.scriptList(*records[i].scripts, 1, (uint16)i);
            html.raw("</pre>\n");
        }
        if (card.hotspots->truncated)
            html.raw(kEnded);
    } else if (card.hotspots) {
        html.raw(kEnded);
    }

    html.raw("<h2 id=\"links-here\">Links here</h2>\n");
    auto linksHere = _linksTo.find(id);
    if (linksHere == _linksTo.end()) {
        html.raw("<p class=\"note\">No switchCard leads here.</p>\n");
    } else {
        html.raw("<ul>\n");
        std::set<std::string> listed; // each place once
        for (size_t index : linksHere->second) {
            const ScriptPlace &place = _xref.links[index].place;
            std::string link = placeLink(place);
            if (!listed.insert(link).second)
                continue;
            html.raw("<li><a href=\"").raw(link).raw("\">card ").number(place.card);
            if (place.hotspot)
                html.raw(", hotspot ").number(*place.hotspot);
            html.raw(", Stream Type ").number(place.scriptType).raw("</a></li>\n");
        }
        html.raw("</ul>\n");
    }

    html.raw("<h2 id=\"bytes\">Bytes</h2>\n");
    const struct {
        bool present;
        const char *tag;
        const std::vector<byte> &bytes;
    } resources[] = {{card.entry.hasCard, "CARD", card.cardBytes},
                     {card.entry.hasHotspots, "HSPT", card.hotspotBytes}};
    for (const auto &resource : resources) {
        if (!resource.present)
            continue;
        html.raw("<details><summary>").raw(resource.tag).raw(" resource, ").number(resource.bytes.size());
        html.raw(" bytes</summary>\n<pre class=\"hex\">");
        hexLines(html, resource.bytes);
        html.raw("</pre></details>\n");
    }
    pageEnd(html);
    return html.page();
}

std::string SiteRenderer::variablesPage() const {
    Html html;
    pageStart(html, "Variables", false);
    html.raw("<h1>Variables</h1>\n<p>Where each variable is assigned (=), incremented (+=) and switched on, "
             "in script order.</p>\n");
    std::map<uint16, std::vector<const VariableUse *>> uses;
    for (uint i = 0; i < _xref.variableNames.size() && i <= 0xFFFF; i++)
        uses[(uint16)i];
    for (const VariableUse &use : _xref.variableUses)
        uses[use.variable].push_back(&use);
    for (const auto &entry : uses) {
        html.raw("<h2 id=\"v").number(entry.first).raw("\">").number(entry.first).raw(" ");
        html.text(variableName(_xref.variableNames, entry.first)).raw("</h2>\n");
        if (entry.second.empty()) {
            html.raw("<p class=\"note\">Not used by any script.</p>\n");
            continue;
        }
        html.raw("<table>\n<thead><tr><th>Card</th><th>Hotspot</th><th>Stream Type</th><th>Use</th>"
                 "<th>Inside</th></tr></thead>\n<tbody>\n");
        for (const VariableUse *use : entry.second) {
            placeCells(html, use->place, placeLink(use->place));
            switch (use->kind) {
            case VariableUse::kAssignment:
                html.raw("= ").number(use->value);
                break;
            case VariableUse::kIncrement:
                html.raw("+= ").number(use->value);
                break;
            case VariableUse::kSwitch:
                html.raw("switch");
                for (size_t i = 0; i < use->caseCount; i++) {
                    const uint16 value = _xref.caseValues(*use)[i];
                    html.raw(i == 0 ? " " : ", ");
                    if (value == kDefaultCaseValue)
                        html.raw("default");
                    else
                        html.number(value);
                }
                break;
            }
            html.raw("</td><td>");
            casePathText(html, _xref, use->place.caseStep);
            html.raw("</td></tr>\n");
        }
        html.raw("</tbody>\n</table>\n");
    }
    pageEnd(html);
    return html.page();
}

std::string SiteRenderer::commandsPage() const {
    Html html;
    pageStart(html, "External commands", false);
    html.raw("<h1>External commands</h1>\n<p>Where each external command is called, with its arguments, in "
             "script order.</p>\n");
    std::map<uint16, std::vector<const ExternalCall *>> calls;
    for (uint i = 0; i < _xref.externalCommandNames.size() && i <= 0xFFFF; i++)
        calls[(uint16)i];
    for (const ExternalCall &call : _xref.externalCalls)
        calls[call.command].push_back(&call);
    for (const auto &entry : calls) {
        String name = externalCommandName(_xref.externalCommandNames, entry.first);
        html.raw("<h2 id=\"x").number(entry.first).raw("\">").number(entry.first).raw(" ").text(name);
        html.raw("</h2>\n");
        if (entry.second.empty()) {
            html.raw("<p class=\"note\">Not called by any script.</p>\n");
            continue;
        }
        html.raw("<table>\n<thead><tr><th>Card</th><th>Hotspot</th><th>Stream Type</th><th>Call</th>"
                 "<th>Inside</th></tr></thead>\n<tbody>\n");
        for (const ExternalCall *call : entry.second) {
            placeCells(html, call->place, placeLink(call->place));
            html.text(name).raw("(");
            for (size_t i = 0; i < call->argumentCount; i++)
                html.raw(i == 0 ? "" : ", ").number(_xref.arguments(*call)[i]);
            html.raw(")</td><td>");
            casePathText(html, _xref, call->place.caseStep);
            html.raw("</td></tr>\n");
        }
        html.raw("</tbody>\n</table>\n");
    }
    pageEnd(html);
    return html.page();
}

std::string SiteRenderer::opcodesPage() const {
    std::map<uint16, std::vector<uint16>> cardsOf; // ascending, as the cards are
    for (const SiteCard &card : _cards)
        if (!card.failed())
            for (uint16 opcode : card.opcodes)
                cardsOf[opcode].push_back(card.entry.id);

    Html html;
    pageStart(html, "Opcodes", false);
    html.raw("<h1>Opcodes</h1>\n<p>Every opcode the scripts use: how often, and on which cards.</p>\n");
    html.raw("<table>\n<thead><tr><th class=\"n\">Opcode</th><th>Name</th><th class=\"n\">Uses</th>"
             "<th class=\"n\">Cards</th><th>On cards</th></tr></thead>\n<tbody>\n");
    for (const auto &entry : _xref.opcodes) {
        html.raw("<tr id=\"o").number(entry.first).raw("\"><td class=\"n\">").number(entry.first);
        html.raw("</td><td>").raw(opcodeName(entry.first).c_str()).raw("</td><td class=\"n\">");
        html.number(entry.second.uses)
            .raw("</td><td class=\"n\">")
            .number(entry.second.cards)
            .raw("</td><td>");
        bool first = true;
        for (uint16 card : cardsOf[entry.first]) {
            html.raw(first ? "" : " ")
                .raw("<a href=\"")
                .raw(cardPageName(card))
                .raw("\">")
                .number(card)
                .raw("</a>");
            first = false;
        }
        html.raw("</td></tr>\n");
    }
    html.raw("</tbody>\n</table>\n");
    pageEnd(html);
    return html.page();
}
