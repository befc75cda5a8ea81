#include "cli/script_document.h"

#include "cli/command.h"
#include "scripts/script_encoder.h"
#include "tool/script_dumper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace cli {

namespace {

using nlohmann::json;

// The layout's fixed word counts.
const size_t kLeadingWordCount = 2;
const size_t kRecordWordCount = 11;
// Stands in for a switch command's "marker" when the document leaves it out, unless the resource's
// words may stop early.
const uint16 kBranchMarker = 2;
// The text dump's levels: a card's scripts stand at level 0, a hotspot's at level 1.
const uint kCardLevel = 0;
const uint kHotspotLevel = 1;
// Deeper JSON than this cannot be a document the dump wrote: a command list at the deepest level the
// dump prints stands about 6 levels per branch below the card, some 800 levels in all. Refusing it
// while parsing bounds the work and the recursion that follows.
const size_t kMaxJsonDepth = 1024;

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

const uint32 kNoKey = (uint32)-1;

// The known name's number, or kNoKey. Names are sorted by their length first, so that a name is
// compared with the few of its length only.
uint32 knownKey(std::string_view name) {
    static const auto byLength = [] {
        std::array<std::vector<std::pair<std::string_view, uint32>>, 32> lists;
        for (uint32 key = 0; key < kKnownKeys; key++)
            lists[strlen(kKeyNames[key])].emplace_back(kKeyNames[key], key);
        return lists;
    }();
    if (name.size() >= byLength.size())
        return kNoKey;
    for (const auto &known : byLength[name.size()])
        if (name == known.first)
            return known.second;
    return kNoKey;
}

// A name or other bytes from the document as messages show them.
std::string shown(std::string_view text) {
    return "'" + escapeBytes(text.data(), text.size()) + "'";
}

// --- the values of one card ---

enum class Kind : uint8 { kNull, kBoolean, kSigned, kUnsigned, kFloat, kString, kObject, kArray };

// One card object (or the "archive" member) as the parser's events give it: its values as nodes in
// the order they stand, each container linking its members or items, the text of its strings in one
// buffer. The nodes and the buffer are kept from card to card, so that reading a card allocates
// little once the largest card so far has been read.
struct Tree {
    struct Node {
        Kind kind = Kind::kNull;
        uint32 key = kNoKey; // the member's name, in an object
        uint32 next = 0;     // the next member or item of its container; 0 (the root): none
        uint32 first = 0;    // a container's first member or item
        uint32 last = 0;     // a container's last one
        uint32 size = 0;     // a container's number of members or items; a string's length
        uint64 number = 0;   // an integer (a signed one as its bits), a boolean, a string's offset
        double real = 0;
    };

    void clear() {
        nodes.clear();
        text.clear();
        unknownKeys.clear();
        unknownKeyIndex.clear();
    }

    std::string_view keyName(uint32 key) const {
        return key < kKnownKeys ? std::string_view(kKeyNames[key]) : unknownKeys[key - kKnownKeys];
    }

    std::vector<Node> nodes;
    std::string text;
    std::vector<std::string> unknownKeys; // from kKnownKeys up
    std::unordered_map<std::string, uint32> unknownKeyIndex;
};

// A value of a Tree, or none (a member that is not there).
class Value {
public:
    Value() = default;
    Value(const Tree *tree, uint32 index) : _tree(tree), _index(index) {}

    explicit operator bool() const { return _tree != nullptr; }
    Kind kind() const { return node().kind; }
    bool isObject() const { return kind() == Kind::kObject; }
    bool isArray() const { return kind() == Kind::kArray; }
    bool isString() const { return kind() == Kind::kString; }
    bool isNull() const { return kind() == Kind::kNull; }
    bool isBoolean() const { return kind() == Kind::kBoolean; }
    bool isInteger() const { return kind() == Kind::kSigned || kind() == Kind::kUnsigned; }

    uint32 size() const { return node().size; }
    Value first() const { return node().size ? Value(_tree, node().first) : Value(); }
    Value next() const { return node().next ? Value(_tree, node().next) : Value(); }
    uint32 key() const { return node().key; }
    std::string_view keyName() const { return _tree->keyName(node().key); }

    // The member of an object.
    Value operator[](Key key) const {
        for (Value member = first(); member; member = member.next())
            if (member.key() == key)
                return member;
        return Value();
    }
    bool has(Key key) const { return (bool)(*this)[key]; }

    std::string_view string() const {
        return std::string_view(_tree->text).substr(node().number, node().size);
    }
    bool boolean() const { return node().number != 0; }
    uint64 number() const { return node().number; }

    // What the value is, for "expected ..." messages; a plain value as it is written.
    std::string describe() const {
        switch (kind()) {
        case Kind::kObject:
            return "an object";
        case Kind::kArray:
            return "an array";
        case Kind::kString:
            return "a string";
        case Kind::kNull:
            return "null";
        case Kind::kBoolean:
            return boolean() ? "true" : "false";
        case Kind::kSigned:
            return std::to_string((int64)number());
        case Kind::kUnsigned:
            return std::to_string(number());
        case Kind::kFloat:
            return json(node().real).dump();
        }
        return std::string();
    }

private:
    const Tree::Node &node() const { return _tree->nodes[_index]; }

    const Tree *_tree = nullptr;
    uint32 _index = 0;
};

// Builds a Tree from the parser's events for one value. Errors found while building (a member that
// stands twice, nesting too deep) name the member being built.
class TreeBuilder {
public:
    // Starts a value that messages call `where` ("archive", "cards[2]").
    void begin(std::string where) {
        _where = std::move(where);
        _tree.clear();
        _open.clear();
        _seenUnknown.clear();
    }

    // Each returns true when the value is complete.
    bool scalar(Kind kind, uint64 number, double real = 0) {
        Tree::Node &node = add(kind);
        node.number = number;
        node.real = real;
        return _open.empty();
    }

    bool string(const std::string &text) {
        Tree::Node &node = add(Kind::kString);
        node.number = _tree.text.size();
        node.size = (uint32)text.size();
        _tree.text += text;
        return _open.empty();
    }

    void open(Kind kind) {
        if (_open.size() + 2 > kMaxJsonDepth)
            fail("nested deeper than a document of scripts can be");
        add(kind);
        _open.push_back({(uint32)_tree.nodes.size() - 1, kNoKey, 0});
    }

    bool close() {
        _open.pop_back();
        return _open.empty();
    }

    void key(const std::string &name) {
        Open &object = _open.back();
        uint32 key = knownKey(name);
        bool twice;
        if (key != kNoKey) {
            twice = object.seen & ((uint64)1 << key);
            object.seen |= (uint64)1 << key;
        } else {
            auto placed = _tree.unknownKeyIndex.emplace(name, kKnownKeys + (uint32)_tree.unknownKeys.size());
            if (placed.second)
                _tree.unknownKeys.push_back(name);
            key = placed.first->second;
            twice = !_seenUnknown.insert((uint64)object.node << 32 | key).second;
        }
        object.key = key;
        if (twice)
            fail("member " + shown(name) + " stands twice");
    }

    const Tree &tree() const { return _tree; }
    Value root() const { return Value(&_tree, 0); }

private:
    // An open container: its node and, in an object, the member being built.
    struct Open {
        uint32 node;
        uint32 key;
        uint64 seen; // the known names given so far, one bit each
    };

    Tree::Node &add(Kind kind) {
        const uint32 index = (uint32)_tree.nodes.size();
        _tree.nodes.emplace_back();
        if (!_open.empty()) {
            Tree::Node &container = _tree.nodes[_open.back().node];
            if (container.size == 0)
                container.first = index;
            else
                _tree.nodes[container.last].next = index;
            container.last = index;
            container.size++;
            _tree.nodes[index].key = _open.back().key;
        }
        _tree.nodes[index].kind = kind;
        return _tree.nodes[index];
    }

    [[noreturn]] void fail(const std::string &problem) const {
        std::string path = _where;
        // Each open container's member that is being built; in the innermost one, the key just read.
        for (size_t i = 0; i < _open.size(); i++) {
            const bool inner = i + 1 == _open.size();
            const Tree::Node &container = _tree.nodes[_open[i].node];
            if (container.kind == Kind::kArray && !inner)
                path += "[" + std::to_string(container.size - 1) + "]";
            else if (container.kind == Kind::kObject && (!inner || _open[i].key != kNoKey))
                path += "." + std::string(_tree.keyName(_open[i].key));
        }
        throw DocumentError(path + ": " + problem);
    }

    std::string _where;
    Tree _tree;
    std::vector<Open> _open;
    std::unordered_set<uint64> _seenUnknown; // (object node, unknown name) pairs given so far
};

// The member path of the value being read: "cards[2].card.scripts.items[0]". Steps are kept as
// numbers and put into words only for a message.
class Path {
public:
    struct Step {
        uint32 key; // kNoKey for an array index
        size_t index;
    };

    void push(Key key) { _steps.push_back({key, 0}); }
    void push(size_t index) { _steps.push_back({kNoKey, index}); }
    void pop() { _steps.pop_back(); }

    std::string text() const {
        std::string text;
        for (const Step &step : _steps) {
            if (step.key != kNoKey) {
                if (!text.empty())
                    text += '.';
                text += kKeyNames[step.key];
            } else {
                text += "[" + std::to_string(step.index) + "]";
            }
        }
        return text;
    }

private:
    std::vector<Step> _steps;
};

class PathStep {
public:
    PathStep(Path &path, Key key) : _path(path) { path.push(key); }
    PathStep(Path &path, size_t index) : _path(path) { path.push(index); }
    ~PathStep() { _path.pop(); }
    PathStep(const PathStep &) = delete;
    PathStep &operator=(const PathStep &) = delete;

private:
    Path &_path;
};

// A name's place in its list; kTwice when it stands more than once.
typedef std::unordered_map<std::string, size_t> NameIndex;
// The largest size_t, which no position in a vector of names can reach.
const size_t kTwice = (size_t)-1;

// Emplace keeps an existing entry, and a failed one is how a repeat is noticed. For "a", "b", "a"
// the result is "b" at 1 and "a" as kTwice; further repeats leave kTwice in place. A repeated name
// thus cannot silently resolve to its first position.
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
    // Built on the first call and kept for the rest of the run, as the opcode table does not
    // change between documents.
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
        _path = Path();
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

    // Adds the card's id to an error of the card.
    std::string where() const { return _id ? "card " + std::to_string(*_id) + ": " : std::string(); }

    // The text is made before the throw, while the steps of the callers are still on the path.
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
        card.leadingWords = words(object, kLeadingWords, kLeadingWordCount);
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
            record.words = words(value, kWords, kRecordWordCount);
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
            command.marker = optionalWord(object, kMarker, kBranchMarker);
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

    // Owned by the caller; the two indexes below hold positions in its lists.
    const DocumentNames &_names;
    NameIndex _variableIndex;
    NameIndex _externalCommandIndex;
    Path _path;
    // Empty until the card's "id" has been read.
    std::optional<uint16> _id;
    bool _wordsMayStop = false; // the resource being read is truncated or its decoding stopped
    bool _stopped = false;      // the resource being read says that its decoding stopped
};

// The document read from a FILE in large blocks. When `squeeze` is set, the white space between
// tokens is taken out before the parser sees it, one space kept where it parts two numbers or
// literals: an indented document holds four times the bytes of its tokens, and the parser's cost
// goes by the byte. The parser then reads the same tokens, so it accepts and refuses the same
// documents at the same token, but its line and column count the squeezed bytes.
class BlockReader {
public:
    BlockReader(FILE *file, bool squeeze) : _file(file), _squeeze(squeeze), _block(new char[kBlockSize]) {}

    // The next block's first byte, or null at the end of the file or on an error.
    const char *fill() {
        size_t got;
        do {
            got = fread(_block.get(), 1, kBlockSize, _file);
            if (got == 0)
                return nullptr;
            if (_squeeze)
                got = squeezed(_block.get(), got);
        } while (got == 0);
        _end = _block.get() + got;
        return _block.get();
    }

    const char *end() const { return _end; }

private:
    static const size_t kBlockSize = 1 << 16;

    static constexpr uint64 kEightSpaces = 0x2020202020202020;

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
    // A byte after which a token may begin without a space: the end of a string or a structural one.
    static bool endsToken(char c) {
        return c == '"' || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
    }

    // The block's bytes with white space outside strings taken out, in place; returns their number.
    // The state is kept in locals while the bytes are moved, which the compiler cannot do with
    // members that the bytes written might alias.
    size_t squeezed(char *data, size_t size) {
        const char *in = data;
        const char *const end = data + size;
        char *out = data;
        bool inString = _inString;
        bool escaped = _escaped;
        char previous = _previous;
        while (in < end) {
            if (inString) {
                if (escaped) {
                    *out++ = *in++;
                    escaped = false;
                }
                while (in < end && *in != '"' && *in != '\\')
                    *out++ = *in++;
                if (in == end)
                    break;
                escaped = *in == '\\';
                inString = escaped;
                *out++ = *in++;
                continue;
            }
            const char c = *in++;
            if (isSpace(c)) {
                // Indentation comes in long runs of spaces: eight at a time first.
                uint64 eight;
                while (end - in >= 8 && (memcpy(&eight, in, 8), eight == kEightSpaces))
                    in += 8;
                while (in < end && isSpace(*in))
                    in++;
                if (!endsToken(previous) && !isSpace(previous)) {
                    *out++ = ' ';
                    previous = ' ';
                }
                continue;
            }
            *out++ = c;
            previous = c;
            inString = c == '"';
        }
        _inString = inString;
        _escaped = escaped;
        _previous = previous;
        return (size_t)(out - data);
    }

    FILE *_file;
    const bool _squeeze;
    std::unique_ptr<char[]> _block; // left unset: every byte read is written first
    const char *_end = nullptr;
    bool _inString = false;
    bool _escaped = false;
    // The last byte given outside a string. At the start, white space is kept as one space, so that
    // a byte-order mark after it is refused as it would be.
    char _previous = 'x';
};

// The parser's input: the bytes of a BlockReader one after the other. Its copies share the reader,
// as the parser keeps one copy and its end; the end is the iterator that points at nothing.
class BlockIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    BlockIterator() = default;
    explicit BlockIterator(BlockReader &reader) : _reader(&reader), _at(reader.fill()) {}

    reference operator*() const { return *_at; }
    BlockIterator &operator++() {
        if (++_at == _reader->end())
            _at = _reader->fill();
        return *this;
    }
    BlockIterator operator++(int) {
        BlockIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const BlockIterator &other) const { return _at == other._at; }
    bool operator!=(const BlockIterator &other) const { return _at != other._at; }

private:
    BlockReader *_reader = nullptr;
    const char *_at = nullptr;
};

// The parser's message without its number: "line 3, column 5: syntax error ...".
std::string syntaxMessage(const nlohmann::detail::exception &ex) {
    // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
    std::string text = ex.what();
    const std::string at = "parse error at ";
    size_t start = text.find(at);
    if (start != std::string::npos)
        text = text.substr(start + at.size());
    return text;
}

// The parser's events taken for nothing but the first syntax error's message.
struct SyntaxCheck {
    using string_t = json::string_t;

    bool null() { return true; }
    bool boolean(bool /*value*/) { return true; }
    bool number_integer(json::number_integer_t /*value*/) { return true; }
    bool number_unsigned(json::number_unsigned_t /*value*/) { return true; }
    bool number_float(json::number_float_t /*value*/, const string_t & /*text*/) { return true; }
    bool string(string_t & /*value*/) { return true; }
    bool binary(json::binary_t & /*value*/) { return true; }
    bool start_object(std::size_t /*elements*/) { return true; }
    bool start_array(std::size_t /*elements*/) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(string_t & /*key*/) { return true; }
    bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &ex) {
        error = syntaxMessage(ex);
        return false;
    }

    std::string error;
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

    // The callback is kept by reference and must outlive the parser. The handlers return true to
    // go on and report problems by throwing, which leaves the parse at once.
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

    bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &ex) {
        _syntaxError = true;
        throw DocumentError(syntaxMessage(ex));
    }

    bool syntaxError() const { return _syntaxError; }

    void finish() const {
        // A missing "archive" needs no test of its own, as "cards" is refused without it.
        if (!_haveCards)
            throw DocumentError("member 'cards' is missing");
    }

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
    bool _syntaxError = false;
    TreeBuilder _builder; // the value being built
    DocumentNames _names;
    std::optional<CardReader> _reader;
    size_t _cardIndex = 0;
};

// A value built in code, given to a TreeBuilder as the parser would give it.
void buildTree(const json &value, TreeBuilder &builder) {
    switch (value.type()) {
    case json::value_t::object:
        builder.open(Kind::kObject);
        for (const auto &member : value.items()) {
            builder.key(member.key());
            buildTree(member.value(), builder);
        }
        builder.close();
        break;
    case json::value_t::array:
        builder.open(Kind::kArray);
        for (const json &item : value)
            buildTree(item, builder);
        builder.close();
        break;
    case json::value_t::string:
        builder.string(value.get_ref<const std::string &>());
        break;
    case json::value_t::boolean:
        builder.scalar(Kind::kBoolean, value.get<bool>());
        break;
    case json::value_t::number_integer:
        builder.scalar(Kind::kSigned, (uint64)value.get<int64>());
        break;
    case json::value_t::number_unsigned:
        builder.scalar(Kind::kUnsigned, value.get<uint64>());
        break;
    case json::value_t::number_float:
        builder.scalar(Kind::kFloat, 0, value.get<double>());
        break;
    default:
        builder.scalar(Kind::kNull, 0);
        break;
    }
}

} // namespace

DocumentCard readDocumentCard(const json &card, size_t index, const DocumentNames &names) {
    TreeBuilder builder;
    builder.begin("cards[" + std::to_string(index) + "]");
    buildTree(card, builder);
    return CardReader(names).card(builder.root(), index);
}

void readScriptDocument(FILE *in, const std::function<void(DocumentCard &)> &onCard) {
    // A document that can be read again is squeezed (see BlockReader); a syntax error is then looked
    // for once more in the bytes as they stand, for its line and column.
    const long start = ftell(in);
    const bool squeeze = start >= 0;
    BlockReader reader(in, squeeze);
    DocumentParser parser(onCard);
    errno = 0;
    std::string firstError;
    try {
        json::sax_parse(BlockIterator(reader), BlockIterator(), &parser);
    } catch (const DocumentError &e) {
        // The end of the input that a failed read made is no fault of the document.
        if (ferror(in))
            throw DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
        if (!squeeze || !parser.syntaxError())
            throw;
        firstError = e.what();
    }
    if (ferror(in))
        throw DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
    if (parser.syntaxError()) {
        if (fseek(in, start, SEEK_SET) != 0)
            throw DocumentError(std::string("cannot read again: ") + strerror(errno));
        BlockReader again(in, false);
        SyntaxCheck check;
        json::sax_parse(BlockIterator(again), BlockIterator(), &check);
        if (ferror(in))
            throw DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
        // The same tokens, the same syntax error, unless the file changed in between.
        throw DocumentError(check.error.empty() ? firstError : check.error);
    }
    parser.finish();
}

} // namespace cli
