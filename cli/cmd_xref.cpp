// mohawk xref: where each variable and external command is used, how often each opcode is, and where
// the cards lead (see scripts/xref.h for the forms).

#include "cli/command.h"
#include "cli/cross_reference.h"
#include "common/json.h"

namespace cli {

const char kXrefUsage[] = "Usage: mohawk xref [-v] [--json] ARCHIVE\n"
                          "\n"
                          "Cross-references the scripts of every card and hotspot: where each variable\n"
                          "is assigned, incremented and switched on, where each external command is\n"
                          "called, how often each opcode is used, and where switchCard and changeStack\n"
                          "lead. ARCHIVE '-' is standard input.\n"
                          "\n"
                          "  --json         write one JSON document instead of the text\n"
                          "  -v, --verbose  show the archive's directory trace on standard error\n"
                          "  -h, --help     show this help and exit\n";

// Returns the process exit status. The options and the operand count are settled before the
// archive is opened, and this function writes its result only once the cross-reference has been
// collected, so an archive that cannot be opened does not leave half a document behind.
int cmd_xref(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kJsonOption}, kXrefUsage, options);
    // Any status but kGoOn ends the run here, which covers both a usage error and a --help that
    // was printed.
    if (status != kGoOn)
        return status;
    if (options.operands.size() != 1)
        return usageError(argv[0], "xref takes one ARCHIVE");
    showTrace(options.isSet('v'));

    CrossReference xref;
    bool damaged = false;
    if (int opened = crossReferenceArchive(options.operands[0], xref, damaged))
        return opened;
    if (options.isSet('j')) {
        JsonWriter json(stdout);
        writeXrefJson(json, xref);
        json.finish();
    } else {
        writeXrefText(stdout, xref);
    }
    // Buffered output can fail as late as its last flush, for example on a full disk, so the
    // output is closed before the exit status is chosen.
    if (closeOutput(stdout, nullptr) != 0)
        return kExitFailure;
    // The result has been written in full by now. Cards that failed or a damaged archive still
    // make the exit status a failure, so that a script can tell a partial cross-reference from a
    // whole one.
    return xref.failures.empty() && !damaged ? kExitSuccess : kExitFailure;
}

extern const Subcommand kXrefCommand = {"xref", cmd_xref, kXrefUsage,
                                        "cross-reference the variables, commands and card links of scripts"};

} // namespace cli
