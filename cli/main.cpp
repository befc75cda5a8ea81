// mohawk: reads Mohawk archives of every layout. The first argument names a subcommand; the table
// below maps each name to its function, which parses the rest of the command line itself.
//
// Exit status: 0 on success, 1 when something could not be read or written, 2 for wrong usage.
// Messages go to standard error, prefixed with "mohawk: ".

#include "cli/card_errors.h"
#include "cli/command.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cstring>
#include <new>

namespace cli {

// One line per subcommand, in the order `mohawk --help` lists them.
const std::vector<Subcommand> &subcommands() {
    static const std::vector<Subcommand> table = {
        {"list", cmd_list, kListUsage, "list the resources of archives"},
        {"check", cmd_check, kCheckUsage, "read every resource of archives and report the damage found"},
        {"extract", cmd_extract, kExtractUsage, "write resources to a file, standard output or a folder"},
        {"scripts", cmd_scripts, kScriptsUsage, "print the scripts of every card, as text or JSON"},
        {"assemble", cmd_assemble, kAssembleUsage,
         "write the CARD and HSPT resources of a scripts JSON document"},
        {"xref", cmd_xref, kXrefUsage, "cross-reference the variables, commands and card links of scripts"},
        {"map", cmd_map, kMapUsage, "draw the card links as a graph (DOT or SVG)"},
        {"site", cmd_site, kSiteUsage, "write the scripts as a folder of linked HTML pages"},
        {"pack", cmd_pack, kPackUsage, "write an archive of the resources of a folder"},
        {"replace", cmd_replace, kReplaceUsage, "write an archive with some resources replaced"},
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

// Whether one edit turns `typed` into `name`: a letter added, dropped or changed, or two neighbours
// swapped.
bool oneEditAway(const std::string &typed, const std::string &name) {
    const std::string &shorter = typed.size() <= name.size() ? typed : name;
    const std::string &longer = typed.size() <= name.size() ? name : typed;
    if (longer.size() - shorter.size() > 1)
        return false;
    size_t start = 0;
    while (start < shorter.size() && shorter[start] == longer[start])
        start++;
    if (start == shorter.size())
        return longer.size() != shorter.size(); // one letter added at the end, or no edit at all
    if (longer.size() != shorter.size())
        return shorter.compare(start, std::string::npos, longer, start + 1, std::string::npos) == 0;
    if (shorter.compare(start + 1, std::string::npos, longer, start + 1, std::string::npos) == 0)
        return true;
    return start + 1 < shorter.size() && shorter[start] == longer[start + 1] &&
           shorter[start + 1] == longer[start] &&
           shorter.compare(start + 2, std::string::npos, longer, start + 2, std::string::npos) == 0;
}

} // namespace

int unknownCommand(const char *command, const char *typed) {
    for (const Subcommand &subcommand : subcommands())
        if (oneEditAway(typed, subcommand.name))
            return usageError(command, "unknown command '" + std::string(typed) + "'; did you mean '" +
                                           subcommand.name + "'?");
    return usageError(command, "unknown command", typed);
}

namespace {

int printMainUsage() {
    std::string commands;
    for (const Subcommand &subcommand : subcommands()) {
        std::string name = subcommand.name;
        commands +=
            "  " + name + std::string(name.size() < 9 ? 9 - name.size() : 1, ' ') + subcommand.summary + "\n";
    }
    printf(kMainUsage, commands.c_str());
    return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
}

} // namespace

int cmd_help(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {}, kHelpUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return printMainUsage();
    if (options.operands.size() > 1)
        return usageError(argv[0], "help takes at most one COMMAND");
    const Subcommand *subcommand = findSubcommand(options.operands[0]);
    if (!subcommand)
        return unknownCommand(argv[0], options.operands[0]);
    fputs(subcommand->usage, stdout);
    return closeOutput(stdout, nullptr) == 0 ? kExitSuccess : kExitFailure;
}

} // namespace cli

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
            return printMainUsage();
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
        return fileFailure(failed.name, std::string("cannot read: ") + strerror(failed.errorNumber));
    }
}
