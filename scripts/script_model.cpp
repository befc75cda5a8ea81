#include "scripts/script_model.h"

#include "engines/mohawk/utils/stream.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

// Builds the model from what the reader hands on. The open lists form a path from the resource down
// to the innermost one; each stands in the last item of the one above it, which does not grow while
// it is open, so the pointers stay valid.
class ModelBuilder : public ScriptHandler {
public:
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;

    ModelBuilder(std::optional<ScriptList> *scripts, size_t words) : _scripts(scripts), _roomLeft(words) {}
    ModelBuilder(HotspotScripts &hotspots, size_t words) : _hotspotResource(&hotspots), _roomLeft(words) {}

    std::vector<uint16> leading;

    void hotspotsBegin(uint16 count) {
        _hotspotResource->hotspots.emplace();
        _hotspotResource->hotspots->count = count;
        makeRoom(_hotspotResource->hotspots->items, count);
    }
    void hotspot(uint16, const uint16 *words, int read) {
        HotspotRecord &record = _hotspotResource->hotspots->items.emplace_back();
        record.words.assign(words, words + read);
        _scripts = &record.scripts;
    }
    void hotspotsEnd(bool truncated) { _hotspotResource->hotspots->truncated = truncated; }
    void leadingWords(const uint16 *words, int read) { leading.assign(words, words + read); }

    void scriptListBegin(uint, uint16 count) {
        _scripts->emplace();
        (*_scripts)->count = count;
        makeRoom((*_scripts)->items, count);
    }
    void script(uint, uint16 type) {
        Script &script = (*_scripts)->items.emplace_back();
        script.type = type;
        _commandSlot = &script.commands;
    }
    void scriptListEnd(bool truncated) { (*_scripts)->truncated = truncated; }

    void commandListBegin(uint, uint16 count) {
        _commandSlot->emplace();
        (*_commandSlot)->count = count;
        makeRoom((*_commandSlot)->items, count);
        _lists.push_back(&**_commandSlot);
    }
    void commandListEnd(bool truncated) {
        _lists.back()->truncated = truncated;
        _lists.pop_back();
    }

    void assignment(uint, uint16 opcode, const uint16 *fields, int read) {
        ScriptCommand &command = newCommand(opcode);
        set(command.ignored, fields, read, 0);
        set(command.variable, fields, read, 1);
        set(command.value, fields, read, 2);
    }
    void externalCall(uint, const uint16 *fields, int read) {
        ScriptCommand &command = newCommand(kOpcodeExternalCommand);
        set(command.ignored, fields, read, 0);
        set(command.externalCommand, fields, read, 1);
    }
    void call(uint, uint16 opcode) { newCommand(opcode); }
    void argumentsBegin(uint16 count) {
        std::optional<ArgumentList> &arguments = _lists.back()->items.back().arguments;
        arguments.emplace();
        arguments->count = count;
        makeRoom(arguments->items, count);
    }
    void argument(uint16, uint16 value) { _lists.back()->items.back().arguments->items.push_back(value); }
    void argumentsEnd(bool truncated) { _lists.back()->items.back().arguments->truncated = truncated; }

    void branch(uint, const uint16 *fields, int read) {
        ScriptCommand &command = newCommand(kOpcodeSwitch);
        set(command.marker, fields, read, 0);
        set(command.variable, fields, read, 1);
    }
    void casesBegin(uint16 count) {
        std::optional<CaseList> &cases = _lists.back()->items.back().cases;
        cases.emplace();
        cases->count = count;
        makeRoom(cases->items, count);
        _cases.push_back(&*cases);
    }
    void branchCase(uint, uint16 value) {
        ScriptCase &scriptCase = _cases.back()->items.emplace_back();
        scriptCase.value = value;
        _commandSlot = &scriptCase.body;
    }
    void casesEnd(bool truncated) {
        _cases.back()->truncated = truncated;
        _cases.pop_back();
    }

private:
    // Room for a list's items is made at once for its stored count, as far as the words of the
    // resource not yet spent on room could hold them: each item takes a word at least, so all the room
    // made holds no more items than the resource has words, whatever the counts say. A list that
    // gets none grows as it is read.
    template <typename Item> void makeRoom(std::vector<Item> &items, uint16 count) {
        const size_t room = std::min<size_t>(count, _roomLeft);
        _roomLeft -= room;
        items.reserve(room);
    }

    ScriptCommand &newCommand(uint16 opcode) {
        ScriptCommand &command = _lists.back()->items.emplace_back();
        command.opcode = opcode;
        return command;
    }

    // read is how many of the fields the data held: with read 1, field 0 is set and the later ones
    // stay empty, so no made-up zero enters the model.
    static void set(std::optional<uint16> &field, const uint16 *fields, int read, int index) {
        if (index < read)
            field = fields[index];
    }

    HotspotScripts *_hotspotResource = nullptr;
    std::optional<ScriptList> *_scripts = nullptr;      // where the next script list goes
    std::optional<CommandList> *_commandSlot = nullptr; // where the next command list goes
    std::vector<CommandList *> _lists;                  // the open command lists
    std::vector<CaseList *> _cases;                     // the open case lists
    size_t _roomLeft;                                   // the items room may still be made for
};

// The words from the stream's position to its end, when it can tell (0 otherwise).
size_t wordsLeft(Common::ReadStream *stream) {
    auto *seekable = dynamic_cast<Common::SeekableReadStream *>(stream);
    if (!seekable || seekable->pos() < 0 || seekable->size() < seekable->pos())
        return 0;
    return (size_t)(seekable->size() - seekable->pos()) / 2;
}

} // namespace

CardScripts decodeCardScripts(Common::ReadStream *stream) {
    CardScripts card;
    ScriptInput input(stream);
    ModelBuilder builder(&card.scripts, wordsLeft(stream));
    ScriptReader<ModelBuilder> reader(input, builder);
    reader.card();
    card.leadingWords = std::move(builder.leading);
    finishDecoding(reader, input, card.truncated, card.trailing, card.error);
    return card;
}

HotspotScripts decodeHotspotScripts(Common::ReadStream *stream) {
    HotspotScripts hotspots;
    ScriptInput input(stream);
    ModelBuilder builder(hotspots, wordsLeft(stream));
    ScriptReader<ModelBuilder> reader(input, builder);
    reader.hotspots();
    finishDecoding(reader, input, hotspots.truncated, hotspots.trailing, hotspots.error);
    return hotspots;
}
