#include "scripts/script_text.h"

#include "engines/mohawk/utils/stream.h"
#include "tool/script_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

ScriptTextError::ScriptTextError(uint32 line, uint32 column, const std::string &message)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                         message),
      _line(line), _column(column) {}

bool oneEditAway(const std::string &typed, const std::string &name) {
    const std::string &shorter = typed.size() <= name.size() ? typed : name;
    const std::string &longer = typed.size() <= name.size() ? name : typed;
    if (longer.size() - shorter.size() > 1)
        return false;
    size_t start = 0;
    while (start < shorter.size() && shorter[start] == longer[start])
        start++;
    if (start == shorter.size())
        return longer.size() != shorter.size(); // one byte added at the end, or no edit at all
    if (longer.size() != shorter.size())
        return shorter.compare(start, std::string::npos, longer, start + 1, std::string::npos) == 0;
    if (shorter.compare(start + 1, std::string::npos, longer, start + 1, std::string::npos) == 0)
        return true;
    return start + 1 < shorter.size() && shorter[start] == longer[start + 1] &&
           shorter[start + 1] == longer[start] &&
           shorter.compare(start + 2, std::string::npos, longer, start + 2, std::string::npos) == 0;
}

namespace {

// The numbers of every name: the variables, the opcodes without a form of their own (of the opcode
// table) and the external commands of that name, each in ascending order. One table for all, looked
// up once a line, with a hash of its own (FNV-1a), quick for short names.
struct ListedNumbers {
    std::vector<uint16> variables;
    std::vector<uint16> opcodes;
    std::vector<uint16> externals;
};
struct NameHash {
    size_t operator()(std::string_view name) const {
        uint64 hash = 14695981039346656037ull;
        for (char c : name) {
            hash ^= (byte)c;
            hash *= 1099511628211ull;
        }
        return (size_t)hash;
    }
};
typedef std::unordered_map<std::string_view, ListedNumbers, NameHash> NameMap;

const int32 kNone = -1;
const size_t kMaxListItems = 0xFFFF; // a list's count is a word

bool isSpecialOpcode(uint16 opcode) {
    return opcode == kOpcodeSetVariable || opcode == kOpcodeSwitch || opcode == kOpcodeExternalCommand ||
           opcode == kOpcodeIncrementVariable;
}

NameMap nameMap(const ScriptTextNames &names) {
    NameMap map;
    for (size_t i = 0; i < names.variables.size() && i <= 0xFFFF; i++)
        map[names.variables[i]].variables.push_back((uint16)i);
    for (size_t i = 0; i < names.externalCommands.size() && i <= 0xFFFF; i++)
        map[names.externalCommands[i]].externals.push_back((uint16)i);
    for (uint16 i = 0; i < kOpcodeNameCount; i++)
        if (!isSpecialOpcode(i))
            map[opcodeNames[i]].opcodes.push_back(i);
    return map;
}

// The numbers a name stands for on one side (variables, or the generic opcodes; or the external
// commands): the entries of its list, in ascending order (a list may hold one name thousands of
// times), and the one number of a fallback form or plain number.
struct NameSide {
    const std::vector<uint16> *listed = nullptr;
    int32 number = kNone;

    bool isListed(uint16 value) const {
        return listed && std::binary_search(listed->begin(), listed->end(), value);
    }
    bool has(uint16 value) const { return number == value || isListed(value); }
    size_t size() const {
        return (listed ? listed->size() : 0) + (number != kNone && !isListed((uint16)number) ? 1 : 0);
    }
    uint16 first() const { return listed && !listed->empty() ? (*listed)[0] : (uint16)number; }
    void each(std::vector<uint16> &out) const {
        if (listed)
            out.insert(out.end(), listed->begin(), listed->end());
        if (number != kNone)
            out.push_back((uint16)number);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
};

// A name as the text writes it, with what it stands for. `text` points into the text.
struct TextName {
    const char *text = nullptr;
    uint32 size = 0;
    uint32 line = 0;
    uint32 column = 0;
    NameSide primary;  // variables; for a call, the opcodes without a form of their own
    NameSide external; // for a call, the external commands
};

enum class Form : uint8 { kCall, kAssign, kIncrement, kSwitch };

struct TextCase;

struct TextCommand {
    Form form = Form::kCall;
    TextName name;
    uint16 value = 0;       // assignment and increment
    uint32 argumentsAt = 0; // in the part's words
    uint16 argumentCount = 0;
    std::vector<TextCase> cases;
};

struct TextCase {
    uint16 value = 0;
    std::vector<TextCommand> body;
};

struct TextScript {
    uint16 type = 0;
    std::vector<TextCommand> commands;
};

struct TextHotspot {
    bool hasWords = false;
    uint16 words[kHotspotRecordWords] = {};
    std::vector<TextScript> scripts;
};

} // namespace

struct TextPartBody {
    std::vector<uint16> words; // the arguments of every command, in order
    bool hasLeadingWords = false;
    uint16 leadingWords[kCardLeadingWords] = {};
    std::vector<TextScript> scripts;
    std::vector<TextHotspot> hotspots;
};

ScriptTextPart::ScriptTextPart() = default;
ScriptTextPart::~ScriptTextPart() = default;
ScriptTextPart::ScriptTextPart(ScriptTextPart &&) noexcept = default;
ScriptTextPart &ScriptTextPart::operator=(ScriptTextPart &&) noexcept = default;

namespace {

// --- lines ---

enum class Kind : uint8 {
    kBlank,
    kEnd, // past the last line
    kBanner,
    kRule,
    kLeadingWords,
    kRecordWords,
    kStreamType,
    kHotspot,
    kSwitch,
    kCase,
    kDefault,
    kBreak,
    kClose,
    kCall,
    kAssign,
    kIncrement,
};

bool isCommand(Kind kind) {
    return kind == Kind::kCall || kind == Kind::kAssign || kind == Kind::kIncrement || kind == Kind::kSwitch;
}

// One line taken apart.
struct Statement {
    Kind kind = Kind::kBlank;
    uint32 line = 0;
    uint32 column = 0; // of its first byte that is not indentation
    uint16 number = 0; // the banner's card, the type, the hotspot's index, the case's value, the value
    bool hotspots = false;
    std::vector<uint16> words; // arguments, record words, leading words
    TextName name;
};

// Why a line could not be read; `nameError` when its form was right but a name is unknown.
struct LineFailure {
    uint32 column;
    std::string message;
    bool nameError;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordByte(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

std::string quoted(const char *text, size_t size) {
    return "'" + std::string(text, size) + "'";
}

// Reads the forms of one line, between `begin` and `end` (offsets in the line `s`).
class LineParser {
public:
    LineParser(const char *s, size_t size, uint32 line, const NameMap &map, const ScriptTextNames &names,
               Statement &out)
        : _s(s), _size(size), _line(line), _map(map), _names(names), _out(out) {}

    void parse() {
        size_t tabs = 0;
        while (tabs < _size && _s[tabs] == '\t')
            tabs++;
        size_t begin = tabs;
        while (begin < _size && isBlank(_s[begin]))
            begin++;
        size_t end = _size;
        while (end > begin && isBlank(_s[end - 1]))
            end--;
        _out.line = _line;
        _out.column = (uint32)begin + 1;
        _out.words.clear();
        _out.name = TextName();
        if (begin == end) {
            _out.kind = Kind::kBlank;
            return;
        }
        _tabs = tabs;
        _begin = begin;
        _end = end;
        if (keyword())
            return;
        statement();
    }

private:
    [[noreturn]] void fail(size_t at, const std::string &message, bool nameError = false) const {
        throw LineFailure{(uint32)at + 1, message, nameError};
    }

    template <size_t N> bool startsWith(const char (&literal)[N]) const {
        return _end - _begin >= N - 1 && memcmp(_s + _begin, literal, N - 1) == 0;
    }
    // The keyword stands alone: what follows it is no byte of a name.
    template <size_t N> bool keywordAt(const char (&literal)[N]) const {
        return startsWith(literal) && (_begin + N - 1 == _end || !isWordByte(_s[_begin + N - 1]));
    }

    void blanks(size_t &at) const {
        while (at < _end && isBlank(_s[at]))
            at++;
    }
    uint16 number(size_t &at, const char *expected) const {
        if (at >= _end || !isDigit(_s[at]))
            fail(at, std::string("expected ") + expected);
        size_t start = at;
        uint32 value = 0;
        while (at < _end && isDigit(_s[at])) {
            value = value * 10 + (uint32)(_s[at] - '0');
            if (value > 0xFFFF) {
                while (at < _end && isDigit(_s[at]))
                    at++;
                fail(start, std::string(_s + start, at - start) + " is past 65535");
            }
            at++;
        }
        return (uint16)value;
    }
    void expect(size_t &at, char c, const char *after) const {
        if (at >= _end || _s[at] != c)
            fail(at, std::string("expected '") + c + "' after " + after);
        at++;
    }
    void finish(size_t at, const char *after) const {
        if (at < _end)
            fail(at, std::string("expected the end of the line after ") + after);
    }
    void words(size_t at, size_t count, const char *what) {
        while (true) {
            blanks(at);
            if (at >= _end)
                break;
            if (_out.words.size() == count)
                fail(at, "expected " + std::to_string(count) + " " + what + ", not more");
            _out.words.push_back(number(at, "a word"));
        }
        if (_out.words.size() != count)
            fail(at, "expected " + std::to_string(count) + " " + what);
    }

    // The lines of the dump's own forms other than commands. False when the line starts with none of
    // them; a line that starts with one but does not hold it is read as a command when it holds one
    // (a name may begin as a keyword does), and is the keyword's error otherwise.
    bool keyword() {
        try {
            return keywordForm();
        } catch (const LineFailure &failure) {
            try {
                statement();
                return true;
            } catch (const LineFailure &) {
                throw failure;
            }
        }
    }

    bool keywordForm() {
        // Most lines are commands: only a line that begins as a keyword does is looked at further.
        if (std::string_view("D=LRSHscdb}").find(_s[_begin]) == std::string_view::npos)
            return false;
        size_t at = _begin;
        const char first = _s[_begin];
        if (first == 'D' && startsWith("Dumping scripts for card ")) {
            at += strlen("Dumping scripts for card ");
            _out.kind = Kind::kBanner;
            _out.number = number(at, "the card's id after 'Dumping scripts for card'");
            static const char kHotspots[] = " hotspots!";
            if (_end - at >= strlen(kHotspots) && memcmp(_s + at, kHotspots, strlen(kHotspots)) == 0) {
                _out.hotspots = true;
                at += strlen(kHotspots);
            } else {
                _out.hotspots = false;
                expect(at, '!', "the card's id");
            }
            finish(at, "the banner");
            return true;
        }
        if (first == '=') {
            while (at < _end && _s[at] == '=')
                at++;
            _out.kind = Kind::kRule;
            finish(at, "the rule of '='");
            return true;
        }
        if ((first == 'L' && startsWith("Leading words:")) || (first == 'R' && startsWith("Record words:"))) {
            const bool leading = _s[_begin] == 'L';
            _out.kind = leading ? Kind::kLeadingWords : Kind::kRecordWords;
            at += strlen(leading ? "Leading words:" : "Record words:");
            words(at, leading ? kCardLeadingWords : kHotspotRecordWords,
                  leading ? "leading words" : "record words");
            return true;
        }
        if (first == 'S' && keywordAt("Stream Type")) {
            at += strlen("Stream Type");
            blanks(at);
            _out.kind = Kind::kStreamType;
            _out.number = number(at, "the script's type after 'Stream Type'");
            blanks(at);
            expect(at, ':', "the script's type");
            finish(at, "'Stream Type <N>:'");
            return true;
        }
        if (first == 'H' && keywordAt("Hotspot")) {
            at += strlen("Hotspot");
            blanks(at);
            _out.kind = Kind::kHotspot;
            _out.number = number(at, "the hotspot's index after 'Hotspot'");
            blanks(at);
            expect(at, ':', "the hotspot's index");
            finish(at, "'Hotspot <N>:'");
            return true;
        }
        if (first == 's' && keywordAt("switch")) {
            at += strlen("switch");
            blanks(at);
            expect(at, '(', "'switch'");
            const size_t nameBegin = at;
            if (_s[_end - 1] != '{')
                fail(_end, "expected '{' after ')'");
            size_t close = _end - 1;
            while (close > nameBegin && isBlank(_s[close - 1]))
                close--;
            if (close == nameBegin || _s[close - 1] != ')')
                fail(close, "expected ')' before '{'");
            _out.kind = Kind::kSwitch;
            variable(nameBegin, close - 1, nameBegin);
            return true;
        }
        if (first == 'c' && keywordAt("case")) {
            at += strlen("case");
            blanks(at);
            _out.kind = Kind::kCase;
            _out.number = number(at, "the case's value after 'case'");
            blanks(at);
            expect(at, ':', "the case's value");
            finish(at, "'case <N>:'");
            return true;
        }
        if (first == 'd' && keywordAt("default")) {
            at += strlen("default");
            blanks(at);
            _out.kind = Kind::kDefault;
            expect(at, ':', "'default'");
            finish(at, "'default:'");
            return true;
        }
        if (first == 'b' && keywordAt("break")) {
            at += strlen("break");
            blanks(at);
            _out.kind = Kind::kBreak;
            expect(at, ';', "'break'");
            finish(at, "'break;'");
            return true;
        }
        if (first == '}') {
            _out.kind = Kind::kClose;
            finish(at + 1, "'}'");
            return true;
        }
        return false;
    }

    // NAME(ARGUMENTS);  NAME = VALUE;  NAME += VALUE;
    void statement() {
        _out.words.clear();
        if (_s[_end - 1] != ';') {
            if (_s[_end - 1] == ')')
                fail(_end, "expected ';' after ')'");
            if (isDigit(_s[_end - 1]))
                fail(_end, "expected ';' after the value");
            fail(_begin, "expected a command: NAME(ARGUMENTS);, NAME = VALUE; or NAME += VALUE;");
        }
        size_t last = _end - 1;
        while (last > _begin && isBlank(_s[last - 1]))
            last--;
        if (last > _begin && _s[last - 1] == ')') {
            call(last - 1);
            return;
        }
        if (last > _begin && isDigit(_s[last - 1])) {
            assignment(last);
            return;
        }
        fail(last, "expected ')' or a value before ';'");
    }

    void call(size_t close) {
        size_t open = close;
        while (open > _begin && (isDigit(_s[open - 1]) || isBlank(_s[open - 1]) || _s[open - 1] == ','))
            open--;
        if (open == _begin)
            fail(_begin, "expected the command's name before '('");
        if (_s[open - 1] != '(')
            fail(open - 1, "expected a number");
        open--;
        size_t at = open + 1;
        blanks(at);
        if (at < close) {
            for (;;) {
                if (_out.words.size() == kMaxListItems)
                    fail(at, "more than 65535 arguments");
                _out.words.push_back(number(at, "a number"));
                blanks(at);
                if (at == close)
                    break;
                if (_s[at] != ',')
                    fail(at, "expected ',' or ')' after an argument");
                at++;
                blanks(at);
                if (at == close)
                    fail(at, "expected a number after ','");
            }
        }
        _out.kind = Kind::kCall;
        commandName(open);
    }

    void assignment(size_t last) {
        size_t digits = last;
        while (digits > _begin && isDigit(_s[digits - 1]))
            digits--;
        size_t at = digits;
        _out.number = number(at, "a value");
        size_t op = digits;
        while (op > _begin && isBlank(_s[op - 1]))
            op--;
        if (op == _begin || _s[op - 1] != '=')
            fail(op, "expected '=' or '+=' before the value");
        op--;
        _out.kind = Kind::kAssign;
        if (op > _begin && _s[op - 1] == '+') {
            op--;
            _out.kind = Kind::kIncrement;
        }
        // The dump writes one space before the operator.
        size_t rawEnd = op > _tabs && _s[op - 1] == ' ' ? op - 1 : op;
        variable(_tabs, rawEnd, _begin, op);
    }

    // The span of a name as the dump writes it, [rawBegin, rawEnd), and the same with the blanks
    // around it left out: the first when a list holds it, else the second.
    struct Span {
        size_t begin, end;
    };
    Span trimmed(size_t begin, size_t end) const {
        while (begin < end && isBlank(_s[begin]))
            begin++;
        while (end > begin && isBlank(_s[end - 1]))
            end--;
        return {begin, end};
    }

    // The numbers of the name as the dump writes it, [rawBegin, rawEnd), and of the name without its
    // blanks (`span`): of each kind, those of the first when it has any, else those of the second.
    struct Found {
        const ListedNumbers *raw = nullptr;
        const ListedNumbers *trimmed = nullptr;
        const std::vector<uint16> *pick(std::vector<uint16> ListedNumbers::*member) const {
            if (raw && !(raw->*member).empty())
                return &(raw->*member);
            if (trimmed && !(trimmed->*member).empty())
                return &(trimmed->*member);
            return nullptr;
        }
    };
    Found lookUp(size_t rawBegin, size_t rawEnd, const Span &span) const {
        Found found;
        auto at = _map.find(std::string_view(_s + rawBegin, rawEnd - rawBegin));
        if (at != _map.end())
            found.raw = &at->second;
        if (span.begin != rawBegin || span.end != rawEnd) {
            at = _map.find(std::string_view(_s + span.begin, span.end - span.begin));
            if (at != _map.end())
                found.trimmed = &at->second;
        }
        return found;
    }

    // The number of `prefix`<n>, or of a plain number when `plain`; kNone for any other name.
    template <size_t N> int32 fallback(const Span &span, const char (&prefix)[N], bool plain) const {
        size_t at = span.begin;
        const size_t n = N - 1;
        if (span.end - at > n && memcmp(_s + at, prefix, n) == 0)
            at += n;
        else if (!plain)
            return kNone;
        if (at == span.end)
            return kNone;
        uint32 value = 0;
        for (; at < span.end; at++) {
            if (!isDigit(_s[at]))
                return kNone;
            value = value * 10 + (uint32)(_s[at] - '0');
            if (value > 0xFFFF)
                return kNone;
        }
        return (int32)value;
    }

    void setName(const Span &span) {
        _out.name.text = _s + span.begin;
        _out.name.size = (uint32)(span.end - span.begin);
        _out.name.line = _line;
        _out.name.column = (uint32)span.begin + 1;
    }

    // The nearest name one edit away among `lists`, as "; did you mean 'x'?", or "".
    std::string nearest(const std::string &typed,
                        std::initializer_list<const std::vector<std::string> *> lists) const {
        for (const std::vector<std::string> *list : lists)
            for (const std::string &name : *list)
                if (oneEditAway(typed, name))
                    return "; did you mean '" + name + "'?";
        return "";
    }

    void variable(size_t rawBegin, size_t rawEnd, size_t trimBegin, size_t trimEnd = (size_t)-1) {
        const Span span = trimmed(trimBegin, trimEnd == (size_t)-1 ? rawEnd : trimEnd);
        _out.name.primary.listed = lookUp(rawBegin, rawEnd, span).pick(&ListedNumbers::variables);
        _out.name.primary.number = fallback(span, "var_", true);
        setName(span);
        if (!_out.name.primary.listed && _out.name.primary.number == kNone) {
            const std::string typed(_s + span.begin, span.end - span.begin);
            fail(span.begin,
                 "unknown variable " + quoted(typed.data(), typed.size()) +
                     nearest(typed, {&_names.variables}),
                 true);
        }
    }

    void commandName(size_t open) {
        const Span span = trimmed(_begin, open);
        const Found found = lookUp(_tabs, open, span);
        _out.name.primary.listed = found.pick(&ListedNumbers::opcodes);
        const int32 opcode = fallback(span, "opcode_", true);
        _out.name.primary.number = opcode != kNone && !isSpecialOpcode((uint16)opcode) ? opcode : kNone;
        _out.name.external.listed = found.pick(&ListedNumbers::externals);
        _out.name.external.number = fallback(span, "xcmd_", false);
        setName(span);
        if (!_out.name.primary.listed && _out.name.primary.number == kNone && !_out.name.external.listed &&
            _out.name.external.number == kNone) {
            const std::string typed(_s + span.begin, span.end - span.begin);
            static const std::vector<std::string> kOpcodeNames = [] {
                std::vector<std::string> names;
                for (int i = 0; i < kOpcodeNameCount; i++)
                    if (!isSpecialOpcode((uint16)i) && strcmp(opcodeNames[i], "empty") != 0)
                        names.emplace_back(opcodeNames[i]);
                return names;
            }();
            fail(span.begin,
                 "unknown command " + quoted(typed.data(), typed.size()) +
                     nearest(typed, {&kOpcodeNames, &_names.externalCommands}),
                 true);
        }
    }

    const char *_s;
    size_t _size;
    uint32 _line;
    const NameMap &_map;
    const ScriptTextNames &_names;
    Statement &_out;
    size_t _tabs = 0, _begin = 0, _end = 0;
};

} // namespace

// --- the structure ---

struct ScriptTextNameIndex::Table {
    explicit Table(const ScriptTextNames &list) : names(list), map(nameMap(list)) {
        for (const std::vector<std::string> *names : {&list.variables, &list.externalCommands})
            for (const std::string &name : *names)
                maxNewlines = std::max(maxNewlines, (size_t)std::count(name.begin(), name.end(), '\n'));
    }

    const ScriptTextNames &names;
    NameMap map;
    size_t maxNewlines = 0; // the most that one name holds
};

ScriptTextNameIndex::ScriptTextNameIndex(const ScriptTextNames &names) : _table(new Table(names)) {}
ScriptTextNameIndex::~ScriptTextNameIndex() = default;

struct ScriptTextReader::State {
    State(const char *text, size_t size, const ScriptTextNameIndex &index)
        : next(text), end(text + size), names(index.table().names), map(index.table().map),
          maxNewlines(index.table().maxNewlines) {}

    const char *next;
    const char *end;
    uint32 lineNumber = 0;
    const ScriptTextNames &names;
    const NameMap &map;
    size_t maxNewlines; // the most that one name holds
    Statement statement;
    bool peeked = false;
    std::vector<uint16> *arena = nullptr; // the words of the part being read

    [[noreturn]] void fail(const Statement &at, const std::string &message) const {
        throw ScriptTextError(at.line, at.column, message);
    }

    // The next line that is not blank (or the end).
    const Statement &peek() {
        while (!peeked) {
            if (next == end) {
                statement.kind = Kind::kEnd;
                statement.line = lineNumber + 1;
                statement.column = 1;
                peeked = true;
                break;
            }
            const char *line = next;
            const char *lineEnd = lineEndOf(line);
            next = lineEnd == end ? end : lineEnd + 1;
            lineNumber++;
            try {
                classify(line, (size_t)(lineEnd - line));
            } catch (const ScriptTextError &) {
                if (!joinLines(line, lineEnd))
                    throw;
            }
            peeked = statement.kind != Kind::kBlank;
        }
        return statement;
    }

    const char *lineEndOf(const char *line) const {
        const char *newline = (const char *)memchr(line, '\n', (size_t)(end - line));
        return newline ? newline : end;
    }

    // A name may hold newlines, which the dump prints as they are: a line that does not read is read
    // again with as many of the next lines as a name holds newlines.
    bool joinLines(const char *line, const char *lineEnd) {
        const uint32 first = lineNumber;
        for (size_t joined = 1; joined <= maxNewlines && lineEnd != end; joined++) {
            lineEnd = lineEndOf(lineEnd + 1);
            try {
                lineNumber = first;
                classify(line, (size_t)(lineEnd - line));
                next = lineEnd == end ? end : lineEnd + 1;
                lineNumber = first + (uint32)joined;
                return true;
            } catch (const ScriptTextError &) {
            }
        }
        lineNumber = first;
        return false;
    }

    void take() { peeked = false; }

    // A "//" starts a comment, unless the line holds one of the dump's forms with it (a name may hold
    // "//"); when neither reading holds, the error is the comment-free reading's, or the whole line's
    // unknown name when that reading is no form at all.
    void classify(const char *line, size_t size) {
        if (size > 0 && line[size - 1] == '\r')
            size--;
        const char *comment = nullptr;
        for (const char *slash = line;
             (slash = (const char *)memchr(slash, '/', (size_t)(line + size - slash)));) {
            if (slash + 1 < line + size && slash[1] == '/') {
                comment = slash;
                break;
            }
            slash++;
        }
        if (!comment) {
            parse(line, size, true);
            return;
        }
        try {
            parse(line, size, false);
            return;
        } catch (const LineFailure &whole) {
            try {
                parse(line, (size_t)(comment - line), false);
            } catch (const LineFailure &cut) {
                const LineFailure &reported = whole.nameError && !cut.nameError ? whole : cut;
                throw ScriptTextError(lineNumber, reported.column, reported.message);
            }
        }
    }

    void parse(const char *line, size_t size, bool report) {
        LineParser parser(line, size, lineNumber, map, names, statement);
        if (!report) {
            parser.parse();
            return;
        }
        try {
            parser.parse();
        } catch (const LineFailure &failure) {
            throw ScriptTextError(lineNumber, failure.column, failure.message);
        }
    }

    // --- parts ---

    void part(ScriptTextPart &out) {
        const Statement &banner = peek();
        if (banner.kind != Kind::kBanner)
            fail(banner, "expected a banner 'Dumping scripts for card <ID>!' before the scripts");
        out.id = banner.number;
        out.hotspots = banner.hotspots;
        out.line = banner.line;
        out.body.reset(new TextPartBody());
        take();
        if (peek().kind == Kind::kRule)
            take();
        TextPartBody &body = *out.body;
        arena = &body.words;
        if (!out.hotspots) {
            if (peek().kind == Kind::kLeadingWords) {
                std::copy(statement.words.begin(), statement.words.end(), body.leadingWords);
                body.hasLeadingWords = true;
                take();
            }
            scriptList(body.scripts, 0);
        } else {
            hotspots(body.hotspots);
        }
        const Statement &after = peek();
        switch (after.kind) {
        case Kind::kEnd:
        case Kind::kBanner:
            return;
        case Kind::kCase:
            fail(after, "'case' outside a switch");
        case Kind::kDefault:
            fail(after, "'default' outside a switch");
        case Kind::kBreak:
            fail(after, "'break;' outside a switch");
        case Kind::kClose:
            fail(after, "'}' outside a switch");
        case Kind::kRule:
            fail(after, "a rule of '=' that follows no banner");
        case Kind::kLeadingWords:
            fail(after, "'Leading words:' stands only right after a card's banner");
        case Kind::kRecordWords:
            fail(after, "'Record words:' stands only right after a 'Hotspot <N>:' line");
        case Kind::kHotspot:
            fail(after, "a 'Hotspot' line in a card's own scripts (the hotspots follow the banner 'Dumping "
                        "scripts for card " +
                            std::to_string(out.id) + " hotspots!')");
        default:
            if (out.hotspots)
                fail(after,
                     "expected 'Hotspot " + std::to_string(body.hotspots.size()) + ":' before the scripts");
            fail(after, "expected 'Stream Type <N>:' before the first command");
        }
    }

    void hotspots(std::vector<TextHotspot> &out) {
        while (peek().kind == Kind::kHotspot) {
            if (statement.number != out.size() || out.size() == kMaxListItems)
                fail(statement, "expected 'Hotspot " + std::to_string(out.size()) + ":'");
            take();
            TextHotspot &hotspot = out.emplace_back();
            if (peek().kind == Kind::kRecordWords) {
                std::copy(statement.words.begin(), statement.words.end(), hotspot.words);
                hotspot.hasWords = true;
                take();
            }
            scriptList(hotspot.scripts, 1);
        }
    }

    void scriptList(std::vector<TextScript> &out, uint level) {
        while (peek().kind == Kind::kStreamType) {
            if (out.size() == kMaxListItems)
                fail(statement, "more than 65535 scripts in one list");
            TextScript &script = out.emplace_back();
            script.type = statement.number;
            take();
            commandList(script.commands, level + 1);
        }
    }

    void commandList(std::vector<TextCommand> &out, uint level) {
        // Room for a short list at once: most lists hold a few commands, each grown into otherwise.
        if (isCommand(peek().kind))
            out.reserve(16);
        while (isCommand(peek().kind)) {
            if (out.size() == kMaxListItems)
                fail(statement, "more than 65535 commands in one list");
            TextCommand &command = out.emplace_back();
            command.name = statement.name;
            switch (statement.kind) {
            case Kind::kCall:
                command.form = Form::kCall;
                command.argumentsAt = (uint32)arena->size();
                command.argumentCount = (uint16)statement.words.size();
                arena->insert(arena->end(), statement.words.begin(), statement.words.end());
                take();
                break;
            case Kind::kAssign:
            case Kind::kIncrement:
                command.form = statement.kind == Kind::kAssign ? Form::kAssign : Form::kIncrement;
                command.value = statement.number;
                take();
                break;
            default:
                command.form = Form::kSwitch;
                branch(command, level);
                break;
            }
        }
    }

    void branch(TextCommand &command, uint level) {
        const uint32 switchLine = statement.line;
        take();
        for (;;) {
            const Statement &label = peek();
            if (label.kind == Kind::kClose) {
                take();
                return;
            }
            if (label.kind != Kind::kCase && label.kind != Kind::kDefault) {
                if (label.kind == Kind::kEnd || label.kind == Kind::kBanner)
                    fail(label, "expected '}' to close the switch of line " + std::to_string(switchLine));
                fail(label,
                     "expected 'case', 'default' or '}' in the switch of line " + std::to_string(switchLine));
            }
            if (level + 2 > kMaxIndent)
                fail(label, "nesting too deep: the case's lines would stand deeper than the dump prints (" +
                                std::to_string(kMaxIndent) + " tabs)");
            if (command.cases.size() == kMaxListItems)
                fail(label, "more than 65535 cases in one switch");
            TextCase &scriptCase = command.cases.emplace_back();
            scriptCase.value = label.kind == Kind::kDefault ? (uint16)kDefaultCaseValue : label.number;
            const uint32 caseLine = label.line;
            take();
            commandList(scriptCase.body, level + 2);
            if (peek().kind != Kind::kBreak)
                fail(statement, "expected 'break;' to end the case of line " + std::to_string(caseLine));
            take();
        }
    }
};

ScriptTextReader::ScriptTextReader(const char *text, size_t size, const ScriptTextNames &names)
    : _ownIndex(new ScriptTextNameIndex(names)), _state(new State(text, size, *_ownIndex)) {}

ScriptTextReader::ScriptTextReader(const char *text, size_t size, const ScriptTextNameIndex &index)
    : _state(new State(text, size, index)) {}

ScriptTextReader::~ScriptTextReader() = default;

bool ScriptTextReader::next(ScriptTextPart &part) {
    if (_state->peek().kind == Kind::kEnd)
        return false;
    _state->part(part);
    return true;
}

// --- compiling ---

namespace {

// The stored resource as the alignment reads it, in a few flat arrays: the items of each list stand
// one after the other in the array of their kind. Where the data ended, the dump read zeros: the
// items a list's count owes beyond those stored, and the fields and lists the data ended before,
// stand as zeros.
struct StoredRange {
    uint32 first = 0; // in the array of the items' kind
    uint32 read = 0;  // the items stored
    uint16 count = 0; // as stored
};

struct StoredCommand {
    uint16 opcode = 0;
    uint16 ignored = 0;
    uint16 marker = 0;
    uint16 variable = 0;
    uint16 value = 0;
    uint16 externalCommand = 0;
    StoredRange arguments;
    StoredRange cases;
};

struct StoredCase {
    uint16 value = 0;
    StoredRange body;
};

struct StoredScript {
    uint16 type = 0;
    StoredRange commands;
};

struct StoredHotspot {
    uint16 words[kHotspotRecordWords] = {};
    StoredRange scripts;
};

struct StoredResource {
    uint16 leadingWords[kCardLeadingWords] = {};
    StoredRange scripts; // a CARD's
    std::vector<StoredHotspot> hotspots;
    std::vector<StoredScript> scriptItems;
    std::vector<StoredCommand> commands;
    std::vector<StoredCase> cases;
    std::vector<uint16> arguments;
    bool ended = false;   // the data ended before the structure did
    bool stopped = false; // a line nested too deep stopped the reading
    std::vector<byte> trailing;
};

// Fills a StoredResource from what the reader hands on. The items of an open list gather in a
// scratch list of their depth and move to their array when the list ends, after the lists nested in
// them, so that each list's items stand together.
class StoredBuilder : public ScriptHandler {
public:
    static constexpr ScriptRule kRule = ScriptRule::kAsStored;

    explicit StoredBuilder(StoredResource &out) : _out(out) {}

    void leadingWords(const uint16 *words, int read) { std::copy(words, words + read, _out.leadingWords); }
    void hotspot(uint16, const uint16 *words, int read) {
        StoredHotspot &hotspot = _out.hotspots.emplace_back();
        std::copy(words, words + read, hotspot.words);
    }

    void scriptListBegin(uint, uint16 count) {
        _scripts.clear();
        _scriptCount = count;
    }
    void script(uint, uint16 type) {
        _scripts.emplace_back().type = type;
        _commandSlot = &_scripts.back().commands;
    }
    void scriptListEnd(bool) {
        StoredRange &range = _out.hotspots.empty() ? _out.scripts : _out.hotspots.back().scripts;
        range = moveItems(_scripts, _out.scriptItems, _scriptCount);
    }

    void commandListBegin(uint, uint16 count) {
        if (_commands.size() == _commandDepth)
            _commands.emplace_back();
        Open<StoredCommand> &open = _commands[_commandDepth++];
        open.items.clear();
        open.count = count;
        open.slot = _commandSlot;
    }
    void commandListEnd(bool) {
        Open<StoredCommand> &open = _commands[--_commandDepth];
        *open.slot = moveItems(open.items, _out.commands, open.count);
    }

    void assignment(uint, uint16 opcode, const uint16 *fields, int read) {
        StoredCommand &command = newCommand(opcode);
        set(command.ignored, fields, read, 0);
        set(command.variable, fields, read, 1);
        set(command.value, fields, read, 2);
    }
    void externalCall(uint, const uint16 *fields, int read) {
        StoredCommand &command = newCommand(kOpcodeExternalCommand);
        set(command.ignored, fields, read, 0);
        set(command.externalCommand, fields, read, 1);
    }
    void call(uint, uint16 opcode) { newCommand(opcode); }
    void argumentsBegin(uint16 count) {
        StoredRange &arguments = current().arguments;
        arguments.first = (uint32)_out.arguments.size();
        arguments.count = count;
    }
    void argument(uint16, uint16 value) {
        _out.arguments.push_back(value);
        current().arguments.read++;
    }

    void branch(uint, const uint16 *fields, int read) {
        StoredCommand &command = newCommand(kOpcodeSwitch);
        set(command.marker, fields, read, 0);
        set(command.variable, fields, read, 1);
    }
    void casesBegin(uint16 count) {
        if (_cases.size() == _caseDepth)
            _cases.emplace_back();
        Open<StoredCase> &open = _cases[_caseDepth++];
        open.items.clear();
        open.count = count;
        open.slot = &current().cases;
    }
    void branchCase(uint, uint16 value) {
        Open<StoredCase> &open = _cases[_caseDepth - 1];
        open.items.emplace_back().value = value;
        _commandSlot = &open.items.back().body;
    }
    void casesEnd(bool) {
        Open<StoredCase> &open = _cases[--_caseDepth];
        *open.slot = moveItems(open.items, _out.cases, open.count);
    }

private:
    // A list being read: its items so far, its count, and where its range goes once it ends (in the
    // last item of the list it stands in, which does not grow while it is open).
    template <typename Item> struct Open {
        std::vector<Item> items;
        uint16 count = 0;
        StoredRange *slot = nullptr;
    };

    template <typename Item>
    static StoredRange moveItems(std::vector<Item> &items, std::vector<Item> &to, uint16 count) {
        StoredRange range;
        range.first = (uint32)to.size();
        range.read = (uint32)items.size();
        range.count = count;
        to.insert(to.end(), items.begin(), items.end());
        items.clear();
        return range;
    }

    StoredCommand &current() { return _commands[_commandDepth - 1].items.back(); }
    StoredCommand &newCommand(uint16 opcode) {
        StoredCommand &command = _commands[_commandDepth - 1].items.emplace_back();
        command.opcode = opcode;
        return command;
    }
    static void set(uint16 &field, const uint16 *fields, int read, int index) {
        if (index < read)
            field = fields[index];
    }

    StoredResource &_out;
    std::vector<StoredScript> _scripts;
    uint16 _scriptCount = 0;
    StoredRange *_commandSlot = nullptr;
    std::vector<Open<StoredCommand>> _commands; // by depth, kept for their storage
    size_t _commandDepth = 0;
    std::vector<Open<StoredCase>> _cases;
    size_t _caseDepth = 0;
};

// Reads the resource; where the data ended, a word that the end cut in half reads as the dump read
// it, its one byte followed by 0.
void readStored(const std::vector<byte> &bytes, bool isHotspots, StoredResource &out) {
    for (int attempt = 0; attempt < 2; attempt++) {
        std::vector<byte> padded;
        const std::vector<byte> *data = &bytes;
        if (attempt == 1) {
            padded = bytes;
            padded.push_back(0);
            data = &padded;
        }
        out = StoredResource();
        Common::MemoryReadStream stream(data->empty() ? nullptr : data->data(), (uint32)data->size());
        ScriptInput input(&stream);
        StoredBuilder builder(out);
        ScriptReader<StoredBuilder> reader(input, builder);
        if (isHotspots)
            reader.hotspots();
        else
            reader.card();
        out.ended = reader.ended() || attempt == 1;
        out.stopped = reader.stopMessage() != nullptr;
        if (!reader.ended() && !out.stopped)
            input.takeRest(out.trailing);
        if (!reader.ended() || bytes.size() % 2 == 0)
            return;
    }
}

const StoredCommand kZeroCommand;
const StoredCase kZeroCase;
const StoredScript kZeroScript;

template <typename Item> const Item &zeroItem();
template <> const StoredCommand &zeroItem<StoredCommand>() {
    return kZeroCommand;
}
template <> const StoredCase &zeroItem<StoredCase>() {
    return kZeroCase;
}
template <> const StoredScript &zeroItem<StoredScript>() {
    return kZeroScript;
}

// A stored list as the dump read it: `count` items, those past the stored ones zeros. Without a
// reference it is empty.
template <typename Item> struct StoredView {
    const std::vector<Item> *items = nullptr;
    StoredRange range;
    size_t size() const { return items ? range.count : 0; }
    const Item &operator[](size_t i) const {
        return i < range.read ? (*items)[range.first + i] : zeroItem<Item>();
    }
};

template <typename Item> StoredView<Item> view(const std::vector<Item> &items, const StoredRange &range) {
    StoredView<Item> v;
    v.items = &items;
    v.range = range;
    return v;
}

// The largest middle part of two lists lined up item by item, and the most items lined up so for one
// resource; beyond them lists pair off only by their common beginning and end, so that a text and a
// stored resource that have nothing in common cost no more than this.
const size_t kMaxAlignmentCells = (size_t)1 << 22;
const size_t kAlignmentBudget = (size_t)1 << 23;

// Lines up the text's items [t0, t1) with the stored ones [s0, s1): the longest run of pairs in order
// for which match(i, j, tier) holds, then, in each gap between two pairs, the same for the next tier,
// up to `lastTier` (tier 0 is the closest likeness).
template <typename Match>
void lineUpRange(size_t t0, size_t t1, size_t s0, size_t s1, int tier, int lastTier, const Match &match,
                 std::vector<int32> &paired, size_t &budget) {
    size_t head = 0;
    while (t0 + head < t1 && s0 + head < s1 && match(t0 + head, s0 + head, tier)) {
        paired[t0 + head] = (int32)(s0 + head);
        head++;
    }
    size_t tail = 0;
    while (t0 + head + tail < t1 && s0 + head + tail < s1 && match(t1 - 1 - tail, s1 - 1 - tail, tier)) {
        paired[t1 - 1 - tail] = (int32)(s1 - 1 - tail);
        tail++;
    }
    const size_t a = t1 - t0 - head - tail, b = s1 - s0 - head - tail;
    const size_t ti = t0 + head, si = s0 + head;
    if (a > 0 && b > 0 && a * b <= kMaxAlignmentCells && a * b <= budget) {
        budget -= a * b;
        // lengths[i][j]: the longest run of pairs of the text's items from i and the stored ones from j.
        std::vector<uint16> lengths((a + 1) * (b + 1), 0);
        auto at = [&](size_t i, size_t j) -> uint16 & { return lengths[i * (b + 1) + j]; };
        for (size_t i = a; i-- > 0;)
            for (size_t j = b; j-- > 0;)
                at(i, j) = match(ti + i, si + j, tier) ? (uint16)(at(i + 1, j + 1) + 1)
                                                       : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        while (i < a && j < b) {
            if (match(ti + i, si + j, tier) && at(i, j) == at(i + 1, j + 1) + 1) {
                paired[ti + i] = (int32)(si + j);
                i++;
                j++;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                i++;
            } else {
                j++;
            }
        }
    }
    if (tier == lastTier)
        return;
    size_t gapBegin = t0;
    size_t storedBegin = s0;
    for (size_t i = t0; i <= t1; i++) {
        if (i < t1 && paired[i] < 0)
            continue;
        const size_t storedEnd = i < t1 ? (size_t)paired[i] : s1;
        if (i > gapBegin && storedEnd > storedBegin)
            lineUpRange(gapBegin, i, storedBegin, storedEnd, tier + 1, lastTier, match, paired, budget);
        gapBegin = i + 1;
        storedBegin = storedEnd + 1;
    }
}

// For each of the `m` text items, the stored item it lines up with (or -1). With `pairGaps`, items
// left between two that line up pair off by position when both sides hold as many.
template <typename Match>
std::vector<int32> lineUp(size_t m, size_t n, int lastTier, const Match &match, bool pairGaps,
                          size_t &budget) {
    std::vector<int32> paired(m, -1);
    lineUpRange(0, m, 0, n, 0, lastTier, match, paired, budget);
    if (pairGaps) {
        size_t i = 0;
        int32 lastStored = -1;
        while (i <= m) {
            size_t gapEnd = i;
            while (gapEnd < m && paired[gapEnd] < 0)
                gapEnd++;
            const int32 nextStored = gapEnd < m ? paired[gapEnd] : (int32)n;
            if (gapEnd - i == (size_t)(nextStored - lastStored - 1))
                for (size_t k = i; k < gapEnd; k++)
                    paired[k] = lastStored + 1 + (int32)(k - i);
            if (gapEnd == m)
                break;
            lastStored = paired[gapEnd];
            i = gapEnd + 1;
        }
    }
    return paired;
}

class Compiler {
public:
    Compiler(const std::vector<uint16> &words, const StoredResource &stored)
        : _words(words), _stored(stored) {}

    // Room for `size` bytes before the buffer grows.
    void reserve(size_t size) { _out.resize(std::max(size, _out.size())); }
    // The bytes written.
    std::vector<byte> take() {
        _out.resize(_size);
        return std::move(_out);
    }

    // The buffer is grown by doubling and the words stored in place: appending a byte at a time
    // cost as much as the rest of the compiling.
    void word(uint16 value) {
        if (_out.size() - _size < 2)
            _out.resize(std::max<size_t>(64, _out.size() * 2));
        _out[_size] = (byte)(value >> 8);
        _out[_size + 1] = (byte)value;
        _size += 2;
    }

    void scripts(const std::vector<TextScript> &text, StoredView<StoredScript> stored) {
        word((uint16)text.size());
        std::vector<int32> paired = lineUp(
            text.size(), stored.size(), 0,
            [&](size_t i, size_t j, int) { return text[i].type == stored[j].type; }, true, _budget);
        for (size_t i = 0; i < text.size(); i++) {
            word(text[i].type);
            StoredView<StoredCommand> commands;
            if (paired[i] >= 0)
                commands = view(_stored.commands, stored[(size_t)paired[i]].commands);
            commandList(text[i].commands, commands);
        }
    }

private:
    [[noreturn]] static void ambiguous(const TextName &name, const std::vector<std::string> &forms) {
        // A name that a list holds thousands of times is named by its first numbers.
        const size_t kMaxNamed = 16;
        std::string list;
        for (size_t i = 0; i < forms.size() && i < kMaxNamed; i++)
            list += (i ? ", " : "") + forms[i];
        if (forms.size() > kMaxNamed)
            list += " and " + std::to_string(forms.size() - kMaxNamed) + " more";
        throw ScriptTextError(name.line, name.column,
                              quoted(name.text, name.size) + " stands for " + list + "; write the one meant");
    }
    static void forms(const NameSide &side, const char *prefix, std::vector<std::string> &out) {
        std::vector<uint16> numbers;
        side.each(numbers);
        for (uint16 n : numbers)
            out.push_back(prefix + std::to_string(n));
    }

    static uint16 variable(const TextName &name, const StoredCommand *stored) {
        if (stored && name.primary.has(stored->variable))
            return stored->variable;
        if (name.primary.size() == 1)
            return name.primary.first();
        std::vector<std::string> list;
        forms(name.primary, "var_", list);
        ambiguous(name, list);
    }

    static bool lineUpCall(const TextName &name, uint16 opcode) {
        if (opcode == kOpcodeExternalCommand)
            return name.external.size() > 0;
        return !isSpecialOpcode(opcode) && name.primary.has(opcode);
    }

    bool sameArguments(const TextCommand &command, const StoredRange &stored) const {
        const size_t count = stored.count;
        if (command.argumentCount != count)
            return false;
        const uint16 *text = _words.data() + command.argumentsAt;
        for (size_t i = 0; i < count; i++)
            if (text[i] != (i < stored.read ? _stored.arguments[stored.first + i] : 0))
                return false;
        return true;
    }

    // Tier 0: the command as the text shows it; 1: the same opcode and variable or external command;
    // 2: the same opcode.
    bool linesUp(const TextCommand &text, const StoredCommand &stored, int tier) const {
        const uint16 variable = stored.variable;
        switch (text.form) {
        case Form::kCall:
            if (!lineUpCall(text.name, stored.opcode))
                return false;
            if (stored.opcode == kOpcodeExternalCommand && tier < 2 &&
                !text.name.external.has(stored.externalCommand))
                return false;
            return tier > 0 || sameArguments(text, stored.arguments);
        case Form::kAssign:
        case Form::kIncrement:
            if (stored.opcode != (text.form == Form::kAssign ? kOpcodeSetVariable : kOpcodeIncrementVariable))
                return false;
            if (tier < 2 && !text.name.primary.has(variable))
                return false;
            return tier > 0 || text.value == stored.value;
        default:
            return stored.opcode == kOpcodeSwitch && (tier == 2 || text.name.primary.has(variable));
        }
    }

    void commandList(const std::vector<TextCommand> &text, StoredView<StoredCommand> stored) {
        word((uint16)text.size());
        std::vector<int32> paired = lineUp(
            text.size(), stored.size(), 2,
            [&](size_t i, size_t j, int tier) { return linesUp(text[i], stored[j], tier); }, false, _budget);
        for (size_t i = 0; i < text.size(); i++)
            command(text[i], paired[i] >= 0 ? &stored[(size_t)paired[i]] : nullptr);
    }

    void arguments(const TextCommand &command) {
        word(command.argumentCount);
        for (size_t i = 0; i < command.argumentCount; i++)
            word(_words[command.argumentsAt + i]);
    }

    void command(const TextCommand &text, const StoredCommand *stored) {
        switch (text.form) {
        case Form::kCall: {
            const TextName &name = text.name;
            uint16 opcode;
            uint16 external = 0;
            if (stored && stored->opcode == kOpcodeExternalCommand && name.external.size() > 0) {
                opcode = kOpcodeExternalCommand;
                external = externalCommand(name, stored);
            } else if (stored) {
                opcode = stored->opcode;
            } else if (name.primary.size() + name.external.size() == 1) {
                if (name.primary.size() == 1) {
                    opcode = name.primary.first();
                } else {
                    opcode = kOpcodeExternalCommand;
                    external = name.external.first();
                }
            } else {
                std::vector<std::string> list;
                forms(name.primary, "opcode_", list);
                forms(name.external, "xcmd_", list);
                ambiguous(name, list);
            }
            word(opcode);
            if (opcode == kOpcodeExternalCommand) {
                word(stored ? stored->ignored : 0);
                word(external);
            }
            arguments(text);
            break;
        }
        case Form::kAssign:
        case Form::kIncrement:
            word(text.form == Form::kAssign ? kOpcodeSetVariable : kOpcodeIncrementVariable);
            word(stored ? stored->ignored : 0);
            word(variable(text.name, stored));
            word(text.value);
            break;
        case Form::kSwitch: {
            word(kOpcodeSwitch);
            word(stored ? stored->marker : kDefaultMarker);
            word(variable(text.name, stored));
            word((uint16)text.cases.size());
            StoredView<StoredCase> storedCases;
            if (stored)
                storedCases = view(_stored.cases, stored->cases);
            std::vector<int32> paired = lineUp(
                text.cases.size(), storedCases.size(), 0,
                [&](size_t i, size_t j, int) { return text.cases[i].value == storedCases[j].value; }, true,
                _budget);
            for (size_t i = 0; i < text.cases.size(); i++) {
                word(text.cases[i].value);
                StoredView<StoredCommand> body;
                if (paired[i] >= 0)
                    body = view(_stored.commands, storedCases[(size_t)paired[i]].body);
                commandList(text.cases[i].body, body);
            }
            break;
        }
        }
    }

    static uint16 externalCommand(const TextName &name, const StoredCommand *stored) {
        const uint16 storedNumber = stored->externalCommand;
        if (name.external.has(storedNumber))
            return storedNumber;
        if (name.external.size() == 1)
            return name.external.first();
        std::vector<std::string> list;
        forms(name.external, "xcmd_", list);
        ambiguous(name, list);
    }

    static constexpr uint16 kDefaultMarker = 2;
    const std::vector<uint16> &_words; // the part's arguments
    const StoredResource &_stored;
    size_t _budget = kAlignmentBudget;
    std::vector<byte> _out;
    size_t _size = 0; // of _out, the bytes written
};

// The compiled bytes, with what follows the stored scripts: the bytes after them, or, when the stored
// data ended early and everything compiled past its end is zeros the dump showed for it, nothing past
// that end.
std::vector<byte> finish(std::vector<byte> bytes, const std::vector<byte> *stored, bool ended, bool stopped,
                         const std::vector<byte> &trailing) {
    if (!stored || stopped)
        return bytes;
    if (ended) {
        if (bytes.size() > stored->size() &&
            std::all_of(bytes.begin() + (long)stored->size(), bytes.end(), [](byte b) { return b == 0; }))
            bytes.resize(stored->size());
        return bytes;
    }
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    return bytes;
}

} // namespace

std::vector<byte> compileScriptText(const ScriptTextPart &part, const std::vector<byte> *stored) {
    const TextPartBody &body = *part.body;
    StoredResource reference;
    if (stored)
        readStored(*stored, part.hotspots, reference);
    Compiler compiler(body.words, reference);
    if (stored)
        compiler.reserve(stored->size() + 64);
    if (!part.hotspots) {
        for (size_t i = 0; i < kCardLeadingWords; i++)
            compiler.word(body.hasLeadingWords ? body.leadingWords[i] : reference.leadingWords[i]);
        StoredView<StoredScript> scripts;
        if (stored)
            scripts = view(reference.scriptItems, reference.scripts);
        compiler.scripts(body.scripts, scripts);
    } else {
        compiler.word((uint16)body.hotspots.size());
        for (size_t i = 0; i < body.hotspots.size(); i++) {
            const TextHotspot &text = body.hotspots[i];
            const StoredHotspot *storedRecord =
                i < reference.hotspots.size() ? &reference.hotspots[i] : nullptr;
            for (size_t w = 0; w < kHotspotRecordWords; w++)
                compiler.word(text.hasWords ? text.words[w] : storedRecord ? storedRecord->words[w] : 0);
            StoredView<StoredScript> scripts;
            if (storedRecord)
                scripts = view(reference.scriptItems, storedRecord->scripts);
            compiler.scripts(text.scripts, scripts);
        }
    }
    return finish(compiler.take(), stored, reference.ended, reference.stopped, reference.trailing);
}
