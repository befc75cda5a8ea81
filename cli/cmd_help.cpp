// mohawk help, and the overview that `mohawk --help` prints: both read the table of subcommands.

#include "cli/command.h"

#include <string>

namespace cli {

// Prints either the list of commands or the usage of one of them, taking the wording from each
// Subcommand's own summary and usage fields. cmd_help goes to printOverview without an operand and
// to findSubcommand with one. Both ways end in closeOutput, whose result decides the exit status.
const char kOverview[] = "Usage: mohawk COMMAND [OPTION...] [ARGUMENT...]\n"
                         "       mohawk --help | --version\n"
                         "\n"
                         "Reads and writes Mohawk archives (MHWK, Old Mohawk or CSWorld Deluxe layout).\n"
                         "\n"
                         "Commands:\n"
                         "%s"
                         "\n"
                         "  -h, --help     show this help and exit\n"
                         "  -V, --version  show the version and exit\n"
                         "\n"
                         "Run 'mohawk help COMMAND' for the usage of one command.\n";

const char kHelpUsage[] = "Usage: mohawk help [COMMAND]\n"
                          "\n"
                          "Shows the usage of COMMAND, or the list of commands.\n";

int printOverview() {
    std::string commands;
    for (const Subcommand &subcommand : subcommands()) {
        std::string name = subcommand.name;
        // Names are padded to nine columns: "lint" gets five spaces. A name of nine or more
        // letters still gets one, and the test keeps the unsigned subtraction from wrapping.
        commands +=
            "  " + name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') + subcommand.summary + "\n";
    }
    // kOverview is the format string here, so a literal percent sign added to it must be doubled.
    printf(kOverview, commands.c_str());
    return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
}

int cmd_help(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {}, kHelpUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return printOverview();
    if (options.operands.size() > 1)
        return usageError(argv[0], "help takes at most one COMMAND");
    const Subcommand *subcommand = findSubcommand(options.operands[0]);
    if (!subcommand)
        return unknownCommand(argv[0], options.operands[0]);
    fputs(subcommand->usage, stdout);
    return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
}

extern const Subcommand kHelpCommand = {"help", cmd_help, kHelpUsage, "show the usage of a command"};

} // namespace cli
