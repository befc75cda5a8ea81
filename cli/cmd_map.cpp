// mohawk map: the card links as a Graphviz graph, in DOT or, through Graphviz's dot, in SVG.

#include "cli/command.h"
#include "cli/cross_reference.h"
#include "cli/graphviz.h"
#include "scripts/card_map.h"

#include <cstring>

namespace cli {

// Gathers the card links of one archive and writes them as DOT text or as an SVG picture. cmd_map
// checks the format and finds the dot program first, then collects cards and edges through
// crossReferenceLinksByCard, and passes both to writeMap. The path of the dot program doubles as
// the choice of format: empty means DOT. OutputFile takes the result in either format, and commit
// comes last, after the writing has succeeded.
const char kMapUsage[] = "Usage: mohawk map [-vf] [-T dot|svg] [-o FILE] ARCHIVE\n"
                         "\n"
                         "Draws the card links as a graph: a node per card, an edge per switchCard\n"
                         "(labelled with the hotspot when a hotspot's script has it), cards without a\n"
                         "CARD resource dashed, and changeStack as an edge to a node of its arguments.\n"
                         "ARCHIVE '-' is standard input.\n"
                         "\n"
                         "  -T FORMAT          dot (the default): Graphviz DOT; svg: the picture, drawn\n"
                         "                     by Graphviz's dot, which must be on the PATH\n"
                         "  -o, --output FILE  write to FILE ('-': standard output, the default)\n"
                         "  -f, --force        replace FILE when it exists\n"
                         "  -v, --verbose      show the archive's directory trace on standard error\n"
                         "  -h, --help         show this help and exit\n";

namespace {

// The null long name leaves -T as the one spelling of this option.
const AcceptedOption kFormatOption = {'T', true, nullptr, "FORMAT"};
const AcceptedOption kOutputOption = {'o', true, "output", "FILE"};

int writeMap(const std::vector<CardEntry> &cards, CardMapEdges &edges, const std::string &dotProgram,
             const char *outputPath, bool replace) {
    OutputFile out;
    if (int status = out.open(outputPath, replace))
        return status;
    if (dotProgram.empty()) {
        // A nonzero result is the errno of the failed write, which out.fail turns into the exit
        // status.
        if (int writeErrno = writeCardMapDot(out.file(), cards, edges))
            return out.fail(writeErrno);
    } else {
        std::string message;
        int writeErrno = 0;
        // The lambda supplies the DOT text as dot's input while the picture goes to out. Two
        // results need checking: false comes with a message to report, and true can still come
        // with a nonzero writeErrno for the output.
        if (!renderSvg(
                dotProgram, [&](FILE *in) { writeCardMapDot(in, cards, edges); }, out.file(), message,
                writeErrno)) {
            // Drops the unfinished output before the message is reported, since this path does not
            // reach commit.
            out.discard();
            return failure(message);
        }
        if (writeErrno != 0)
            return out.fail(writeErrno);
    }
    return out.commit();
}

} // namespace

int cmd_map(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kFormatOption, kOutputOption, kForceOption},
                              kMapUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 1)
        return usageError(argv[0], "map takes one ARCHIVE");
    const char *format = options.value('T') ? options.value('T') : "dot";
    const bool svg = strcmp(format, "svg") == 0;
    if (!svg && strcmp(format, "dot") != 0)
        return usageError(argv[0], "-T takes dot or svg, not", format);
    // Before anything is read or written, so that nothing is left behind.
    std::string dotProgram;
    // For DOT the search is skipped and dotProgram stays empty, which writeMap relies on; an SVG
    // run cannot pass this block with an empty path.
    if (svg) {
        dotProgram = findDotProgram();
        if (dotProgram.empty())
            return failure("'dot' (Graphviz) is needed for -T svg");
    }
    showTrace(options.isSet('v'));

    // Each card's links become its edges as soon as they are read: the map holds the edges alone.
    std::vector<CardEntry> cards;
    CardMapEdges edges;
    bool failed = false;
    bool damaged = false;
    // The lambda holds a reference to edges, which must outlive this call. A nonzero result ends
    // the run with no map, while failed and damaged are kept for the exit status.
    if (int opened = crossReferenceLinksByCard(options.operands[0], cards, failed, damaged,
                                               [&edges](const CrossReference &card) { edges.add(card); }))
        return opened;
    if (int written = writeMap(cards, edges, dotProgram, options.value('o') ? options.value('o') : "-",
                               options.isSet('f')))
        return written;
    // The map has been written by now even if failed or damaged is set, so a failing status can
    // come with a finished file.
    return !failed && !damaged ? kExitSuccess : kExitFailure;
}

extern const Subcommand kMapCommand = {"map", cmd_map, kMapUsage,
                                       "draw the card links as a graph (DOT or SVG)"};

} // namespace cli
