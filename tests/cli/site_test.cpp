// mohawk site run as a child process: the script lines of every card page read back and compared
// with what mohawk-scripts prints for the card, archive bytes escaped wherever a page shows them,
// damaged cards, the same bytes on every run, and the usage and folder errors as literal text.

#include "engines/mohawk/archive.h"
#include "scripts/html.h"
#include "scripts/local_map.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"
#include "tool/name_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

// The dump's lines of one card without its banners: what mohawk-scripts prints for the card's CARD
// and HSPT resources, or for an archive of an older layout, which mohawk-scripts does not read, what
// `mohawk scripts` prints for the card.
std::string dumpLines(const std::string &archive, bool mhwk, uint16 id, bool hasCard = true) {
    std::string out;
    if (!mhwk) {
        out = mohawk({"scripts", archive, std::to_string(id)}).out;
    } else {
        for (const char *tag : {"CARD", "HSPT"})
            if (hasCard || std::string(tag) == "HSPT")
                out +=
                    runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", archive, tag, std::to_string(id)}).out;
    }
    return std::regex_replace(out, std::regex("\n\nDumping scripts for card [0-9]+( hotspots)?!\n=+\n\n"),
                              "");
}

// The text of every <pre class="dump"> of a page, as a browser reads it, turned back into the bytes
// that the dump prints: the markup dropped, the references and UTF-8 decoded, a control picture read
// as its control byte, any other character as its Latin-1 byte.
std::string pageDumpText(const std::string &page) {
    std::string markup;
    const std::string open = "<pre class=\"dump\" tabindex=\"0\">";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        markup += page.substr(at, page.find("</pre>", at) - at);
    }
    std::string text;
    bool inTag = false;
    for (size_t i = 0; i < markup.size(); i++) {
        char c = markup[i];
        if (inTag) {
            inTag = c != '>';
        } else if (c == '<') {
            inTag = true;
        } else if (c == '&') {
            size_t end = markup.find(';', i);
            std::string name = markup.substr(i + 1, end - i - 1);
            static const std::map<std::string, char> kReferences = {
                {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"#39", '\''}};
            EXPECT_EQ(kReferences.count(name), 1u) << name;
            text += kReferences.count(name) ? kReferences.at(name) : '?';
            i = end;
        } else {
            text += c;
        }
    }
    std::string bytes;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = (unsigned char)text[i];
        if (c < 0x80) {
            bytes += (char)c;
        } else if ((c & 0xE0) == 0xC0) {
            bytes += (char)(((c & 0x1F) << 6) | (text[++i] & 0x3F));
        } else {
            unsigned codePoint = ((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
            i += 2;
            EXPECT_TRUE(codePoint >= 0x2400 && codePoint <= 0x2421) << codePoint;
            bytes += (char)(codePoint == 0x2421 ? 0x7F : codePoint - 0x2400);
        }
    }
    return bytes;
}

// An archive of cards 1 to `last`, card 1 of the resource `first` and the others without scripts.
Bytes cardsArchive(uint16 last, const Bytes &first) {
    std::vector<ResourceSpec> cards = {{kTagCARD, 1, first}};
    for (uint16 id = 2; id <= last; id++)
        cards.push_back({kTagCARD, id, card(scripts({}))});
    return mohawkArchiveOf(cards);
}

class SiteCommandTest : public testing::Test {
protected:
    // A path in the test's temporary directory where nothing is.
    static std::string freshPath(const std::string &name) {
        std::string path = testing::TempDir() + "site-" + std::to_string(getpid()) + "-" + name;
        std::filesystem::remove_all(path);
        return path;
    }

    void TearDown() override {
        for (const std::string &folder : folders)
            std::filesystem::remove_all(folder);
    }

    std::string site(const std::string &archive, const std::string &name, CommandResult &result) {
        std::string folder = freshPath(name);
        folders.push_back(folder);
        result = mohawk({"site", archive, "-o", folder});
        return folder + "/";
    }

    std::vector<std::string> folders;
};

// The cards of the shared test archives whose data is whole: their pages hold exactly the dump's
// lines, the card's own scripts first, then each hotspot's "Hotspot <i>:" and scripts.
TEST_F(SiteCommandTest, CardPagesHoldTheDumpsLines) {
    const std::map<std::string, std::vector<uint16>> intact = {
        {"MHWK", {1, 2, 4, 5}}, {"old layout 0", {1, 2}}, {"old layout 1", {1, 2}}, {"old layout 2", {1, 2}}};
    for (const auto &archive : scriptTestArchives()) {
        SCOPED_TRACE(archive.first);
        NamedTempFile file(archive.second);
        CommandResult r;
        std::string folder = site(file.path(), "lines", r);
        for (uint16 id : intact.at(archive.first)) {
            SCOPED_TRACE(id);
            std::string page = readFile(folder + "card-" + std::to_string(id) + ".html");
            const bool mhwk = archive.first == "MHWK";
            EXPECT_EQ(pageDumpText(page), dumpLines(file.path(), mhwk, id, !(mhwk && id == 4)));
        }
        std::filesystem::remove_all(folder);
    }
}

// A card too deep to decode gets a page with what was decoded before the error, the error and its
// bytes; the others are written, and the run ends with status 1. Data that ends early is shown as far
// as it goes, with a note.
TEST_F(SiteCommandTest, DamagedCardsAmongGoodOnes) {
    NamedTempFile file(scriptTestArchives().front().second);
    CommandResult r;
    std::string folder = site(file.path(), "damaged", r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, namingArchive(file.path(), "mohawk: card 6: ERROR: Script nesting too deep!\n"));
    EXPECT_EQ(r.exitStatus, 1);
    std::string deep = readFile(folder + "card-6.html");
    EXPECT_NE(deep.find("</pre>\n<p class=\"error\">The CARD resource could not be read to its end: Script "
                        "nesting too deep. Above: what was read before the error.</p>\n<h2 id=\"hotspots\">"
                        "Hotspots</h2>\n<p class=\"note\">This card has no HSPT resource.</p>"),
              std::string::npos);
    // The bytes as hex, 32 a line in groups of 4, the last line as far as the bytes go.
    const std::string hex = deep.substr(deep.find("<details>"));
    EXPECT_EQ(hex.substr(0, hex.find('\n', hex.find('\n') + 1) + 1),
              "<details><summary>CARD resource, 1546 bytes</summary>\n<pre class=\"hex\" tabindex=\"0\">0000 "
              " cafef00d "
              "00010001 00010008 00020000 00010001 00010008 00020000 00010001\n");
    EXPECT_EQ(hex.substr(hex.find("\n0600 ")),
              "\n0600  00020000 00010001 0000\n</pre></details>\n</main>\n</body>\n"
              "</html>\n");
    // What was decoded: the dump's lines up to the one too deep (the case line of the branch at 255
    // tabs), then the ends of the branches open there, innermost first.
    std::string decoded = dumpLines(file.path(), true, 6);
    ASSERT_GT(decoded.size(), 1000u);
    std::string ends = std::string(255, '\t') + "}\n";
    for (int level = 253; level >= 1; level -= 2)
        ends += std::string(level + 2, '\t') + "break;\n" + std::string(level, '\t') + "}\n";
    EXPECT_EQ(pageDumpText(deep), decoded + ends);

    const std::string ended = "<p class=\"note\">The resource ends before its scripts do";
    std::string early = readFile(folder + "card-3.html");
    EXPECT_NE(early.find("</pre>\n" + ended), std::string::npos);
    EXPECT_NE(early.find(ended, early.find("<h2 id=\"hotspots\">")), std::string::npos);
    EXPECT_EQ(readFile(folder + "card-1.html").find(ended), std::string::npos);
    for (const char *name : {"index.html", "variables.html", "commands.html", "opcodes.html", "style.css",
                             "site.js", "card-1.html", "card-7.html"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + name)) << name;
}

// The stacks a card leads to, in its summary: in the order of their arguments as words (a list before
// the longer ones it begins), each with how often and linked to the line of its first changeStack,
// however many stacks and however long their lists.
TEST_F(SiteCommandTest, TheStacksACardLeadsTo) {
    const uint16 kChangeStack = 27;
    const std::vector<std::vector<uint16>> few = {{3, 1}, {3}, {2, 9}, {3, 1}, {3, 0}};
    std::vector<std::vector<uint16>> longer = few;
    longer.push_back({3, 1, 0, 5});
    longer.push_back({3, 1, 0});
    std::vector<std::vector<uint16>> many;
    std::string manyLeads;
    for (uint16 value = 65; value-- > 0;) {
        many.push_back({value});
        manyLeads = "<a href=\"#L" + std::to_string(66 - value) + "\">changeStack(" + std::to_string(value) +
                    ")</a>" + (value == 0 ? " \u00d72" : "") + (manyLeads.empty() ? "" : ", ") + manyLeads;
    }
    many.push_back({0});
    const struct {
        const char *name;
        std::vector<std::vector<uint16>> stacks; // the card's changeStacks, from line 2 on
        std::string leadsTo;
    } cases[] = {
        {"few", few,
         "<a href=\"#L4\">changeStack(2, 9)</a>, <a href=\"#L3\">changeStack(3)</a>, <a "
         "href=\"#L6\">changeStack(3, 0)</a>, <a href=\"#L2\">changeStack(3, 1)</a> \u00d72"},
        {"longer", longer,
         "<a href=\"#L4\">changeStack(2, 9)</a>, <a href=\"#L3\">changeStack(3)</a>, <a "
         "href=\"#L6\">changeStack(3, 0)</a>, <a href=\"#L2\">changeStack(3, 1)</a> \u00d72, <a "
         "href=\"#L8\">changeStack(3, 1, 0)</a>, <a href=\"#L7\">changeStack(3, 1, 0, 5)</a>"},
        {"many", many, manyLeads},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> commands;
        for (const std::vector<uint16> &stack : c.stacks)
            commands.push_back(call(kChangeStack, stack));
        NamedTempFile file(mohawkArchiveOf({{kTagNAME, kExternalCommandNamesId, nameResource({})},
                                            {kTagNAME, kVariableNamesId, nameResource({})},
                                            {kTagCARD, 1, card(scripts({{1, commands}}))}}));
        CommandResult r;
        const std::string page =
            readFile(site(file.path(), std::string("stacks-") + c.name, r) + "card-1.html");
        EXPECT_EQ(r.exitStatus, 0);
        const std::string open = "<dt>Leads to</dt><dd>";
        const size_t start = page.find(open) + open.size();
        EXPECT_EQ(page.substr(start, page.find("</dd>", start) - start), c.leadsTo);
    }
}

// A card whose lines are more than the block that a card's lines are made in before its summary (a
// MiB): its page is made by reading its scripts again, and says what the page of a smaller card would.
TEST_F(SiteCommandTest, ACardOfMoreLinesThanAPageHolds) {
    const std::vector<Bytes> many(40000, assign(1, 2));
    NamedTempFile file(mohawkArchiveOf(
        {{kTagNAME, kExternalCommandNamesId, nameResource({})},
         {kTagNAME, kVariableNamesId, nameResource({"door", "light"})},
         {kTagCARD, 1, card(scripts({{3, many}}))},
         {kTagHSPT, 1, hotspots({scripts({}), scripts({{1, {assign(0, 1)}}}), scripts({})})}}));
    CommandResult r;
    std::string folder = site(file.path(), "many-lines", r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    const std::string page = readFile(folder + "card-1.html");
    EXPECT_GT(page.size(), 1u << 20);
    EXPECT_EQ(pageDumpText(page), dumpLines(file.path(), true, 1));
    EXPECT_NE(page.find("<dt>Hotspots</dt><dd><a href=\"#hotspot-0\">0</a> <a href=\"#hotspot-1\">1</a> <a "
                        "href=\"#hotspot-2\">2</a></dd>\n</dl>\n<h2 id=\"scripts\">"),
              std::string::npos);
    // Its counts in the index, and its uses of setVariable (opcode 7), the first on line 2.
    EXPECT_NE(readFile(folder + "index.html")
                  .find("<tr><td><a href=\"card-1.html\">1</a></td><td></td><td>1</td><td>3</td>"),
              std::string::npos);
    EXPECT_NE(readFile(folder + "o7.html")
                  .find("<tbody>\n<tr><td><a href=\"card-1.html#L2\">1</a></td><td></td><td>40001</td></tr>\n"
                        "</tbody>"),
              std::string::npos);
}

// Names with markup, quotes, ampersands, newlines, control bytes and bytes above 0x7F, in a card
// name, a variable name and an external command's name, wherever a page shows them.
TEST_F(SiteCommandTest, ArchiveBytesAreShownAsText) {
    const std::string hostile = "<script>alert(1)</script>\"&'\n\xe9\x01";
    const std::string asText = "&lt;script&gt;alert(1)&lt;/script&gt;\"&amp;'\n\xC3\xA9\xE2\x90\x81";
    NamedTempFile file(mohawkArchiveOf({
        {kTagNAME, kExternalCommandNamesId, nameResource({hostile})},
        {kTagNAME, kVariableNamesId, nameResource({hostile})},
        {kTagCARD, 1,
         card(scripts(
             {{1, {assign(0, 5), external(0, {1}), branch(0, {{1, {call(2, {2})}}}), call(2, {9})}}})),
         hostile},
        {kTagCARD, 2, card(scripts({})), "second"},
    }));
    CommandResult r;
    std::string folder = site(file.path(), "hostile", r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);

    std::string page = readFile(folder + "card-1.html");
    EXPECT_NE(page.find("<title>Card 1: " + asText + "</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Card 1: " + asText + "</h1>"), std::string::npos);
    EXPECT_EQ(pageDumpText(page), dumpLines(file.path(), true, 1));
    EXPECT_NE(page.find("\t<a href=\"v0.html\">" + asText + "</a> = <i>5</i>;\n\t<a href=\"x0.html\">" +
                        asText + "</a><i>(1)</i>;\n"),
              std::string::npos);
    // A card that is there is a link, one that is not is shown as missing.
    EXPECT_NE(page.find("\t\t\t<a href=\"o2.html\">switchCard</a><i>(<a href=\"card-2.html\">2</a>)</i>;\n"),
              std::string::npos);
    EXPECT_NE(
        page.find("\t<a href=\"o2.html\">switchCard</a><i>(<span class=\"missing\" title=\"no card 9 in "
                  "this archive\">9</span>)</i>;\n"),
        std::string::npos);
    const std::string second = readFile(folder + "card-2.html");
    // Its lines by the card they stand on, the name escaped.
    EXPECT_NE(second.find("<ul class=\"lines\">\n<li><a href=\"card-1.html\">1 " + asText +
                          "</a>: <a href=\"card-1.html#L6\">6</a></li>\n</ul>"),
              std::string::npos);
    EXPECT_NE(second.find("<dt>Leads here</dt><dd><a href=\"card-1.html\">1 " + asText +
                          "</a> (<a "
                          "href=\"#links-here\">the lines</a>)</dd>"),
              std::string::npos);
    // The maps: the name cut in its box, whole in the box's title.
    const std::string cut = "1 &lt;script&gt;alert(1)&lt;/s\u2026</text>";
    EXPECT_NE(second.find("<a href=\"card-1.html\"><title>1 " + asText + "</title>"), std::string::npos);
    EXPECT_NE(second.find(cut + "</a>\n"), std::string::npos);
    EXPECT_NE(page.find("<g class=\"c\"><title>1 " + asText + "</title>"), std::string::npos);
    EXPECT_NE(page.find(cut + "</g>\n"), std::string::npos);

    std::string index = readFile(folder + "index.html");
    EXPECT_NE(index.find("<td>" + asText + "</td>"), std::string::npos);
    EXPECT_NE(index.find("<li><a href=\"v0.html\">" + asText + "</a></li>"), std::string::npos);
    EXPECT_NE(readFile(folder + "variables.html")
                  .find("<tr><td>0</td><td><a href=\"v0.html\">" + asText +
                        "</a></td><td>1</td><td>0</td><td>1</td><td>2</td><td>1</td><td>1</td></tr>"),
              std::string::npos);
    EXPECT_NE(readFile(folder + "v0.html").find("<h1>Variable 0: " + asText + "</h1>"), std::string::npos);
    EXPECT_NE(readFile(folder + "x0.html")
                  .find("<tr><td><a href=\"card-1.html#L3\">1</a></td><td>" + asText +
                        "</td><td></td><td>1</td><td>(1)</td></tr>"),
              std::string::npos);
    for (const char *name : {"index.html", "card-1.html", "card-2.html", "variables.html", "commands.html",
                             "v0.html", "x0.html"})
        EXPECT_EQ(readFile(folder + name).find("<script>alert"), std::string::npos) << name;
}

// An archive read from standard input is named "-" and has no size on the index.
TEST_F(SiteCommandTest, StandardInput) {
    NamedTempFile file(scriptTestArchives().front().second);
    const std::string folder = freshPath("stdin");
    folders.push_back(folder);
    CommandResult r =
        runShell("mohawk site - -o " + shellQuoted(folder) + " < " + shellQuoted(file.path()), MOHAWK_PATH);
    EXPECT_EQ(r.err, "mohawk: standard input: card 6: ERROR: Script nesting too deep!\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(
        readFile(folder + "/index.html")
            .find(
                "<dl>\n<dt>Path</dt><dd>-</dd>\n<dt>Layout</dt><dd>Mohawk (MHWK/RSRC)</dd>\n<dt>Cards</dt>"),
        std::string::npos);
    CommandResult named;
    std::string other = site(file.path(), "named", named);
    EXPECT_NE(readFile(other + "index.html").find("</dd>\n<dt>Size</dt><dd>"), std::string::npos);
}

// The same archive gives the same bytes, whether or not Graphviz is there.
TEST_F(SiteCommandTest, TheSameArchiveGivesTheSameBytes) {
    NamedTempFile file(scriptTestArchives().front().second);
    CommandResult first, second;
    std::string one = site(file.path(), "first", first);
    std::string two = site(file.path(), "second", second);
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(one))
        names.push_back(entry.path().filename().string());
    // 8 pages and files, 7 cards, 3 variables, 2 external commands and 8 opcodes
    EXPECT_EQ(names.size(), 28u);
    for (const std::string &name : names)
        EXPECT_EQ(readFile(one + name), readFile(two + name)) << name;
}

// The pages are made by several threads: one or eight of them write the same bytes, the messages and
// the exit status of a damaged card included. 120 cards that lead to one another, with variables,
// external commands and hotspots, and one card nested too deep.
TEST_F(SiteCommandTest, TheSameBytesWhateverTheThreads) {
    std::vector<ResourceSpec> resources = {{kTagNAME, kVariableNamesId, nameResource({"a", "b", "c"})},
                                           {kTagNAME, kExternalCommandNamesId, nameResource({"x"})}};
    for (uint16 id = 1; id <= 120; id++) {
        Bytes list = scripts(
            {{0, {assign(id % 7, id), call(2, {(uint16)(id % 120 + 1)}), external(id % 3, {id})}},
             {2, {branch(id % 5, {{1, {increment(3, 1)}}, {2, {call(2, {(uint16)(id / 2 + 1)})}}})}}});
        resources.push_back(
            {kTagCARD, id,
             id == 60 ? card(concat({wordsBE({1, 1}), nestedSwitches(128, wordsBE({0}))})) : card(list)});
        if (id % 4 == 0)
            resources.push_back(
                {kTagHSPT, id, hotspots({scripts({{1, {call(2, {(uint16)(id - 1)})}}}), scripts({})})});
    }
    NamedTempFile file(mohawkArchiveOf(resources));
    std::map<std::string, std::map<std::string, std::string>> sites;
    std::map<std::string, CommandResult> results;
    for (const char *threads : {"1", "8"}) {
        setenv("MOHAWK_SITE_THREADS", threads, 1);
        std::string folder = site(file.path(), std::string("threads-") + threads, results[threads]);
        unsetenv("MOHAWK_SITE_THREADS");
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            sites[threads][entry.path().filename().string()] = readFile(entry.path().string());
    }
    EXPECT_EQ(results["1"].err,
              namingArchive(file.path(), "mohawk: card 60: ERROR: Script nesting too deep!\n"));
    EXPECT_EQ(results["1"].exitStatus, 1);
    EXPECT_EQ(results["8"].err, results["1"].err);
    EXPECT_EQ(results["8"].exitStatus, 1);
    // The files, the cards, the variables, commands and opcodes
    EXPECT_EQ(sites["1"].size(), 8u + 120u + 7u + 3u + 5u);
    EXPECT_TRUE(sites["1"] == sites["8"]);
    for (const auto &page : sites["1"])
        EXPECT_EQ(page.second, sites["8"][page.first]) << page.first;
}

TEST_F(SiteCommandTest, ThreadsSetting) {
    NamedTempFile file(scriptTestArchives().front().second);
    for (const char *value : {"0", "65", "two", "+2", "2x"}) {
        setenv("MOHAWK_SITE_THREADS", value, 1);
        CommandResult r;
        std::string folder = site(file.path(), "threads-setting", r);
        unsetenv("MOHAWK_SITE_THREADS");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("mohawk: MOHAWK_SITE_THREADS must be a number from 1 to 64, not '") +
                             value + "'\n");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    // Set but empty is as if not set.
    setenv("MOHAWK_SITE_THREADS", "", 1);
    CommandResult r;
    std::string folder = site(file.path(), "threads-empty", r);
    unsetenv("MOHAWK_SITE_THREADS");
    EXPECT_EQ(r.exitStatus, 1) << r.err; // the shared archive's damaged card
    EXPECT_TRUE(std::filesystem::exists(folder + "index.html"));
}

// The map section of a card page, up to the next heading.
std::string mapSection(const std::string &page) {
    const size_t start = page.find("<h2 id=\"map\">");
    return page.substr(start, page.find("<h2 id=\"bytes\">") - start);
}

// Each card page's map is drawn by mohawk itself, whether or not Graphviz is there: the card's
// neighbours from all its scripts (its hotspots' too) and from those of the cards that lead to it,
// one box per neighbour with the number of its links. The index's map is Graphviz's.
TEST_F(SiteCommandTest, CardMapsAndTheIndexMap) {
    const uint16 kSwitchCard = 2, kChangeStack = 27;
    NamedTempFile file(mohawkArchiveOf({
        {kTagCARD, 1,
         card(scripts({{1,
                        {call(kSwitchCard, {2}), call(kSwitchCard, {9}), call(kChangeStack, {3, 1}),
                         call(kSwitchCard, {1}), call(kSwitchCard, {2})}}})),
         "a"},
        {kTagHSPT, 1, hotspots({scripts({{4, {call(kSwitchCard, {2}), call(kChangeStack, {3, 1})}}})})},
        {kTagCARD, 2, card(scripts({{1, {call(kSwitchCard, {1})}}})), "b"},
        {kTagCARD, 3, card(scripts({{1, {call(kSwitchCard, {1})}}, {2, {call(kSwitchCard, {1})}}})), "c"},
    }));
    LocalMap one;
    one.id = 1;
    one.name = "a";
    one.leadHere = {{LocalMapNode::kCard, 2, "b", 1}, {LocalMapNode::kCard, 3, "c", 2}};
    one.leadsTo = {{LocalMapNode::kCard, 2, "b", 3},
                   {LocalMapNode::kMissingCard, 9, "", 1},
                   {LocalMapNode::kStack, 0, "changeStack(3, 1)", 2}};
    one.selfLinks = 1;
    Html expected;
    expected.raw("<h2 id=\"map\">Map</h2>\n");
    writeLocalMap(expected, one);
    LocalMap three;
    three.id = 3;
    three.name = "c";
    three.leadsTo = {{LocalMapNode::kCard, 1, "a", 2}};
    Html expectedThree;
    expectedThree.raw("<h2 id=\"map\">Map</h2>\n");
    writeLocalMap(expectedThree, three);

    CommandResult r;
    std::string folder = site(file.path(), "map", r);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(mapSection(readFile(folder + "card-1.html")), expected.page());
    EXPECT_EQ(mapSection(readFile(folder + "card-3.html")), expectedThree.page());
    std::string index = readFile(folder + "index.html");
    const bool hasDot = runCommand("/usr/bin/env", {"env", "sh", "-c", "command -v dot"}).exitStatus == 0;
    if (hasDot) {
        EXPECT_NE(index.find("<div class=\"map\">\n<svg role=\"group\" aria-label=\"The card map\""),
                  std::string::npos);
        EXPECT_NE(index.find("<a xlink:href=\"card-2.html\" xlink:title=\"2 b\" target=\"_top\">"),
                  std::string::npos);
    }

    // A map larger than Graphviz draws in reasonable time is left out, and the index says so.
    NamedTempFile large(cardsArchive(401, card(scripts({}))));
    std::string largeSite = site(large.path(), "large-map", r);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(
        readFile(largeSite + "index.html")
            .find("<h2>Card map</h2>\n<p class=\"note\">The card map is left out: it has more than 400 "
                  "nodes or 400 edges, more than Graphviz draws in reasonable time. <code>mohawk map</code> "
                  "writes it in DOT for other tools.</p>\n"),
        std::string::npos);

    const char *path = getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    std::string without = site(file.path(), "no-map", r);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(r.err, testing_support::namingArchive(file.path(),
                                                    "mohawk: WARNING: No 'NAME' resource with id 3!\n"
                                                    "mohawk: WARNING: No 'NAME' resource with id 4!\n"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(
        readFile(without + "index.html")
            .find(
                "<h2>Card map</h2>\n<p class=\"note\">The card map needs Graphviz: with its <code>dot</code> "
                "program on the PATH, <code>mohawk site</code> draws it here.</p>\n"),
        std::string::npos);
    EXPECT_EQ(mapSection(readFile(without + "card-1.html")), expected.page());

    // --no-maps: no map, whether or not Graphviz is there.
    const std::string unmapped = freshPath("no-maps");
    folders.push_back(unmapped);
    r = mohawk({"site", "--no-maps", file.path(), "-o", unmapped});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(readFile(unmapped + "/index.html")
                  .find("<h2>Card map</h2>\n<p class=\"note\">The card map is left out, as <code>mohawk site "
                        "--no-maps</code> asked.</p>\n"),
              std::string::npos);
    EXPECT_EQ(
        mapSection(readFile(unmapped + "/card-1.html")),
        "<h2 id=\"map\">Map</h2>\n<p class=\"note\">The map of this card and its neighbours is left out, "
        "as <code>mohawk site --no-maps</code> asked.</p>\n");
}

// The graph dot reads is a temporary file under TMPDIR: a folder where none can be made stops the
// run before the site's folder is made, as a full disk there does (tests/faults).
TEST_F(SiteCommandTest, AMapThatCannotBeDrawnWritesNoSite) {
    if (runCommand("/usr/bin/env", {"env", "sh", "-c", "command -v dot"}).exitStatus != 0)
        GTEST_SKIP() << "no dot on the PATH";
    const std::string folder = freshPath("no-temporary");
    folders.push_back(folder);
    const CommandResult r =
        runShell("TMPDIR=/nonexistent " + shellQuoted(MOHAWK_PATH) + " site " +
                 shellQuoted(MOHAWK_SOURCE_DIR "/examples/example.mhk") + " -o " + shellQuoted(folder));
    EXPECT_EQ(r.err, "mohawk: /nonexistent: cannot make a temporary file for 'dot': No such file or "
                     "directory; no site written\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SiteCommandTest, UsageAndFolderErrors) {
    NamedTempFile file(scriptTestArchives().front().second);
    const std::string existing = freshPath("existing");
    std::filesystem::create_directory(existing);
    folders.push_back(existing);
    const struct {
        std::vector<std::string> arguments;
        std::string err;
        int status;
    } cases[] = {
        {{"site", file.path()},
         "mohawk: site needs -o DIR, the folder to write\nTry 'mohawk site --help'.\n",
         2},
        {{"site", "-o", "x"}, "mohawk: site takes one ARCHIVE\nTry 'mohawk site --help'.\n", 2},
        {{"site", file.path(), file.path(), "-o", "x"},
         "mohawk: site takes one ARCHIVE\nTry 'mohawk site --help'.\n",
         2},
        {{"site", file.path(), "-o", ""}, "mohawk: DIR must not be empty\nTry 'mohawk site --help'.\n", 2},
        {{"site", file.path(), "-o", existing},
         "mohawk: " + existing + ": already exists; the site goes into a new folder\n",
         1},
        {{"site", "/nonexistent/a.mhk", "-o", existing + "/new"},
         "mohawk: /nonexistent/a.mhk: No such file or directory\n",
         1},
    };
    for (const auto &c : cases) {
        CommandResult r = mohawk(c.arguments);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err) << c.arguments.back();
        EXPECT_EQ(r.exitStatus, c.status);
    }
    EXPECT_TRUE(std::filesystem::is_empty(existing));

    CommandResult help = mohawk({"site", "--help"});
    EXPECT_EQ(help.out, mohawkUsage("site"));
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.exitStatus, 0);
}

} // namespace

namespace {

// The findings of mohawk lint: a page of them all, each linked to its line (which site.js marks), and
// each card's in its summary.
TEST_F(SiteCommandTest, FindingsLinkToTheirLines) {
    NamedTempFile file(mohawkArchiveOf({{kTagNAME, kExternalCommandNamesId, nameResource({})},
                                        {kTagNAME, kVariableNamesId, nameResource({"doorOpen"})},
                                        {kTagCARD, 1, card(scripts({{1, {assign(0, 1), call(2, {9})}}}))},
                                        {kTagCARD, 2, card(scripts({{1, {call(2, {1})}}}))}}));
    CommandResult r;
    const std::string folder = site(file.path(), "findings", r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    const std::string page = readFile(folder + "findings.html");
    EXPECT_NE(
        page.find("<p>3 findings: 1 error, 0 warnings, 2 notes.</p>\n<ul class=\"findings\">\n"
                  "<li><span class=\"error\">error</span> <a href=\"card-1.html#L3\">card 1, Stream Type "
                  "1, line 3</a>: <code>missing-card</code> switchCard(9) leads to card 9, which the "
                  "archive does not have</li>\n"
                  "<li><span class=\"note\">note</span> <a href=\"card-1.html#L2\">card 1, Stream Type "
                  "1, line 2</a>: <code>unused-variable</code> variable doorOpen is set but no script of "
                  "the title tests it or passes it on</li>\n"
                  "<li><span class=\"note\">note</span> <a href=\"card-2.html\">card 2</a>: "
                  "<code>unreached-card</code> no switchCard of the title leads to card 2</li>\n"),
        std::string::npos)
        << page;
    EXPECT_NE(page.find("<a href=\"findings.html\" aria-current=\"page\">Findings</a>"), std::string::npos);
    const std::string card1 = readFile(folder + "card-1.html");
    EXPECT_NE(card1.find("<dt>Findings</dt><dd><ul class=\"findings\"><li><span class=\"error\">error</span> "
                         "<a href=\"#L3\">Stream Type 1, line 3</a>: <code>missing-card</code>"),
              std::string::npos);
}

} // namespace
