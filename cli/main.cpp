// mohawk: reads Mohawk archives of every layout. The first argument names a subcommand; the table
// below maps each name to its function, which parses the rest of the command line itself.
//
// Exit status: 0 on success, 1 when something could not be read or written, 2 for wrong usage.
// Messages go to standard error, prefixed with "mohawk: ".

#include "cli/card_errors.h"
#include "cli/command.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cstring>

namespace cli {

// One line per subcommand, in the order `mohawk --help` lists them.
const std::vector<Subcommand> &subcommands() {
    static const std::vector<Subcommand> table = {
        {"list", cmd_list, kListUsage, "list the resources of archives"},
        {"extract", cmd_extract, kExtractUsage, "write resources to a file, standard output or a folder"},
        {"scripts", cmd_scripts, kScriptsUsage, "print the scripts of every card, as text or JSON"},
        {"xref", cmd_xref, kXrefUsage, "cross-reference the variables, commands and card links of scripts"},
        {"map", cmd_map, kMapUsage, "draw the card links as a graph (DOT or SVG)"},
        {"site", cmd_site, kSiteUsage, "write the scripts as a folder of linked HTML pages"},
        {"md5", cmd_md5, kMd5Usage, "print the MD5 digests of files"},
        {"help", cmd_help, kHelpUsage, "show the usage of a command"},
    };
    return table;
}

const Subcommand *findSubcommand(const char *name) {
    for (const Subcommand &subcommand : subcommands())
        if (strcmp(subcommand.name, name) == 0)
            return &subcommand;
    return nullptr;
}

namespace {

void printMainUsage() {
    std::string commands;
    for (const Subcommand &subcommand : subcommands()) {
        std::string name = subcommand.name;
        commands +=
            "  " + name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') + subcommand.summary + "\n";
    }
    printf(kMainUsage, commands.c_str());
}

} // namespace

int cmd_help(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {}, kHelpUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty()) {
        printMainUsage();
        return kExitSuccess;
    }
    if (options.operands.size() > 1)
        return usageError(argv[0], "help takes at most one COMMAND");
    const Subcommand *subcommand = findSubcommand(options.operands[0]);
    if (!subcommand)
        return usageError(argv[0], "unknown command", options.operands[0]);
    fputs(subcommand->usage, stdout);
    return kExitSuccess;
}

} // namespace cli

int main(int argc, char **argv) {
    using namespace cli;
    setDiagnosticPrefix("mohawk: ");
    // What standard output holds reaches it before a warning or an error, so that a terminal shows
    // both in the order they came.
    setOutputFlushHook([] { fflush(stdout); });
    installWriteFailureReport();
    if (argc < 2)
        return usageError(nullptr, "no command given");

    const char *first = argv[1];
    if (strcmp(first, "-h") == 0 || strcmp(first, "--help") == 0) {
        printMainUsage();
        return kExitSuccess;
    }
    if (strcmp(first, "-V") == 0 || strcmp(first, "--version") == 0) {
        printf("%s %s\n", kCommandName, MOHAWK_VERSION);
        return kExitSuccess;
    }
    const Subcommand *subcommand = findSubcommand(first);
    if (!subcommand)
        return usageError(nullptr, "unknown command", first);
    try {
        return subcommand->run(argc - 1, argv + 1);
    } catch (const ReadFailure &failed) {
        return fileFailure(failed.name, std::string("cannot read: ") + strerror(failed.errorNumber));
    }
}
