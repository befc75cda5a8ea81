#ifndef SCRIPTS_LINT_H
#define SCRIPTS_LINT_H

// What the scripts of a title leave broken, unreachable or unused, found from the cross-reference of
// each of its archives (scripts/xref.h). A title may be several archives (stacks): variables and
// external commands are matched across them by name (a number without a name by its fallback name,
// var_<n> or xcmd_<n>); cards and the links between them belong to their own archive.
//
// The checks assume no more about an opcode than its name says: switchCard(N) leads to card N of the
// same archive, changeStack leaves it, setVariable gives its variable the value, incrementVariable
// changes it by an amount the archive does not bound, mohawkSwitch tests its variable, and an external
// command may do anything with the numbers it is given. Each finding has a code that never changes
// (the table of lintChecks()), a severity and a place: the archive, the card and, for a finding about
// a command, the command's place as the cross-reference files it.

#include "common/types.h"
#include "scripts/xref.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

class JsonWriter;

enum class LintSeverity : uint8 { kError, kWarning, kNote };

struct LintCheck {
    const char *code; // stable: what --ignore takes and the README documents
    LintSeverity severity;
    const char *summary; // what it finds, in one line
};

// Every check, in the order the README lists them.
const std::vector<LintCheck> &lintChecks();
// The check with this code, or null.
const LintCheck *findLintCheck(const std::string &code);
// "error", "warning", "note".
const char *severityName(LintSeverity severity);

// One archive of the title: its path as given, how the text names it, and its cross-reference.
struct LintArchive {
    std::string path;
    std::string name;
    const CrossReference *xref;
    bool damaged = false; // it opened, but is cut short (its bytes are not all there)
};

struct LintFinding {
    const LintCheck *check;
    size_t archive;              // index in the title's archives
    std::optional<uint16> card;  // none for a finding about the archive as a whole
    std::optional<uint32> place; // the command's place in that archive's xref.places
    uint32 line = 0;             // and its line among its card's lines, as the site numbers them
    std::string message;         // one line, names escaped as the xref text shows them
    std::vector<uint32> numbers; // the numbers involved: a card, a variable, a value...
};

struct LintOptions {
    std::vector<uint16> startCards; // cards a player may start from, in every archive that has them
    std::set<std::string> ignored;  // codes left out
};

// The findings of the title, in archive order, then by card, then in script order (the findings
// about a card as a whole before those about its commands).
std::vector<LintFinding> lintTitle(const std::vector<LintArchive> &archives, const LintOptions &options);

// "ARCHIVE: card 12: hotspot 3: Stream Type 4: CODE: message", one line per finding, then a summary
// line ("3 findings: 1 error, 1 warning, 1 note" or "no findings").
void writeLintText(FILE *file, const std::vector<LintArchive> &archives,
                   const std::vector<LintFinding> &findings);

// {"archives": [...], "findings": [{"code", "severity", "archive", "card", "place", "line", "message",
// "numbers"}], "errors", "warnings", "notes"} as the next value of `json`.
void writeLintJson(JsonWriter &json, const std::vector<LintArchive> &archives,
                   const std::vector<LintFinding> &findings);

#endif
