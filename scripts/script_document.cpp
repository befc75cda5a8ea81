#include "scripts/script_document.h"

#include "scripts/json_document.h"
#include "scripts/script_encoder.h"
#include "tool/script_dumper.h"
#include "tool/tag_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

using namespace json_document;
using nlohmann::json;

// Deeper JSON than this cannot be a document the dump wrote: a command list at the deepest level the
// dump prints stands about 6 levels per branch below the card, some 800 levels in all. Refusing it
// while parsing bounds the work and the recursion that follows.
const size_t kMaxJsonDepth = 1024;
const char kTooDeep[] = "nested deeper than a document of scripts can be";
// Every list of the document, the name lists too, has a count of 16 bits: the bound keeps the tree
// of a value in proportion to what it can say (five million names took 750 MB).
const uint32 kMaxItems = 65535;
const char kTooMany[] = "more than 65535 items, which no count of the scripts or NAME resource reaches";

// The member names the reader knows, by number, so that finding a member compares numbers. A name it
// does not know gets a number from kKnownKeys up while the value is read.
enum Key : uint32 {
    kId,
    kName,
    kCard,
    kCardError,
    kHotspots,
    kHotspotsError,
    kLeadingWords,
    kScripts,
    kTruncated,
    kTrailing,
    kError,
    kRecords,
    kWords,
    kCount,
    kItems,
    kType,
    kCommands,
    kOpcode,
    kOpcodeName,
    kIgnored,
    kMarker,
    kVariable,
    kVariableName,
    kValue,
    kExternalCommand,
    kExternalCommandName,
    kArguments,
    kCases,
    kDefault,
    kBody,
    kPath,
    kLayout,
    kVariableNames,
    kExternalCommandNames,
    kArchive,
    kCards,
    kKnownKeys
};

const char *const kKeyNames[kKnownKeys] = {
    "id",
    "name",
    "card",
    "card_error",
    "hotspots",
    "hotspots_error",
    "leading_words",
    "scripts",
    "truncated",
    "trailing",
    "error",
    "records",
    "words",
    "count",
    "items",
    "type",
    "commands",
    "opcode",
    "opcode_name",
    "ignored",
    "marker",
    "variable",
    "variable_name",
    "value",
    "external_command",
    "external_command_name",
    "arguments",
    "cases",
    "default",
    "body",
    "path",
    "layout",
    "variable_names",
    "external_command_names",
    "archive",
    "cards",
};

const KnownKeys &knownKeys() {
    static const KnownKeys keys(kKeyNames, kKnownKeys);
    return keys;
}

// A name's place in its list; kTwice when it stands more than once.
typedef std::unordered_map<std::string, size_t> NameIndex;
const size_t kTwice = (size_t)-1;

NameIndex indexNames(const std::vector<std::string> &names) {
    NameIndex index;
    for (size_t i = 0; i < names.size(); i++) {
        auto placed = index.emplace(names[i], i);
        if (!placed.second)
            placed.first->second = kTwice;
    }
    return index;
}

const NameIndex &opcodeIndex() {
    static const NameIndex index = [] {
        std::vector<std::string> names(opcodeNames, opcodeNames + kOpcodeNameCount);
        return indexNames(names);
    }();
    return index;
}

// The "archive" member's name lists.
DocumentNames readNames(Value archive) {
    if (!archive.isObject())
        throw DocumentError("archive: expected an object, not " + archive.describe());
    // In the order of their names, so that the first of several faults is the same in every
    // document that holds them.
    std::vector<Value> members;
    for (Value member = archive.first(); member; member = member.next())
        members.push_back(member);
    std::sort(members.begin(), members.end(),
              [](const Value &a, const Value &b) { return a.keyName() < b.keyName(); });
    DocumentNames names;
    for (const Value &member : members) {
        const std::string key(member.keyName());
        DocumentNames::List *list = member.key() == kVariableNames          ? &names.variables
                                    : member.key() == kExternalCommandNames ? &names.externalCommands
                                                                            : nullptr;
        if (!list) {
            if (member.key() != kPath && member.key() != kLayout)
                throw DocumentError("archive: unknown member " + shown(key));
            continue;
        }
        if (member.isNull())
            continue;
        if (!member.isArray())
            throw DocumentError("archive." + key + ": expected an array of names, not " + member.describe());
        list->given = true;
        size_t i = 0;
        for (Value name = member.first(); name; name = name.next(), i++) {
            if (!name.isString())
                throw DocumentError("archive." + key + "[" + std::to_string(i) +
                                    "]: expected a string, not " + name.describe());
            list->names.emplace_back(name.string());
        }
    }
    return names;
}

// Reads the card objects into the model. Every error names the path of the member it is about.
class CardReader {
public:
    explicit CardReader(const DocumentNames &names)
        : _names(names), _variableIndex(indexNames(names.variables.names)),
          _externalCommandIndex(indexNames(names.externalCommands.names)) {}

    // The card object at `index` of "cards"; an error says the card's id once it is known.
    DocumentCard card(Value object, size_t index) {
        _path.clear();
        _path.push(kCards);
        _path.push(index);
        _id.reset();
        try {
            return card(object);
        } catch (const DocumentError &e) {
            throw DocumentError(where() + e.what());
        }
    }

private:
    DocumentCard card(Value object) {
        expectObject(object, {kId, kName, kCard, kCardError, kHotspots, kHotspotsError});
        DocumentCard card;
        card.id = word(object, kId);
        _id = card.id;
        if (object.has(kName))
            expectString(object, kName);
        if (Value scripts = object[kCard]; scripts && !scripts.isNull()) {
            PathStep step(_path, kCard);
            card.card = cardScripts(scripts);
        }
        if (Value scripts = object[kHotspots]; scripts && !scripts.isNull()) {
            PathStep step(_path, kHotspots);
            card.hotspots = hotspotScripts(scripts);
        }
        return card;
    }

    std::string where() const { return _id ? "card " + std::to_string(*_id) + ": " : std::string(); }

    [[noreturn]] void fail(const std::string &problem) const {
        std::string path = _path.text();
        throw DocumentError(path.empty() ? problem : path + ": " + problem);
    }

    [[noreturn]] void missing(Key key) const {
        fail("member '" + std::string(kKeyNames[key]) + "' is missing");
    }

    // --- values ---

    void expectObject(Value value, std::initializer_list<Key> members) {
        if (!value.isObject())
            fail("expected an object, not " + value.describe());
        // The first unknown member in the order of the names, as in every document that holds several.
        std::optional<std::string_view> unknown;
        for (Value member = value.first(); member; member = member.next()) {
            if (std::find(members.begin(), members.end(), member.key()) == members.end() &&
                (!unknown || member.keyName() < *unknown))
                unknown = member.keyName();
        }
        if (unknown)
            fail("unknown member " + shown(*unknown));
    }

    std::string_view expectString(Value object, Key key) {
        Value value = object[key];
        if (!value.isString()) {
            PathStep step(_path, key);
            fail("expected a string, not " + value.describe());
        }
        return value.string();
    }

    uint16 word(Value value) {
        // Parsed numbers from 0 up are unsigned; a value built in code may hold them signed.
        // A negative one's bits are more than 0xFFFF.
        if (!value.isInteger() || value.number() > 0xFFFF)
            fail(value.describe() + " is not a 16-bit word");
        return (uint16)value.number();
    }

    // A member that must be there.
    uint16 word(Value object, Key key) {
        Value value = object[key];
        if (!value)
            missing(key);
        PathStep step(_path, key);
        return word(value);
    }

    // A word the data may have ended before: absent when the member is, which only a resource whose
    // words stop early may leave out; `otherwise` stands in for it elsewhere.
    std::optional<uint16> optionalWord(Value object, Key key,
                                       std::optional<uint16> otherwise = std::nullopt) {
        if (Value value = object[key]) {
            PathStep step(_path, key);
            return word(value);
        }
        if (_wordsMayStop)
            return std::nullopt;
        if (otherwise)
            return otherwise;
        missing(key);
    }

    bool flag(Value object, Key key) {
        Value value = object[key];
        if (!value)
            return false;
        if (!value.isBoolean()) {
            PathStep step(_path, key);
            fail("expected true or false, not " + value.describe());
        }
        return value.boolean();
    }

    std::vector<uint16> words(Value object, Key key, size_t wanted) {
        std::vector<uint16> words;
        Value array = object[key];
        if (!array) {
            if (_wordsMayStop)
                return words;
            missing(key);
        }
        PathStep step(_path, key);
        if (!array.isArray())
            fail("expected an array of " + std::to_string(wanted) + " words, not " + array.describe());
        if (array.size() > wanted || (array.size() < wanted && !_wordsMayStop))
            fail("holds " + std::to_string(array.size()) + " words, not " + std::to_string(wanted));
        size_t i = 0;
        for (Value item = array.first(); item; item = item.next(), i++) {
            PathStep place(_path, i);
            words.push_back(word(item));
        }
        return words;
    }

    // The resource's end: "trailing" hex and "truncated", and whether its words may stop early.
    void resourceStart(Value object) {
        _stopped = object.has(kError);
        _wordsMayStop = flag(object, kTruncated) || _stopped;
        if (_stopped)
            expectString(object, kError);
    }

    std::vector<byte> trailing(Value object) {
        std::vector<byte> bytes;
        if (!object.has(kTrailing))
            return bytes;
        std::string_view hex = expectString(object, kTrailing);
        PathStep step(_path, kTrailing);
        if (hex.size() % 2 != 0)
            fail("an odd number of hex digits");
        bytes.reserve(hex.size() / 2);
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = hexDigit(hex[i]);
            int low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0)
                fail(shown(hex.substr(i, 2)) + " is not a byte in hex");
            bytes.push_back((byte)(high << 4 | low));
        }
        return bytes;
    }

    // --- resources ---

    CardScripts cardScripts(Value object) {
        expectObject(object, {kLeadingWords, kScripts, kTruncated, kTrailing, kError});
        resourceStart(object);
        CardScripts card;
        card.leadingWords = words(object, kLeadingWords, kCardLeadingWords);
        card.scripts = optionalList<Script>(
            object, kScripts, [this](Value script) { return this->script(script, kCardLevel); });
        card.truncated = flag(object, kTruncated);
        card.trailing = trailing(object);
        return card;
    }

    HotspotScripts hotspotScripts(Value object) {
        expectObject(object, {kRecords, kTruncated, kTrailing, kError});
        resourceStart(object);
        HotspotScripts hotspots;
        hotspots.hotspots = optionalList<HotspotRecord>(object, kRecords, [this](Value value) {
            expectObject(value, {kWords, kScripts});
            HotspotRecord record;
            record.words = words(value, kWords, kHotspotRecordWords);
            if (record.words.empty())
                fail("member 'words' is empty: a record begins with its words");
            record.scripts = optionalList<Script>(
                value, kScripts, [this](Value script) { return this->script(script, kHotspotLevel); });
            return record;
        });
        hotspots.truncated = flag(object, kTruncated);
        hotspots.trailing = trailing(object);
        return hotspots;
    }

    // --- lists ---

    // A list as stored, its items read by readItem. Absent when the member is (see optionalWord).
    template <typename Item, typename ReadItem>
    std::optional<StoredList<Item>> optionalList(Value object, Key key, ReadItem readItem) {
        Value value = object[key];
        if (!value) {
            if (_wordsMayStop)
                return std::nullopt;
            missing(key);
        }
        PathStep step(_path, key);
        return list<Item>(value, readItem);
    }

    template <typename Item, typename ReadItem> StoredList<Item> list(Value object, ReadItem readItem) {
        expectObject(object, {kCount, kItems, kTruncated});
        StoredList<Item> list;
        list.truncated = flag(object, kTruncated);
        Value items = object[kItems];
        if (!items)
            missing(kItems);
        {
            PathStep step(_path, kItems);
            if (!items.isArray())
                fail("expected an array, not " + items.describe());
            if (items.size() > 0xFFFF)
                fail("holds " + std::to_string(items.size()) + " items, more than a count can say (65535)");
        }
        list.count = object.has(kCount) ? word(object, kCount) : (uint16)items.size();
        if (list.count < items.size() || (list.count > items.size() && !list.truncated && !_wordsMayStop))
            fail("count is " + std::to_string(list.count) + " but the list holds " +
                 std::to_string(items.size()) + (items.size() == 1 ? " item" : " items"));
        PathStep step(_path, kItems);
        list.items.reserve(items.size());
        size_t i = 0;
        for (Value item = items.first(); item; item = item.next(), i++) {
            PathStep place(_path, i);
            list.items.push_back(readItem(item));
        }
        return list;
    }

    Script script(Value object, uint level) {
        expectObject(object, {kType, kCommands});
        Script script;
        script.type = word(object, kType);
        script.commands = commandList(object, kCommands, level + 1);
        return script;
    }

    std::optional<CommandList> commandList(Value object, Key key, uint level) {
        return optionalList<ScriptCommand>(
            object, key, [this, level](Value command) { return this->command(command, level); });
    }

    // --- commands ---

    ScriptCommand command(Value object, uint level) {
        if (!object.isObject())
            fail("expected an object, not " + object.describe());
        ScriptCommand command;
        command.opcode = opcode(object);
        switch (command.opcode) {
        case kOpcodeSwitch:
            expectObject(object, {kOpcode, kOpcodeName, kMarker, kVariable, kVariableName, kCases});
            command.marker = optionalWord(object, kMarker, kSwitchMarker);
            command.variable = numbered(object, kVariable, kVariableName, _names.variables, _variableIndex);
            command.cases = optionalList<ScriptCase>(object, kCases, [this, level](Value scriptCase) {
                return this->scriptCase(scriptCase, level);
            });
            checkNesting(command, level);
            break;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            expectObject(object, {kOpcode, kOpcodeName, kIgnored, kVariable, kVariableName, kValue});
            command.ignored = optionalWord(object, kIgnored, 0);
            command.variable = numbered(object, kVariable, kVariableName, _names.variables, _variableIndex);
            command.value = optionalWord(object, kValue);
            break;
        case kOpcodeExternalCommand:
            expectObject(
                object, {kOpcode, kOpcodeName, kIgnored, kExternalCommand, kExternalCommandName, kArguments});
            command.ignored = optionalWord(object, kIgnored, 0);
            command.externalCommand = numbered(object, kExternalCommand, kExternalCommandName,
                                               _names.externalCommands, _externalCommandIndex);
            command.arguments = arguments(object);
            break;
        default:
            expectObject(object, {kOpcode, kOpcodeName, kArguments});
            command.arguments = arguments(object);
            break;
        }
        return command;
    }

    std::optional<ArgumentList> arguments(Value object) {
        return optionalList<uint16>(object, kArguments, [this](Value argument) { return word(argument); });
    }

    // The opcode by number, by name from the dump's table, or both when they agree.
    uint16 opcode(Value object) {
        std::optional<std::string_view> name = optionalName(object, kOpcodeName);
        if (object.has(kOpcode)) {
            uint16 opcode = word(object, kOpcode);
            if (name && (opcode >= kOpcodeNameCount || *name != opcodeNames[opcode])) {
                PathStep step(_path, kOpcodeName);
                fail(shown(*name) + " is not the name of opcode " + std::to_string(opcode) + " (" +
                     (opcode < kOpcodeNameCount ? shown(opcodeNames[opcode]) : std::string("it has none")) +
                     ")");
            }
            return opcode;
        }
        if (!name)
            missing(kOpcode);
        PathStep step(_path, kOpcodeName);
        return (uint16)place(*name, opcodeIndex(), "the opcode table");
    }

    // The number of a variable or external command, given by number, by name, or both when they agree.
    std::optional<uint16> numbered(Value object, Key numberKey, Key nameKey, const DocumentNames::List &list,
                                   const NameIndex &index) {
        std::optional<std::string_view> name = optionalName(object, nameKey);
        if (object.has(numberKey)) {
            uint16 number = word(object, numberKey);
            if (name && (number >= list.names.size() || *name != list.names[number])) {
                PathStep step(_path, nameKey);
                fail(shown(*name) + " is not " + kKeyNames[numberKey] + " " + std::to_string(number) + " (" +
                     (number < list.names.size() ? "that is " + shown(list.names[number])
                                                 : std::string(list.member) + " holds " +
                                                       std::to_string(list.names.size()) + " names") +
                     ")");
            }
            return number;
        }
        if (!name)
            return optionalWord(object, numberKey);
        PathStep step(_path, nameKey);
        return (uint16)place(*name, index, list.member);
    }

    std::optional<std::string_view> optionalName(Value object, Key key) {
        Value value = object[key];
        if (!value || value.isNull())
            return std::nullopt;
        return expectString(object, key);
    }

    size_t place(std::string_view name, const NameIndex &index, const char *listName) {
        auto found = index.find(std::string(name));
        if (found == index.end())
            fail(shown(name) + " is not in " + listName);
        if (found->second == kTwice)
            fail(shown(name) + " stands more than once in " + listName + "; give the number");
        return found->second;
    }

    ScriptCase scriptCase(Value object, uint level) {
        expectObject(object, {kValue, kDefault, kBody});
        ScriptCase scriptCase;
        const bool isDefault = flag(object, kDefault);
        if (object.has(kValue)) {
            scriptCase.value = word(object, kValue);
            if (object.has(kDefault) && isDefault != (scriptCase.value == kDefaultCaseValue)) {
                PathStep step(_path, kDefault);
                fail(std::string(isDefault ? "true" : "false") + ", but the value is " +
                     std::to_string(scriptCase.value) + " (65535 marks the default case)");
            }
        } else if (isDefault) {
            scriptCase.value = kDefaultCaseValue;
        } else {
            missing(kValue);
        }
        scriptCase.body = commandList(object, kBody, level + 2);
        return scriptCase;
    }

    // The dump prints the case lines of a branch one level below it and their "break;" lines two
    // levels below, and refuses lines deeper than kMaxIndent; a branch with such a case is refused
    // here, as the decoder stops before it. Cases owed at the end of the data are no lines of it, and
    // a resource whose decoding stopped says so itself ("error").
    void checkNesting(const ScriptCommand &command, uint level) {
        if (level + 2 > kMaxIndent && command.cases && !command.cases->items.empty() && !_stopped) {
            PathStep step(_path, kCases);
            fail("nesting too deep: its cases would stand deeper than " + std::to_string(kMaxIndent) +
                 " tabs, and the dump refuses them");
        }
    }

    const DocumentNames &_names;
    NameIndex _variableIndex;
    NameIndex _externalCommandIndex;
    Path _path{knownKeys()};
    std::optional<uint16> _id;
    bool _wordsMayStop = false; // the resource being read is truncated or its decoding stopped
    bool _stopped = false;      // the resource being read says that its decoding stopped
};

// The parser's events: the "archive" member and each element of "cards" are built as a Tree and read,
// every other part of the document is checked as it goes by.
class DocumentParser {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit DocumentParser(const std::function<void(DocumentCard &)> &onCard) : _onCard(onCard) {}

    bool null() { return scalar(Kind::kNull, 0); }
    bool boolean(bool value) { return scalar(Kind::kBoolean, value); }
    bool number_integer(number_integer_t value) { return scalar(Kind::kSigned, (uint64)value); }
    bool number_unsigned(number_unsigned_t value) { return scalar(Kind::kUnsigned, value); }
    bool number_float(number_float_t value, const string_t & /*text*/) {
        return scalar(Kind::kFloat, 0, value);
    }
    bool string(string_t &value) {
        if (_building) {
            if (_builder.string(value))
                valueDone();
            return true;
        }
        topLevelValue("a string");
        if (_builder.string(value))
            valueDone();
        return true;
    }
    bool binary(binary_t & /*value*/) { return scalar(Kind::kNull, 0); }

    bool start_object(std::size_t /*elements*/) { return open(Kind::kObject); }
    bool start_array(std::size_t /*elements*/) { return open(Kind::kArray); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &key) {
        if (_building) {
            _builder.key(key);
            return true;
        }
        // A member of the document object.
        if (key != "archive" && key != "cards")
            throw DocumentError("unknown member " + shown(key));
        if ((key == "archive" && _haveArchive) || (key == "cards" && _haveCards))
            throw DocumentError("member " + shown(key) + " stands twice");
        if (key == "cards" && !_haveArchive)
            throw DocumentError("member 'archive' must come before 'cards'");
        _member = key;
        return true;
    }

    bool parse_error(std::size_t position, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &ex) {
        throw DocumentError(syntaxMessage(ex, *_blocks, position));
    }

    void setReader(const json_document::BlockReader &reader) { _blocks = &reader; }

    void finish() const {
        if (!_haveCards)
            throw DocumentError("member 'cards' is missing");
    }

    const DocumentNames &names() const { return _names; }

private:
    bool scalar(Kind kind, uint64 number, double real = 0) {
        if (!_building) {
            Tree::Node node;
            node.kind = kind;
            node.number = number;
            node.real = real;
            Tree one;
            one.nodes.push_back(node);
            topLevelValue(Value(&one, 0).describe());
        }
        if (_builder.scalar(kind, number, real))
            valueDone();
        return true;
    }

    // A plain value outside the card objects: the document, "cards" or a card, or "archive" given
    // as a plain value, which are read as such.
    void topLevelValue(const std::string &described) {
        if (_depth == 0)
            throw DocumentError("the document must be an object with 'archive' and 'cards'");
        if (_depth == 1 && _member == "cards")
            throw DocumentError("cards: expected an array, not " + described);
        beginValue();
    }

    bool open(Kind kind) {
        if (_building) {
            _builder.open(kind);
            return true;
        }
        if (_depth == 0) {
            if (kind != Kind::kObject)
                throw DocumentError("the document must be an object with 'archive' and 'cards'");
            _depth = 1;
            return true;
        }
        if (_depth == 1 && _member == "cards") {
            if (kind != Kind::kArray)
                throw DocumentError("cards: expected an array, not an object");
            _haveCards = true;
            _depth = 2;
            return true;
        }
        beginValue();
        _builder.open(kind);
        return true;
    }

    bool close() {
        if (_building) {
            if (_builder.close())
                valueDone();
            return true;
        }
        _depth--; // the end of "cards" or of the document
        return true;
    }

    void beginValue() {
        _building = true;
        _builder.begin(_depth == 1 ? "archive" : "cards[" + std::to_string(_cardIndex) + "]");
    }

    // A complete "archive" value or card.
    void valueDone() {
        _building = false;
        if (_depth == 1) {
            _names = readNames(_builder.root());
            _reader.emplace(_names);
            _haveArchive = true;
        } else {
            DocumentCard card = _reader->card(_builder.root(), _cardIndex);
            _onCard(card);
            _cardIndex++;
        }
    }

    const std::function<void(DocumentCard &)> &_onCard;
    size_t _depth = 0;   // 0 before the document object, 1 in it, 2 in "cards"
    std::string _member; // the document object's member being read
    bool _haveArchive = false;
    bool _haveCards = false;
    bool _building = false;
    const json_document::BlockReader *_blocks = nullptr;
    TreeBuilder _builder{knownKeys(), kMaxJsonDepth, kTooDeep, kMaxItems, kTooMany}; // the value being built
    DocumentNames _names;
    std::optional<CardReader> _reader;
    size_t _cardIndex = 0;
};

} // namespace

DocumentCard readDocumentCard(const json &card, size_t index, const DocumentNames &names) {
    TreeBuilder builder(knownKeys(), kMaxJsonDepth, kTooDeep, kMaxItems, kTooMany);
    builder.begin("cards[" + std::to_string(index) + "]");
    buildTree(card, builder);
    return CardReader(names).card(builder.root(), index);
}

void readScriptDocument(FILE *in, const std::function<void(DocumentCard &)> &onCard, DocumentNames *names) {
    // The name lists stand before the cards: the caller has them from the first card on.
    const DocumentParser *reading = nullptr;
    bool named = false;
    const std::function<void(DocumentCard &)> handOn = [&](DocumentCard &card) {
        if (names && !named) {
            *names = reading->names();
            named = true;
        }
        onCard(card);
    };
    DocumentParser parser(handOn); // which keeps a reference
    reading = &parser;
    parseDocument(in, parser);
    parser.finish();
    if (names)
        *names = parser.names();
}
