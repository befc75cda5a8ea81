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

#include <cstdio>
#include <string>

void writeCardMapDot(FILE *file, const CrossReference &xref);

// The text of a DOT quoted string (without its quotes) that Graphviz shows as the bytes of `text`.
std::string dotLabelText(const String &text);

#endif
