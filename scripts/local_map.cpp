#include "scripts/local_map.h"

#include <algorithm>

namespace {

// The drawing's measures, in pixels. A box holds kBoxChars characters of the stylesheet's 13px
// monospace font (7.8 pixels each) between paddings of kPadding.
enum {
    kMargin = 2,    // around the drawing, so that no stroke is cut
    kWidth = 184,   // of a box
    kHeight = 24,   // of a box
    kPitch = 32,    // from one row to the next (even, so that a column's centre is a whole pixel)
    kGap = 80,      // between two columns, where the edges run
    kLoopRoom = 24, // above the centre, for the loop of its links to itself
    kPadding = 6,   // from a box's side to its text
    kBaseline = 16, // from a box's top to its text's baseline
    kBoxChars = 22,
};

static_assert(kHeight == 24, "boxPath spells out the height and its half");

const char kEllipsis[] = "\u2026";
const char kTimes[] = "\u00d7";

// A box's label: `prefix` (our own text) and `bytes` (the archive's), cut with an ellipsis to
// `room` characters. An archive byte is one character once escaped.
void label(Html &html, const std::string &prefix, const std::string &bytes, size_t room) {
    if (prefix.size() + bytes.size() <= room) {
        html.raw(prefix).text(bytes.data(), bytes.size());
        return;
    }
    const size_t kept = room - 1;
    if (kept <= prefix.size()) {
        html.raw(prefix.data(), kept).raw(kEllipsis);
        return;
    }
    html.raw(prefix).text(bytes.data(), kept - prefix.size()).raw(kEllipsis);
}

void boxPath(Html &html, int x, int y, bool rounded) {
    html.raw("<path d=\"M").number(rounded ? x + kHeight / 2 : x).raw(' ').number(y).raw('h');
    if (rounded) { // the ends are half circles, as a stack is drawn apart from the cards
        html.number(kWidth - kHeight).raw("a12 12 0 0 1 0 24h-").number(kWidth - kHeight);
        html.raw("a12 12 0 0 1 0-24z\"/>");
    } else {
        html.number(kWidth).raw("v24h-").number(kWidth).raw("z\"/>");
    }
}

// A line from (x1, y1) to (x2, y2).
void edge(Html &html, int x1, int y1, int x2, int y2) {
    html.raw("<path d=\"M").number(x1).raw(' ').number(y1);
    html.raw('L').number(x2).raw(' ').number(y2).raw("\"/>\n");
}

void textStart(Html &html, const char *cssClass, int x, int y) {
    html.raw("<text");
    if (cssClass)
        html.raw(" class=\"").raw(cssClass).raw('"');
    html.raw(" x=\"").number(x).raw("\" y=\"").number(y).raw("\">");
}

// One box at (x, y): a link to the card's page, or the centre, a dashed card or a stack, which link
// nowhere; with its label and, right-aligned, the count of its links when there are several. A label
// that is cut is given whole in the box's <title>, which a browser shows as its tooltip.
void node(Html &html, const LocalMapNode &node, int x, int y, bool centre) {
    const bool stack = node.kind == LocalMapNode::kStack;
    const bool linked = node.kind == LocalMapNode::kCard && !centre;
    if (linked)
        html.raw("<a href=\"card-").number(node.id).raw(".html\">");
    else
        html.raw(centre ? "<g class=\"c\">" : stack ? "<g class=\"s\">" : "<g class=\"m\">");
    std::string prefix;
    if (node.kind == LocalMapNode::kMissingCard)
        prefix = std::to_string(node.id) + " (no card)";
    else if (!stack)
        prefix = node.label.empty() ? std::to_string(node.id) : std::to_string(node.id) + ' ';
    const std::string &bytes = node.kind == LocalMapNode::kMissingCard ? std::string() : node.label;
    const std::string count = node.links > 1 ? std::to_string(node.links) : std::string();
    size_t room = stack ? kBoxChars - 1 : kBoxChars; // a stack's round ends take a character
    if (!count.empty())
        room -= count.size() + 2; // the count, its sign and a space before it
    if (prefix.size() + bytes.size() > room)
        html.raw("<title>").raw(prefix).text(bytes.data(), bytes.size()).raw("</title>");
    boxPath(html, x, y, stack);
    textStart(html, nullptr, x + (stack ? kHeight / 2 : kPadding), y + kBaseline);
    label(html, prefix, bytes, room);
    if (!count.empty()) { // a text chunk of its own, anchored at its end
        html.raw("<tspan class=\"n\" x=\"").number(x + kWidth - kPadding);
        html.raw("\">").raw(kTimes).raw(count).raw("</tspan>");
    }
    html.raw("</text>");
    html.raw(linked ? "</a>\n" : "</g>\n");
}

// "3 cards", "1 stack".
std::string counted(size_t count, const char *what) {
    return std::to_string(count) + ' ' + what + (count == 1 ? "" : "s");
}

// The text alternative: what each column holds, in numbers (the names are the boxes' own text).
std::string description(const LocalMap &map) {
    std::string text = "Map of card " + std::to_string(map.id) + ": ";
    const size_t here = map.leadHere.size();
    text += here == 0 ? "no other card leads here"
                      : counted(here, "card") + (here == 1 ? " leads" : " lead") + " here";
    size_t cards = 0, stacks = 0;
    for (const LocalMapNode &node : map.leadsTo)
        (node.kind == LocalMapNode::kStack ? stacks : cards)++;
    std::vector<std::string> parts;
    if (cards > 0)
        parts.push_back(counted(cards, "card"));
    if (stacks > 0)
        parts.push_back(counted(stacks, "stack"));
    if (map.selfLinks > 0)
        parts.emplace_back("itself");
    if (parts.empty()) {
        text += "; it leads nowhere";
    } else {
        text += "; it leads to ";
        for (size_t i = 0; i < parts.size(); i++)
            text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    }
    return text + '.';
}

// The rows a column takes: its nodes up to the bound, and one for the note of the others.
int rowsOf(const std::vector<LocalMapNode> &column) {
    const size_t shown = std::min<size_t>(column.size(), LocalMap::kMaxColumnNodes);
    return (int)(shown + (column.size() > shown));
}

} // namespace

void writeLocalMap(Html &html, const LocalMap &map) {
    const bool left = !map.leadHere.empty(), right = !map.leadsTo.empty();
    const int leftX = kMargin;
    const int centreX = kMargin + (left ? kWidth + kGap : 0);
    const int rightX = centreX + kWidth + kGap;
    const int width = (right ? rightX : centreX) + kWidth + kMargin;
    const int rows = std::max({1, rowsOf(map.leadHere), rowsOf(map.leadsTo)});
    // Room above the centre for its loop, which a tall drawing has already.
    const int top = kMargin + (map.selfLinks > 0 ? std::max(0, kLoopRoom - (rows - 1) * (kPitch / 2)) : 0);
    const int height = top + (rows - 1) * kPitch + kHeight + kMargin;
    // A column shorter than the others stands in the middle, as the centre does.
    auto rowY = [&](const std::vector<LocalMapNode> &column, size_t row) {
        return top + (rows - rowsOf(column)) * (kPitch / 2) + (int)row * kPitch;
    };
    const int centreY = top + (rows - 1) * (kPitch / 2);
    const int middle = kHeight / 2;

    html.raw("<svg class=\"local-map\" role=\"group\" aria-label=\"").raw(description(map));
    html.raw("\" viewBox=\"0 0 ").number(width).raw(' ').number(height).raw("\" width=\"").number(width);
    html.raw("\" height=\"").number(height).raw("\">\n");
    html.raw("<defs><marker id=\"arrow\" refX=\"8\" refY=\"4\" markerWidth=\"8\" markerHeight=\"8\" "
             "orient=\"auto\"><path d=\"M0 0L8 4L0 8z\"/></marker></defs>\n");

    // The edges first, so that the boxes cover their ends.
    html.raw("<g class=\"e\" marker-end=\"url(#arrow)\">\n");
    const struct {
        const std::vector<LocalMapNode> &column;
        bool in;
    } columns[] = {{map.leadHere, true}, {map.leadsTo, false}};
    for (const auto &side : columns) {
        const size_t shown = std::min<size_t>(side.column.size(), LocalMap::kMaxColumnNodes);
        for (size_t row = 0; row < shown; row++) {
            const int y = rowY(side.column, row) + middle;
            if (side.in)
                edge(html, leftX + kWidth, y, centreX, centreY + middle);
            else
                edge(html, centreX + kWidth, centreY + middle, rightX, y);
        }
    }
    if (map.selfLinks > 0) {
        // A loop from the centre's top back into it.
        const int from = centreX + kWidth / 2 - 20, to = centreX + kWidth / 2 + 20;
        html.raw("<path d=\"M").number(from).raw(' ').number(centreY).raw('C').number(from).raw(' ');
        html.number(centreY - kLoopRoom).raw(' ').number(to).raw(' ').number(centreY - kLoopRoom).raw(' ');
        html.number(to).raw(' ').number(centreY).raw("\"/>\n");
    }
    html.raw("</g>\n");
    if (map.selfLinks > 1) {
        textStart(html, "k", centreX + kWidth / 2 + 26, centreY - 8);
        html.raw(kTimes).number(map.selfLinks).raw("</text>\n");
    }

    for (const auto &side : columns) {
        const int x = side.in ? leftX : rightX;
        const size_t shown = std::min<size_t>(side.column.size(), LocalMap::kMaxColumnNodes);
        for (size_t row = 0; row < shown; row++)
            node(html, side.column[row], x, rowY(side.column, row), false);
        if (shown < side.column.size()) {
            textStart(html, "k", x + kPadding, rowY(side.column, shown) + kBaseline);
            html.raw("and ").number(side.column.size() - shown).raw(" more</text>\n");
        }
    }
    node(html, LocalMapNode{LocalMapNode::kCard, map.id, map.name, 1}, centreX, centreY, true);
    html.raw("</svg>\n");
}
