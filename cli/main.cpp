// mohawk: reads Mohawk archives of every layout. The first argument names a subcommand; the table
// of cli/subcommands.cpp maps each name to its function, which parses the rest of the command line
// itself.
//
// Exit status: 0 on success, 1 when something could not be read or written, 2 for wrong usage.
// Messages go to standard error, prefixed with "mohawk: ".

#include "cli/card_errors.h"
#include "cli/command.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cstring>
#include <new>

int main(int argc, char **argv) {
    using namespace cli;
    setDiagnosticPrefix("mohawk: ");
    // What standard output holds reaches it before a warning or an error, so that a terminal shows
    // both in the order they came.
    setOutputFlushHook([] { fflush(stdout); });
    installWriteFailureReport();
    // Before the command: -h, -V, and -v, which the command is given as if it followed it.
    int first = 1;
    bool verbose = false;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] != '\0'; first++) {
        const char *option = argv[first];
        if (strcmp(option, "--") == 0) {
            first++;
            break;
        }
        if (strcmp(option, "-h") == 0 || strcmp(option, "--help") == 0)
            return printOverview();
        if (strcmp(option, "-V") == 0 || strcmp(option, "--version") == 0) {
            printf("%s %s\n", kCommandName, MOHAWK_VERSION);
            return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
        }
        if (strcmp(option, "-v") == 0 || strcmp(option, "--verbose") == 0) {
            verbose = true;
            continue;
        }
        return usageError(nullptr, "option '" + std::string(option) + "' goes after the COMMAND");
    }
    if (first >= argc)
        return usageError(nullptr, "no command given");
    const Subcommand *subcommand = findSubcommand(argv[first]);
    if (!subcommand)
        return unknownCommand(nullptr, argv[first]);
    std::vector<char *> arguments(argv + first, argv + argc);
    static char verboseOption[] = "-v";
    if (verbose)
        arguments.insert(arguments.begin() + 1, verboseOption);
    arguments.push_back(nullptr);
    try {
        return subcommand->run((int)arguments.size() - 1, arguments.data());
    } catch (const std::bad_alloc &) {
        return failure("not enough memory");
    } catch (const ReadFailure &failed) {
        return fileFailure(failed.name, failed.reason());
    }
}
