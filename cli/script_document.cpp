/*
 * Reads a JSON document with "archive" and "cards" and hands its cards, checked and in order, to a
 * callback. readScriptDocument feeds the input in blocks to DocumentParser, which builds the
 * "archive" value first, takes the name lists from it, and then builds one card at a time. A
 * finished card goes through CardReader, which turns it into the model and resolves names to
 * numbers with those lists, and its JSON is dropped before the callback runs. Problems are thrown
 * as DocumentError with the path of the member at fault. readDocumentCard applies the same
 * CardReader to a card that is already a JSON value.
 */
#include "cli/script_document.h"

#include "cli/command.h"
#include "scripts/script_encoder.h"
#include "tool/script_dumper.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <istream>
#include <streambuf>
#include <unordered_map>
#include <utility>

namespace cli {

namespace {

using nlohmann::json;

// The layout's fixed word counts.
const size_t kLeadingWords = 2;
const size_t kRecordWords = 11;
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

// A name or other bytes from the document as messages show them.
std::string shown(const std::string &text) {
    return "'" + escapeBytes(text.data(), text.size()) + "'";
}

// What a value is, for "expected ..." messages.
std::string describe(const json &value) {
    // Objects, arrays and strings are named by kind, so that a message does not carry a whole
    // card; numbers, true, false and null are shown as their JSON text.
    switch (value.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    case json::value_t::string:
        return "a string";
    default:
        return value.dump();
    }
}

// The member path of the value being read: "cards[2].card.scripts.items[0]". Steps are kept as
// pointers and indexes and put into words only for a message.
class Path {
public:
    struct Step {
        // Borrowed, not copied: the text must outlive the step. String literals meet this.
        const char *key; // null for an array index
        size_t index;
    };

    void push(const char *key) { _steps.push_back({key, 0}); }
    void push(size_t index) { _steps.push_back({nullptr, index}); }
    void pop() { _steps.pop_back(); }

    // A dot goes before a key unless the key comes first, and an index gets brackets and no dot.
    std::string text() const {
        std::string text;
        for (const Step &step : _steps) {
            if (step.key) {
                if (!text.empty())
                    text += '.';
                text += step.key;
            } else {
                text += "[" + std::to_string(step.index) + "]";
            }
        }
        return text;
    }

private:
    std::vector<Step> _steps;
};

// Holds one step on the path for the length of a scope. The destructor also runs when an error
// unwinds, so pushes and pops stay paired. A copy would pop a second time, hence none can be made.
// A problem must be reported while its step is still in scope, or the message names the parent
// instead.
class PathStep {
public:
    PathStep(Path &path, const char *key) : _path(path) { path.push(key); }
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

// Reads the card objects into the model. Every error names the path of the member it is about.
class CardReader {
public:
    // `names` is kept by reference and must outlive the reader. The two steps pushed here are not
    // popped, so the paths of a reader begin with "cards[index]".
    CardReader(const DocumentNames &names, size_t index)
        : _names(names), _variableIndex(indexNames(names.variables.names)),
          _externalCommandIndex(indexNames(names.externalCommands.names)) {
        _path.push("cards");
        _path.push(index);
    }

    DocumentCard card(const json &object) {
        // "card_error" and "hotspots_error" are accepted but not read, and "name" is checked below
        // to be a string and then dropped: none of the three reaches the model.
        expectObject(object, {"id", "name", "card", "card_error", "hotspots", "hotspots_error"});
        DocumentCard card;
        card.id = word(object, "id");
        // Set before the rest is read, so that where() can put the id in front of errors found
        // further down. An error in the id itself gets no such prefix.
        _id = card.id;
        if (object.contains("name"))
            expectString(object, "name");
        // Null counts the same as an absent member: the card is left without these scripts, and no
        // error is raised.
        if (object.contains("card") && !object.at("card").is_null()) {
            PathStep step(_path, "card");
            card.card = cardScripts(object.at("card"));
        }
        if (object.contains("hotspots") && !object.at("hotspots").is_null()) {
            PathStep step(_path, "hotspots");
            card.hotspots = hotspotScripts(object.at("hotspots"));
        }
        return card;
    }

    // Adds the card's id to an error of the card.
    std::string where() const { return _id ? "card " + std::to_string(*_id) + ": " : std::string(); }

private:
    // The text is made before the throw, while the steps of the callers are still on the path.
    [[noreturn]] void fail(const std::string &problem) const {
        std::string path = _path.text();
        throw DocumentError(path.empty() ? problem : path + ": " + problem);
    }

    // --- values ---

    void expectObject(const json &value, std::initializer_list<const char *> members) {
        // Unknown members are refused rather than skipped, so a misspelt optional member, such as
        // "truncatd", is an error instead of a silently missing flag.
        if (!value.is_object())
            fail("expected an object, not " + describe(value));
        for (const auto &member : value.items()) {
            bool known = false;
            for (const char *name : members)
                known = known || member.key() == name;
            if (!known)
                fail("unknown member " + shown(member.key()));
        }
    }

    // The member must exist, so callers test for it first. The reference points into the
    // document's value and is good only as long as that value is.
    const std::string &expectString(const json &object, const char *key) {
        const json &value = object.at(key);
        if (!value.is_string()) {
            PathStep step(_path, key);
            fail("expected a string, not " + describe(value));
        }
        return value.get_ref<const std::string &>();
    }

    uint16 word(const json &value) {
        // Parsed numbers from 0 up are unsigned; a value built in code may hold them signed.
        if (!value.is_number_integer() || value.get<int64>() < 0 || value.get<uint64>() > 0xFFFF)
            fail(describe(value) + " is not a 16-bit word");
        // Reached with 0 to 65535 only, so the cast loses nothing. 65536, -1 and 1.0 were refused
        // above, the last because it is parsed as a floating-point number.
        return (uint16)value.get<uint64>();
    }

    // A member that must be there.
    uint16 word(const json &object, const char *key) {
        // Reported before the step is pushed: the path then names the object that lacks the
        // member.
        if (!object.contains(key))
            fail("member '" + std::string(key) + "' is missing");
        PathStep step(_path, key);
        return word(object.at(key));
    }

    // A word the data may have ended before: absent when the member is, which only a resource whose
    // words stop early may leave out; `otherwise` stands in for it elsewhere.
    std::optional<uint16> optionalWord(const json &object, const char *key,
                                       std::optional<uint16> otherwise = std::nullopt) {
        // The order of the tests matters. A member that is present is used even in a truncated
        // resource; an absent one stays absent there, even if a default exists, so that no word is
        // made up past the end of the data. A switch without "marker" therefore gets 2 in a
        // complete resource and no marker in a truncated one.
        if (object.contains(key)) {
            PathStep step(_path, key);
            return word(object.at(key));
        }
        if (_wordsMayStop)
            return std::nullopt;
        if (otherwise)
            return otherwise;
        fail("member '" + std::string(key) + "' is missing");
    }

    bool flag(const json &object, const char *key) {
        // Absent means false, but a member that is present must be a real boolean: null or 0 is an
        // error.
        if (!object.contains(key))
            return false;
        const json &value = object.at(key);
        if (!value.is_boolean()) {
            PathStep step(_path, key);
            fail("expected true or false, not " + describe(value));
        }
        return value.get<bool>();
    }

    // Reads exactly `wanted` words, or fewer when the resource's words may stop early; more are
    // refused in both cases. With 2 wanted, one word passes only in a truncated or stopped
    // resource, and three never do. An absent array comes back empty under the same condition.
    std::vector<uint16> words(const json &object, const char *key, size_t wanted) {
        std::vector<uint16> words;
        if (!object.contains(key)) {
            if (_wordsMayStop)
                return words;
            fail("member '" + std::string(key) + "' is missing");
        }
        PathStep step(_path, key);
        const json &array = object.at(key);
        if (!array.is_array())
            fail("expected an array of " + std::to_string(wanted) + " words, not " + describe(array));
        if (array.size() > wanted || (array.size() < wanted && !_wordsMayStop))
            fail("holds " + std::to_string(array.size()) + " words, not " + std::to_string(wanted));
        for (size_t i = 0; i < array.size(); i++) {
            PathStep item(_path, i);
            words.push_back(word(array[i]));
        }
        return words;
    }

    // The resource's end: "trailing" hex and "truncated", and whether its words may stop early.
    void resourceStart(const json &object) {
        // Must run before anything else of a resource is read, since words, optionalWord, list and
        // checkNesting depend on the two fields set here. Both are set afresh for each resource,
        // so a truncated "card" does not loosen the checks on "hotspots".
        _stopped = object.contains("error");
        _wordsMayStop = flag(object, "truncated") || _stopped;
        if (_stopped)
            expectString(object, "error");
    }

    std::vector<byte> trailing(const json &object) {
        std::vector<byte> bytes;
        if (!object.contains("trailing"))
            return bytes;
        const std::string &hex = expectString(object, "trailing");
        PathStep step(_path, "trailing");
        // Two digits make one byte, so an odd count is refused before the loop, which reads hex[i
        // + 1] without a test of its own.
        if (hex.size() % 2 != 0)
            fail("an odd number of hex digits");
        for (size_t i = 0; i < hex.size(); i += 2) {
            int high = hexDigit(hex[i]);
            int low = hexDigit(hex[i + 1]);
            if (high < 0 || low < 0)
                fail(shown(hex.substr(i, 2)) + " is not a byte in hex");
            // The first digit is the high half: "1f" gives 1 << 4 | 15, which is 31.
            bytes.push_back((byte)(high << 4 | low));
        }
        return bytes;
    }

    // --- resources ---

    CardScripts cardScripts(const json &object) {
        expectObject(object, {"leading_words", "scripts", "truncated", "trailing", "error"});
        // Comes before the words and lists, which are checked by the rules it sets.
        resourceStart(object);
        CardScripts card;
        card.leadingWords = words(object, "leading_words", kLeadingWords);
        card.scripts = optionalList<Script>(
            object, "scripts", [this](const json &script) { return this->script(script, kCardLevel); });
        // Read again instead of taken from _wordsMayStop, which is also true for a resource that
        // has only an "error". The model must get just what "truncated" says.
        card.truncated = flag(object, "truncated");
        card.trailing = trailing(object);
        return card;
    }

    HotspotScripts hotspotScripts(const json &object) {
        expectObject(object, {"records", "truncated", "trailing", "error"});
        resourceStart(object);
        HotspotScripts hotspots;
        hotspots.hotspots = optionalList<HotspotRecord>(object, "records", [this](const json &value) {
            expectObject(value, {"words", "scripts"});
            HotspotRecord record;
            record.words = words(value, "words", kRecordWords);
            // Only a resource whose words may stop can get here with no words, as words() demands
            // all 11 elsewhere. A record cut off before its first word is not a record: it is left
            // out of the items, and the list's count may still include it.
            if (record.words.empty())
                fail("member 'words' is empty: a record begins with its words");
            record.scripts = optionalList<Script>(
                value, "scripts", [this](const json &script) { return this->script(script, kHotspotLevel); });
            return record;
        });
        hotspots.truncated = flag(object, "truncated");
        hotspots.trailing = trailing(object);
        return hotspots;
    }

    // --- lists ---

    // A list as stored, its items read by readItem. Absent when the member is (see optionalWord).
    template <typename Item, typename ReadItem>
    std::optional<StoredList<Item>> optionalList(const json &object, const char *key, ReadItem readItem) {
        // An absent list and an empty one are different results: the first means that the words
        // ended before the list, the second is a list with no items.
        if (!object.contains(key)) {
            if (_wordsMayStop)
                return std::nullopt;
            fail("member '" + std::string(key) + "' is missing");
        }
        PathStep step(_path, key);
        return list<Item>(object.at(key), readItem);
    }

    // Reads "items" and settles the stored count, which may be larger than the number of items
    // when the data ended inside the list.
    template <typename Item, typename ReadItem> StoredList<Item> list(const json &object, ReadItem readItem) {
        expectObject(object, {"count", "items", "truncated"});
        StoredList<Item> list;
        list.truncated = flag(object, "truncated");
        if (!object.contains("items"))
            fail("member 'items' is missing");
        const json &items = object.at("items");
        {
            PathStep step(_path, "items");
            if (!items.is_array())
                fail("expected an array, not " + describe(items));
            // Tested before the count is derived below, where a larger size would be cut to 16
            // bits: 65536 items would become a count of 0.
            if (items.size() > 0xFFFF)
                fail("holds " + std::to_string(items.size()) + " items, more than a count can say (65535)");
        }
        // Without "count" the number of items is used, so items can be added or removed by hand
        // without keeping a number in step.
        list.count = object.contains("count") ? word(object, "count") : (uint16)items.size();
        // A count of 2 with 3 items is refused in any case. A count of 5 with 3 items passes only
        // if the list says "truncated" or the resource's words may stop early.
        if (list.count < items.size() || (list.count > items.size() && !list.truncated && !_wordsMayStop))
            fail("count is " + std::to_string(list.count) + " but the list holds " +
                 std::to_string(items.size()) + (items.size() == 1 ? " item" : " items"));
        // Pushed only now, after the count was checked, so that a wrong count is reported at the
        // list and not at its "items".
        PathStep step(_path, "items");
        list.items.reserve(items.size());
        for (size_t i = 0; i < items.size(); i++) {
            PathStep item(_path, i);
            list.items.push_back(readItem(items[i]));
        }
        return list;
    }

    Script script(const json &object, uint level) {
        expectObject(object, {"type", "commands"});
        Script script;
        script.type = word(object, "type");
        // Commands stand one level below their script: level 1 in a card, level 2 in a hotspot.
        script.commands = commandList(object, "commands", level + 1);
        return script;
    }

    std::optional<CommandList> commandList(const json &object, const char *key, uint level) {
        // Part of the recursion that follows nested branches: command reads the cases, scriptCase
        // reads a body, and the body comes back here two levels deeper.
        return optionalList<ScriptCommand>(
            object, key, [this, level](const json &command) { return this->command(command, level); });
    }

    // --- commands ---

    ScriptCommand command(const json &object, uint level) {
        // Tested apart from expectObject, because which members are allowed is known only after
        // the opcode has been read.
        if (!object.is_object())
            fail("expected an object, not " + describe(object));
        ScriptCommand command;
        command.opcode = opcode(object);
        switch (command.opcode) {
        case kOpcodeSwitch:
            expectObject(object, {"opcode", "opcode_name", "marker", "variable", "variable_name", "cases"});
            // A marker given in the document is kept even when it is not 2.
            command.marker = optionalWord(object, "marker", kBranchMarker);
            command.variable =
                numbered(object, "variable", "variable_name", _names.variables, _variableIndex);
            command.cases = optionalList<ScriptCase>(object, "cases", [this, level](const json &scriptCase) {
                return this->scriptCase(scriptCase, level);
            });
            // Runs after the cases were read, because it needs to know if there are any. Nested
            // branches have been checked by then, so of several that are too deep the innermost is
            // reported.
            checkNesting(command, level);
            break;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable:
            expectObject(object, {"opcode", "opcode_name", "ignored", "variable", "variable_name", "value"});
            // Optional in a complete resource, where it becomes 0; "value" below has no default
            // and must be given there.
            command.ignored = optionalWord(object, "ignored", 0);
            command.variable =
                numbered(object, "variable", "variable_name", _names.variables, _variableIndex);
            command.value = optionalWord(object, "value");
            break;
        case kOpcodeExternalCommand:
            expectObject(object, {"opcode", "opcode_name", "ignored", "external_command",
                                  "external_command_name", "arguments"});
            command.ignored = optionalWord(object, "ignored", 0);
            command.externalCommand = numbered(object, "external_command", "external_command_name",
                                               _names.externalCommands, _externalCommandIndex);
            command.arguments = arguments(object);
            break;
        default:
            expectObject(object, {"opcode", "opcode_name", "arguments"});
            // Opcodes without a case of their own take a plain list of words.
            command.arguments = arguments(object);
            break;
        }
        return command;
    }

    std::optional<ArgumentList> arguments(const json &object) {
        return optionalList<uint16>(object, "arguments",
                                    [this](const json &argument) { return word(argument); });
    }

    // The opcode by number, by name from the dump's table, or both when they agree.
    uint16 opcode(const json &object) {
        const std::string *name = optionalName(object, "opcode_name");
        if (object.contains("opcode")) {
            uint16 opcode = word(object, "opcode");
            // The range test comes first and guards the table access after it. The name is
            // compared with the table entry, not looked up, so a name that stands in the table
            // twice is fine when the number is given too.
            if (name && (opcode >= kOpcodeNameCount || *name != opcodeNames[opcode])) {
                PathStep step(_path, "opcode_name");
                fail(shown(*name) + " is not the name of opcode " + std::to_string(opcode) + " (" +
                     (opcode < kOpcodeNameCount ? shown(opcodeNames[opcode]) : std::string("it has none")) +
                     ")");
            }
            return opcode;
        }
        // The opcode has no exception for truncated resources: a command without one is an error
        // there as well.
        if (!name)
            fail("member 'opcode' is missing");
        PathStep step(_path, "opcode_name");
        return (uint16)place(*name, opcodeIndex(), "the opcode table");
    }

    // The number of a variable or external command, given by number, by name, or both when they agree.
    std::optional<uint16> numbered(const json &object, const char *numberKey, const char *nameKey,
                                   const DocumentNames::List &list, const NameIndex &index) {
        // Works like opcode, except that a command may lack both number and name when the
        // resource's words stop early.
        const std::string *name = optionalName(object, nameKey);
        if (object.contains(numberKey)) {
            uint16 number = word(object, numberKey);
            if (name && (number >= list.names.size() || *name != list.names[number])) {
                PathStep step(_path, nameKey);
                fail(shown(*name) + " is not " + numberKey + " " + std::to_string(number) + " (" +
                     (number < list.names.size() ? "that is " + shown(list.names[number])
                                                 : std::string(list.member) + " holds " +
                                                       std::to_string(list.names.size()) + " names") +
                     ")");
            }
            return number;
        }
        // The number is known to be absent here, so this either gives no value or fails with the
        // "missing" message.
        if (!name)
            return optionalWord(object, numberKey);
        PathStep step(_path, nameKey);
        return (uint16)place(*name, index, list.member);
    }

    // A null name counts as no name, while a null number is refused by word. The pointer leads
    // into the document's value and is not owned.
    const std::string *optionalName(const json &object, const char *key) {
        if (!object.contains(key) || object.at(key).is_null())
            return nullptr;
        return &expectString(object, key);
    }

    size_t place(const std::string &name, const NameIndex &index, const char *listName) {
        auto found = index.find(name);
        if (found == index.end())
            fail(shown(name) + " is not in " + listName);
        // A repeated name has no single number, and guessing one could change what the script
        // does.
        if (found->second == kTwice)
            fail(shown(name) + " stands more than once in " + listName + "; give the number");
        return found->second;
    }

    ScriptCase scriptCase(const json &object, uint level) {
        expectObject(object, {"value", "default", "body"});
        ScriptCase scriptCase;
        const bool isDefault = flag(object, "default");
        if (object.contains("value")) {
            // "default" may be left out whatever the value is, but when given it must match: 65535
            // with false is refused, and so is 3 with true. "default": true on its own gives the
            // value 65535.
            scriptCase.value = word(object, "value");
            if (object.contains("default") && isDefault != (scriptCase.value == kDefaultCaseValue)) {
                PathStep step(_path, "default");
                fail(std::string(isDefault ? "true" : "false") + ", but the value is " +
                     std::to_string(scriptCase.value) + " (65535 marks the default case)");
            }
        } else if (isDefault) {
            scriptCase.value = kDefaultCaseValue;
        } else {
            fail("member 'value' is missing");
        }
        // Commands of a case stand level with its "break;" line, two below the branch. In a card's
        // script, a branch at level 1 has its cases at 2 and their bodies at 3.
        scriptCase.body = commandList(object, "body", level + 2);
        return scriptCase;
    }

    // The dump prints the case lines of a branch one level below it and their "break;" lines two
    // levels below, and refuses lines deeper than kMaxIndent; a branch with such a case is refused
    // here, as the decoder stops before it. Cases owed at the end of the data are no lines of it, and
    // a resource whose decoding stopped says so itself ("error").
    void checkNesting(const ScriptCommand &command, uint level) {
        // Level + 2 is the deepest line that a case needs. A branch without cases passes at a
        // level where one with cases does not.
        if (level + 2 > kMaxIndent && command.cases && !command.cases->items.empty() && !_stopped) {
            PathStep step(_path, "cases");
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

// Standard input or a file read in blocks for the parser.
class FileBuffer : public std::streambuf {
public:
    explicit FileBuffer(FILE *file) : _file(file) {}

protected:
    int_type underflow() override {
        // A short read is fine, as just the bytes received are made available. 0 stands for both
        // the end and a failed read, which the stream cannot tell apart; ferror on the file can.
        size_t got = fread(_block, 1, sizeof(_block), _file);
        if (got == 0)
            return traits_type::eof();
        setg(_block, _block, _block + got);
        // The conversion keeps a byte of 0xFF from being mistaken for the end of the input.
        return traits_type::to_int_type(_block[0]);
    }

private:
    FILE *_file;
    char _block[65536];
};

// The parser's events: the "archive" member and each element of "cards" are built as values, every
// other part of the document is checked as it goes by.
class DocumentParser : public nlohmann::json_sax<json> {
public:
    // The callback is kept by reference and must outlive the parser. The handlers return true to
    // go on and report problems by throwing, which leaves the parse at once.
    explicit DocumentParser(const std::function<void(DocumentCard &)> &onCard) : _onCard(onCard) {}

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t & /*text*/) override {
        return scalar(json(value));
    }
    bool string(string_t &value) override { return scalar(json(std::move(value))); }
    // JSON text has no binary values; the interface requires the method.
    bool binary(binary_t & /*value*/) override { return scalar(json()); }

    bool start_object(std::size_t /*elements*/) override { return open(json::object()); }
    bool start_array(std::size_t /*elements*/) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t &key) override {
        // Keys inside a card or the archive are noted for the value that follows. The test for a
        // repeat is needed because storing the second value would silently replace the first.
        if (_building) {
            _keys.back() = std::move(key);
            if (_stack.back()->contains(_keys.back()))
                fail("member " + shown(_keys.back()) + " stands twice");
            return true;
        }
        // A member of the document object.
        if (key != "archive" && key != "cards")
            throw DocumentError("unknown member " + shown(key));
        if ((key == "archive" && _haveArchive) || (key == "cards" && _haveCards))
            throw DocumentError("member " + shown(key) + " stands twice");
        // Cards are read as they arrive and not kept, so the names they use must be known by then.
        if (key == "cards" && !_haveArchive)
            throw DocumentError("member 'archive' must come before 'cards'");
        // Tells scalar and open what the next value at depth 1 belongs to.
        _member = key;
        return true;
    }

    bool parse_error(std::size_t /*position*/, const std::string & /*last_token*/,
                     const nlohmann::detail::exception &ex) override {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
        std::string text = ex.what();
        const std::string at = "parse error at ";
        size_t start = text.find(at);
        if (start != std::string::npos)
            text = text.substr(start + at.size());
        throw DocumentError(text);
    }

    void finish() const {
        // A missing "archive" needs no test of its own, as "cards" is refused without it.
        if (!_haveCards)
            throw DocumentError("member 'cards' is missing");
    }

private:
    bool scalar(json value) {
        if (_building) {
            add(std::move(value));
            return true;
        }
        if (_depth == 0)
            throw DocumentError("the document must be an object with 'archive' and 'cards'");
        if (_depth == 1 && _member == "cards")
            throw DocumentError("cards: expected an array, not " + describe(value));
        // "archive" given as a plain value, or a card that is one: read as such.
        beginValue();
        // A plain value is complete at once, so add goes straight on to valueDone, and the reader
        // rejects it: a card given as 5 fails with "cards[0]: expected an object, not 5".
        add(std::move(value));
        return true;
    }

    bool open(json container) {
        if (_building) {
            // The 2 stands for the document object and the "cards" array, which are open around a
            // card but are not on the stack.
            if (_stack.size() + 2 > kMaxJsonDepth)
                fail("nested deeper than a document of scripts can be");
            push(add(std::move(container)));
            return true;
        }
        if (_depth == 0) {
            if (!container.is_object())
                throw DocumentError("the document must be an object with 'archive' and 'cards'");
            // The document object is not stored; from here on, _depth alone records that it is
            // open.
            _depth = 1;
            return true;
        }
        if (_depth == 1 && _member == "cards") {
            if (!container.is_array())
                throw DocumentError("cards: expected an array, not an object");
            _haveCards = true;
            _depth = 2;
            return true;
        }
        beginValue();
        // Either the "archive" value or a card begins. A container is not complete when added;
        // valueDone waits for the close that empties the stack.
        push(add(std::move(container)));
        return true;
    }

    bool close() {
        if (_building) {
            // Both stacks are popped together, and before valueDone, which starts from an empty
            // stack for the next value.
            _stack.pop_back();
            _keys.pop_back();
            if (_stack.empty())
                valueDone();
            return true;
        }
        _depth--; // the end of "cards" or of the document
        return true;
    }

    void beginValue() {
        // Set before add is called, because add may finish the value at once and valueDone clears
        // the flag again.
        _building = true;
        _value = json();
    }

    json *add(json value) {
        // An empty stack means this is the outermost value. Otherwise the value goes to the end of
        // the innermost open array, or under the key last read in the innermost open object. The
        // result is the place where the value is stored, which open needs to fill a container
        // further.
        if (_stack.empty()) {
            _value = std::move(value);
            if (!_value.is_object() && !_value.is_array())
                valueDone();
            return &_value;
        }
        json &top = *_stack.back();
        if (top.is_array()) {
            top.push_back(std::move(value));
            return &top.back();
        }
        return &(top[_keys.back()] = std::move(value));
    }

    void push(json *container) {
        _stack.push_back(container);
        // Empty until the first key is read, and for good in an array. fail relies on this to
        // leave out a member that has not begun.
        _keys.emplace_back();
    }

    // A complete "archive" value or card.
    void valueDone() {
        _building = false;
        // At depth 1 only "archive" is built as a value, since "cards" is either opened as an
        // array or refused. Depth 2 therefore means a card.
        if (_depth == 1) {
            _names = DocumentNames(_value);
            _haveArchive = true;
        } else {
            CardReader reader(_names, _cardIndex);
            DocumentCard card;
            try {
                card = reader.card(_value);
            } catch (const DocumentError &e) {
                throw DocumentError(reader.where() + e.what());
            }
            // Frees the card's JSON before the callback runs. The callback gets a card it may
            // change or move from, as it is not used again here.
            _value = json();
            _onCard(card);
            _cardIndex++;
        }
    }

    // An error found while a value is built, at the member being built.
    [[noreturn]] void fail(const std::string &problem) const {
        std::string path = _depth == 1 ? "archive" : "cards[" + std::to_string(_cardIndex) + "]";
        // Each open container's member that is being built; in the innermost one, the key just read.
        for (size_t i = 0; i < _stack.size(); i++) {
            // An outer array's open child is its last element, so size - 1 is the child's index. A
            // second "type" in the second script of card 4 gives
            // "cards[4].card.scripts.items[1].type".
            const bool inner = i + 1 == _stack.size();
            if (_stack[i]->is_array() && !inner)
                path += "[" + std::to_string(_stack[i]->size() - 1) + "]";
            else if (_stack[i]->is_object() && (!inner || !_keys[i].empty()))
                path += "." + _keys[i];
        }
        throw DocumentError(path + ": " + problem);
    }

    const std::function<void(DocumentCard &)> &_onCard;
    size_t _depth = 0;   // 0 before the document object, 1 in it, 2 in "cards"
    std::string _member; // the document object's member being read
    bool _haveArchive = false;
    bool _haveCards = false;
    bool _building = false;
    json _value;                    // the value being built
    // The pointers stay good while a value grows: an open container is the last thing added to its
    // parent, and the parent gets nothing more until that container is closed and popped.
    std::vector<json *> _stack;     // its open containers
    std::vector<std::string> _keys; // per open container, the key of the member being built
    DocumentNames _names;
    size_t _cardIndex = 0;
};

} // namespace

DocumentNames::DocumentNames(const json &archive) {
    if (!archive.is_object())
        throw DocumentError("archive: expected an object, not " + describe(archive));
    for (const auto &member : archive.items()) {
        const std::string &key = member.key();
        List *list = key == variables.member          ? &variables
                     : key == externalCommands.member ? &externalCommands
                                                      : nullptr;
        // "path" and "layout" are allowed but not read.
        if (!list) {
            if (key != "path" && key != "layout")
                throw DocumentError("archive: unknown member " + shown(key));
            continue;
        }
        const json &names = member.value();
        // A null list is left empty, as if the member were absent.
        if (names.is_null())
            continue;
        if (!names.is_array())
            throw DocumentError("archive." + key + ": expected an array of names, not " + describe(names));
        for (size_t i = 0; i < names.size(); i++) {
            if (!names[i].is_string())
                throw DocumentError("archive." + key + "[" + std::to_string(i) +
                                    "]: expected a string, not " + describe(names[i]));
            // The position in the array is the number that the name stands for, so order and
            // repeats must be kept as they are.
            list->names.push_back(names[i].get<std::string>());
        }
    }
}

DocumentCard readDocumentCard(const json &card, size_t index, const DocumentNames &names) {
    // `index` serves only for the "cards[index]" in messages.
    CardReader reader(names, index);
    try {
        return reader.card(card);
    } catch (const DocumentError &e) {
        throw DocumentError(reader.where() + e.what());
    }
}

// Cards are passed on during the parse, so when an error is thrown, the callback has already had
// the cards before it. A caller that needs all or nothing must hold back its results until this
// returns. The file is left open.
void readScriptDocument(FILE *in, const std::function<void(DocumentCard &)> &onCard) {
    FileBuffer buffer(in);
    std::istream stream(&buffer);
    DocumentParser parser(onCard);
    // Cleared so that a value from an earlier call is not given as the reason for a failed read;
    // EIO is used when none was set.
    errno = 0;
    json::sax_parse(stream, &parser);
    if (ferror(in))
        throw DocumentError(std::string("cannot read: ") + strerror(errno ? errno : EIO));
    parser.finish();
}

} // namespace cli
