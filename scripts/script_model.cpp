#include "scripts/script_model.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "tool/script_dumper.h"

#include <utility>

namespace {

// The indentation levels of the text dump, which sets the nesting limit: a card's script list stands
// at level 0, a hotspot's at level 1, a command list one level below its script and a case body two
// levels below its branch.
const uint kCardLevel = 0;
const uint kHotspotLevel = 1;

// Reads one resource forward, a block at a time. Once a read comes up short the data has ended: every
// later word is absent, and the innermost list that is still open when that is noticed claims the
// truncation.
class ScriptDecoder {
public:
    explicit ScriptDecoder(Common::ReadStream *stream)
        : _stream(stream), _next(0), _end(0), _streamEnded(false), _ended(false), _claimed(false) {}

    CardScripts card() {
        CardScripts card;
        for (int i = 0; i < kCardLeadingWords; i++) {
            std::optional<uint16> w = word();
            if (!w)
                break;
            card.leadingWords.push_back(*w);
        }
        card.scripts = scriptList(kCardLevel);
        card.truncated = _ended;
        card.trailing = rest();
        return card;
    }

    HotspotScripts hotspots() {
        HotspotScripts hotspots;
        hotspots.hotspots = list<HotspotRecord>([this](HotspotRecord &record) {
            for (int i = 0; i < kHotspotRecordWords; i++) {
                std::optional<uint16> w = word();
                if (!w)
                    break;
                record.words.push_back(*w);
            }
            if (record.words.empty())
                return false;
            record.scripts = scriptList(kHotspotLevel);
            return true;
        });
        hotspots.truncated = _ended;
        hotspots.trailing = rest();
        return hotspots;
    }

private:
    std::optional<uint16> word() {
        if (_ended)
            return std::nullopt;
        if (_end - _next < 2 && !_streamEnded)
            refill();
        if (_end - _next < 2) {
            _ended = true;
            if (_end - _next == 1)
                _cutByte.push_back(_block[_next++]);
            return std::nullopt;
        }
        uint16 value = (uint16)((_block[_next] << 8) | _block[_next + 1]);
        _next += 2;
        return value;
    }

    // Keeps the byte not yet taken, if any, and reads behind it.
    void refill() {
        uint32 kept = _end - _next;
        if (kept > 0)
            _block[0] = _block[_next];
        _next = 0;
        uint32 wanted = (uint32)sizeof(_block) - kept;
        uint32 delivered = _stream->read(_block + kept, wanted);
        _streamEnded = delivered < wanted;
        _end = kept + delivered;
    }

    // A count, then items read by readItem(item), which answers false when the data ended before the
    // item's first word. Absent when the count is.
    template <typename Item, typename ReadItem> std::optional<StoredList<Item>> list(ReadItem readItem) {
        std::optional<uint16> count = word();
        if (!count)
            return std::nullopt;
        return items<Item>(*count, readItem);
    }

    template <typename Item, typename ReadItem> StoredList<Item> items(uint16 count, ReadItem readItem) {
        StoredList<Item> list;
        list.count = count;
        for (uint i = 0; i < count && !_ended; i++) {
            Item item;
            if (!readItem(item))
                break;
            list.items.push_back(std::move(item));
        }
        if (_ended && !_claimed) {
            list.truncated = true;
            _claimed = true;
        }
        return list;
    }

    std::optional<ScriptList> scriptList(uint level) {
        return list<Script>([this, level](Script &script) {
            std::optional<uint16> type = word();
            if (!type)
                return false;
            script.type = *type;
            script.commands = commandList(level + 1);
            return true;
        });
    }

    std::optional<CommandList> commandList(uint level) {
        return list<ScriptCommand>(
            [this, level](ScriptCommand &command) { return readCommand(command, level); });
    }

    std::optional<ArgumentList> argumentList() {
        return list<uint16>([this](uint16 &argument) {
            std::optional<uint16> w = word();
            if (w)
                argument = *w;
            return w.has_value();
        });
    }

    // Once the data has ended every further word() is absent, so the fields simply stay empty.
    bool readCommand(ScriptCommand &command, uint level) {
        std::optional<uint16> opcode = word();
        if (!opcode)
            return false;
        command.opcode = *opcode;
        switch (command.opcode) {
        case kOpcodeSwitch:
            command.marker = word();
            command.variable = word();
            command.cases = caseList(level);
            break;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            command.ignored = word();
            command.variable = word();
            command.value = word();
            break;
        case kOpcodeExternalCommand:
            command.ignored = word();
            command.externalCommand = word();
            command.arguments = argumentList();
            break;
        default:
            command.arguments = argumentList();
            break;
        }
        return true;
    }

    // The text dump prints a case line one level and a "break;" line two levels below the branch
    // whenever the branch has a case, and refuses lines deeper than kMaxIndent: the same data is refused
    // here. A case count cut in half counts as the dump reads it, its one byte being the high byte.
    std::optional<CaseList> caseList(uint level) {
        const bool tooDeep = level + 2 > kMaxIndent;
        const bool endedBefore = _ended;
        std::optional<uint16> count = word();
        const bool cutHere = !count && !endedBefore && !_cutByte.empty();
        if (tooDeep && ((count && *count > 0) || (cutHere && _cutByte[0] != 0)))
            error("Script nesting too deep");
        if (!count)
            return std::nullopt;
        return items<ScriptCase>(*count, [this, level](ScriptCase &scriptCase) {
            std::optional<uint16> value = word();
            if (!value)
                return false;
            scriptCase.value = *value;
            scriptCase.body = commandList(level + 2);
            return true;
        });
    }

    // What follows the structure: the rest of the data, or, when the data ended early, the byte of a
    // word that the end cut in half.
    std::vector<byte> rest() {
        if (_ended)
            return _cutByte;
        std::vector<byte> bytes(_block + _next, _block + _end);
        _next = _end;
        while (!_streamEnded) {
            refill();
            bytes.insert(bytes.end(), _block, _block + _end);
            _next = _end;
        }
        return bytes;
    }

    Common::ReadStream *_stream;
    byte _block[4096];
    uint32 _next;               // the first byte of _block not yet taken
    uint32 _end;                // the end of the bytes held in _block
    bool _streamEnded;          // a read of the stream has come up short
    bool _ended;                // a read has come up short
    bool _claimed;              // a list has been marked truncated
    std::vector<byte> _cutByte; // the one byte of a word cut in half by the end
};

} // namespace

CardScripts decodeCardScripts(Common::ReadStream *stream) {
    return ScriptDecoder(stream).card();
}

HotspotScripts decodeHotspotScripts(Common::ReadStream *stream) {
    return ScriptDecoder(stream).hotspots();
}
