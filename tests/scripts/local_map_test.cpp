// The card pages' local map: the SVG of small maps byte for byte, archive names escaped and cut in
// the boxes, the text alternative, and the bound on a column's boxes.

#include "scripts/html.h"
#include "scripts/local_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string drawn(const LocalMap &map) {
    Html html;
    writeLocalMap(html, map);
    return html.page();
}

LocalMapNode cardNode(uint16 id, const std::string &name, uint32 links = 1) {
    return {LocalMapNode::kCard, id, name, links};
}

size_t occurrences(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

TEST(LocalMapTest, ACardBetweenTwoNeighbours) {
    LocalMap map;
    map.id = 1;
    map.name = "hall";
    map.leadHere = {cardNode(3, "cellar")};
    map.leadsTo = {cardNode(2, "tower", 2)};
    EXPECT_EQ(
        drawn(map),
        "<svg class=\"local-map\" role=\"group\" aria-label=\"Map of card 1: 1 card leads here; it leads to "
        "1 "
        "card.\" viewBox=\"0 0 716 28\" width=\"716\" height=\"28\">\n"
        "<defs><marker id=\"arrow\" refX=\"8\" refY=\"4\" markerWidth=\"8\" markerHeight=\"8\" "
        "orient=\"auto\"><path d=\"M0 0L8 4L0 8z\"/></marker></defs>\n"
        "<g class=\"e\" marker-end=\"url(#arrow)\">\n"
        "<path d=\"M186 14L266 14\"/>\n"
        "<path d=\"M450 14L530 14\"/>\n"
        "</g>\n"
        "<a href=\"card-3.html\"><path d=\"M2 2h184v24h-184z\"/><text x=\"8\" y=\"18\">3 cellar</text></a>\n"
        "<a href=\"card-2.html\"><path d=\"M530 2h184v24h-184z\"/><text x=\"536\" y=\"18\">2 tower<tspan "
        "class=\"n\" x=\"708\">\u00d72</tspan></text></a>\n"
        "<g class=\"c\"><path d=\"M266 2h184v24h-184z\"/><text x=\"272\" y=\"18\">1 hall</text></g>\n"
        "</svg>\n");
}

// No card leads here: the card stands on the left, with the loop of its links to itself above it,
// and leads to a card the archive does not have and to a stack, neither of them a link.
TEST(LocalMapTest, AMissingCardAStackAndLinksToItself) {
    LocalMap map;
    map.id = 7;
    map.selfLinks = 2;
    map.leadsTo = {{LocalMapNode::kMissingCard, 9, std::string(), 1},
                   {LocalMapNode::kStack, 0, "changeStack(3, 1)", 4}};
    EXPECT_EQ(
        drawn(map),
        "<svg class=\"local-map\" role=\"group\" aria-label=\"Map of card 7: no other card leads here; it "
        "leads to 1 card, 1 stack and itself.\" viewBox=\"0 0 452 68\" width=\"452\" height=\"68\">\n"
        "<defs><marker id=\"arrow\" refX=\"8\" refY=\"4\" markerWidth=\"8\" markerHeight=\"8\" "
        "orient=\"auto\"><path d=\"M0 0L8 4L0 8z\"/></marker></defs>\n"
        "<g class=\"e\" marker-end=\"url(#arrow)\">\n"
        "<path d=\"M186 38L266 22\"/>\n"
        "<path d=\"M186 38L266 54\"/>\n"
        "<path d=\"M74 26C74 2 114 2 114 26\"/>\n"
        "</g>\n"
        "<text class=\"k\" x=\"120\" y=\"18\">\u00d72</text>\n"
        "<g class=\"m\"><path d=\"M266 10h184v24h-184z\"/><text x=\"272\" y=\"26\">9 (no card)</text></g>\n"
        "<g class=\"s\"><path d=\"M278 42h160a12 12 0 0 1 0 24h-160a12 12 0 0 1 0-24z\"/><text x=\"278\" "
        "y=\"58\">changeStack(3, 1)<tspan class=\"n\" x=\"444\">\u00d74</tspan></text></g>\n"
        "<g class=\"c\"><path d=\"M2 26h184v24h-184z\"/><text x=\"8\" y=\"42\">7</text></g>\n"
        "</svg>\n");
}

// Archive bytes are text in the boxes, cut with an ellipsis to what a box holds, and whole in the
// box's title; the text alternative is made of numbers only.
TEST(LocalMapTest, NamesAreEscapedAndCut) {
    const struct {
        std::string name;
        const char *title; // null when the name is not cut
        const char *label;
    } cases[] = {
        {"<script>alert(1)</script>", "2 &lt;script&gt;alert(1)&lt;/script&gt;",
         "2 &lt;script&gt;alert(1)&lt;/s\u2026"},
        {"\"&'\n\xe9\x01\x7f", nullptr, "2 \"&amp;'\n\xC3\xA9\xE2\x90\x81\xE2\x90\xA1"},
        // 20 bytes: with "2 ", the 22 characters a box holds.
        {"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9&&&&&&&&&&", nullptr,
         "2 "
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9&amp;&amp;&amp;&"
         "amp;&amp;"
         "&amp;&amp;&amp;&amp;&amp;"},
        {"\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9\xe9&&&&&&&&&&<",
         "2 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9&amp;&amp;&amp;&amp;"
         "&amp;&amp;&amp;&amp;&amp;&amp;&lt;",
         "2 "
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9&amp;&amp;&amp;&"
         "amp;&amp;"
         "&amp;&amp;&amp;&amp;\u2026"},
        {"", nullptr, "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        LocalMap map;
        map.id = 1;
        map.name = c.name;
        map.leadsTo = {cardNode(2, c.name)};
        const std::string svg = drawn(map);
        const std::string box = "<a href=\"card-2.html\">" +
                                (c.title ? "<title>" + std::string(c.title) + "</title>" : std::string()) +
                                "<path d=\"M266 2h184v24h-184z\"/><text x=\"272\" y=\"18\">" + c.label +
                                "</text></a>\n";
        EXPECT_NE(svg.find(box), std::string::npos) << svg;
        // The centre shows the same name.
        EXPECT_NE(svg.find(std::string("<text x=\"8\" y=\"18\">1") + (c.label + 1) + "</text></g>"),
                  std::string::npos)
            << svg;
        EXPECT_EQ(svg.find("<script"), std::string::npos);
        EXPECT_NE(svg.find("aria-label=\"Map of card 1: no other card leads here; it leads to 1 card.\""),
                  std::string::npos);
    }
    // The count of links takes room from the label.
    LocalMap counted;
    counted.id = 1;
    counted.leadsTo = {cardNode(2, "abcdefghijklmnopqrst", 15)};
    EXPECT_NE(
        drawn(counted).find("<title>2 abcdefghijklmnopqrst</title><path d=\"M266 2h184v24h-184z\"/><text "
                            "x=\"272\" y=\"18\">2 abcdefghijklmno\u2026<tspan class=\"n\" "
                            "x=\"444\">\u00d715</tspan></text></a>\n"),
        std::string::npos);
}

TEST(LocalMapTest, TheTextAlternativeCountsEachColumn) {
    const LocalMapNode stack = {LocalMapNode::kStack, 0, "changeStack(1)", 1};
    const struct {
        std::vector<LocalMapNode> leadHere, leadsTo;
        uint32 selfLinks;
        const char *text;
    } cases[] = {
        {{}, {}, 0, "Map of card 5: no other card leads here; it leads nowhere."},
        {{}, {}, 3, "Map of card 5: no other card leads here; it leads to itself."},
        {{cardNode(1, "a"), cardNode(2, "b")},
         {stack},
         0,
         "Map of card 5: 2 cards lead here; it leads to 1 stack."},
        {{cardNode(1, "a")},
         {cardNode(1, "a"), cardNode(2, "b"), stack, stack},
         1,
         "Map of card 5: 1 card leads here; it leads to 2 cards, 2 stacks and itself."},
    };
    for (const auto &c : cases) {
        LocalMap map;
        map.id = 5;
        map.leadHere = c.leadHere;
        map.leadsTo = c.leadsTo;
        map.selfLinks = c.selfLinks;
        const std::string svg = drawn(map);
        EXPECT_EQ(svg.substr(0, svg.find("\" viewBox")),
                  std::string("<svg class=\"local-map\" role=\"group\" aria-label=\"") + c.text);
    }
}

// A column shows at most kMaxColumnNodes boxes and says how many more there are: the drawing of a
// card that thousands of cards lead to is as large as that of one with a few more than the bound.
TEST(LocalMapTest, AColumnShowsABoundedNumberOfBoxes) {
    const size_t bound = LocalMap::kMaxColumnNodes;
    const struct {
        size_t count;
        const char *more; // the note under the column, or null
    } cases[] = {{bound, nullptr}, {bound + 1, "and 1 more"}, {60000, "and 59988 more"}};
    std::vector<size_t> sizes;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        LocalMap map;
        map.id = 1;
        for (size_t i = 0; i < c.count; i++) {
            map.leadHere.push_back(cardNode((uint16)(2 + i), "here"));
            map.leadsTo.push_back(cardNode((uint16)(2 + i), "there"));
        }
        const std::string svg = drawn(map);
        EXPECT_EQ(occurrences(svg, "<a href="), 2 * bound);
        EXPECT_EQ(occurrences(svg, "L266 "), bound); // the edges into the card
        EXPECT_EQ(occurrences(svg, "<path d=\"M450 "), bound);
        EXPECT_NE(svg.find(">" + std::to_string(bound + 1) + " here<"), std::string::npos);
        EXPECT_EQ(svg.find(">" + std::to_string(bound + 2) + " here<"), std::string::npos);
        if (c.more) {
            EXPECT_NE(svg.find("<text class=\"k\" x=\"8\" y=\"402\">" + std::string(c.more) + "</text>\n"),
                      std::string::npos)
                << svg;
            EXPECT_NE(svg.find("<text class=\"k\" x=\"536\" y=\"402\">" + std::string(c.more) + "</text>\n"),
                      std::string::npos);
            EXPECT_NE(svg.find("viewBox=\"0 0 716 412\""), std::string::npos);
        } else {
            EXPECT_EQ(svg.find("more</text>"), std::string::npos);
            EXPECT_NE(svg.find("viewBox=\"0 0 716 380\""), std::string::npos);
        }
        sizes.push_back(svg.size());
    }
    // The notes' "59988" for "1", the text alternative's "60000" for "13", twice each.
    EXPECT_EQ(sizes[2], sizes[1] + size_t{2 * 4 + 2 * 3});
}

} // namespace
