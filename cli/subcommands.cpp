// The table of subcommands, and the look-up of a subcommand by the name typed.

#include "cli/command.h"
#include "scripts/script_text.h"

#include <cstring>
#include <string>

namespace cli {

// One row per subcommand, in the order `mohawk --help` lists them: the entry its cli/cmd_<name>.cpp
// defines beside its function and its usage text.
#define MOHAWK_SUBCOMMANDS(ROW)                                                                              \
    ROW(kListCommand)                                                                                        \
    ROW(kCheckCommand)                                                                                       \
    ROW(kExtractCommand)                                                                                     \
    ROW(kScriptsCommand)                                                                                     \
    ROW(kAssembleCommand)                                                                                    \
    ROW(kCompileCommand)                                                                                     \
    ROW(kXrefCommand)                                                                                        \
    ROW(kLintCommand)                                                                                        \
    ROW(kMapCommand)                                                                                         \
    ROW(kSiteCommand)                                                                                        \
    ROW(kPackCommand)                                                                                        \
    ROW(kReplaceCommand)                                                                                     \
    ROW(kMd5Command)                                                                                         \
    ROW(kHelpCommand)

// The explicit extern matters: a const object at namespace scope otherwise has internal linkage,
// and these names could not refer to the definitions in other source files.
#define MOHAWK_DECLARE_SUBCOMMAND(entry) extern const Subcommand entry;
MOHAWK_SUBCOMMANDS(MOHAWK_DECLARE_SUBCOMMAND)

const std::vector<Subcommand> &subcommands() {
#define MOHAWK_LIST_SUBCOMMAND(entry) entry,
    // Built on the first call rather than during start-up, when entries defined in other source
    // files might not be initialised yet. The elements are copies of the entries in row order, and
    // they stay in place until the program ends.
    static const std::vector<Subcommand> table = {MOHAWK_SUBCOMMANDS(MOHAWK_LIST_SUBCOMMAND)};
    return table;
}

// Compares whole names, case included, so a prefix or different capitals find nothing. The result
// points into the static table: the caller may keep it and must not free it. Null means that no
// row has this name.
const Subcommand *findSubcommand(const char *name) {
    for (const Subcommand &subcommand : subcommands())
        if (strcmp(subcommand.name, name) == 0)
            return &subcommand;
    return nullptr;
}

// Rows are tried in table order and the first close name is the only suggestion, so the order of
// the rows decides when several would do. Either way the caller gets the result of usageError.
int unknownCommand(const char *command, const char *typed) {
    for (const Subcommand &subcommand : subcommands())
        if (oneEditAway(typed, subcommand.name))
            return usageError(command, "unknown command '" + std::string(typed) + "'; did you mean '" +
                                           subcommand.name + "'?");
    return usageError(command, "unknown command", typed);
}

} // namespace cli
