/*
 * Turns a decoded CARD or HSPT model back into bytes. The entry functions make a fresh encoder,
 * which walks the model depth first in stored order and appends to one buffer, _out; finish adds
 * the trailing bytes and hands the buffer over. Command lists and case bodies call each other, so
 * the recursion goes as deep as the scripts nest.
 */
#include "scripts/script_encoder.h"

#include <utility>

namespace {

class ScriptEncoder {
public:
    std::vector<byte> card(const CardScripts &card) {
        words(card.leadingWords);
        if (card.scripts)
            scriptList(*card.scripts);
        return finish(card.trailing);
    }

    std::vector<byte> hotspots(const HotspotScripts &hotspots) {
        if (hotspots.hotspots)
            list(*hotspots.hotspots, [this](const HotspotRecord &record) {
                words(record.words);
                if (record.scripts)
                    scriptList(*record.scripts);
            });
        return finish(hotspots.trailing);
    }

private:
    // High byte first whatever the host's byte order: 0x0102 is appended as 01 02.
    void word(uint16 value) {
        _out.push_back((byte)(value >> 8));
        _out.push_back((byte)value);
    }

    void optionalWord(const std::optional<uint16> &value) {
        if (value)
            word(*value);
    }

    void words(const std::vector<uint16> &values) {
        for (uint16 value : values)
            word(value);
    }

    template <typename Item, typename WriteItem>
    void list(const StoredList<Item> &list, WriteItem writeItem) {
        // The stored count goes out, not items.size(): a list cut short, say count 5 with 3 items,
        // must keep its 5 to give the same bytes.
        word(list.count);
        for (const Item &item : list.items)
            writeItem(item);
    }

    void scriptList(const ScriptList &scripts) {
        list(scripts, [this](const Script &script) {
            word(script.type);
            if (script.commands)
                commandList(*script.commands);
        });
    }

    void commandList(const CommandList &commands) {
        list(commands, [this](const ScriptCommand &command) {
            word(command.opcode);
            // The words of every opcode's layout stand in this order; the fields an opcode lacks are empty.
            optionalWord(command.ignored);
            optionalWord(command.marker);
            optionalWord(command.variable);
            optionalWord(command.value);
            optionalWord(command.externalCommand);
            if (command.arguments)
                list(*command.arguments, [this](uint16 argument) { word(argument); });
            if (command.cases)
                list(*command.cases, [this](const ScriptCase &scriptCase) {
                    word(scriptCase.value);
                    if (scriptCase.body)
                        commandList(*scriptCase.body);
                });
        });
    }

    std::vector<byte> finish(const std::vector<byte> &trailing) {
        _out.insert(_out.end(), trailing.begin(), trailing.end());
        // The buffer is moved out, so an encoder serves for one resource; the entry functions use
        // a new temporary for each call.
        return std::move(_out);
    }

    std::vector<byte> _out;
};

} // namespace

std::vector<byte> encodeCardScripts(const CardScripts &card) {
    return ScriptEncoder().card(card);
}

std::vector<byte> encodeHotspotScripts(const HotspotScripts &hotspots) {
    return ScriptEncoder().hotspots(hotspots);
}
