#include "scripts/xref.h"

#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "scripts/script_model.h"
#include "tool/script_dumper.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

namespace {

std::vector<uint16> argumentsOf(const ScriptCommand &command) {
    return command.arguments ? command.arguments->items : std::vector<uint16>();
}

// Walks decoded scripts and files every command of interest under its place.
class Collector {
public:
    explicit Collector(CrossReference &xref) : _xref(xref) {}

    void card(const CardEntry &entry, const CardScripts *card, const HotspotScripts *hotspots) {
        _opcodesOfCard.clear();
        ScriptPlace place;
        place.card = entry.id;
        if (card && card->scripts)
            scriptList(*card->scripts, place);
        if (hotspots && hotspots->hotspots) {
            const std::vector<HotspotRecord> &records = hotspots->hotspots->items;
            for (size_t i = 0; i < records.size(); i++) {
                if (!records[i].scripts)
                    continue;
                place.hotspot = (uint16)i;
                scriptList(*records[i].scripts, place);
            }
        }
        for (uint16 opcode : _opcodesOfCard)
            _xref.opcodes[opcode].cards++;
    }

private:
    void scriptList(const ScriptList &scripts, ScriptPlace place) {
        for (const Script &script : scripts.items) {
            place.scriptType = script.type;
            place.caseStep = kNoCaseStep;
            if (script.commands)
                commandList(*script.commands, place);
        }
    }

    // Recursion follows the branch nesting, which the decoder has already bounded.
    void commandList(const CommandList &commands, const ScriptPlace &place) {
        for (const ScriptCommand &command : commands.items)
            this->command(command, place);
    }

    void command(const ScriptCommand &command, const ScriptPlace &place) {
        _xref.opcodes[command.opcode].uses++;
        _opcodesOfCard.insert(command.opcode);
        switch (command.opcode) {
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            // A command cut off by the end of the data before its value says nothing about its variable.
            if (command.variable && command.value)
                _xref.variableUses.push_back(VariableUse{
                    command.opcode == kOpcodeSetVariable ? VariableUse::kAssignment : VariableUse::kIncrement,
                    *command.variable,
                    *command.value,
                    {},
                    place});
            break;
        case kOpcodeExternalCommand:
            if (command.externalCommand)
                _xref.externalCalls.push_back(
                    ExternalCall{*command.externalCommand, argumentsOf(command), place});
            break;
        case kOpcodeSwitch:
            branch(command, place);
            break;
        case kOpcodeSwitchCard:
        case kOpcodeChangeStack:
            _xref.links.push_back(CardLink{command.opcode, argumentsOf(command), place});
            break;
        default:
            break;
        }
    }

    void branch(const ScriptCommand &command, const ScriptPlace &place) {
        if (!command.variable)
            return;
        VariableUse use{VariableUse::kSwitch, *command.variable, 0, {}, place};
        if (command.cases)
            for (const ScriptCase &scriptCase : command.cases->items)
                use.caseValues.push_back(scriptCase.value);
        _xref.variableUses.push_back(std::move(use));
        if (!command.cases)
            return;
        for (const ScriptCase &scriptCase : command.cases->items) {
            if (!scriptCase.body)
                continue;
            ScriptPlace inner = place;
            inner.caseStep = (uint32)_xref.caseSteps.size();
            _xref.caseSteps.push_back(CaseStep{place.caseStep, *command.variable, scriptCase.value});
            commandList(*scriptCase.body, inner);
        }
    }

    CrossReference &_xref;
    std::set<uint16> _opcodesOfCard;
};

std::optional<CardScripts> decodeCard(MohawkArchive *archive, uint16 id) {
    ResourceHolder resource(archive->getResource(kTagCARD, id));
    if (!resource)
        return std::nullopt;
    return decodeCardScripts(resource.stream());
}

std::optional<HotspotScripts> decodeHotspots(MohawkArchive *archive, uint16 id) {
    ResourceHolder resource(archive->getResource(kTagHSPT, id));
    if (!resource)
        return std::nullopt;
    return decodeHotspotScripts(resource.stream());
}

// prefix followed by the number in decimal (var_12), put together by hand: a report asks for it on
// every line.
String numbered(const char *prefix, uint16 number) {
    std::string text(prefix);
    char digits[8];
    const char *end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    text.append(digits, (size_t)(end - digits));
    return String(text.data(), (uint32)text.size());
}

String numberedName(const NameList &names, uint16 number, const char *prefix) {
    if (number < names.size())
        return names[number];
    return numbered(prefix, number);
}

} // namespace

std::optional<uint16> CardLink::targetCard() const {
    if (opcode != kOpcodeSwitchCard || arguments.empty())
        return std::nullopt;
    return arguments[0];
}

bool CrossReference::hasCard(uint16 id) const {
    auto found = std::lower_bound(cards.begin(), cards.end(), id,
                                  [](const CardEntry &card, uint16 id) { return card.id < id; });
    return found != cards.end() && found->id == id && found->hasCard;
}

String CrossReference::cardName(uint16 id) const {
    auto found = std::lower_bound(cards.begin(), cards.end(), id,
                                  [](const CardEntry &card, uint16 id) { return card.id < id; });
    return found != cards.end() && found->id == id ? found->name : String();
}

std::vector<CaseStep> CrossReference::casePath(uint32 step) const {
    std::vector<CaseStep> path;
    for (; step != kNoCaseStep; step = caseSteps[step].parent)
        path.push_back(caseSteps[step]);
    std::reverse(path.begin(), path.end());
    return path;
}

String variableName(const NameList &names, uint16 variable) {
    return numberedName(names, variable, "var_");
}

String externalCommandName(const NameList &names, uint16 command) {
    return numberedName(names, command, "xcmd_");
}

String opcodeName(uint16 opcode) {
    if (opcode < kOpcodeNameCount)
        return String(opcodeNames[opcode]);
    return numbered("opcode_", opcode);
}

CrossReference collectCrossReference(MohawkArchive *archive, const NameList &variableNames,
                                     const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard) {
    return collectCrossReference(archive, listCards(archive), variableNames, externalCommandNames,
                                 beforeCard);
}

CrossReference collectCrossReference(MohawkArchive *archive, const std::vector<CardEntry> &cards,
                                     const NameList &variableNames, const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard) {
    CrossReference xref;
    xref.variableNames = variableNames;
    xref.externalCommandNames = externalCommandNames;
    xref.cards = cards;

    Collector collector(xref);
    ErrorTrap trap; // a card that error() stops is reported, and the walk goes on
    for (const CardEntry &entry : xref.cards) {
        // Each resource is decoded whole before anything of it is filed, so one that fails adds nothing.
        std::optional<CardScripts> card;
        std::optional<HotspotScripts> hotspots;
        std::optional<std::string> failure;
        if (beforeCard)
            beforeCard(entry.id);
        try {
            card = decodeCard(archive, entry.id);
        } catch (const FatalError &stop) {
            failure = stop.message;
        }
        try {
            hotspots = decodeHotspots(archive, entry.id);
        } catch (const FatalError &stop) {
            if (!failure)
                failure = stop.message;
        }
        collector.card(entry, card ? &*card : nullptr, hotspots ? &*hotspots : nullptr);
        if (failure)
            xref.failures.push_back(CardFailure{entry.id, *failure});
    }

    auto byVariable = [](const VariableUse &a, const VariableUse &b) { return a.variable < b.variable; };
    std::stable_sort(xref.variableUses.begin(), xref.variableUses.end(), byVariable);
    auto byCommand = [](const ExternalCall &a, const ExternalCall &b) { return a.command < b.command; };
    std::stable_sort(xref.externalCalls.begin(), xref.externalCalls.end(), byCommand);
    return xref;
}
