#include "scripts/script_json.h"

#include "common/json.h"
#include "common/str.h"

#include <string>

namespace {

class CardJson {
public:
    CardJson(JsonWriter &json, const NameList &variableNames, const NameList &externalCommandNames)
        : _json(json), _variableNames(variableNames), _externalCommandNames(externalCommandNames) {}

    void card(const CardScripts &card) {
        _json.beginObject();
        _json.key("leading_words");
        words(card.leadingWords);
        if (card.scripts) {
            _json.key("scripts");
            scriptList(*card.scripts);
        }
        resourceEnd(card.truncated, card.trailing, card.error);
        _json.endObject();
    }

    void hotspots(const HotspotScripts &hotspots) {
        _json.beginObject();
        if (hotspots.hotspots) {
            _json.key("records");
            list(*hotspots.hotspots, [this](const HotspotRecord &record) {
                _json.beginObject();
                _json.key("words");
                words(record.words);
                if (record.scripts) {
                    _json.key("scripts");
                    scriptList(*record.scripts);
                }
                _json.endObject();
            });
        }
        resourceEnd(hotspots.truncated, hotspots.trailing, hotspots.error);
        _json.endObject();
    }

private:
    template <typename Item, typename WriteItem>
    void list(const StoredList<Item> &list, WriteItem writeItem, bool isInline = false) {
        _json.beginObject();
        _json.key("count");
        _json.value(list.count);
        _json.key("items");
        if (isInline)
            _json.beginInlineArray();
        else
            _json.beginArray();
        for (const Item &item : list.items)
            writeItem(item);
        _json.endArray();
        if (list.truncated) {
            _json.key("truncated");
            _json.value(true);
        }
        _json.endObject();
    }

    void words(const std::vector<uint16> &words) {
        _json.beginInlineArray();
        for (uint16 w : words)
            _json.value(w);
        _json.endArray();
    }

    void resourceEnd(bool truncated, const std::vector<byte> &trailing, const std::string &error) {
        static const char kHex[] = "0123456789abcdef";
        _json.key("truncated");
        _json.value(truncated);
        std::string hex;
        hex.reserve(trailing.size() * 2);
        for (byte b : trailing) {
            hex += kHex[b >> 4];
            hex += kHex[b & 0xF];
        }
        _json.key("trailing");
        _json.value(hex.data(), hex.size());
        if (!error.empty()) {
            _json.key("error");
            _json.value(error.data(), error.size());
        }
    }

    void scriptList(const ScriptList &scripts) {
        list(scripts, [this](const Script &script) {
            _json.beginObject();
            _json.key("type");
            _json.value(script.type);
            if (script.commands) {
                _json.key("commands");
                commandList(*script.commands);
            }
            _json.endObject();
        });
    }

    void commandList(const CommandList &commands) {
        list(commands, [this](const ScriptCommand &command) { this->command(command); });
    }

    void command(const ScriptCommand &command) {
        _json.beginObject();
        _json.key("opcode");
        _json.value(command.opcode);
        _json.key("opcode_name");
        writeOpcodeName(_json, command.opcode);
        optionalWord("ignored", command.ignored);
        optionalWord("marker", command.marker);
        if (command.variable)
            numberAndName("variable", "variable_name", *command.variable, _variableNames);
        optionalWord("value", command.value);
        if (command.externalCommand)
            numberAndName("external_command", "external_command_name", *command.externalCommand,
                          _externalCommandNames);
        if (command.arguments) {
            _json.key("arguments");
            list(
                *command.arguments, [this](uint16 argument) { _json.value(argument); }, true);
        }
        if (command.cases) {
            _json.key("cases");
            list(*command.cases, [this](const ScriptCase &scriptCase) {
                _json.beginObject();
                _json.key("value");
                _json.value(scriptCase.value);
                _json.key("default");
                _json.value(scriptCase.value == kDefaultCaseValue);
                if (scriptCase.body) {
                    _json.key("body");
                    commandList(*scriptCase.body);
                }
                _json.endObject();
            });
        }
        _json.endObject();
    }

    template <size_t N> void optionalWord(const char (&key)[N], const std::optional<uint16> &word) {
        if (!word)
            return;
        _json.key(key);
        _json.value(*word);
    }

    template <size_t K, size_t L>
    void numberAndName(const char (&numberKey)[K], const char (&nameKey)[L], uint16 number,
                       const NameList &names) {
        _json.key(numberKey);
        _json.value(number);
        _json.key(nameKey);
        if (number < names.size())
            _json.value(names[number]);
        else
            _json.null();
    }

    JsonWriter &_json;
    const NameList &_variableNames;
    const NameList &_externalCommandNames;
};

} // namespace

void writeCardJson(JsonWriter &json, uint16 id, const String &name, const CardScripts *card,
                   const HotspotScripts *hotspots, const NameList &variableNames,
                   const NameList &externalCommandNames, const char *cardError, const char *hotspotsError) {
    CardJson writer(json, variableNames, externalCommandNames);
    json.beginObject();
    json.key("id");
    json.value(id);
    json.key("name");
    json.value(name);
    json.key("card");
    if (card)
        writer.card(*card);
    else
        json.null();
    if (cardError) {
        json.key("card_error");
        json.value(cardError);
    }
    json.key("hotspots");
    if (hotspots)
        writer.hotspots(*hotspots);
    else
        json.null();
    if (hotspotsError) {
        json.key("hotspots_error");
        json.value(hotspotsError);
    }
    json.endObject();
}

void writeOpcodeName(JsonWriter &json, uint16 opcode) {
    if (opcode < kOpcodeNameCount)
        json.value(opcodeNames[opcode]);
    else
        json.null();
}
