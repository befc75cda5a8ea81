#include "scripts/xref.h"

#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <pthread.h>
#include <sched.h>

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

// A lock held for a few microseconds at a time (a lookup, one read of a resource's window): a thread
// that finds it taken tries again rather than sleeping, as a sleep and a wake-up take longer than
// the wait.
class ReadLock {
public:
    void lock() {
        while (_taken.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { _taken.clear(std::memory_order_release); }

private:
    std::atomic_flag _taken = ATOMIC_FLAG_INIT;
};

// The archive's reads, which cards decoded on several threads share: its lookups and its windows move
// one stream and fill its tables as they go, so each of them runs under the lock.
struct SharedReads {
    MohawkArchive *archive;
    ReadLock lock;
};

// A resource's window read under the lock of SharedReads. Other threads move the archive's stream
// between two reads, so each read puts it back where the window stands first, as a window that is
// read alone finds it.
class LockedWindow final : public Common::SeekableReadStream {
public:
    LockedWindow(Common::SeekableSubReadStream *window, ReadLock &lock) : _window(window), _lock(lock) {}

    bool hasError() const override { return _window->hasError(); }
    void clearError() override { _window->clearError(); }
    bool atEnd() const override { return _window->atEnd(); }
    int32 pos() const override { return _window->pos(); }
    int32 size() const override { return _window->size(); }
    uint32 read(void *dataPtr, uint32 dataSize) override {
        std::lock_guard<ReadLock> guard(_lock);
        _window->seek(0, SEEK_CUR);
        return _window->read(dataPtr, dataSize);
    }
    void seek(int32 offset, int whence) override {
        std::lock_guard<ReadLock> guard(_lock);
        _window->seek(offset, whence);
    }

private:
    Common::SeekableSubReadStream *_window;
    ReadLock &_lock;
};

// Reads one resource into the collector; error() when it cannot be read in full. With `shared`, the
// archive is read under its lock.
void readResource(MohawkArchive *archive, SharedReads *shared, uint32 tag, uint16 id, Collector &collector) {
    ResourceHolder resource;
    if (shared) {
        std::lock_guard<ReadLock> guard(shared->lock);
        resource = ResourceHolder(archive->getIndexedResource(tag, id));
    } else {
        resource = ResourceHolder(archive->getIndexedResource(tag, id));
    }
    if (!resource)
        error("No '%s' resource with id %d", tagToString(tag).c_str(), id);
    std::optional<LockedWindow> locked;
    Common::ReadStream *stream = resource.stream();
    if (shared)
        stream = &locked.emplace(resource.stream(), shared->lock);
    ScriptInput input(stream);
    ScriptReader<Collector> reader(input, collector);
    if (tag == kTagCARD)
        reader.card();
    else
        reader.hotspots();
    if (const char *message = reader.stopMessage())
        error("%s", message);
}

// Files the cards [begin, end) of xref.cards into `into` (whose cards list is not used), card after
// card, as a run on one thread files them. Room is made between cards, where the collector holds no
// record's address, once an eighth of `total` cards (those the lists of `into` are to receive) is
// read; a range of fewer cards than kFewCards grows its lists by doubling alone. `stop`, when given,
// ends the range early when it answers true: a range before it failed in a way that ends the run.
void fileCards(MohawkArchive *archive, SharedReads *shared, const std::vector<CardEntry> &cards, uint32 begin,
               uint32 end, size_t total, CrossReference &into, Collector &collector,
               const std::function<void(uint32 index)> &beforeCard, const std::function<bool()> &stop) {
    const uint32 kFewCards = 128;
    ErrorTrap trap; // a card that error() stops is reported, and the walk goes on
    for (uint32 index = begin; index < end; index++) {
        if (stop && stop())
            return;
        if (end - begin >= kFewCards && index - begin == (end - begin) / 8)
            makeRoom(into, index - begin, total);
        const CardEntry &entry = cards[index];
        if (beforeCard)
            beforeCard(index);
        std::optional<std::string> failure;
        for (uint32 tag : {kTagCARD, kTagHSPT}) {
            if (!(tag == kTagCARD ? entry.hasCard : entry.hasHotspots))
                continue;
            collector.begin(entry.id);
            try {
                readResource(archive, shared, tag, entry.id, collector);
                collector.keep(index);
            } catch (const FatalError &stop) {
                collector.drop();
                if (!failure)
                    failure = stop.message;
            }
        }
        if (failure)
            into.failures.push_back(CardFailure{entry.id, *failure});
    }
    collector.finish();
}

// The uses by variable number and the calls by command number, each number's in script order.
void sortRecords(CrossReference &xref) {
    sortByNumber(xref.variableUses, [](const VariableUse &use) { return use.variable; });
    sortByNumber(xref.externalCalls, [](const ExternalCall &call) { return call.command; });
}

// The cards of one thread after the first: what they filed, in their own lists (the places, steps and
// words numbered from 0), and the warnings and errors written while they were decoded, held to be
// written in card order.
struct CardRange {
    struct Message {
        uint32 card; // index in the card list
        DiagnosticKind kind;
        std::string text;
    };

    uint32 begin = 0, end = 0;
    CrossReference part;
    std::vector<Message> messages;
    uint32 current = 0;    // the card being decoded
    uint32 firstPlace = 0; // where its places and words start in the cross-reference, once appended
    uint32 firstWord = 0;
    std::exception_ptr thrown; // what ended the range before its end, at card `current`
};

void holdMessage(void *context, DiagnosticKind kind, const char *message) {
    CardRange &range = *static_cast<CardRange *>(context);
    range.messages.push_back(CardRange::Message{range.current, kind, message});
}

void decodeRange(MohawkArchive *archive, SharedReads &shared, const std::vector<CardEntry> &cards,
                 CardRange &range, unsigned number, bool linksOnly, std::atomic<unsigned> &firstFailed) {
    const MessageSink previous = setMessageSink({holdMessage, &range});
    try {
        Collector collector(range.part, linksOnly);
        fileCards(
            archive, &shared, cards, range.begin, range.end, range.end - range.begin, range.part, collector,
            [&range](uint32 index) { range.current = index; },
            [&firstFailed, number] { return firstFailed.load() < number; });
        sortRecords(range.part);
    } catch (...) {
        range.thrown = std::current_exception();
        unsigned failed = firstFailed.load();
        while (number < failed && !firstFailed.compare_exchange_weak(failed, number)) {
        }
    }
    setMessageSink(previous);
}

// Merges the records of one list, sorted by number in the cross-reference (the first range's) and in
// each later range, into the order one sort of them all gives: by number, those of one number range
// after range. A later range's records are renumbered as they are taken (`renumber`).
template <typename Record, typename NumberOf, typename Renumber>
void mergeByNumber(CrossReference &xref, std::vector<CardRange> &ranges,
                   std::vector<Record> CrossReference::*list, NumberOf numberOf, Renumber renumber) {
    std::vector<const std::vector<Record> *> lists = {&(xref.*list)};
    size_t total = (xref.*list).size();
    for (const CardRange &range : ranges) {
        lists.push_back(&(range.part.*list));
        total += (range.part.*list).size();
    }
    std::vector<Record> merged;
    merged.reserve(total);
    std::vector<size_t> next(lists.size(), 0);
    while (merged.size() < total) {
        size_t from = lists.size();
        uint32 number = 0x10000;
        for (size_t i = 0; i < lists.size(); i++)
            if (next[i] < lists[i]->size() && numberOf((*lists[i])[next[i]]) < number) {
                from = i;
                number = numberOf((*lists[i])[next[i]]);
            }
        const std::vector<Record> &records = *lists[from];
        size_t &at = next[from];
        for (; at < records.size() && numberOf(records[at]) == number; at++) {
            merged.push_back(records[at]);
            if (from > 0)
                renumber(merged.back(), ranges[from - 1]);
        }
    }
    (xref.*list).swap(merged);
    for (CardRange &range : ranges)
        std::vector<Record>().swap(range.part.*list);
}

// Writes a held message again, on the caller's thread, with its diagnostics' settings.
void writeHeld(const CardRange::Message &message) {
    if (message.kind == DiagnosticKind::Warning)
        warning("%s", message.text.c_str());
    else
        ErrorTrap::run([&message] { error("%s", message.text.c_str()); });
}

// Appends what a later range filed to the cross-reference, its places, steps and words numbered on
// from those already there, but for its uses and calls: they are merged once every range is appended
// (see mergeByNumber), and the range keeps where its places and words start for them.
void append(CrossReference &xref, CardRange &range) {
    const CrossReference &part = range.part;
    const uint32 steps = (uint32)xref.caseSteps.size();
    const uint32 places = (uint32)xref.places.size();
    const uint32 words = (uint32)xref.words.size();
    range.firstPlace = places;
    range.firstWord = words;
    const auto step = [steps](uint32 step) { return step == kNoCaseStep ? step : step + steps; };
    for (CaseStep caseStep : part.caseSteps) {
        caseStep.parent = step(caseStep.parent);
        xref.caseSteps.push_back(caseStep);
    }
    for (ScriptPlace place : part.places) {
        place.caseStep = step(place.caseStep);
        xref.places.push_back(place);
    }
    for (CardLink link : part.links) {
        link.place += places;
        link.firstArgument += words;
        xref.links.push_back(link);
    }
    xref.words.insert(xref.words.end(), part.words.begin(), part.words.end());
    xref.failures.insert(xref.failures.end(), part.failures.begin(), part.failures.end());
    // An opcode's first use lies in the first range that uses it; its cards are distinct across ranges.
    for (const auto &entry : part.opcodes) {
        auto found = xref.opcodes.find(entry.first);
        if (found == xref.opcodes.end()) {
            OpcodeCount count = entry.second;
            if (count.firstPlace != kNoScriptPlace)
                count.firstPlace += places;
            xref.opcodes.emplace(entry.first, count);
        } else {
            found->second.uses += entry.second.uses;
            found->second.cards += entry.second.cards;
        }
    }
    const auto widen = [](PlaceMaxima &maxima, const PlaceMaxima &more) {
        maxima.card = std::max(maxima.card, more.card);
        maxima.hotspot = std::max(maxima.hotspot, more.hotspot);
        maxima.scriptType = std::max(maxima.scriptType, more.scriptType);
    };
    widen(xref.usePlaces, part.usePlaces);
    widen(xref.callPlaces, part.callPlaces);
    widen(xref.linkPlaces, part.linkPlaces);
}

// The threads that decode the cards: MOHAWK_XREF_THREADS when it is a number from 1 to kMaxThreads;
// else one for an archive of fewer than kThreadedCards cards, whose decoding takes less than starting
// threads would, and otherwise as many as the processors this process may run on, at most
// kDefaultThreads. Never more than the cards.
unsigned decodingThreads(size_t cards) {
    const unsigned kMaxThreads = 64, kDefaultThreads = 4;
    const size_t kThreadedCards = 256;
    unsigned threads = 0;
    if (const char *text = getenv("MOHAWK_XREF_THREADS")) {
        char *end = nullptr;
        const unsigned long number = strtoul(text, &end, 10);
        if (*text >= '0' && *text <= '9' && *end == '\0' && number >= 1 && number <= kMaxThreads)
            threads = (unsigned)number;
    }
    if (threads == 0) {
        if (cards < kThreadedCards)
            return 1;
        unsigned processors = std::thread::hardware_concurrency();
#ifdef __linux__
        // The processors of the affinity mask, which taskset and a container's CPU set narrow.
        cpu_set_t allowed;
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            processors = (unsigned)CPU_COUNT(&allowed);
#endif
        threads = std::min(std::max(processors, 1u), kDefaultThreads);
    }
    return (unsigned)std::max<size_t>(1, std::min<size_t>(threads, cards));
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
    const uint32 cardCount = (uint32)xref.cards.size();
    const auto announce = [&](uint32 index) {
        if (beforeCard)
            beforeCard(xref.cards[index].id);
    };

    // The cards are cut into contiguous ranges, one a thread; the first is decoded on this thread into
    // the cross-reference itself, the others into ranges of their own, appended in card order when
    // every thread is done. A later range's warnings and errors are held and written once the ranges
    // before it are, each card's after beforeCard was called for it: the output is that of one thread.
    const unsigned threads = decodingThreads(cardCount);
    Collector collector(xref, linksOnly);
    if (threads == 1) {
        fileCards(archive, nullptr, xref.cards, 0, cardCount, cardCount, xref, collector, announce, nullptr);
    } else {
        SharedReads shared{archive, {}};
        // The number of the first range that an exception ended: the ranges after it stop.
        std::atomic<unsigned> firstFailed(threads);
        std::vector<CardRange> ranges(threads - 1);
        std::vector<std::thread> workers;
        const auto rangeStart = [&](unsigned i) { return (uint32)((uint64)cardCount * i / threads); };
        {
            // The workers take no signal, so that a handler runs on the caller's thread.
            sigset_t all, previous;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &previous);
            for (unsigned i = 1; i < threads; i++) {
                CardRange &range = ranges[i - 1];
                range.begin = rangeStart(i);
                range.end = rangeStart(i + 1);
                workers.emplace_back([&, i] {
                    decodeRange(archive, shared, xref.cards, ranges[i - 1], i, linksOnly, firstFailed);
                });
            }
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        }
        struct Join {
            std::vector<std::thread> &workers;
            std::atomic<unsigned> &firstFailed;
            ~Join() {
                firstFailed = 0;
                for (std::thread &worker : workers)
                    if (worker.joinable())
                        worker.join();
            }
        } join{workers, firstFailed};
        fileCards(archive, &shared, xref.cards, 0, rangeStart(1), cardCount, xref, collector, announce,
                  nullptr);
        sortRecords(xref);
        for (std::thread &worker : workers)
            worker.join();
        for (CardRange &range : ranges) {
            size_t next = 0;
            const uint32 last = range.thrown ? range.current + 1 : range.end;
            for (uint32 index = range.begin; index < last; index++) {
                announce(index);
                for (; next < range.messages.size() && range.messages[next].card == index; next++)
                    writeHeld(range.messages[next]);
            }
            if (range.thrown)
                std::rethrow_exception(range.thrown);
            append(xref, range);
            // What was appended goes at once, so that the lists are not held twice over.
            std::vector<CaseStep>().swap(range.part.caseSteps);
            std::vector<ScriptPlace>().swap(range.part.places);
            std::vector<CardLink>().swap(range.part.links);
            std::vector<uint16>().swap(range.part.words);
        }
        mergeByNumber(
            xref, ranges, &CrossReference::variableUses, [](const VariableUse &use) { return use.variable; },
            [](VariableUse &use, const CardRange &range) {
                use.place += range.firstPlace;
                if (use.kind == VariableUse::kSwitch)
                    use.firstCase += range.firstWord;
            });
        mergeByNumber(
            xref, ranges, &CrossReference::externalCalls,
            [](const ExternalCall &call) { return call.command; },
            [](ExternalCall &call, const CardRange &range) {
                call.place += range.firstPlace;
                call.firstArgument += range.firstWord;
            });
        return xref;
    }
    sortRecords(xref);
    return xref;
}
