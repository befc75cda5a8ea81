#include "scripts/script_json.h"

#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/utils/stream.h"

#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace {

// A name's quoted form followed by kNameRun spaces, so that a short one is copied in a run of that
// fixed size (see Writer::name).
enum : size_t { kNameRun = 32 };
std::string padded(const char *name, size_t length) {
    std::string quoted;
    JsonWriter::appendQuoted(quoted, name, length);
    return quoted.append(kNameRun, ' ');
}

// The names of the dump's opcodes, made once.
const std::vector<std::string> &quotedOpcodeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> quoted(kOpcodeNameCount);
        for (size_t i = 0; i < quoted.size(); i++)
            quoted[i] = padded(opcodeNames[i], strlen(opcodeNames[i]));
        return quoted;
    }();
    return names;
}

std::vector<std::string> quoted(const NameList &names) {
    std::vector<std::string> quoted(names.size());
    for (size_t i = 0; i < names.size(); i++)
        quoted[i] = padded(names[i].c_str(), names[i].size());
    return quoted;
}

} // namespace

// The card object is put straight into the writer's block in the writer's layout: each piece takes room
// for its bytes at once (need) and is then written without further checks. A line of the indented
// layout stands 2 spaces deeper for each container open around it (_open, the writer's own included).
//
// The resources are written from the calls of the script reader as it reads them (Writer is its
// handler, with the rule for stored data, as the model is decoded), so that nothing of them is held;
// a decoded model is written by handing its pieces to the same calls (ModelWalk). Each call writes
// what the model's decoder would file: the members stand in the order of the stored words.
class CardJsonWriter::Writer : public ScriptHandler {
public:
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;

    Writer(JsonWriter &json, const CardJsonWriter &names)
        : _json(json), _names(names), _compact(json.isCompact()), _open(json.depth()) {}

    // The card object's members up to "card"'s value, and from there to "hotspots"' value, and its end.
    void begin(uint16 id, const String &name) {
        _json.beginPlacedValue();
        _at = _json.takeRoom(1, _end);
        open('{');
        key("id", true, JsonWriter::kWordDigits);
        word(id);
        key("name", false, 0);
        text(name.c_str(), name.size());
        key("card", false, 4);
    }
    void betweenResources(const char *cardError) {
        if (cardError) {
            key("card_error", false, 0);
            text(cardError, strlen(cardError));
        }
        key("hotspots", false, 4);
    }
    void end(const char *hotspotsError) {
        if (hotspotsError) {
            key("hotspots_error", false, 0);
            text(hotspotsError, strlen(hotspotsError));
        }
        close('}');
        _json.placed(_at);
    }
    void null() {
        need(4);
        literal("null");
    }

    // A resource object: its start, what the reader hands on, then its end.
    void resourceBegin() {
        need(1);
        open('{');
        _resourceHasMembers = false;
    }
    void resourceEnd(bool truncated, const std::vector<byte> &trailing, const std::string &error) {
        static const char kHex[] = "0123456789abcdef";
        key("truncated", !_resourceHasMembers, 5);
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

    // The reader's calls.
    void leadingWords(const uint16 *words, int read) {
        key("leading_words", true, 0);
        this->words(words, (size_t)read);
        _resourceHasMembers = true;
    }
    void hotspotsBegin(uint16 count) {
        key("records", true, 0);
        listBegin(count);
        _resourceHasMembers = true;
    }
    void hotspot(uint16, const uint16 *words, int read) {
        item();
        open('{');
        key("words", true, 0);
        this->words(words, (size_t)read);
    }
    void hotspotEnd() { close('}'); }
    void hotspotsEnd(bool truncated) { listEnd(truncated); }

    void scriptListBegin(uint, uint16 count) {
        key("scripts", false, 0);
        listBegin(count);
    }
    void script(uint, uint16 type) {
        item();
        open('{');
        key("type", true, JsonWriter::kWordDigits);
        word(type);
        _caseBody = false;
    }
    void scriptEnd() { close('}'); }
    void scriptListEnd(bool truncated) { listEnd(truncated); }

    void commandListBegin(uint, uint16 count) {
        if (_caseBody)
            key("body", false, 0);
        else
            key("commands", false, 0);
        listBegin(count);
    }
    void commandListEnd(bool truncated) { listEnd(truncated); }

    void assignment(uint, uint16 opcode, const uint16 *fields, int read) {
        commandBegin(opcode);
        if (read > 0)
            member("ignored", fields[0]);
        if (read > 1)
            numberAndName("variable", "variable_name", fields[1], _names._variableNames);
        if (read > 2)
            member("value", fields[2]);
        close('}');
    }
    void externalCall(uint, const uint16 *fields, int read) {
        commandBegin(kOpcodeExternalCommand);
        if (read > 0)
            member("ignored", fields[0]);
        if (read > 1)
            numberAndName("external_command", "external_command_name", fields[1],
                          _names._externalCommandNames);
    }
    void call(uint, uint16 opcode) { commandBegin(opcode); }
    void argumentsBegin(uint16 count) {
        key("arguments", false, 1);
        open('{');
        key("count", true, JsonWriter::kWordDigits);
        word(count);
        key("items", false, 1);
        *_at++ = '[';
    }
    void argument(uint16 index, uint16 value) {
        need(2 + JsonWriter::kWordDigits);
        if (index > 0) {
            *_at++ = ',';
            if (!_compact)
                *_at++ = ' ';
        }
        word(value);
    }
    void argumentsEnd(bool truncated) {
        need(1);
        *_at++ = ']';
        truncatedMember(truncated);
        close('}');
    }
    void callEnd() { close('}'); }

    void branch(uint, const uint16 *fields, int read) {
        commandBegin(kOpcodeSwitch);
        if (read > 0)
            member("marker", fields[0]);
        if (read > 1)
            numberAndName("variable", "variable_name", fields[1], _names._variableNames);
    }
    void casesBegin(uint16 count) {
        key("cases", false, 0);
        listBegin(count);
    }
    void branchCase(uint, uint16 value) {
        item();
        open('{');
        key("value", true, JsonWriter::kWordDigits);
        word(value);
        key("default", false, 5);
        flag(value == kDefaultCaseValue);
        _caseBody = true;
    }
    void caseEnd(uint) { close('}'); }
    void casesEnd(bool truncated) { listEnd(truncated); }
    void branchEnd(uint) { close('}'); }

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
    template <size_t N> void member(const char (&name)[N], uint16 value) {
        key(name, false, JsonWriter::kWordDigits);
        word(value);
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

    // A name as padded() made it.
    void name(const std::string &padded) {
        const size_t size = padded.size() - kNameRun;
        if (size > kNameRun) {
            bytes(padded.data(), size);
            return;
        }
        need(kNameRun);
        memcpy(_at, padded.data(), kNameRun);
        _at += size;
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

    // A list object up to its items, whose array stays open; each item begins with item(), and
    // listEnd() ends the array ("[]" when it has none) and the object.
    void listBegin(uint16 count) {
        need(1);
        open('{');
        key("count", true, JsonWriter::kWordDigits);
        word(count);
        key("items", false, 1);
        open('[');
        _listHasItems.push_back(0);
    }
    void item() {
        need(1 + lineBytes() + 1);
        if (_listHasItems.back())
            *_at++ = ',';
        _listHasItems.back() = 1;
        lineStart();
    }
    void listEnd(bool truncated) {
        if (_listHasItems.back()) {
            close(']');
        } else {
            _open--;
            need(1);
            *_at++ = ']';
        }
        _listHasItems.pop_back();
        truncatedMember(truncated);
        close('}');
    }
    void truncatedMember(bool truncated) {
        if (truncated) {
            key("truncated", false, 4);
            literal("true");
        }
    }

    void commandBegin(uint16 opcode) {
        item();
        open('{');
        key("opcode", true, JsonWriter::kWordDigits);
        word(opcode);
        if (opcode < kOpcodeNameCount) {
            key("opcode_name", false, 0);
            name(_names._opcodeNames[opcode]);
        } else {
            key("opcode_name", false, 4);
            literal("null");
        }
    }

    template <size_t K, size_t L>
    void numberAndName(const char (&numberKey)[K], const char (&nameKey)[L], uint16 number,
                       const std::vector<std::string> &names) {
        member(numberKey, number);
        if (number < names.size()) {
            key(nameKey, false, 0);
            name(names[number]);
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
    std::string _quoted;              // the quoted form of a name or message being written
    std::vector<char> _listHasItems;  // of the lists open, innermost last
    bool _resourceHasMembers = false; // the resource object being written has a member
    bool _caseBody = false;           // the next command list is a case's body, not a script's commands
};

namespace {

// Hands the pieces of a decoded model to a handler in the calls the reader would make for the words
// it was decoded from.
template <typename Handler> class ModelWalk {
public:
    explicit ModelWalk(Handler &handler) : _handler(handler) {}

    void card(const CardScripts &card) {
        _handler.leadingWords(card.leadingWords.data(), (int)card.leadingWords.size());
        if (card.scripts)
            scriptList(*card.scripts);
    }
    void hotspots(const HotspotScripts &hotspots) {
        if (!hotspots.hotspots)
            return;
        _handler.hotspotsBegin(hotspots.hotspots->count);
        uint16 index = 0;
        for (const HotspotRecord &record : hotspots.hotspots->items) {
            _handler.hotspot(index++, record.words.data(), (int)record.words.size());
            if (record.scripts)
                scriptList(*record.scripts);
            _handler.hotspotEnd();
        }
        _handler.hotspotsEnd(hotspots.hotspots->truncated);
    }

private:
    void scriptList(const ScriptList &scripts) {
        _handler.scriptListBegin(0, scripts.count);
        for (const Script &script : scripts.items) {
            _handler.script(0, script.type);
            if (script.commands)
                commandList(*script.commands);
            _handler.scriptEnd();
        }
        _handler.scriptListEnd(scripts.truncated);
    }
    void commandList(const CommandList &commands) {
        _handler.commandListBegin(0, commands.count);
        for (const ScriptCommand &command : commands.items)
            this->command(command);
        _handler.commandListEnd(commands.truncated);
    }
    // The fixed words of a command that were read, in stored order: as many as stand before the
    // first one missing.
    static int fields(uint16 *out, std::initializer_list<const std::optional<uint16> *> words) {
        int read = 0;
        for (const std::optional<uint16> *word : words) {
            if (!*word)
                break;
            out[read++] = **word;
        }
        return read;
    }
    void command(const ScriptCommand &command) {
        uint16 words[3];
        switch (command.opcode) {
        case kOpcodeSwitch:
            _handler.branch(0, words, fields(words, {&command.marker, &command.variable}));
            if (command.cases) {
                _handler.casesBegin(command.cases->count);
                for (const ScriptCase &scriptCase : command.cases->items) {
                    _handler.branchCase(0, scriptCase.value);
                    if (scriptCase.body)
                        commandList(*scriptCase.body);
                    _handler.caseEnd(0);
                }
                _handler.casesEnd(command.cases->truncated);
            }
            _handler.branchEnd(0);
            return;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            _handler.assignment(0, command.opcode, words,
                                fields(words, {&command.ignored, &command.variable, &command.value}));
            return;
        case kOpcodeExternalCommand:
            _handler.externalCall(0, words, fields(words, {&command.ignored, &command.externalCommand}));
            break;
        default:
            _handler.call(0, command.opcode);
            break;
        }
        if (command.arguments) {
            _handler.argumentsBegin(command.arguments->count);
            uint16 index = 0;
            for (uint16 argument : command.arguments->items)
                _handler.argument(index++, argument);
            _handler.argumentsEnd(command.arguments->truncated);
        }
        _handler.callEnd();
    }

    Handler &_handler;
};

} // namespace

CardJsonWriter::CardJsonWriter(JsonWriter &json, const NameList &variableNames,
                               const NameList &externalCommandNames)
    : _json(json), _opcodeNames(quotedOpcodeNames()), _variableNames(quoted(variableNames)),
      _externalCommandNames(quoted(externalCommandNames)) {}

void CardJsonWriter::write(uint16 id, const String &name, const CardScripts *card,
                           const HotspotScripts *hotspots, const char *cardError, const char *hotspotsError) {
    Writer writer(_json, *this);
    ModelWalk<Writer> walk(writer);
    writer.begin(id, name);
    if (card) {
        writer.resourceBegin();
        walk.card(*card);
        writer.resourceEnd(card->truncated, card->trailing, card->error);
    } else {
        writer.null();
    }
    writer.betweenResources(cardError);
    if (hotspots) {
        writer.resourceBegin();
        walk.hotspots(*hotspots);
        writer.resourceEnd(hotspots->truncated, hotspots->trailing, hotspots->error);
    } else {
        writer.null();
    }
    writer.end(hotspotsError);
}

void CardJsonWriter::write(uint16 id, const String &name, Common::SeekableReadStream *card,
                           Common::SeekableReadStream *hotspots, const char *cardError,
                           const char *hotspotsError, std::string &cardStop, std::string &hotspotsStop) {
    Writer writer(_json, *this);
    writer.begin(id, name);
    // One resource read and written as it is read.
    auto resource = [&writer](Common::SeekableReadStream *stream, bool isCard, std::string &stop) {
        if (!stream) {
            writer.null();
            return;
        }
        stream->seek(0, SEEK_SET); // the other resource's stream may have moved a parent they share
        writer.resourceBegin();
        ScriptInput input(stream);
        ScriptReader<Writer> reader(input, writer);
        if (isCard)
            reader.card();
        else
            reader.hotspots();
        bool truncated = false;
        std::vector<byte> trailing;
        finishDecoding(reader, input, truncated, trailing, stop);
        writer.resourceEnd(truncated, trailing, stop);
    };
    resource(card, true, cardStop);
    writer.betweenResources(cardError);
    resource(hotspots, false, hotspotsStop);
    writer.end(hotspotsError);
}

void writeCardJson(JsonWriter &json, uint16 id, const String &name, const CardScripts *card,
                   const HotspotScripts *hotspots, const NameList &variableNames,
                   const NameList &externalCommandNames, const char *cardError, const char *hotspotsError) {
    CardJsonWriter(json, variableNames, externalCommandNames)
        .write(id, name, card, hotspots, cardError, hotspotsError);
}

// The opcode is a stored word and may be anything up to 65535, so it is tested against the table's
// size before the table is indexed.
void writeOpcodeName(JsonWriter &json, uint16 opcode) {
    if (opcode < kOpcodeNameCount)
        json.value(opcodeNames[opcode]);
    else
        json.null();
}
