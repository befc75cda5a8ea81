#include "scripts/card_map.h"

#include "scripts/report_text.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <tuple>
#include <vector>

namespace {

// An edge: from a card's scripts (the card's own or one hotspot's) to a card id or to a changeStack
// node. The stack nodes are numbered in the order of their argument lists, so that edges compare as
// the graph lists them.
struct Edge {
    uint16 from;
    std::optional<uint16> hotspot;
    bool toStack;
    uint32 to; // the card id, or the stack node's number

    bool operator<(const Edge &other) const {
        return std::tie(from, hotspot, toStack, to) <
               std::tie(other.from, other.hotspot, other.toStack, other.to);
    }
    bool operator==(const Edge &other) const {
        return std::tie(from, hotspot, toStack, to) ==
               std::tie(other.from, other.hotspot, other.toStack, other.to);
    }
};

void writeStackNodeId(TextBuffer &out, Words arguments) {
    out.text("stack");
    for (uint16 argument : arguments) {
        out.character('_');
        out.decimal(argument);
    }
}

struct WordsBefore {
    bool operator()(Words a, Words b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
    }
};

// The changeStack nodes: each distinct argument list, and its number in their order.
typedef std::map<Words, uint32, WordsBefore> StackNodes;

StackNodes stackNodes(const CrossReference &xref) {
    StackNodes nodes;
    for (const CardLink &link : xref.links)
        if (link.opcode == kOpcodeChangeStack)
            nodes.emplace(xref.arguments(link), 0);
    uint32 number = 0;
    for (auto &node : nodes)
        node.second = number++;
    return nodes;
}

} // namespace

std::string dotLabelText(const String &text) {
    std::string out;
    for (uint32 i = 0; i < text.size(); i++) {
        const byte c = (byte)text.c_str()[i];
        char escape[16];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '&') {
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

void writeCardMapDot(FILE *file, const CrossReference &xref) {
    enum NodeKind : uint8 { kNoNode, kMissingCard, kCard };
    std::vector<NodeKind> cardNodes(65536, kNoNode); // by card id
    // The ids that have a node, so that the nodes are written without a walk over every id.
    std::vector<uint16> nodeIds;
    for (const CardEntry &card : xref.cards) {
        if (cardNodes[card.id] == kNoNode)
            nodeIds.push_back(card.id);
        cardNodes[card.id] = card.hasCard ? kCard : kMissingCard;
    }
    const StackNodes stacks = stackNodes(xref);
    // The links stand in script order, so those of one card come together, the cards ascending: each
    // card's edges are put in order and made distinct on their own.
    std::vector<Edge> edges;
    size_t cardEdges = 0; // where the edges of the card being read start
    for (size_t i = 0; i < xref.links.size(); i++) {
        const CardLink &link = xref.links[i];
        const ScriptPlace &place = xref.placeOf(link);
        Edge edge{place.card, place.hotspot, false, 0};
        std::optional<uint16> target = xref.targetCard(link);
        if (link.opcode == kOpcodeChangeStack) {
            edge.toStack = true;
            edge.to = stacks.at(xref.arguments(link));
            edges.push_back(edge);
        } else if (target) { // a switchCard without arguments leads nowhere
            edge.to = *target;
            edges.push_back(edge);
            if (cardNodes[*target] == kNoNode) {
                cardNodes[*target] = kMissingCard;
                nodeIds.push_back(*target);
            }
        }
        if (i + 1 == xref.links.size() || xref.placeOf(xref.links[i + 1]).card != place.card) {
            std::sort(edges.begin() + cardEdges, edges.end());
            edges.erase(std::unique(edges.begin() + cardEdges, edges.end()), edges.end());
            cardEdges = edges.size();
        }
    }
    assert(std::is_sorted(edges.begin(), edges.end()));

    ReportOutput out(file);
    out.text("digraph cards {");
    out.endLine();
    out.text("  node [shape=box];");
    out.endLine();
    std::sort(nodeIds.begin(), nodeIds.end());
    auto entry = xref.cards.begin(); // the first listed card from the id on
    for (uint16 id : nodeIds) {
        for (; entry != xref.cards.end() && entry->id < id; ++entry) {
        }
        out.text("  card_");
        out.decimal(id);
        out.text(" [label=\"");
        out.decimal(id);
        if (cardNodes[id] == kMissingCard)
            out.text("\\n(no card)\", style=dashed];");
        else if (entry->name.size() > 0)
            out.write("\\n" + dotLabelText(entry->name) + "\"];");
        else
            out.text("\"];");
        out.endLine();
    }
    for (const auto &node : stacks) {
        out.text("  ");
        writeStackNodeId(out, node.first);
        out.text(" [label=\"");
        out.write(callText(opcodeNames[kOpcodeChangeStack], node.first));
        out.text("\", shape=ellipse];");
        out.endLine();
    }
    std::vector<Words> stackArguments(stacks.size()); // by node number
    for (const auto &node : stacks)
        stackArguments[node.second] = node.first;
    for (const Edge &edge : edges) {
        if (out.failed())
            break;
        out.text("  card_");
        out.decimal(edge.from);
        out.text(" -> ");
        if (edge.toStack) {
            writeStackNodeId(out, stackArguments[edge.to]);
        } else {
            out.text("card_");
            out.decimal(edge.to);
        }
        const bool dashed = !edge.toStack && cardNodes[edge.to] != kCard;
        if (edge.hotspot) {
            out.text(" [label=\"hotspot ");
            out.decimal(*edge.hotspot);
            out.text(dashed ? "\", style=dashed]" : "\"]");
        } else if (dashed) {
            out.text(" [style=dashed]");
        }
        out.character(';');
        out.endLine();
    }
    out.character('}');
    out.endLine();
}
