/*
 * Checks the scripts of a title's archives and writes the findings as text or JSON. lintTitle()
 * first gathers what the scripts do with their variables, by name over the whole list of archives,
 * then looks at each archive's links, cards, switches and names, and last judges the variables as
 * a whole before sorting the findings. Everything is read from the cross-reference (xref) of each
 * archive. A finding holds the index of its archive and a pointer into the table of checks, so the
 * writers must be given the same list of archives, in the same order, as lintTitle() was.
 */
#include "scripts/lint.h"

#include "common/json.h"
#include "tool/script_reader.h"
#include "tool/tag_text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace {

// Findings point at the entries of this table, and add() looks its code up here without testing
// the result. A code used in add() must therefore stand here, or countOf() and the writers would
// follow a null pointer.
const std::vector<LintCheck> kChecks = {
    {"missing-card", LintSeverity::kError, "a switchCard to a card the archive does not have"},
    {"switch-card-arguments", LintSeverity::kError, "a switchCard without the card it leads to"},
    {"unreached-card", LintSeverity::kNote, "a card that no switchCard of the title leads to"},
    {"unreachable-card", LintSeverity::kWarning,
     "a card that no chain of switchCard links from the --start cards reaches"},
    {"unset-variable", LintSeverity::kWarning, "a variable tested but never set or incremented"},
    {"unused-variable", LintSeverity::kNote,
     "a variable set but never tested or passed to an external command"},
    {"impossible-case", LintSeverity::kWarning,
     "a case value that no assignment of the title gives its variable"},
    {"duplicate-case", LintSeverity::kWarning, "a case value standing twice in one switch"},
    {"duplicate-default", LintSeverity::kWarning, "a switch with more than one default case"},
    {"unnamed-variable", LintSeverity::kNote, "a variable number without a name in NAME 4"},
    {"unnamed-command", LintSeverity::kNote, "an external command number without a name in NAME 3"},
    {"unnamed-opcode", LintSeverity::kWarning, "an opcode without a handler name (empty, opcode_<n>)"},
    {"damaged-resource", LintSeverity::kError, "a card whose scripts cannot be read in full"},
    {"damaged-archive", LintSeverity::kError, "an archive cut short"},
};

// Stands for a missing place, both in At and in the first place of an opcode.
enum : uint32 { kNoPlace = 0xFFFFFFFF };

std::string times(uint32 count) {
    return count == 1 ? "once" : std::to_string(count) + " times";
}

std::string escaped(const String &name) {
    return escapeBytes(name.c_str(), name.size());
}

// This text is also the key of _variables, so it decides which variables of different archives
// count as one. A number without an entry in NAME 4 gets a text too, which checkNames() prints.
std::string variableText(const CrossReference &xref, uint16 variable) {
    return escaped(variableName(xref.variableNames, variable));
}

// Where a command stands: its place in the cross-reference and its line.
struct At {
    uint32 place;
    uint32 line;
};
// For findings about a whole card or archive: add() then leaves place and line unset and keeps the
// card it was given.
const At kNowhere = {kNoPlace, 0};

// A template because switches, links and external calls are different record types that share the
// place and line members.
template <typename Record> At at(const Record &record) {
    return At{record.place, record.line};
}

// What the title's scripts do with one variable, gathered over every archive under its name.
struct VariableFacts {
    // Assigning and incrementing are kept apart because an increment makes the possible values
    // unknown, while either of them counts as a write.
    bool assigned = false, incremented = false, tested = false, passedOn = false;
    // The constants it is assigned: ascending and each once when every archive is gathered.
    std::vector<uint16> values;
    // The first test and the first write, in archive order then script order: (archive, place).
    std::pair<size_t, uint32> firstTest{SIZE_MAX, kNoPlace}, firstWrite{SIZE_MAX, kNoPlace};
    // Updated together with firstTest and firstWrite, as a line or number from another place would
    // make the finding point wrongly.
    uint32 testLine = 0, writeLine = 0;     // their lines
    uint16 testNumber = 0, writeNumber = 0; // the variable's number at those places
};

// The values met so far in one switch: a short list, as most switches have a few cases, and a set
// once there are more.
class ValuesMet {
public:
    // Whether `value` was met before; from now on it has been.
    bool met(uint16 value) {
        // An empty set means that the values still fit in the list. With the 17th distinct value
        // the 16 listed ones move into the set, and from then on the list is no longer read.
        if (_many.empty()) {
            if (std::find(_few, _few + _count, value) != _few + _count)
                return true;
            if (_count < kFew) {
                _few[_count++] = value;
                return false;
            }
            _many.insert(_few, _few + _count);
        }
        // insert() tells whether the value was new, so the negation says whether it was met
        // before.
        return !_many.insert(value).second;
    }

private:
    enum { kFew = 16 };
    // Not initialised: the entries from _count on hold nothing and must not be read.
    uint16 _few[kFew];
    size_t _count = 0;
    std::set<uint16> _many;
};

// Does the work of one lintTitle() call. It keeps references to the archives and options, which
// must outlive it, and run() is meant for a single call, since it gives its findings away and
// would gather the same facts again.
class Linter {
public:
    Linter(const std::vector<LintArchive> &archives, const LintOptions &options)
        : _archives(archives), _options(options) {}

    std::vector<LintFinding> run() {
        // This pass must be finished for every archive before any switch is checked: an assignment
        // in the last archive can make a case in the first one possible.
        for (size_t a = 0; a < _archives.size(); a++)
            gatherVariables(a);
        for (auto &entry : _variables) {
            // Sorted for the binary search in checkSwitch(), with repeats dropped so that
            // valueList() names each value once. Values gathered as 3, 1, 3 become 1, 3.
            std::vector<uint16> &values = entry.second.values;
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
        }
        for (size_t a = 0; a < _archives.size(); a++) {
            const CrossReference &xref = *_archives[a].xref;
            if (_archives[a].damaged)
                add("damaged-archive", a, std::nullopt, kNowhere,
                    "the archive is cut short; 'mohawk check' lists what is missing", {});
            for (const CardFailure &failure : xref.failures)
                add("damaged-resource", a, failure.card, kNowhere,
                    failure.message + "; 'mohawk check' reports it", {failure.card});
            checkLinks(a);
            checkCards(a);
            checkSwitches(a);
            checkNames(a);
        }
        // Stands outside the loop because a variable is judged once for the title, not once for
        // each archive that uses it.
        checkVariables();
        // The key is (archive, card, place), with -1 for a missing card or place, so findings on
        // an archive come before those on its cards, and those on a card before those on its
        // scripts. For example, (0, 5, -1) for an unreached card 5 precedes (0, 5, 12) for a
        // switch on it. The casts to signed types make -1 the smallest value. Equal keys keep the
        // order in which the checks ran.
        std::stable_sort(_findings.begin(), _findings.end(), [](const LintFinding &x, const LintFinding &y) {
            auto key = [](const LintFinding &f) {
                return std::make_tuple(f.archive, f.card ? (int32)*f.card : -1,
                                       f.place ? (int64)*f.place : (int64)-1);
            };
            return key(x) < key(y);
        });
        // The member would be copied without the move, as a return moves by itself only from local
        // objects.
        return std::move(_findings);
    }

private:
    // Every finding is made here, which is what makes the ignored checks work for all of them.
    // When `where` has a place, the card is taken from that place and the `card` argument is
    // overridden, so callers with a place pass std::nullopt.
    void add(const char *code, size_t archive, std::optional<uint16> card, At where, std::string message,
             std::vector<uint32> numbers) {
        const uint32 place = where.place;
        if (_options.ignored.count(code))
            return;
        LintFinding finding;
        finding.check = findLintCheck(code);
        finding.archive = archive;
        finding.card = card;
        if (place != kNoPlace) {
            finding.place = place;
            finding.line = where.line;
            finding.card = _archives[archive].xref->places[place].card;
        }
        finding.message = std::move(message);
        finding.numbers = std::move(numbers);
        _findings.push_back(std::move(finding));
    }

    // The uses of one variable number stand together (scripts/xref.h): its name is made and its facts
    // found once for each run of them, not for each use, as a title has many uses of few variables.
    template <typename Each> static void eachVariable(const CrossReference &xref, Each each) {
        const std::vector<VariableUse> &uses = xref.variableUses;
        // Each round takes one run. Uses of the variables 3, 3, 7 give the calls (0, 2) and (2,
        // 3), with `end` one past the run; an empty list gives none.
        for (size_t begin = 0, end; begin < uses.size(); begin = end) {
            for (end = begin + 1; end < uses.size() && uses[end].variable == uses[begin].variable;)
                end++;
            each(variableText(xref, uses[begin].variable), begin, end);
        }
    }

    // Adds the uses in one archive to the facts of the whole title. The facts go by name, as the
    // same variable may have another number in another archive.
    void gatherVariables(size_t a) {
        const CrossReference &xref = *_archives[a].xref;
        // Every number an external command is given: a variable with that number may be read by it.
        std::vector<bool> given(65536, false);
        // The numbers are those of this archive and are not told apart from plain constants: an
        // argument 5 marks variable 5 as passed on. This errs towards fewer findings, since a
        // variable passed on is not reported as unused and its cases are not called impossible.
        for (const ExternalCall &call : xref.externalCalls)
            for (uint16 argument : xref.arguments(call))
                given[argument] = true;
        eachVariable(xref, [&](const std::string &name, size_t begin, size_t end) {
            // Creates the entry at the first use of the name; later runs, from this or another
            // archive, add to it.
            VariableFacts &facts = _variables[name];
            for (size_t i = begin; i < end; i++) {
                const VariableUse &use = xref.variableUses[i];
                if (given[use.variable])
                    facts.passedOn = true;
                const std::pair<size_t, uint32> here{a, use.place};
                if (use.kind == VariableUse::kSwitch) {
                    facts.tested = true;
                    // Pairs compare by archive first, then by place. The comparison is needed
                    // because two numbers of one archive can have the same name, and their runs
                    // follow the numbers, not the places. The starting value SIZE_MAX loses to any
                    // real place.
                    if (here < facts.firstTest) {
                        facts.firstTest = here;
                        facts.testLine = use.line;
                        facts.testNumber = use.variable;
                    }
                    // A test writes nothing, so the lines below are for assignments and
                    // increments.
                    continue;
                }
                if (use.kind == VariableUse::kAssignment) {
                    facts.assigned = true;
                    // Drops only repeats that follow each other, to keep the list short: 1, 1, 2,
                    // 1 is stored as 1, 2, 1, and run() later makes it 1, 2.
                    if (facts.values.empty() || facts.values.back() != use.value)
                        facts.values.push_back(use.value);
                } else {
                    facts.incremented = true;
                }
                if (here < facts.firstWrite) {
                    facts.firstWrite = here;
                    facts.writeLine = use.line;
                    facts.writeNumber = use.variable;
                }
            }
        });
    }

    // Gives at most one finding of each kind per name, placed at the first test or first write in
    // the title. The number reported is the one the variable has at that place, as it can differ
    // between archives.
    void checkVariables() {
        for (const auto &entry : _variables) {
            const std::string &name = entry.first;
            const VariableFacts &facts = entry.second;
            if (facts.tested && !facts.assigned && !facts.incremented)
                add("unset-variable", facts.firstTest.first, std::nullopt,
                    At{facts.firstTest.second, facts.testLine},
                    "variable " + name + " is tested but no script of the title sets or increments it",
                    {facts.testNumber});
            // An increment counts as setting, so a counter that is neither tested nor passed on is
            // reported too.
            if (!facts.tested && !facts.passedOn && (facts.assigned || facts.incremented))
                add("unused-variable", facts.firstWrite.first, std::nullopt,
                    At{facts.firstWrite.second, facts.writeLine},
                    "variable " + name + " is set but no script of the title tests it or passes it on",
                    {facts.writeNumber});
        }
    }

    void checkSwitches(size_t a) {
        const CrossReference &xref = *_archives[a].xref;
        eachVariable(xref, [&](const std::string &name, size_t begin, size_t end) {
            // gatherVariables() has made this entry under the same text, so the lookup finds it
            // and adds nothing. A variable without any assignment gets no impossible-case
            // findings, however many cases its switches have; if it is not incremented either,
            // checkVariables() reports it once as unset.
            const VariableFacts &facts = _variables[name];
            // Only a variable whose every write is a constant assignment has values that are known.
            const bool valuesKnown = facts.assigned && !facts.incremented && !facts.passedOn;
            for (size_t i = begin; i < end; i++) {
                const VariableUse &use = xref.variableUses[i];
                if (use.kind == VariableUse::kSwitch)
                    checkSwitch(a, use, name, facts, valuesKnown);
            }
        });
    }

    void checkSwitch(size_t a, const VariableUse &use, const std::string &name, const VariableFacts &facts,
                     bool valuesKnown) {
        const CrossReference &xref = *_archives[a].xref;
        // `seen` finds the repeats and `reported` limits them to one finding per value. With the
        // cases 4, 4, 4 the second gives a finding and the third is passed over.
        ValuesMet seen, reported;
        uint32 defaults = 0;
        for (uint16 value : xref.caseValues(use)) {
            if (value == kDefaultCaseValue) {
                // Tested for exactly 2, so that a third or fourth default adds no further finding.
                if (++defaults == 2)
                    add("duplicate-default", a, std::nullopt, at(use),
                        "switch (" + name + ") has more than one default case", {use.variable});
                continue;
            }
            if (seen.met(value)) {
                if (!reported.met(value))
                    add("duplicate-case", a, std::nullopt, at(use),
                        "switch (" + name + ") has case " + std::to_string(value) +
                            " more than once; the later ones are never taken",
                        {use.variable, value});
                // The first case with this value has already been through the check below, so a
                // repeat is not judged again. With the assigned values 1 and 3, case 2 is
                // impossible, while 0, 1 and 3 are not.
                continue;
            }
            // Every variable is taken to start at 0, as a new game starts.
            if (valuesKnown && value != 0 &&
                !std::binary_search(facts.values.begin(), facts.values.end(), value))
                add("impossible-case", a, std::nullopt, at(use),
                    "case " + std::to_string(value) + " of switch (" + name + ") is never taken: " + name +
                        " starts at 0 and is only assigned " + valueList(facts.values),
                    {use.variable, value});
        }
    }

    // Gives "1, 3" for the values 1 and 3. The list is not empty where this is called, because
    // valuesKnown requires an assignment and each assignment leaves a value.
    static std::string valueList(const std::vector<uint16> &values) {
        std::string text;
        for (uint16 value : values) {
            if (!text.empty())
                text += ", ";
            text += std::to_string(value);
        }
        return text;
    }

    void checkLinks(size_t a) {
        const CrossReference &xref = *_archives[a].xref;
        // Whether each card has a CARD resource, as hasCard() says: the first entry of an id counts.
        std::vector<bool> present(0x10000, false);
        // Walked backwards so that the first entry of an id is written last and wins. The table
        // has a slot for each uint16, so ids and targets need no range check.
        for (auto card = xref.cards.rbegin(); card != xref.cards.rend(); ++card)
            present[card->id] = card->hasCard;
        for (const CardLink &link : xref.links) {
            if (link.opcode != kOpcodeSwitchCard)
                continue;
            // Must come before the target is read: targetCard() returns an optional that is
            // dereferenced below without a test.
            if (link.argumentCount == 0) {
                add("switch-card-arguments", a, std::nullopt, at(link),
                    "switchCard() names no card to lead to", {});
                continue;
            }
            const uint16 target = *xref.targetCard(link);
            if (!present[target])
                add("missing-card", a, std::nullopt, at(link),
                    "switchCard(" + std::to_string(target) + ") leads to card " + std::to_string(target) +
                        ", which the archive does not have",
                    {target});
        }
    }

    // Two questions are asked of a card: whether another card links to it at all, and whether a
    // chain of links from the start cards gets there. The second is asked only if this archive has
    // one of the start cards.
    void checkCards(size_t a) {
        const CrossReference &xref = *_archives[a].xref;
        // The links between cards, (from, to), each once; a card's links to itself lead nowhere new.
        std::vector<std::pair<uint16, uint16>> leadsTo;
        leadsTo.reserve(xref.links.size());
        std::vector<bool> reached(0x10000, false);
        for (const CardLink &link : xref.links) {
            std::optional<uint16> target = xref.targetCard(link);
            const uint16 from = xref.placeOf(link).card;
            if (!target || *target == from)
                continue;
            // Targets that the archive does not have are recorded too. They do no harm, as the
            // findings are made from xref.cards, and checkLinks() reports them.
            leadsTo.emplace_back(from, *target);
            reached[*target] = true;
        }
        // The start cards are given for the title, so those that this archive lacks are left out
        // here.
        std::set<uint16> starts;
        for (uint16 start : _options.startCards)
            if (xref.hasCard(start))
                starts.insert(start);
        // From the start cards, when the archive has any of them, every card a chain of links reaches.
        std::vector<bool> reachable(0x10000, false);
        if (!starts.empty()) {
            // Sorting puts the links of one card next to each other, which the lower_bound() below
            // depends on.
            std::sort(leadsTo.begin(), leadsTo.end());
            leadsTo.erase(std::unique(leadsTo.begin(), leadsTo.end()), leadsTo.end());
            std::vector<uint16> pending(starts.begin(), starts.end());
            for (uint16 start : starts)
                reachable[start] = true;
            // A card is marked when it is put on the list, so it is put there once and circles of
            // links come to an end. With the links 1-2, 2-3, 3-2, 5-6 and start card 1, cards 2
            // and 3 are marked. Card 6 is then unreachable, as only card 5 leads to it, and card 5
            // is unreached, as nothing leads to it.
            while (!pending.empty()) {
                const uint16 card = pending.back();
                pending.pop_back();
                // 0 is the smallest possible target, so this finds the first link of the card, or
                // the first of a later card if it has none; the loop condition then stops at once.
                auto next = std::lower_bound(leadsTo.begin(), leadsTo.end(), std::make_pair(card, (uint16)0));
                for (; next != leadsTo.end() && next->first == card; ++next)
                    if (!reachable[next->second]) {
                        reachable[next->second] = true;
                        pending.push_back(next->second);
                    }
            }
        }
        // A card gets at most one of the two findings, and being unreached comes first, since such
        // a card is unreachable as well. Start cards are exempt from both, as they need no link.
        for (const CardEntry &card : xref.cards) {
            if (!card.hasCard || starts.count(card.id))
                continue;
            if (!reached[card.id])
                add("unreached-card", a, card.id, kNowhere,
                    "no switchCard of the title leads to card " + std::to_string(card.id), {card.id});
            else if (!starts.empty() && !reachable[card.id])
                add("unreachable-card", a, card.id, kNowhere,
                    "card " + std::to_string(card.id) +
                        " cannot be reached from the start cards by switchCard links",
                    {card.id});
        }
    }

    // Reports a number without a name once per archive, at its first use, instead of at each use.
    void checkNames(size_t a) {
        const CrossReference &xref = *_archives[a].xref;
        // The records of one number stand together in order of number, the first of them its first use.
        for (size_t i = 0; i < xref.variableUses.size(); i++) {
            const VariableUse &use = xref.variableUses[i];
            // Names are looked up by number, so a number below the size of the table counts as
            // having one. The second test skips all but the first record of a run.
            if (use.variable < xref.variableNames.size() ||
                (i > 0 && xref.variableUses[i - 1].variable == use.variable))
                continue;
            add("unnamed-variable", a, std::nullopt, at(use),
                "variable " + std::to_string(use.variable) + " has no name in NAME 4 (it prints as " +
                    variableText(xref, use.variable) + ")",
                {use.variable});
        }
        // The same scheme as for the variables, with the external calls grouped by command number.
        for (size_t i = 0; i < xref.externalCalls.size(); i++) {
            const ExternalCall &call = xref.externalCalls[i];
            if (call.command < xref.externalCommandNames.size() ||
                (i > 0 && xref.externalCalls[i - 1].command == call.command))
                continue;
            add("unnamed-command", a, std::nullopt, at(call),
                "external command " + std::to_string(call.command) + " has no name in NAME 3 (it prints as " +
                    escaped(externalCommandName(xref.externalCommandNames, call.command)) + ")",
                {call.command});
        }
        for (const auto &entry : xref.opcodes) {
            const uint16 opcode = entry.first;
            // The range test must come first, as it guards the index into opcodeNames. The name
            // "empty" marks a slot without a handler and counts as no name.
            const bool named = opcode < kOpcodeNameCount && strcmp(opcodeNames[opcode], "empty") != 0;
            // An entry without a first place is passed over, as there is no line to point to.
            if (named || entry.second.firstPlace == kNoPlace)
                continue;
            add("unnamed-opcode", a, std::nullopt, At{entry.second.firstPlace, entry.second.firstLine},
                "opcode " + std::to_string(opcode) + " has no handler name (it prints as " +
                    escaped(opcodeName(opcode)) + "); used " + times(entry.second.uses),
                {opcode});
        }
    }

    const std::vector<LintArchive> &_archives;
    const LintOptions &_options;
    // Filled completely before the first check reads it, with the values sorted by run().
    std::map<std::string, VariableFacts> _variables; // by name
    // In the order the checks ran until run() sorts them.
    std::vector<LintFinding> _findings;
};

struct Counts {
    size_t errors = 0, warnings = 0, notes = 0;
};

// Relies on finding.check being set, which holds for findings whose code is in kChecks.
Counts countOf(const std::vector<LintFinding> &findings) {
    Counts counts;
    for (const LintFinding &finding : findings) {
        switch (finding.check->severity) {
        case LintSeverity::kError:
            counts.errors++;
            break;
        case LintSeverity::kWarning:
            counts.warnings++;
            break;
        case LintSeverity::kNote:
            counts.notes++;
            break;
        }
    }
    return counts;
}

// Only 1 takes the singular: "0 errors", "1 error", "2 errors".
std::string counted(size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

const std::vector<LintCheck> &lintChecks() {
    return kChecks;
}

// Returns null for an unknown code. Otherwise the pointer leads into kChecks and stays valid after
// the call, so findings can keep it.
const LintCheck *findLintCheck(const std::string &code) {
    for (const LintCheck &check : kChecks)
        if (code == check.code)
            return &check;
    return nullptr;
}

const char *severityName(LintSeverity severity) {
    switch (severity) {
    case LintSeverity::kError:
        return "error";
    case LintSeverity::kWarning:
        return "warning";
    case LintSeverity::kNote:
        return "note";
    }
    // Reached only with a value outside the enumeration.
    return "";
}

// The Linter lives for this one call; the findings hold none of its members, so they can outlive
// it.
std::vector<LintFinding> lintTitle(const std::vector<LintArchive> &archives, const LintOptions &options) {
    return Linter(archives, options).run();
}

// Writes one line per finding, from the widest part to the narrowest: archive, card, hotspot,
// stream type, then the code and message. Parts that a finding lacks are left out, so one on a
// whole archive goes straight from the name to the code.
void writeLintText(FILE *file, const std::vector<LintArchive> &archives,
                   const std::vector<LintFinding> &findings) {
    std::string line;
    for (const LintFinding &finding : findings) {
        line = archives[finding.archive].name + ": ";
        if (finding.card)
            line += "card " + std::to_string(*finding.card) + ": ";
        if (finding.place) {
            // The place is an index into the cross-reference of the finding's own archive and
            // means nothing in another one.
            const ScriptPlace &place = archives[finding.archive].xref->places[*finding.place];
            if (place.hotspot)
                line += "hotspot " + std::to_string(*place.hotspot) + ": ";
            line += "Stream Type " + std::to_string(place.scriptType) + ": ";
        }
        line += finding.check->code;
        line += ": ";
        line += finding.message;
        line += '\n';
        fwrite(line.data(), 1, line.size(), file);
    }
    if (findings.empty()) {
        fputs("no findings\n", file);
        return;
    }
    const Counts counts = countOf(findings);
    // Gives, for example, "3 findings: 1 error, 2 warnings, 0 notes".
    line = counted(findings.size(), "finding", "findings") + ": " +
           counted(counts.errors, "error", "errors") + ", " +
           counted(counts.warnings, "warning", "warnings") + ", " + counted(counts.notes, "note", "notes") +
           "\n";
    fwrite(line.data(), 1, line.size(), file);
}

// Archives are identified by path here, while the text form uses their names. Without findings the
// array is empty and the three counts are 0, so a reader finds the same outer keys either way.
void writeLintJson(JsonWriter &json, const std::vector<LintArchive> &archives,
                   const std::vector<LintFinding> &findings) {
    json.beginObject();
    json.key("archives");
    json.beginArray();
    for (const LintArchive &archive : archives)
        json.value(archive.path.data(), archive.path.size());
    json.endArray();
    json.key("findings");
    json.beginArray();
    for (const LintFinding &finding : findings) {
        const LintArchive &archive = archives[finding.archive];
        json.beginObject();
        json.key("code");
        json.value(finding.check->code);
        json.key("severity");
        json.value(severityName(finding.check->severity));
        json.key("archive");
        json.value(archive.path.data(), archive.path.size());
        json.key("card");
        // The card and the place are tested separately, since a finding can have a card without a
        // place, such as an unreached card.
        if (finding.card)
            json.value(*finding.card);
        else
            json.null();
        // No key is written before writeXrefPlace(), so it has to write its own; the other branch
        // writes the key "place" with null itself.
        if (finding.place) {
            writeXrefPlace(json, *archive.xref, archive.xref->places[*finding.place]);
            json.key("line");
            json.value(finding.line);
        } else {
            json.key("place");
            json.null();
            json.key("line");
            json.null();
        }
        json.key("message");
        json.value(finding.message.data(), finding.message.size());
        json.key("numbers");
        json.beginInlineArray();
        // What the numbers mean depends on the check: duplicate-case gives the variable and then
        // the value, missing-card the target card. The array is empty for checks that pass none,
        // such as switch-card-arguments.
        for (uint32 number : finding.numbers)
            json.value(number);
        json.endArray();
        json.endObject();
    }
    json.endArray();
    // Counted from the same list as written above, so the three counts add up to the length of the
    // findings array.
    const Counts counts = countOf(findings);
    json.key("errors");
    json.value((uint32)counts.errors);
    json.key("warnings");
    json.value((uint32)counts.warnings);
    json.key("notes");
    json.value((uint32)counts.notes);
    json.endObject();
}
