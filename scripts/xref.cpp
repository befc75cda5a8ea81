#include "scripts/xref.h"

#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Files the commands of one resource as the reader hands them on. What a resource added is taken back
// when it fails (see drop), so a failed resource adds nothing.
class Collector : public ScriptHandler {
public:
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;

    Collector(CrossReference &xref, bool linksOnly) : _xref(xref), _linksOnly(linksOnly) {}

    // Before each resource of card `id`.
    void begin(uint16 id) {
        if (id != _place.card || !_begun)
            _line = 0; // a card's HSPT lines follow its CARD's
        _begun = true;
        _place = ScriptPlace();
        _place.card = id;
        _placeFiled = false;
        _marks = Marks{_xref.variableUses.size(), _xref.externalCalls.size(), _xref.links.size(),
                       _xref.caseSteps.size(),    _xref.places.size(),        _xref.words.size(),
                       _xref.usePlaces,           _xref.callPlaces,           _xref.linkPlaces};
        _resourceOpcodes.clear();
        _firstUses.clear();
        _resourceNumber++;
        _branches.clear();
        _caseValues.clear();
    }

    // After the resource was read in full: its opcodes are counted, and the card among each one's cards.
    void keep(uint32 cardIndex) {
        for (uint16 opcode : _resourceOpcodes) {
            Tally &tally =
                opcode < kFewOpcodes ? _fewTallies[opcode] : _tallies.try_emplace(opcode).first->second;
            tally.uses++;
            if (tally.lastCard != cardIndex) {
                tally.lastCard = cardIndex;
                tally.cards++;
            }
        }
        for (const FirstUse &use : _firstUses) {
            Tally &tally = tallyOf(use.opcode);
            tally.firstPlace = use.place;
            tally.firstLine = use.line;
        }
    }

    // After the resource failed: what it filed goes.
    void drop() {
        _xref.variableUses.resize(_marks.variableUses);
        _xref.externalCalls.resize(_marks.externalCalls);
        _xref.links.resize(_marks.links);
        _xref.caseSteps.resize(_marks.caseSteps);
        _xref.places.resize(_marks.places);
        _xref.words.resize(_marks.words);
        _xref.usePlaces = _marks.usePlaces;
        _xref.callPlaces = _marks.callPlaces;
        _xref.linkPlaces = _marks.linkPlaces;
    }

    // The opcode counts, once every card is read.
    void finish() {
        for (uint16 opcode = 0; opcode < kFewOpcodes; opcode++)
            if (_fewTallies[opcode].uses > 0)
                _xref.opcodes[opcode] =
                    OpcodeCount{_fewTallies[opcode].uses, _fewTallies[opcode].cards,
                                _fewTallies[opcode].firstPlace, _fewTallies[opcode].firstLine};
        for (const auto &entry : _tallies)
            if (entry.second.uses > 0)
                _xref.opcodes[entry.first] = OpcodeCount{entry.second.uses, entry.second.cards,
                                                         entry.second.firstPlace, entry.second.firstLine};
    }

    void hotspot(uint16 index, const uint16 *, int) {
        _line++;
        _place.hotspot = index;
        setCaseStep(kNoCaseStep);
    }
    void script(uint, uint16 type) {
        _line++;
        _place.scriptType = type;
        setCaseStep(kNoCaseStep);
    }

    void assignment(uint, uint16 opcode, const uint16 *fields, int read) {
        _line++;
        noteOpcode(opcode);
        // A command cut off by the end of the data before its value says nothing about its variable.
        if (read == 3 && !_linksOnly)
            _xref.variableUses.push_back(
                VariableUse{opcode == kOpcodeSetVariable ? VariableUse::kAssignment : VariableUse::kIncrement,
                            fields[1], fields[2], 0, 0, place(_xref.usePlaces), _line});
    }
    void externalCall(uint, const uint16 *fields, int read) {
        _line++;
        noteOpcode(kOpcodeExternalCommand);
        _argumentCount = nullptr;
        if (read < 2 || _linksOnly)
            return;
        _xref.externalCalls.push_back(
            ExternalCall{fields[1], 0, wordCount(), place(_xref.callPlaces), _line});
        _argumentCount = &_xref.externalCalls.back().argumentCount;
    }
    void call(uint, uint16 opcode) {
        _line++;
        noteOpcode(opcode);
        _argumentCount = nullptr;
        if (opcode != kOpcodeSwitchCard && opcode != kOpcodeChangeStack)
            return;
        _xref.links.push_back(CardLink{opcode, 0, wordCount(), place(_xref.linkPlaces), _line});
        _argumentCount = &_xref.links.back().argumentCount;
    }
    // The arguments follow their command at once, so they stand together at the end of the words.
    void argument(uint16, uint16 value) {
        if (!_argumentCount)
            return;
        _xref.words.push_back(value);
        ++*_argumentCount;
    }

    // A branch is a use of its variable, filed before the uses in its cases; each case's commands stand
    // under a case step. The commands of a case come between its value and the next one, so the values
    // are kept aside (nested branches above the outer ones') and join the words at the branch's end.
    void branch(uint, const uint16 *fields, int read) {
        _line++;
        noteOpcode(kOpcodeSwitch);
        if (read < 2 || _linksOnly) {
            _branches.push_back(Branch{kNone, 0, _place.caseStep, _caseValues.size()});
            return;
        }
        _branches.push_back(
            Branch{_xref.variableUses.size(), fields[1], _place.caseStep, _caseValues.size()});
        _xref.variableUses.push_back(
            VariableUse{VariableUse::kSwitch, fields[1], 0, 0, 0, place(_xref.usePlaces), _line});
    }
    void branchCase(uint, uint16 value) {
        _line++;
        const Branch &branch = _branches.back();
        if (branch.use == kNone)
            return;
        _caseValues.push_back(value);
        setCaseStep((uint32)_xref.caseSteps.size());
        _xref.caseSteps.push_back(CaseStep{branch.outerStep, branch.variable, value});
    }
    void caseEnd(uint) {
        _line++;
        setCaseStep(_branches.back().outerStep);
    }
    void branchEnd(uint) {
        _line++;
        const Branch &branch = _branches.back();
        setCaseStep(branch.outerStep);
        if (branch.use != kNone) {
            VariableUse &use = _xref.variableUses[branch.use];
            use.firstCase = wordCount();
            use.caseCount = (uint16)(_caseValues.size() - branch.firstCaseValue);
            _xref.words.insert(_xref.words.end(), _caseValues.begin() + branch.firstCaseValue,
                               _caseValues.end());
            _caseValues.resize(branch.firstCaseValue);
        }
        _branches.pop_back();
    }

private:
    static constexpr size_t kNone = (size_t)-1;
    static constexpr uint32 kNoCard = 0xFFFFFFFF;

    struct Branch {
        size_t use; // its use in variableUses, kNone when its variable was not read
        uint16 variable;
        uint32 outerStep;      // the case step around the branch
        size_t firstCaseValue; // where its case values start in _caseValues
    };

    struct Tally {
        uint32 uses = 0;
        uint32 cards = 0;
        uint32 lastCard = kNoCard; // the index of the last card counted among its cards
        uint32 firstPlace = kNoScriptPlace;
        uint32 firstLine = 0;
        uint32 firstIn = 0; // the number of the resource that holds its first use so far, 0 for none
    };

    // An opcode's first use, found in the resource being read: it counts once the resource is kept.
    struct FirstUse {
        uint16 opcode;
        uint32 place;
        uint32 line;
    };

    Tally &tallyOf(uint16 opcode) {
        return opcode < kFewOpcodes ? _fewTallies[opcode] : _tallies.try_emplace(opcode).first->second;
    }

    void noteOpcode(uint16 opcode) {
        _resourceOpcodes.push_back(opcode);
        Tally &tally = tallyOf(opcode);
        if (tally.firstPlace == kNoScriptPlace && tally.firstIn != _resourceNumber) {
            tally.firstIn = _resourceNumber;
            _firstUses.push_back(FirstUse{opcode, filedPlace(), _line});
        }
    }

    uint32 wordCount() const { return (uint32)_xref.words.size(); }

    void setCaseStep(uint32 step) {
        _place.caseStep = step;
        _placeFiled = false;
    }
    // The index of the current place, filed with the first command that stands there, for a record of
    // the list whose places `maxima` covers.
    uint32 place(PlaceMaxima &maxima) {
        maxima.note(_place);
        return filedPlace();
    }
    uint32 filedPlace() {
        if (!_placeFiled) {
            _xref.places.push_back(_place);
            _placeFiled = true;
        }
        return (uint32)(_xref.places.size() - 1);
    }

    CrossReference &_xref;
    const bool _linksOnly; // only the card links are filed, without their case paths
    // By opcode: the opcodes below kFewOpcodes, where every opcode with a name stands, in a table, the
    // others only when used (a table of all 65,536 would be allocated and scanned for each archive,
    // however few commands it holds).
    static constexpr uint16 kFewOpcodes = 256;
    Tally _fewTallies[kFewOpcodes];
    std::unordered_map<uint16, Tally> _tallies;
    ScriptPlace _place;
    bool _placeFiled = false; // _place is the last of _xref.places
    bool _begun = false;      // a resource has been begun
    uint32 _line = 0;         // the lines of the card so far
    // The sizes of what the cross-reference holds, before the resource being read.
    struct Marks {
        size_t variableUses, externalCalls, links, caseSteps, places, words;
        PlaceMaxima usePlaces, callPlaces, linkPlaces;
    } _marks = {};
    std::vector<uint16> _resourceOpcodes; // of the resource being read, in order
    std::vector<FirstUse> _firstUses;     // of the resource being read
    uint32 _resourceNumber = 0;           // counts the resources begun
    std::vector<Branch> _branches;        // the branches being read, innermost last
    std::vector<uint16> _caseValues;      // the case values of the branches being read
    uint16 *_argumentCount = nullptr;     // the count of the command whose arguments are being read
};

// Puts the records in order of their 16-bit number, those of one number in the order they had: the
// count of each number tells where its records start, which gives each record its place in the
// order, and the records are then moved there in place, each cycle of places at a time (a record
// taken out, the one whose place it was moved in, and so on), so that besides the records only the
// places are held, 4 bytes for each, not a second list of records. The counts take 256 KiB, filled
// and walked whatever the number of records: fewer records than kFewRecords are sorted by merging,
// in the same order for less.
template <typename Record, typename NumberOf>
void sortByNumber(std::vector<Record> &records, NumberOf numberOf) {
    const size_t kFewRecords = 4096;
    if (records.size() < kFewRecords) {
        std::stable_sort(records.begin(), records.end(),
                         [&numberOf](const Record &a, const Record &b) { return numberOf(a) < numberOf(b); });
        return;
    }
    std::vector<uint32> next(65536, 0); // by number: where its next record goes
    for (const Record &record : records)
        next[numberOf(record)]++;
    uint32 start = 0;
    for (uint32 &count : next) {
        const uint32 records = count;
        count = start;
        start += records;
    }
    std::vector<uint32> placeOf(records.size()); // by record: where it goes
    for (size_t i = 0; i < records.size(); i++)
        placeOf[i] = next[numberOf(records[i])]++;
    for (uint32 i = 0; i < (uint32)records.size(); i++) {
        if (placeOf[i] == i)
            continue;
        Record moving = records[i];
        uint32 to = placeOf[i];
        while (to != i) {
            std::swap(moving, records[to]);
            std::swap(to, placeOf[to]);
        }
        records[i] = moving;
        placeOf[i] = i;
    }
}

// Once a share of the cards is read (`done` of `total`), each list of the cross-reference is given room
// for all of them at the rate so far, and an eighth more. Grown by doubling, a list is copied each
// time and its memory touched about twice over, which costs as much time again on a large archive;
// room that is never filled takes address space only, since its pages are never touched. A list
// that outgrows its room still grows by doubling.
template <typename Record> void makeRoom(std::vector<Record> &list, size_t done, size_t total) {
    const size_t expected = list.size() * total / done;
    list.reserve(expected + expected / 8);
}

void makeRoom(CrossReference &xref, size_t done, size_t total) {
    makeRoom(xref.caseSteps, done, total);
    makeRoom(xref.places, done, total);
    makeRoom(xref.variableUses, done, total);
    makeRoom(xref.externalCalls, done, total);
    makeRoom(xref.links, done, total);
    makeRoom(xref.words, done, total);
}

// Reads one resource into the collector; error() when it cannot be read in full.
void readResource(MohawkArchive *archive, uint32 tag, uint16 id, Collector &collector) {
    ResourceHolder resource(archive->getIndexedResource(tag, id));
    if (!resource)
        error("No '%s' resource with id %d", tagToString(tag).c_str(), id);
    ScriptInput input(resource.stream());
    ScriptReader<Collector> reader(input, collector);
    if (tag == kTagCARD)
        reader.card();
    else
        reader.hotspots();
    if (const char *message = reader.stopMessage())
        error("%s", message);
}

} // namespace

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
    return scriptName(names, kVariableNumber, variable);
}

String externalCommandName(const NameList &names, uint16 command) {
    return scriptName(names, kExternalCommandNumber, command);
}

String opcodeName(uint16 opcode) {
    return scriptName(NameList(), kOpcodeNumber, opcode);
}

CrossReference collectCrossReference(MohawkArchive *archive, const NameList &variableNames,
                                     const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard, bool linksOnly) {
    return collectCrossReference(archive, listCards(archive), variableNames, externalCommandNames, beforeCard,
                                 linksOnly);
}

CrossReference collectCrossReference(MohawkArchive *archive, const std::vector<CardEntry> &cards,
                                     const NameList &variableNames, const NameList &externalCommandNames,
                                     const std::function<void(uint16 card)> &beforeCard, bool linksOnly) {
    CrossReference xref;
    xref.variableNames = variableNames;
    xref.externalCommandNames = externalCommandNames;
    xref.cards = cards;

    Collector collector(xref, linksOnly);
    ErrorTrap trap; // a card that error() stops is reported, and the walk goes on
    // Room is made between cards, where the collector holds no record's address, once an eighth is
    // read; an archive of fewer cards than kFewCards grows its lists by doubling alone.
    const uint32 kFewCards = 128;
    for (uint32 index = 0; index < (uint32)xref.cards.size(); index++) {
        if (xref.cards.size() >= kFewCards && index == xref.cards.size() / 8)
            makeRoom(xref, index, xref.cards.size());
        const CardEntry &entry = xref.cards[index];
        if (beforeCard)
            beforeCard(entry.id);
        std::optional<std::string> failure;
        for (uint32 tag : {kTagCARD, kTagHSPT}) {
            if (!(tag == kTagCARD ? entry.hasCard : entry.hasHotspots))
                continue;
            collector.begin(entry.id);
            try {
                readResource(archive, tag, entry.id, collector);
                collector.keep(index);
            } catch (const FatalError &stop) {
                collector.drop();
                if (!failure)
                    failure = stop.message;
            }
        }
        if (failure)
            xref.failures.push_back(CardFailure{entry.id, *failure});
    }
    collector.finish();

    sortByNumber(xref.variableUses, [](const VariableUse &use) { return use.variable; });
    sortByNumber(xref.externalCalls, [](const ExternalCall &call) { return call.command; });
    return xref;
}
