// mohawk lint: what the scripts of a title leave broken, unreachable or unused (see scripts/lint.h
// for the checks and what each assumes).

#include "cli/command.h"
#include "cli/cross_reference.h"
#include "common/json.h"
#include "scripts/lint.h"

#include <cstring>
#include <memory>

namespace cli {

// Checks the scripts of several archives as one title and prints the findings as text or JSON.
// cmd_lint settles its arguments first, with listItems splitting the comma lists, so a bad card id
// or code ends the run before an archive is read. It then fills one CrossReference per archive and
// hands the whole set to lintTitle. If an archive cannot be read, the run ends before lintTitle.
const char kLintUsage[] = "Usage: mohawk lint [-v] [--json] [--start ID,...] [--ignore CODE,...] ARCHIVE...\n"
                          "\n"
                          "Reads the scripts of every ARCHIVE of one title together and reports what they\n"
                          "leave broken, unreachable or unused: a line per finding ('ARCHIVE: card 12:\n"
                          "hotspot 3: Stream Type 4: CODE: text'), then a summary. Variables and external\n"
                          "commands are matched by name across the archives. ARCHIVE '-' is standard input.\n"
                          "The exit status is 0 without findings, 1 with any.\n"
                          "\n"
                          "      --json            write one JSON document instead of the text\n"
                          "      --start ID,...    the cards a player starts from: they need no link, and\n"
                          "                        every other card must be reachable from them\n"
                          "      --ignore CODE,... leave out the findings of these codes\n"
                          "  -v, --verbose         show the archive's directory trace on standard error\n"
                          "  -h, --help            show this help and exit\n"
                          "\n"
                          "Codes: missing-card, switch-card-arguments, unreached-card, unreachable-card,\n"
                          "unset-variable, unused-variable, impossible-case, duplicate-case,\n"
                          "duplicate-default, unnamed-variable, unnamed-command, unnamed-opcode,\n"
                          "damaged-resource, damaged-archive (see the README for each).\n";

namespace {

// The usage gives this option no short form; 's' is the key by which cmd_lint fetches its values.
const AcceptedOption kStartOption = {'s', false, "start", "ID,..."};
const AcceptedOption kIgnoreOption = {'i', false, "ignore", "CODE,..."};

// The items of every value given to an option, split at commas; false for an empty item.
bool listItems(const std::vector<const char *> &values, std::vector<std::string> &items) {
    // Without values the loop does not run and the result is true with no items, so leaving the
    // option out is not an error.
    for (const char *value : values) {
        const char *start = value;
        for (;;) {
            const char *comma = strchr(start, ',');
            std::string item = comma ? std::string(start, comma) : std::string(start);
            // "5,7" gives "5" and "7". "5," leaves start at the terminating zero after the comma,
            // so the next item is empty and the list is refused; so are "" and "5,,7".
            if (item.empty())
                return false;
            items.push_back(item);
            if (!comma)
                break;
            start = comma + 1;
        }
    }
    return true;
}

} // namespace

int cmd_lint(int argc, char **argv) {
    ParsedOptions options;
    int status = parseOptions(argc, argv, {kVerboseOption, kJsonOption, kStartOption, kIgnoreOption},
                              kLintUsage, options);
    if (status != kGoOn)
        return status;
    if (options.operands.empty())
        return usageError(argv[0], "lint takes at least one ARCHIVE");

    LintOptions lint;
    std::vector<std::string> items;
    if (!listItems(options.values('s'), items))
        return usageError(argv[0], "--start takes card ids separated by commas");
    for (const std::string &item : items) {
        uint16 id;
        if (!parseId(item.c_str(), id))
            return usageError(argv[0], "not a card id", item.c_str());
        lint.startCards.push_back(id);
    }
    // The vector is shared by both options: without this, the card ids of --start would be looked
    // up as codes.
    items.clear();
    if (!listItems(options.values('i'), items))
        return usageError(argv[0], "--ignore takes codes separated by commas");
    for (const std::string &item : items) {
        // A misspelt code is refused here rather than accepted as one that matches no finding.
        if (!findLintCheck(item))
            return usageError(argv[0], "unknown code", item.c_str());
        lint.ignored.insert(item);
    }
    showTrace(options.isSet('v'));

    // Every archive is read before anything is printed: a variable set in one and tested in another
    // is only known once both are.
    std::vector<std::unique_ptr<CrossReference>> xrefs;
    std::vector<LintArchive> archives;
    bool failed = false;
    for (const char *path : options.operands) {
        auto xref = std::make_unique<CrossReference>();
        bool damaged = false;
        // A failure does not end the loop, so the remaining archives are still tried. A damaged
        // archive that could be read goes on to the checks with its flag set.
        if (crossReferenceArchive(path, *xref, damaged)) {
            failed = true;
            continue;
        }
        // The entry borrows the CrossReference that xrefs owns from the next line on. Moving the
        // unique_ptr leaves the object where it is, so the pointer stays good until cmd_lint
        // returns.
        archives.push_back(LintArchive{path, messageName(path), xref.get(), damaged});
        xrefs.push_back(std::move(xref));
    }
    // Names are matched across archives, so findings from an incomplete set could blame a variable
    // that the unread archive sets.
    if (failed)
        return kExitFailure;

    const std::vector<LintFinding> findings = lintTitle(archives, lint);
    if (options.isSet('j')) {
        JsonWriter json(stdout);
        writeLintJson(json, archives, findings);
        json.finish();
    } else {
        writeLintText(stdout, archives, findings);
    }
    if (closeOutput(stdout, nullptr) != 0)
        return kExitFailure;
    // Findings and failures share this status, so a caller cannot tell them apart by the exit
    // code.
    return findings.empty() ? kExitSuccess : kExitFailure;
}

extern const Subcommand kLintCommand = {
    "lint", cmd_lint, kLintUsage, "report what the scripts of a title leave broken, unreachable or unused"};

} // namespace cli
