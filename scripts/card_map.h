#ifndef TOOL_CARD_MAP_H
#define TOOL_CARD_MAP_H

// The card links of a cross-reference as a Graphviz DOT graph.
//
//   digraph cards {
//     node [shape=box];
//     card_1 [label="1\nentrance hall"];                    a node per card id, then per missing target
//     card_9 [label="9\n(no card)", style=dashed];          a card id without a CARD resource
//     stack_3_1 [label="changeStack(3, 1)", shape=ellipse]; a node per changeStack argument list
//     card_1 -> card_2;                                     a switchCard of the card's own scripts
//     card_1 -> card_2 [label="hotspot 0"];                 one of hotspot 0's scripts
//     card_2 -> card_9 [style=dashed];                      to a card id without a CARD resource
//     card_3 -> stack_3_1;
//   }
//
// Node ids are made of numbers only (card_<id>, stack_<arguments joined by _>), so they are stable and
// need no quoting. Each distinct link (same card, same hotspot or none, same target) gives one edge.
// Nodes and edges stand in ascending order: card nodes by id, stack nodes by their arguments, edges by
// source card, then hotspot (the card's own scripts first), then target (cards before stacks).
//
// Labels are quoted and escaped so that no name can break the syntax or the rendering: " and \ get a
// backslash, & is written &amp;, bytes 0x80..0xFF as the character entity of the same number
// (&#233;, the Latin-1 reading of the byte, as in the JSON form), and other bytes outside
// 0x20..0x7E as the visible text \xHH.

#include "scripts/xref.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// The edges of the graph, taken from the card links of cross-references handed over one after
// another, their cards ascending (one card at a time, or all at once): all that the map keeps of an
// archive beside its list of cards. It holds 12 bytes per edge (the distinct links of each card)
// and each distinct changeStack argument list once.
class CardMapEdges {
public:
    // Adds the edges of `xref`'s links. Its cards come after those of every cross-reference added before.
    void add(const CrossReference &xref);

private:
    friend int writeCardMapDot(FILE *file, const std::vector<CardEntry> &cards, CardMapEdges &edges);

    // From a card's scripts (the card's own or one hotspot's) to a card id or to a changeStack node.
    struct Edge {
        uint16 from;
        std::optional<uint16> hotspot;
        bool toStack;
        uint32 to; // the card id, or the stack node's number

        bool operator<(const Edge &other) const;
        bool operator==(const Edge &other) const;
    };

    // Numbers the stack nodes in the order of their argument lists, as the graph lists them, and puts
    // the edges in the graph's order.
    void finish();

    // Argument lists in order, found by the words of a link without a list made for each.
    struct ListBefore {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A &a, const B &b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
        }
    };

    std::vector<Edge> _edges;
    // Each argument list of changeStack and its node's number: in the order of first use until
    // finish(), then in the order of the lists.
    std::map<std::vector<uint16>, uint32, ListBefore> _stacks;
};

// Each returns the system's reason for the write to `file` that failed, or 0 (also when `file` had
// failed before).
int writeCardMapDot(FILE *file, const CrossReference &xref);
// The graph of the cards and of the edges taken from their cross-references (which finish here).
int writeCardMapDot(FILE *file, const std::vector<CardEntry> &cards, CardMapEdges &edges);

// The text of a DOT quoted string (without its quotes) that Graphviz shows as the bytes of `text`.
std::string dotLabelText(const String &text);

#endif
