#include "scripts/script_json.h"

#include "common/json.h"
#include "common/str.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The quoted names of the dump's opcodes, made once.
const std::vector<std::string> &quotedOpcodeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> quoted(kOpcodeNameCount);
        for (size_t i = 0; i < quoted.size(); i++)
            JsonWriter::appendQuoted(quoted[i], opcodeNames[i], strlen(opcodeNames[i]));
        return quoted;
    }();
    return names;
}

std::vector<std::string> quoted(const NameList &names) {
    std::vector<std::string> quoted(names.size());
    for (size_t i = 0; i < names.size(); i++)
        JsonWriter::appendQuoted(quoted[i], names[i].c_str(), names[i].size());
    return quoted;
}

} // namespace

// The card object is put straight into the writer's block in the writer's layout: each piece takes room
// for its bytes at once (need) and is then written without further checks. A line of the indented
// layout stands 2 spaces deeper for each container open around it (_open, the writer's own included).
class CardJsonWriter::Writer {
public:
    Writer(JsonWriter &json, const CardJsonWriter &names)
        : _json(json), _names(names), _compact(json.isCompact()), _open(json.depth()) {}

    void card(uint16 id, const String &name, const CardScripts *card, const HotspotScripts *hotspots,
              const char *cardError, const char *hotspotsError) {
        _json.beginPlacedValue();
        _at = _json.takeRoom(1, _end);
        open('{');
        key("id", true, JsonWriter::kWordDigits);
        word(id);
        key("name", false, 0);
        text(name.c_str(), name.size());
        key("card", false, 4);
        if (card)
            cardResource(*card);
        else
            literal("null");
        if (cardError) {
            key("card_error", false, 0);
            text(cardError, strlen(cardError));
        }
        key("hotspots", false, 4);
        if (hotspots)
            hotspotResource(*hotspots);
        else
            literal("null");
        if (hotspotsError) {
            key("hotspots_error", false, 0);
            text(hotspotsError, strlen(hotspotsError));
        }
        close('}');
        _json.placed(_at);
    }

private:
    // Room for `length` bytes at _at.
    void need(size_t length) {
        if ((size_t)(_end - _at) < length) {
            _json.placed(_at);
            _at = _json.takeRoom(length, _end);
        }
    }
    // What a line start takes, its run of spaces included.
    size_t lineBytes() const { return _compact ? 0 : 1 + 2 * _open + JsonWriter::kSpaceRun; }
    void lineStart() {
        if (!_compact)
            _at = JsonWriter::putLineStart(_at, 2 * _open);
    }

    // A member's separator (none for the first), line and quoted key with its colon, with room for
    // `valueBytes` more.
    template <size_t N> void key(const char (&name)[N], bool first, size_t valueBytes) {
        need(1 + lineBytes() + N + 3 + valueBytes);
        if (!first)
            *_at++ = ',';
        lineStart();
        *_at++ = '"';
        memcpy(_at, name, N - 1);
        _at += N - 1;
        *_at++ = '"';
        *_at++ = ':';
        if (!_compact)
            *_at++ = ' ';
    }
    // The separator and line of an element of an array that is not inline, with room for `valueBytes`.
    void element(bool first, size_t valueBytes) {
        need(1 + lineBytes() + valueBytes);
        if (!first)
            *_at++ = ',';
        lineStart();
    }

    // These write into room already taken.
    template <size_t N> void literal(const char (&text)[N]) {
        memcpy(_at, text, N - 1);
        _at += N - 1;
    }
    void word(uint16 n) { _at = JsonWriter::putWord(_at, n); }
    void flag(bool value) {
        if (value)
            literal("true");
        else
            literal("false");
    }
    void open(char bracket) {
        *_at++ = bracket;
        _open++;
    }

    // The end of a container that has members: its line one level out, then the bracket.
    void close(char bracket) {
        _open--;
        need(lineBytes() + 1);
        lineStart();
        *_at++ = bracket;
    }

    // Bytes of any length, in pieces that fit the room.
    void bytes(const char *data, size_t length) {
        const size_t kPiece = 4096;
        while (length > 0) {
            const size_t piece = length < kPiece ? length : kPiece;
            need(piece);
            memcpy(_at, data, piece);
            _at += piece;
            data += piece;
            length -= piece;
        }
    }
    void text(const char *data, size_t length) {
        _quoted.clear();
        JsonWriter::appendQuoted(_quoted, data, length);
        bytes(_quoted.data(), _quoted.size());
    }

    // An inline array of words: [1, 2, 3].
    void words(const uint16 *words, size_t count) {
        need(2);
        *_at++ = '[';
        for (size_t i = 0; i < count; i++) {
            need(2 + JsonWriter::kWordDigits + 1);
            if (i > 0) {
                *_at++ = ',';
                if (!_compact)
                    *_at++ = ' ';
            }
            word(words[i]);
        }
        *_at++ = ']';
    }

    template <typename Item, typename WriteItem>
    void list(const StoredList<Item> &list, WriteItem writeItem) {
        need(1);
        open('{');
        key("count", true, JsonWriter::kWordDigits);
        word(list.count);
        key("items", false, 2);
        if (list.items.empty()) {
            literal("[]");
        } else {
            open('[');
            bool first = true;
            for (const Item &item : list.items) {
                writeItem(item, first);
                first = false;
            }
            close(']');
        }
        listEnd(list.truncated);
    }
    void listEnd(bool truncated) {
        if (truncated) {
            key("truncated", false, 4);
            literal("true");
        }
        close('}');
    }

    void cardResource(const CardScripts &card) {
        open('{');
        key("leading_words", true, 0);
        words(card.leadingWords.data(), card.leadingWords.size());
        if (card.scripts) {
            key("scripts", false, 0);
            scriptList(*card.scripts);
        }
        resourceEnd(card.truncated, card.trailing, card.error);
    }

    void hotspotResource(const HotspotScripts &hotspots) {
        open('{');
        bool first = true;
        if (hotspots.hotspots) {
            first = false;
            key("records", true, 0);
            list(*hotspots.hotspots, [this](const HotspotRecord &record, bool first) {
                element(first, 1);
                open('{');
                key("words", true, 0);
                words(record.words.data(), record.words.size());
                if (record.scripts) {
                    key("scripts", false, 0);
                    scriptList(*record.scripts);
                }
                close('}');
            });
        }
        resourceEnd(hotspots.truncated, hotspots.trailing, hotspots.error, first);
    }

    // The members that end a resource object, and its end.
    void resourceEnd(bool truncated, const std::vector<byte> &trailing, const std::string &error,
                     bool first = false) {
        static const char kHex[] = "0123456789abcdef";
        key("truncated", first, 5);
        flag(truncated);
        key("trailing", false, 1);
        *_at++ = '"';
        const size_t kPiece = 2048;
        for (size_t i = 0; i < trailing.size(); i++) {
            if (i % kPiece == 0)
                need(2 * kPiece);
            *_at++ = kHex[trailing[i] >> 4];
            *_at++ = kHex[trailing[i] & 0xF];
        }
        need(1);
        *_at++ = '"';
        if (!error.empty()) {
            key("error", false, 0);
            text(error.data(), error.size());
        }
        close('}');
    }

    void scriptList(const ScriptList &scripts) {
        list(scripts, [this](const Script &script, bool first) {
            element(first, 1);
            open('{');
            key("type", true, JsonWriter::kWordDigits);
            word(script.type);
            if (script.commands) {
                key("commands", false, 0);
                commandList(*script.commands);
            }
            close('}');
        });
    }

    void commandList(const CommandList &commands) {
        list(commands, [this](const ScriptCommand &command, bool first) { this->command(command, first); });
    }

    void command(const ScriptCommand &command, bool first) {
        element(first, 1);
        open('{');
        key("opcode", true, JsonWriter::kWordDigits);
        word(command.opcode);
        if (command.opcode < kOpcodeNameCount) {
            const std::string &name = _names._opcodeNames[command.opcode];
            key("opcode_name", false, name.size());
            literalText(name);
        } else {
            key("opcode_name", false, 4);
            literal("null");
        }
        optionalWord("ignored", command.ignored);
        optionalWord("marker", command.marker);
        if (command.variable)
            numberAndName("variable", "variable_name", *command.variable, _names._variableNames);
        optionalWord("value", command.value);
        if (command.externalCommand)
            numberAndName("external_command", "external_command_name", *command.externalCommand,
                          _names._externalCommandNames);
        if (command.arguments) {
            key("arguments", false, 1);
            open('{');
            key("count", true, JsonWriter::kWordDigits);
            word(command.arguments->count);
            key("items", false, 0);
            words(command.arguments->items.data(), command.arguments->items.size());
            listEnd(command.arguments->truncated);
        }
        if (command.cases) {
            key("cases", false, 0);
            list(*command.cases, [this](const ScriptCase &scriptCase, bool first) {
                element(first, 1);
                open('{');
                key("value", true, JsonWriter::kWordDigits);
                word(scriptCase.value);
                key("default", false, 5);
                flag(scriptCase.value == kDefaultCaseValue);
                if (scriptCase.body) {
                    key("body", false, 0);
                    commandList(*scriptCase.body);
                }
                close('}');
            });
        }
        close('}');
    }

    // A quoted name that the room taken already holds.
    void literalText(const std::string &quoted) {
        memcpy(_at, quoted.data(), quoted.size());
        _at += quoted.size();
    }

    template <size_t N> void optionalWord(const char (&name)[N], const std::optional<uint16> &word) {
        if (!word)
            return;
        key(name, false, JsonWriter::kWordDigits);
        this->word(*word);
    }

    template <size_t K, size_t L>
    void numberAndName(const char (&numberKey)[K], const char (&nameKey)[L], uint16 number,
                       const std::vector<std::string> &names) {
        key(numberKey, false, JsonWriter::kWordDigits);
        word(number);
        if (number < names.size()) {
            key(nameKey, false, 0);
            bytes(names[number].data(), names[number].size());
        } else {
            key(nameKey, false, 4);
            literal("null");
        }
    }

    JsonWriter &_json;
    const CardJsonWriter &_names;
    const bool _compact;
    size_t _open;
    char *_at = nullptr;
    char *_end = nullptr;
    std::string _quoted; // the quoted form of a name or message being written
};

CardJsonWriter::CardJsonWriter(JsonWriter &json, const NameList &variableNames,
                               const NameList &externalCommandNames)
    : _json(json), _opcodeNames(quotedOpcodeNames()), _variableNames(quoted(variableNames)),
      _externalCommandNames(quoted(externalCommandNames)) {}

void CardJsonWriter::write(uint16 id, const String &name, const CardScripts *card,
                           const HotspotScripts *hotspots, const char *cardError, const char *hotspotsError) {
    Writer(_json, *this).card(id, name, card, hotspots, cardError, hotspotsError);
}

void writeCardJson(JsonWriter &json, uint16 id, const String &name, const CardScripts *card,
                   const HotspotScripts *hotspots, const NameList &variableNames,
                   const NameList &externalCommandNames, const char *cardError, const char *hotspotsError) {
    CardJsonWriter(json, variableNames, externalCommandNames)
        .write(id, name, card, hotspots, cardError, hotspotsError);
}

void writeOpcodeName(JsonWriter &json, uint16 opcode) {
    if (opcode < kOpcodeNameCount)
        json.value(opcodeNames[opcode]);
    else
        json.null();
}
