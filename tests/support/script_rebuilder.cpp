#include "tests/support/script_rebuilder.h"

#include <stdexcept>
#include <string>

namespace testing_support {

namespace {

using nlohmann::json;

class Rebuilder {
public:
    Bytes card(const json &card) {
        words(card.at("leading_words"));
        if (card.contains("scripts"))
            scriptList(card.at("scripts"));
        trailing(card);
        return _out.data();
    }

    Bytes hotspots(const json &hotspots) {
        if (hotspots.contains("records"))
            list(hotspots.at("records"), [this](const json &record) {
                words(record.at("words"));
                if (record.contains("scripts"))
                    scriptList(record.at("scripts"));
            });
        trailing(hotspots);
        return _out.data();
    }

private:
    void word(const json &value) {
        if (!value.is_number_unsigned() || value.get<uint64_t>() > 0xFFFF)
            throw std::out_of_range("not a word: " + value.dump());
        _out.u16be(value.get<uint16_t>());
    }

    void words(const json &array) {
        for (const json &value : array)
            word(value);
    }

    void optionalWord(const json &object, const char *key) {
        if (object.contains(key))
            word(object.at(key));
    }

    template <typename WriteItem> void list(const json &list, WriteItem writeItem) {
        word(list.at("count"));
        for (const json &item : list.at("items"))
            writeItem(item);
    }

    void scriptList(const json &scripts) {
        list(scripts, [this](const json &script) {
            word(script.at("type"));
            if (script.contains("commands"))
                commandList(script.at("commands"));
        });
    }

    void commandList(const json &commands) {
        list(commands, [this](const json &command) {
            word(command.at("opcode"));
            optionalWord(command, "ignored");
            optionalWord(command, "marker");
            optionalWord(command, "variable");
            optionalWord(command, "value");
            optionalWord(command, "external_command");
            if (command.contains("arguments"))
                list(command.at("arguments"), [this](const json &argument) { word(argument); });
            if (command.contains("cases"))
                list(command.at("cases"), [this](const json &scriptCase) {
                    word(scriptCase.at("value"));
                    if (scriptCase.contains("body"))
                        commandList(scriptCase.at("body"));
                });
        });
    }

    void trailing(const json &resource) {
        const std::string hex = resource.at("trailing").get<std::string>();
        if (hex.size() % 2 != 0)
            throw std::invalid_argument("trailing: odd number of hex digits");
        for (size_t i = 0; i < hex.size(); i += 2)
            _out.u8(std::stoul(hex.substr(i, 2), nullptr, 16));
    }

    ByteWriter _out;
};

} // namespace

Bytes rebuildCardResource(const nlohmann::json &card) {
    return Rebuilder().card(card);
}

Bytes rebuildHotspotResource(const nlohmann::json &hotspots) {
    return Rebuilder().hotspots(hotspots);
}

} // namespace testing_support
