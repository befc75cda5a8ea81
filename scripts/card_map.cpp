/*
 * Turns the cards and links of a cross-reference into DOT text in two passes. The first gathers
 * nodes and edges into ordered containers, which drop duplicates and fix the output order. The
 * second prints them, and edges reach their nodes by ids that must be spelled exactly as in the
 * node lines.
 */
#include "scripts/card_map.h"

#include "tool/script_reader.h"

#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

// A link's target: a card id, or a changeStack argument list.
struct Target {
    bool isStack;
    uint16 card;
    std::vector<uint16> stackArguments;

    // std::set treats two targets as one when neither is less, so a field left out here would
    // merge different links.
    bool operator<(const Target &other) const {
        return std::tie(isStack, card, stackArguments) <
               std::tie(other.isStack, other.card, other.stackArguments);
    }
};

struct Edge {
    uint16 from;
    std::optional<uint16> hotspot;
    Target to;

    // An empty hotspot sorts before any number, so a link from the card's own scripts stays
    // distinct from one of hotspot 0.
    bool operator<(const Edge &other) const {
        return std::tie(from, hotspot, to) < std::tie(other.from, other.hotspot, other.to);
    }
};

std::string stackNodeId(const std::vector<uint16> &arguments) {
    std::string id = "stack";
    for (uint16 argument : arguments)
        id += "_" + std::to_string(argument);
    return id;
}

std::string nodeId(const Target &target) {
    return target.isStack ? stackNodeId(target.stackArguments) : "card_" + std::to_string(target.card);
}

} // namespace

std::string dotLabelText(const String &text) {
    std::string out;
    for (uint32 i = 0; i < text.size(); i++) {
        // Where char is signed, 0xE9 would be negative and miss the 0x80 test without this cast.
        const byte c = (byte)text.c_str()[i];
        char escape[16];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '&') {
            // A name that holds the text &#233; must show as those six characters, not as the
            // entity.
            out += "&amp;";
        } else if (c >= 0x80) {
            snprintf(escape, sizeof(escape), "&#%u;", (uint)c);
            out += escape;
        } else if (c < 0x20 || c == 0x7F) {
            // A backslash of its own, so that Graphviz shows the four characters \xHH.
            snprintf(escape, sizeof(escape), "\\\\x%02X", (uint)c);
            out += escape;
        } else {
            out += (char)c;
        }
    }
    return out;
}

void writeCardMapDot(FILE *out, const CrossReference &xref) {
    std::map<uint16, bool> cardNodes; // id -> has a CARD resource
    for (const CardEntry &card : xref.cards)
        cardNodes[card.id] = card.hasCard;
    std::set<std::vector<uint16>> stackNodes;
    std::set<Edge> edges;
    for (const CardLink &link : xref.links) {
        Target to{false, 0, {}};
        if (link.opcode == kOpcodeChangeStack) {
            to.isStack = true;
            to.stackArguments = link.arguments;
            stackNodes.insert(link.arguments);
        } else if (std::optional<uint16> target = link.targetCard()) {
            to.card = *target;
            // insert leaves an existing id alone, so a card already marked true keeps its mark.
            cardNodes.insert({*target, false});
        } else {
            continue; // a switchCard without arguments leads nowhere
        }
        edges.insert(Edge{link.place.card, link.place.hotspot, to});
    }

    fprintf(out, "digraph cards {\n  node [shape=box];\n");
    for (const auto &node : cardNodes) {
        std::string label = std::to_string(node.first);
        // The line-break escape is added outside dotLabelText, which would double its backslash
        // and make it visible text.
        if (!node.second)
            label += "\\n(no card)";
        else if (xref.cardName(node.first).size() > 0)
            label += "\\n" + dotLabelText(xref.cardName(node.first));
        fprintf(out, "  card_%u [label=\"%s\"%s];\n", (uint)node.first, label.c_str(),
                node.second ? "" : ", style=dashed");
    }
    for (const std::vector<uint16> &arguments : stackNodes)
        fprintf(out, "  %s [label=\"%s\", shape=ellipse];\n", stackNodeId(arguments).c_str(),
                callText(opcodeNames[kOpcodeChangeStack], arguments).c_str());
    for (const Edge &edge : edges) {
        std::vector<std::string> attributes;
        if (edge.hotspot)
            attributes.push_back("label=\"hotspot " + std::to_string(*edge.hotspot) + "\"");
        // The first pass put each card target into cardNodes, so operator[] adds nothing here.
        if (!edge.to.isStack && !cardNodes[edge.to.card])
            attributes.emplace_back("style=dashed");
        std::string list;
        // Hotspot 0 to a missing card gives [label="hotspot 0", style=dashed]; without attributes
        // no brackets are printed.
        for (size_t i = 0; i < attributes.size(); i++)
            list += (i > 0 ? ", " : " [") + attributes[i];
        if (!list.empty())
            list += "]";
        fprintf(out, "  card_%u -> %s%s;\n", (uint)edge.from, nodeId(edge.to).c_str(), list.c_str());
    }
    fprintf(out, "}\n");
}
