#ifndef TOOL_XREF_H
#define TOOL_XREF_H

// The cross-reference of an archive's scripts: where each variable is assigned, incremented and
// switched on, where each external command is called, how often each opcode is used, and which
// commands lead to other cards (switchCard) or out of the archive (changeStack).
//
// collectCrossReference reads every CARD and HSPT resource once (tool/script_reader.h, with the rule
// for stored data, as the model decodes it) and files the commands as they are read. Every use is found at a
// place: the card id, the hotspot's number as the dump counts it (from 0; none for the card's own scripts),
// the script's type, and the path of branch cases from the script down to the command (each step a variable
// and the value of the case taken).
//
// Damaged resources: a resource that cannot be read in full adds nothing: one nested too deep, one that
// the lookup by id does not find although the walk listed it (past row 32,767 of its tag, or behind an
// earlier row of the same id that is absent), one whose reading stops through error(). Its error line
// is written ("No 'CARD' resource with id 40000", as mohawk scripts writes it), the failure is kept
// with its card id and message, and every other resource is still read.
//
// Size: every use is a small record of fixed size; the words of a command (arguments, case values)
// stand in one list that the records index, and the case paths in a tree of steps (each step points
// to the one above it), so the result grows with the number of commands, words and cases read, not
// with their depth.

#include "common/str.h"
#include "common/types.h"
#include "scripts/card_list.h"
#include "tool/name_list.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class JsonWriter;
class MohawkArchive;

// One case of a branch on the way from a script to a command.
struct CaseStep {
    uint32 parent; // index of the step above it, or kNoCaseStep
    uint16 variable;
    uint16 value; // kDefaultCaseValue for the default case
};

enum : uint32 { kNoCaseStep = 0xFFFFFFFF, kNoScriptPlace = 0xFFFFFFFF };

// Where a command stands.
struct ScriptPlace {
    uint16 card = 0;
    std::optional<uint16> hotspot; // none for the scripts of the CARD resource
    uint16 scriptType = 0;
    uint32 caseStep = kNoCaseStep; // the innermost case around the command
};

// The largest card, hotspot and script type among the places of one list's records: what the widths
// of those columns of the text take, known without reading the places again.
struct PlaceMaxima {
    uint16 card = 0;
    uint16 hotspot = 0;
    uint16 scriptType = 0;

    void note(const ScriptPlace &place) {
        card = std::max(card, place.card);
        hotspot = std::max(hotspot, place.hotspot.value_or(0));
        scriptType = std::max(scriptType, place.scriptType);
    }
};

// The records below are small and of fixed size. The words of a command (its arguments, a branch's
// case values) stand in CrossReference::words, each record holding where its own start and how many
// there are; CrossReference hands them out as Words. Its place is an index into
// CrossReference::places, which the commands of one script between two cases share. Its line is
// where the command stands among the lines of its card's scripts as the text dump prints them, the
// card's first "Stream Type" line being line 1 and its hotspots' lines following its own (a name's
// own line feeds aside): the lines that a resource which failed has shown count too.
struct VariableUse {
    enum Kind : uint8 { kAssignment, kIncrement, kSwitch };
    Kind kind;
    uint16 variable;
    uint16 value;     // kAssignment, kIncrement
    uint16 caseCount; // kSwitch: its case values, in stored order
    uint32 firstCase;
    uint32 place;
    uint32 line;
};

struct ExternalCall {
    uint16 command;
    uint16 argumentCount;
    uint32 firstArgument;
    uint32 place;
    uint32 line;
};

struct OpcodeCount {
    uint32 uses = 0;
    uint32 cards = 0;                   // distinct card ids whose CARD or HSPT scripts use it
    uint32 firstPlace = kNoScriptPlace; // the place of its first use in script order, in places
    uint32 firstLine = 0;               // and that use's line
};

// A switchCard or changeStack command, with all its arguments. The target card of switchCard is its
// first argument (none without arguments).
struct CardLink {
    uint16 opcode; // kOpcodeSwitchCard or kOpcodeChangeStack
    uint16 argumentCount;
    uint32 firstArgument;
    uint32 place;
    uint32 line;
};

struct CardFailure {
    uint16 card;
    std::string message; // as passed to error()
};

// The words of one record: a view into CrossReference::words, valid while the cross-reference is not
// changed.
class Words {
public:
    Words() : Words(nullptr, 0) {}
    Words(const uint16 *data, size_t size) : _data(data), _size(size) {}

    const uint16 *begin() const { return _data; }
    const uint16 *end() const { return _data + _size; }
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    uint16 operator[](size_t i) const { return _data[i]; }

private:
    const uint16 *_data;
    size_t _size;
};

struct CrossReference {
    NameList variableNames;
    NameList externalCommandNames;
    std::vector<CardEntry> cards; // ascending id
    std::vector<CaseStep> caseSteps;
    std::vector<ScriptPlace> places;
    std::vector<VariableUse> variableUses;   // by variable number, then in script order
    std::vector<ExternalCall> externalCalls; // by command number, then in script order
    std::map<uint16, OpcodeCount> opcodes;   // every opcode used
    std::vector<CardLink> links;             // in script order
    std::vector<CardFailure> failures;       // ascending card id
    std::vector<uint16> words;               // the records' arguments and case values
    // Of the places of variableUses, externalCalls and links.
    PlaceMaxima usePlaces, callPlaces, linkPlaces;

    Words caseValues(const VariableUse &use) const { return wordsAt(use.firstCase, use.caseCount); }
    Words arguments(const ExternalCall &call) const {
        return wordsAt(call.firstArgument, call.argumentCount);
    }
    Words arguments(const CardLink &link) const { return wordsAt(link.firstArgument, link.argumentCount); }
    template <typename Record> const ScriptPlace &placeOf(const Record &record) const {
        return places[record.place];
    }
    // The target card of a switchCard with arguments; none for changeStack.
    std::optional<uint16> targetCard(const CardLink &link) const {
        if (link.opcode != kOpcodeSwitchCard || link.argumentCount == 0)
            return std::nullopt;
        return words[link.firstArgument];
    }

    bool hasCard(uint16 id) const;
    // The directory name of the card (empty when it has none or no CARD resource).
    String cardName(uint16 id) const;
    // The steps from the outermost case down to `step`.
    std::vector<CaseStep> casePath(uint32 step) const;

private:
    Words wordsAt(uint32 first, uint16 count) const { return Words(words.data() + first, count); }
};

// "Script order" above: cards by ascending id, each card's CARD scripts before its hotspots, and within
// a resource the stored order of its commands.
// beforeCard, when given, is called with each card's id before its resources are decoded: a command
// can set its diagnostic prefix there, so that the line of an error names the card. linksOnly files
// the card links alone, without their case paths (what the card map needs): the cross-reference then
// holds them and the failures, and its memory grows with the links only.
CrossReference collectCrossReference(MohawkArchive *archive, const NameList &variableNames,
                                     const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard = nullptr,
                                     bool linksOnly = false);

// The same for the cards of a list the caller took with listCards (the archive's walk is then spent).
CrossReference collectCrossReference(MohawkArchive *archive, const std::vector<CardEntry> &cards,
                                     const NameList &variableNames, const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard = nullptr,
                                     bool linksOnly = false);

// The names the dump prints (scriptName, tool/script_reader.h): the list's entry, or var_<n>,
// xcmd_<n>, opcode_<n> for a number without one.
String variableName(const NameList &names, uint16 variable);
String externalCommandName(const NameList &names, uint16 command);
String opcodeName(uint16 opcode);

// A command as the dump prints a call: name(1, 2).
std::string callText(const std::string &name, Words arguments);

// The plain text form: four sections (Variables, External commands, Opcodes, Card links), each a title
// line, a header line and one line per use, columns aligned, sections separated by a blank line.
void writeXrefText(FILE *file, const CrossReference &xref);

// The JSON form: one object as the next value of `json` (see scripts/xref.cpp for its members).
void writeXrefJson(JsonWriter &json, const CrossReference &xref);
// The member "place" of a use as writeXrefJson writes it, for the next member of `json`'s object.
void writeXrefPlace(JsonWriter &json, const CrossReference &xref, const ScriptPlace &place);

#endif
