/*
 * Collects the links between cards as the edges of a directed graph and writes it in Graphviz's
 * DOT language. While edges are added, each distinct argument list of a stack change gets a number
 * on first use; finishing renumbers the lists in map order, so that the output does not depend on
 * which was met first. The writer finishes the edges itself, then puts out card nodes, stack nodes
 * and edges. An edge's target is a card id or a stack number, and only toStack tells which.
 */
#include "scripts/card_map.h"

#include "scripts/report_text.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <tuple>
#include <vector>

namespace {

// The separator keeps different argument lists apart: 1, 23 gives stack_1_23 and 12, 3 gives
// stack_12_3. Without arguments the id is plain "stack".
void writeStackNodeId(TextBuffer &out, const std::vector<uint16> &arguments) {
    out.text("stack");
    for (uint16 argument : arguments) {
        out.character('_');
        out.decimal(argument);
    }
}

} // namespace

// The source card compares first, so sorting one card's edges never moves them among another's.
bool CardMapEdges::Edge::operator<(const Edge &other) const {
    return std::tie(from, hotspot, toStack, to) <
           std::tie(other.from, other.hotspot, other.toStack, other.to);
}

// Compares the same fields as operator<, which puts equal edges side by side for std::unique to
// drop.
bool CardMapEdges::Edge::operator==(const Edge &other) const {
    return std::tie(from, hotspot, toStack, to) ==
           std::tie(other.from, other.hotspot, other.toStack, other.to);
}

// May be called repeatedly: edges already held are left alone. Cards must therefore keep ascending
// from call to call, and one card's links must not be split between calls.
void CardMapEdges::add(const CrossReference &xref) {
    // The links stand in script order, so those of one card come together, the cards ascending: each
    // card's edges are put in order and made distinct on their own.
    size_t cardEdges = _edges.size(); // where the edges of the card being read start
    for (size_t i = 0; i < xref.links.size(); i++) {
        const CardLink &link = xref.links[i];
        const ScriptPlace &place = xref.placeOf(link);
        Edge edge{place.card, place.hotspot, false, 0};
        if (link.opcode == kOpcodeChangeStack) {
            const Words arguments = xref.arguments(link);
            auto stack = _stacks.find(arguments);
            // The map's size is read before the insertion, so the first list gets 0 and the next
            // new one 1.
            if (stack == _stacks.end())
                stack = _stacks
                            .emplace(std::vector<uint16>(arguments.begin(), arguments.end()),
                                     (uint32)_stacks.size())
                            .first;
            edge.toStack = true;
            edge.to = stack->second;
            _edges.push_back(edge);
        } else if (std::optional<uint16> target = xref.targetCard(link)) {
            // A switchCard without arguments leads nowhere.
            edge.to = *target;
            _edges.push_back(edge);
        }
        // Closes a card's group at its last link, even if that link gave no edge. Targets 9, 3, 9
        // from one hotspot become 3, 9.
        if (i + 1 == xref.links.size() || xref.placeOf(xref.links[i + 1]).card != place.card) {
            std::sort(_edges.begin() + (std::ptrdiff_t)cardEdges, _edges.end());
            _edges.erase(std::unique(_edges.begin() + (std::ptrdiff_t)cardEdges, _edges.end()), _edges.end());
            cardEdges = _edges.size();
        }
    }
}

// With lists numbered 0 and 1 on first use but standing the other way round in the map, number
// becomes {1, 0} and edges to 0 now point to 1. A second call changes nothing.
void CardMapEdges::finish() {
    std::vector<uint32> number(_stacks.size()); // by the number of first use
    uint32 next = 0;
    for (auto &stack : _stacks) {
        number[stack.second] = next;
        stack.second = next++;
    }
    // Each card's edges stay distinct, the numbers being renamed one for one; only the order of a
    // card's edges whose numbers changed may.
    for (auto first = _edges.begin(); first != _edges.end();) {
        auto end = first;
        bool renumbered = false;
        for (; end != _edges.end() && end->from == first->from; ++end) {
            if (end->toStack) {
                renumbered = renumbered || number[end->to] != end->to;
                end->to = number[end->to];
            }
        }
        if (renumbered)
            std::sort(first, end);
        first = end;
    }
    assert(std::is_sorted(_edges.begin(), _edges.end()));
}

std::string dotLabelText(const String &text) {
    std::string out;
    for (uint32 i = 0; i < text.size(); i++) {
        // As a plain char, a byte from 0x80 up could be negative and miss the range tests below.
        const byte c = (byte)text.c_str()[i];
        char escape[16];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c == '&') {
            // Graphviz decodes character entities in labels, so a bare ampersand could change the
            // text shown.
            out += "&amp;";
        } else if (c >= 0x80) {
            // The byte's value serves as the character code: 0xE9 becomes &#233;, shown as é.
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

int writeCardMapDot(FILE *file, const CrossReference &xref) {
    CardMapEdges edges;
    edges.add(xref);
    return writeCardMapDot(file, xref.cards, edges);
}

// The cards must stand in ascending id order, since their names are found in a single forward
// pass. The edges are changed: they get their final numbers here.
int writeCardMapDot(FILE *file, const std::vector<CardEntry> &cards, CardMapEdges &edges) {
    edges.finish();
    enum NodeKind : uint8 { kNoNode, kMissingCard, kCard };
    std::vector<NodeKind> cardNodes(65536, kNoNode); // by card id
    // The ids that have a node, so that the nodes are written without a walk over every id.
    std::vector<uint16> nodeIds;
    for (const CardEntry &card : cards) {
        if (cardNodes[card.id] == kNoNode)
            nodeIds.push_back(card.id);
        // A card that has only hotspots is drawn like one that is absent.
        cardNodes[card.id] = card.hasCard ? kCard : kMissingCard;
    }
    for (const CardMapEdges::Edge &edge : edges._edges) {
        // toStack has to be tested first, because a stack number would otherwise be taken for a
        // card id.
        if (!edge.toStack && cardNodes[edge.to] == kNoNode) {
            cardNodes[edge.to] = kMissingCard;
            nodeIds.push_back((uint16)edge.to);
        }
    }

    ReportOutput out(file);
    out.text("digraph cards {");
    out.endLine();
    out.text("  node [shape=box];");
    out.endLine();
    std::sort(nodeIds.begin(), nodeIds.end());
    auto entry = cards.begin(); // the first listed card from the id on
    for (uint16 id : nodeIds) {
        for (; entry != cards.end() && entry->id < id; ++entry) {
        }
        out.text("  card_");
        out.decimal(id);
        out.text(" [label=\"");
        out.decimal(id);
        // This test comes before entry is used: for an id known only as a link's target, entry may
        // be at the end of the list or on a later card.
        if (cardNodes[id] == kMissingCard)
            out.text("\\n(no card)\", style=dashed];");
        else if (entry->name.size() > 0)
            out.write("\\n" + dotLabelText(entry->name) + "\"];");
        else
            out.text("\"];");
        out.endLine();
    }
    // Inverts the map for the edges below. The numbers run from 0 without gaps, so every slot is
    // filled, and the pointers hold as long as the map is not changed.
    std::vector<const std::vector<uint16> *> stackArguments(edges._stacks.size()); // by node number
    for (const auto &node : edges._stacks) {
        stackArguments[node.second] = &node.first;
        out.text("  ");
        writeStackNodeId(out, node.first);
        out.text(" [label=\"");
        out.write(callText(opcodeNames[kOpcodeChangeStack], Words(node.first.data(), node.first.size())));
        out.text("\", shape=ellipse];");
        out.endLine();
    }
    for (const CardMapEdges::Edge &edge : edges._edges) {
        // Ends the loop early once output has failed; the result of finish() is still what the
        // caller gets.
        if (out.failed())
            break;
        out.text("  card_");
        out.decimal(edge.from);
        out.text(" -> ");
        if (edge.toStack) {
            writeStackNodeId(out, *stackArguments[edge.to]);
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
    return out.finish();
}
