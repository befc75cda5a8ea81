// The text and JSON forms of the cross-reference.
//
// Text: four sections, each a title line, a header line and a line per row:
//
//   Variables          VAR NAME USE CARD HOTSPOT TYPE CASES, a line per use, by variable number
//   External commands  XCMD NAME ARGUMENTS CARD HOTSPOT TYPE CASES, a line per call, by command number
//   Opcodes            OPCODE NAME USES CARDS, a line per opcode used, by opcode
//   Card links         CARD HOTSPOT TYPE LINK CASES, a line per switchCard and changeStack command
//
// Columns are two spaces apart; numbers stand right-aligned, text left-aligned, and the last column is
// not padded, so no line ends in spaces. A column is as wide as its widest cell up to kMaxColumnWidth
// characters; a longer cell pushes the rest of its line to the right instead of widening every line
// (one long name would otherwise pad every line of its section). A missing hotspot, an empty case path
// and so on show as "-". Name bytes outside 0x20..0x7E show as \xHH and a backslash as \\, so every row
// is one line and the columns stay aligned.
//
// CASES is the path of branch cases around the command, outermost first: variable:value joined by
// " > ", the default case as variable:default. A name longer than kMaxColumnWidth characters is cut
// there, its end shown as "...": the path repeats the names of up to 127 nested branches on every line
// below them, and a damaged archive could otherwise make each of those lines megabytes long.
//
// JSON: one object
//   "cards":             [{"id", "name", "card" (has a CARD resource), "hotspots" (has an HSPT)}]
//   "variables":         [{"number", "name" (null without one), "uses": [use]}]
//                        use: {"use": "assignment" | "increment" | "switch", "value" (assignment and
//                        increment) or "cases" (switch: the case values), "place"}
//   "external_commands": [{"number", "name", "calls": [{"arguments", "place"}]}]
//   "opcodes":           [{"opcode", "name" (null from 47 on), "uses", "cards"}]
//   "card_links":        [{"opcode", "name", "arguments", "target" (switchCard's first argument, else
//                        null), "target_has_card" (null without target), "place"}]
//   "failures":          [{"card", "message"}]
//   place:               {"card", "hotspot" (null for the card's own scripts), "script_type",
//                        "cases": [{"variable", "value", "default"}], outermost first}
//
// The case steps carry the variable's number only: its name stands in "variables", where every branch
// is a use of its variable, and names repeated on every step of every place could make the document
// out of all proportion to the archive (see CASES above).

#include "common/json.h"
#include "scripts/report_text.h"
#include "scripts/script_json.h"
#include "scripts/xref.h"
#include "tool/script_reader.h"
#include "tool/tag_text.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

const size_t kMaxColumnWidth = 40;
const char kSeparator[] = "  ";

size_t digitCount(uint32 n) {
    size_t digits = 1;
    for (; n >= 10; n /= 10)
        digits++;
    return digits;
}

// The lines are put together at a cursor into room that the output holds for the whole line
// (ReportOutput::lineRoom): each line asks for room once, for the pieces of unbounded size it holds
// (names, lists of values, the steps of its case path) and a margin of kLineMargin bytes, and no cell
// checks for room of its own. Pieces are copied in blocks of fixed size where that saves a call of
// memcpy, the block's bytes past the piece written over by what follows: a number within kBlank
// spaces, cells made once for many lines in kPieceCopy bytes when they fit (Piece), the name of a
// case step in its slot of kCutSlot bytes.
enum : uint32 { kNoPlace = 0xFFFFFFFF };
enum : size_t { kBlank = 16, kLineMargin = 8 * kBlank, kPieceCopy = 64, kCutSlot = 48 };
const char kSpaces[kBlank + 1] = "                ";

inline char *put(char *at, const char *text, size_t size) {
    memcpy(at, text, size);
    return at + size;
}
inline char *put(char *at, const std::string &text) {
    return put(at, text.data(), text.size());
}
inline char *putSeparator(char *at) {
    return put(at, kSeparator, 2);
}
inline char *putSpaces(char *at, size_t count) {
    memset(at, ' ', count);
    return at + count;
}
// A number right-aligned in a column `width` wide (at most kBlank), or as wide as its digits.
inline char *putRight(char *at, uint32 n, size_t width) {
    assert(width <= kBlank);
    const size_t size = std::max(digitCount(n), width);
    memcpy(at, kSpaces, kBlank);
    char *digit = at + size;
    do {
        *--digit = (char)('0' + n % 10);
        n /= 10;
    } while (n > 0);
    return at + size;
}

// The digits of every 16-bit number (every card, hotspot, script type, variable, value and argument
// is one), made once in the process (decimals()), 512 KiB: a number is written as a copy of its whole
// entry, of which its digits count, and then written over by what follows it.
class Decimals {
public:
    Decimals() : _entries(65536) {
        for (uint32 n = 0; n < 65536; n++) {
            Entry &entry = _entries[n];
            if (n < 10) {
                entry.digits[0] = (char)('0' + n);
                entry.size = 1;
            } else {
                entry = _entries[n / 10];
                entry.digits[entry.size++] = (char)('0' + n % 10);
            }
        }
    }

    size_t size(uint16 n) const { return _entries[n].size; }
    char *put(char *at, uint16 n) const {
        memcpy(at, &_entries[n], sizeof(Entry));
        return at + _entries[n].size;
    }
    // Right-aligned in a column `width` wide (at most kBlank), or as wide as its digits.
    char *putRight(char *at, uint16 n, size_t width) const {
        assert(width <= kBlank);
        const Entry &entry = _entries[n];
        const size_t size = std::max<size_t>(entry.size, width);
        memcpy(at, kSpaces, kBlank);
        memcpy(at + size - entry.size, &entry, sizeof(Entry));
        return at + size;
    }

private:
    struct Entry {
        char digits[7];
        uint8 size;
    };
    std::vector<Entry> _entries; // by number
};

const Decimals &decimals() {
    static const Decimals table;
    return table;
}

// The spaces that pad a cell of `size` characters to the column's width, then the separator.
inline char *padCell(char *at, size_t size, size_t width) {
    if (size < width) {
        if (width - size <= kBlank) {
            memcpy(at, kSpaces, kBlank);
            at += width - size;
        } else {
            at = putSpaces(at, width - size);
        }
    }
    return putSeparator(at);
}
// The name with its escapes; when that is longer than `limit` characters, as much of it as fits in
// front of "..." within the limit (escapes are kept whole). Only about `limit` bytes are looked at.
std::string escaped(const String &name, size_t limit = std::string::npos) {
    static const std::string kCut = "...";
    std::string text;
    size_t fits = 0; // the length that still leaves room for kCut
    for (uint32 i = 0; i < name.size() && (limit == std::string::npos || text.size() <= limit); i++) {
        appendEscaped(text, (byte)name.c_str()[i]);
        if (limit != std::string::npos && text.size() + kCut.size() <= limit)
            fits = text.size();
    }
    if (limit != std::string::npos && text.size() > limit) {
        text.resize(fits);
        text += kCut;
    }
    return text;
}

// The names of variables or external commands as the report shows them, each escaped once for its
// number when a row first asks. A number past the list has its fallback name, made when asked for:
// what is kept grows with the list, whatever numbers the scripts use.
class ReportNames {
public:
    ReportNames(const NameList &names, NumberKind kind)
        : _names(names), _kind(kind), _whole(names.size()), _cut(names.size()) {}

    size_t size() const { return _names.size(); }
    // The whole name; a fallback name stands until the next is asked for.
    const std::string &whole(uint16 number) { return nameFrom(_whole, number, std::string::npos); }
    // The name cut to kMaxColumnWidth characters, for the case paths.
    const std::string &cut(uint16 number) { return nameFrom(_cut, number, kMaxColumnWidth); }

private:
    const std::string &nameFrom(std::vector<std::optional<std::string>> &cache, uint16 number, size_t limit) {
        if (number >= cache.size()) {
            TextBuffer fallback;
            writeFallbackName(fallback, _kind, number);
            _fallback.assign(fallback.data(), fallback.size());
            return _fallback;
        }
        std::optional<std::string> &name = cache[number];
        if (!name)
            name = escaped(_names[number], limit);
        return *name;
    }

    const NameList &_names;
    const NumberKind _kind;
    std::vector<std::optional<std::string>> _whole, _cut; // by number
    std::string _fallback;
};

// The rows of Variables and External commands, in order of number, visit their places and case steps
// out of the order those are stored in, each a likely miss of the cache: each row asks for the place of
// a row kPlaceAhead rows on, and for the case step of the place asked for kStepAhead rows before, so
// that both are at hand when their rows are written.
// Inlined where it is used: a function that only asks ahead changes nothing the compiler sees, so a
// call of it would be left out.
#if defined(__GNUC__)
template <typename Record>
__attribute__((always_inline)) inline void fetchAhead(const CrossReference &xref,
                                                      const std::vector<Record> &records, size_t r) {
    const size_t kPlaceAhead = 16, kStepAhead = 8;
    if (r + kPlaceAhead < records.size())
        __builtin_prefetch(&xref.placeOf(records[r + kPlaceAhead]));
    if (r + kStepAhead < records.size()) {
        const uint32 step = xref.placeOf(records[r + kStepAhead]).caseStep;
        if (step != kNoCaseStep)
            __builtin_prefetch(&xref.caseSteps[step]);
    }
}
#else
template <typename Record> void fetchAhead(const CrossReference &, const std::vector<Record> &, size_t) {}
#endif

// The steps from `step` up to the outermost case, innermost first, into `path`: the caller's, so that
// its storage serves every place.
void caseStepsUp(const CrossReference &xref, uint32 step, std::vector<const CaseStep *> &path) {
    path.clear();
    for (; step != kNoCaseStep; step = xref.caseSteps[step].parent)
        path.push_back(&xref.caseSteps[step]);
}

// A table of the text: its columns' titles and widths. A column is as wide as its title and its widest
// cell, up to kMaxColumnWidth characters (widen); the last column is never padded.
class Table {
public:
    enum Align { kLeft, kRight };
    struct Column {
        const char *title;
        Align align;
    };

    Table(std::initializer_list<Column> columns) : _columns(columns) {
        for (const Column &column : _columns)
            _widths.push_back(strlen(column.title));
    }

    size_t width(size_t column) const { return _widths[column]; }
    const size_t *widths() const { return _widths.data(); }
    void widen(size_t column, size_t cellSize) {
        _widths[column] = std::max(_widths[column], std::min(cellSize, kMaxColumnWidth));
    }
    // CARD, HOTSPOT, TYPE from column `first` on, which the largest numbers among the places widen.
    void widenPlaces(size_t first, const PlaceMaxima &maxima) {
        widen(first, digitCount(maxima.card));
        widen(first + 1, digitCount(maxima.hotspot));
        widen(first + 2, digitCount(maxima.scriptType));
    }

    // The title line and the line of column titles, each title aligned as its column.
    void writeHeader(ReportOutput &out, const char *title) const {
        size_t room = strlen(title) + 1;
        for (size_t width : _widths)
            room += width + 2;
        char *at = out.lineRoom(room);
        out.endLine(put(at, title, strlen(title)));
        at = out.lineRoom(room);
        for (size_t i = 0; i < _columns.size(); i++) {
            const size_t size = strlen(_columns[i].title);
            const bool last = i + 1 == _columns.size();
            const size_t fill = size < _widths[i] ? _widths[i] - size : 0;
            if (_columns[i].align == kRight)
                at = putSpaces(at, fill);
            at = put(at, _columns[i].title, size);
            if (_columns[i].align == kLeft && !last)
                at = putSpaces(at, fill);
            if (!last)
                at = putSeparator(at);
        }
        out.endLine(at);
    }

private:
    std::vector<Column> _columns;
    std::vector<size_t> _widths;
};

// Cells made once and copied into many lines, in one piece of kPieceCopy bytes when they fit.
class Piece {
public:
    // Where to write them, with room for `size` bytes and the margin.
    char *start(size_t size) {
        _text.resize(std::max<size_t>(size + kLineMargin, kPieceCopy));
        return _text.data();
    }
    void end(const char *end) { _size = end - _text.data(); }
    // The room they take in a line.
    size_t room() const { return std::max<size_t>(_size, kPieceCopy); }
    char *put(char *at) const {
        memcpy(at, _text.data(), _size <= kPieceCopy ? kPieceCopy : _size);
        return at + _size;
    }

private:
    std::vector<char> _text;
    size_t _size = 0;
};

// The text form, a table at a time.
class XrefText {
public:
    XrefText(FILE *file, const CrossReference &xref)
        : _out(file), _xref(xref), _variables(xref.variableNames, kVariableNumber),
          _commands(xref.externalCommandNames, kExternalCommandNumber), _hasCard(65536),
          _cutNames(_variables.size()) {
        for (const CardEntry &card : xref.cards)
            _hasCard[card.id] = card.hasCard;
    }

    void write() {
        variables();
        blankLine();
        externalCommands();
        blankLine();
        opcodes();
        blankLine();
        cardLinks();
    }

private:
    void blankLine() { _out.endLine(_out.lineRoom(1)); }

    // The cells whose text is a list of numbers: their sizes, known before they are written, give the
    // column widths and the room of their lines.
    size_t caseValueSize(uint16 value) const {
        return value == kDefaultCaseValue ? 7 : _decimals.size(value);
    }
    char *putCaseValue(char *at, uint16 value) const {
        return value == kDefaultCaseValue ? put(at, "default", 7) : _decimals.put(at, value);
    }
    // "(1, 2)", the arguments of a call.
    size_t argumentsSize(Words arguments) const {
        size_t size = arguments.empty() ? 2 : 2 * arguments.size();
        for (uint16 argument : arguments)
            size += _decimals.size(argument);
        return size;
    }
    char *putArguments(char *at, Words arguments) const {
        *at++ = '(';
        for (size_t i = 0; i < arguments.size(); i++) {
            if (i > 0)
                at = put(at, ", ", 2);
            at = _decimals.put(at, arguments[i]);
        }
        *at++ = ')';
        return at;
    }
    // "= 5", "+= 1", "switch 0, 1, default".
    size_t useSize(const VariableUse &use) const {
        switch (use.kind) {
        case VariableUse::kAssignment:
            return 2 + _decimals.size(use.value);
        case VariableUse::kIncrement:
            return 3 + _decimals.size(use.value);
        case VariableUse::kSwitch:
            break;
        }
        if (use.caseCount == 0)
            return 6;
        size_t size = 7 + 2 * (use.caseCount - 1);
        for (uint16 value : _xref.caseValues(use))
            size += caseValueSize(value);
        return size;
    }
    char *putUse(char *at, const VariableUse &use) const {
        switch (use.kind) {
        case VariableUse::kAssignment:
            return _decimals.put(put(at, "= ", 2), use.value);
        case VariableUse::kIncrement:
            return _decimals.put(put(at, "+= ", 3), use.value);
        case VariableUse::kSwitch:
            break;
        }
        at = put(at, "switch", 6);
        const Words values = _xref.caseValues(use);
        for (size_t i = 0; i < values.size(); i++) {
            if (i == 0)
                *at++ = ' ';
            else
                at = put(at, ", ", 2);
            at = putCaseValue(at, values[i]);
        }
        return at;
    }

    // The first two cells of a row of Variables or External commands, the number and its name, with
    // the separator after them: the rows of one number come together, so they are made once for the
    // number and copied for its other rows.
    // Makes them for `number` unless they are made; returns the room they take in the line.
    size_t numberAndName(uint16 number, ReportNames &names, const Table &table) {
        if (_lastNumber != number) {
            _lastNumber = number;
            const std::string &name = names.whole(number);
            char *at = _numberAndName.start(kBlank + 2 + name.size() + kMaxColumnWidth + 2);
            at = putSeparator(_decimals.putRight(at, number, table.width(0)));
            _numberAndName.end(padCell(put(at, name), name.size(), table.width(1)));
        }
        return _numberAndName.room();
    }

    // The widths of the first two columns, from the numbers of `records` and their names.
    template <typename Records, typename NumberOf>
    void widenNumberAndName(Table &table, const Records &records, ReportNames &names, NumberOf numberOf) {
        int32 last = -1;
        for (const auto &record : records) {
            const uint16 number = numberOf(record);
            if (number == last)
                continue;
            last = number;
            table.widen(0, _decimals.size(number));
            table.widen(1, names.whole(number).size());
        }
        _lastNumber = -1;
    }

    // The place's cells CARD, HOTSPOT, TYPE from column `first`, each with the separator after it.
    char *putPlace(char *at, const ScriptPlace &place, const size_t *widths) {
        at = putSeparator(_decimals.putRight(at, place.card, widths[0]));
        if (place.hotspot) {
            at = _decimals.putRight(at, *place.hotspot, widths[1]);
        } else {
            memcpy(at, kSpaces, kBlank);
            at += std::max<size_t>(widths[1], 1);
            at[-1] = '-';
        }
        return putSeparator(_decimals.putRight(putSeparator(at), place.scriptType, widths[2]));
    }

    // The room of a line whose cells of unbounded size before CASES take `size` bytes, with the
    // case path around `place`.
    char *caseLineRoom(const ScriptPlace &place, size_t size) {
        return _out.lineRoom(size + kLineMargin + casePath(place));
    }
    // Puts the steps of the case path around `place` in _path, innermost first; returns the room
    // that putCases takes for them.
    size_t casePath(const ScriptPlace &place) {
        size_t depth = 0;
        for (uint32 step = place.caseStep; step != kNoCaseStep; step = _xref.caseSteps[step].parent) {
            if (depth == _path.size())
                _path.resize(2 * depth + 8);
            _path[depth++] = &_xref.caseSteps[step];
        }
        _depth = depth;
        // A step: the name cut to kMaxColumnWidth, or a fallback name, ':', the value, " > ".
        return depth * (kCutSlot + 11);
    }
    // The CASES cell, last on its line: the path of cases, outermost first, each step
    // "variable:value" with the name cut.
    char *putCases(char *at) {
        if (_depth == 0)
            return put(at, "-", 1);
        for (size_t i = _depth; i-- > 0;) {
            const CutName &name = cutName(_path[i]->variable);
            memcpy(at, name.text, kCutSlot);
            at += name.size;
            *at++ = ':';
            at = putCaseValue(at, _path[i]->value);
            if (i > 0)
                at = put(at, " > ", 3);
        }
        return at;
    }
    // The case paths' names of variables, each in a slot of kCutSlot bytes copied whole.
    struct CutName {
        char text[kCutSlot];
        uint8 size;
        bool made;
    };
    const CutName &cutName(uint16 variable) {
        CutName &slot = variable < _cutNames.size() ? _cutNames[variable] : _fallbackCutName;
        if (!slot.made || &slot == &_fallbackCutName) {
            const std::string &name = _variables.cut(variable);
            assert(name.size() <= kCutSlot);
            memcpy(slot.text, name.data(), name.size());
            slot.size = (uint8)name.size();
            slot.made = true;
        }
        return slot;
    }

    // Variables and External commands: a line per record, in order of number: the number, its name,
    // the cell that putCell writes (of the size sizeOf gives), the place and its case path.
    template <typename Record, typename NumberOf, typename SizeOf, typename PutCell>
    void numberedTable(const char *title, Table table, const std::vector<Record> &records, ReportNames &names,
                       const PlaceMaxima &places, NumberOf numberOf, SizeOf sizeOf, PutCell putCell) {
        widenNumberAndName(table, records, names, numberOf);
        for (const Record &record : records)
            table.widen(2, sizeOf(record));
        table.widenPlaces(3, places);
        table.writeHeader(_out, title);
        for (size_t r = 0; r < records.size() && !_out.failed(); r++) {
            const Record &record = records[r];
            fetchAhead(_xref, records, r);
            const size_t size = sizeOf(record);
            const ScriptPlace &place = _xref.placeOf(record);
            char *at = caseLineRoom(place, numberAndName(numberOf(record), names, table) + size);
            at = _numberAndName.put(at);
            at = padCell(putCell(at, record), size, table.width(2));
            at = putPlace(at, place, table.widths() + 3);
            _out.endLine(putCases(at));
        }
    }

    void variables() {
        numberedTable(
            "Variables",
            {{"VAR", Table::kRight},
             {"NAME", Table::kLeft},
             {"USE", Table::kLeft},
             {"CARD", Table::kRight},
             {"HOTSPOT", Table::kRight},
             {"TYPE", Table::kRight},
             {"CASES", Table::kLeft}},
            _xref.variableUses, _variables, _xref.usePlaces,
            [](const VariableUse &use) { return use.variable; },
            [this](const VariableUse &use) { return useSize(use); },
            [this](char *at, const VariableUse &use) { return putUse(at, use); });
    }

    void externalCommands() {
        numberedTable(
            "External commands",
            {{"XCMD", Table::kRight},
             {"NAME", Table::kLeft},
             {"ARGUMENTS", Table::kLeft},
             {"CARD", Table::kRight},
             {"HOTSPOT", Table::kRight},
             {"TYPE", Table::kRight},
             {"CASES", Table::kLeft}},
            _xref.externalCalls, _commands, _xref.callPlaces,
            [](const ExternalCall &call) { return call.command; },
            [this](const ExternalCall &call) { return argumentsSize(_xref.arguments(call)); },
            [this](char *at, const ExternalCall &call) { return putArguments(at, _xref.arguments(call)); });
    }

    void opcodes() {
        Table table = {{"OPCODE", Table::kRight},
                       {"NAME", Table::kLeft},
                       {"USES", Table::kRight},
                       {"CARDS", Table::kRight}};
        std::vector<std::string> names; // in the order of the opcodes
        for (const auto &opcode : _xref.opcodes) {
            const String name = opcodeName(opcode.first);
            names.emplace_back(name.c_str(), name.size());
            table.widen(0, digitCount(opcode.first));
            table.widen(1, names.back().size());
            table.widen(2, digitCount(opcode.second.uses));
            table.widen(3, digitCount(opcode.second.cards));
        }
        table.writeHeader(_out, "Opcodes");
        size_t i = 0;
        for (const auto &opcode : _xref.opcodes) {
            if (_out.failed())
                break;
            const std::string &name = names[i++];
            char *at = _out.lineRoom(name.size() + kLineMargin);
            at = putSeparator(putRight(at, opcode.first, table.width(0)));
            at = padCell(put(at, name), name.size(), table.width(1));
            at = putSeparator(putRight(at, opcode.second.uses, table.width(2)));
            _out.endLine(putRight(at, opcode.second.cards, table.width(3)));
        }
    }

    // The LINK cell: "card 5", "card 5 (no card)" for a card the archive lacks, or the call of a
    // changeStack (or of a switchCard without arguments).
    size_t linkSize(const CardLink &link) const {
        if (std::optional<uint16> target = _xref.targetCard(link))
            return 5 + _decimals.size(*target) + (_hasCard[*target] ? 0 : 10);
        return opcodeNameSize(link.opcode) + argumentsSize(_xref.arguments(link));
    }
    char *putLink(char *at, const CardLink &link) const {
        if (std::optional<uint16> target = _xref.targetCard(link)) {
            at = _decimals.put(put(at, "card ", 5), *target);
            return _hasCard[*target] ? at : put(at, " (no card)", 10);
        }
        return putArguments(put(at, opcodeNames[link.opcode], opcodeNameSize(link.opcode)),
                            _xref.arguments(link));
    }

    // The size of the name of a link's opcode, switchCard or changeStack.
    size_t opcodeNameSize(uint16 opcode) const {
        return opcode == kOpcodeSwitchCard    ? _switchCardSize
               : opcode == kOpcodeChangeStack ? _changeStackSize
                                              : strlen(opcodeNames[opcode]);
    }

    void cardLinks() {
        Table table = {{"CARD", Table::kRight},
                       {"HOTSPOT", Table::kRight},
                       {"TYPE", Table::kRight},
                       {"LINK", Table::kLeft},
                       {"CASES", Table::kLeft}};
        const std::vector<CardLink> &links = _xref.links;
        for (const CardLink &link : links)
            table.widen(3, linkSize(link));
        table.widenPlaces(0, _xref.linkPlaces);
        table.writeHeader(_out, "Card links");
        // The links of one script between two cases share their place, and most stand together:
        // the place's cells and its case path are made once for them.
        uint32 lastPlace = kNoPlace;
        Piece placeCells, cases;
        for (size_t r = 0; r < links.size() && !_out.failed(); r++) {
            const CardLink &link = links[r];
            if (link.place != lastPlace) {
                lastPlace = link.place;
                const ScriptPlace &place = _xref.placeOf(link);
                placeCells.end(putPlace(placeCells.start(0), place, table.widths()));
                const size_t room = casePath(place);
                cases.end(putCases(cases.start(room)));
            }
            const size_t size = linkSize(link);
            char *at = _out.lineRoom(placeCells.room() + size + cases.room() + kLineMargin);
            at = placeCells.put(at);
            at = padCell(putLink(at, link), size, table.width(3));
            _out.endLine(cases.put(at));
        }
    }

    ReportOutput _out;
    const CrossReference &_xref;
    const Decimals &_decimals = decimals();
    const size_t _switchCardSize = strlen(opcodeNames[kOpcodeSwitchCard]);
    const size_t _changeStackSize = strlen(opcodeNames[kOpcodeChangeStack]);
    ReportNames _variables, _commands;
    std::vector<bool> _hasCard;          // by card id, whether it has a CARD resource
    std::vector<const CaseStep *> _path; // the case steps of the line being written, innermost first
    size_t _depth = 0;                   // how many
    std::vector<CutName> _cutNames;      // by variable number, as many as there are names
    CutName _fallbackCutName = {};       // of a number past them, the last asked for
    int32 _lastNumber = -1;              // of the row before, in Variables and External commands
    Piece _numberAndName;                // its first two cells
};

template <typename Out> void writeCaseValue(Out &out, uint16 value) {
    if (value == kDefaultCaseValue)
        out.text("default");
    else
        out.decimal(value);
}

template <typename Out> void writePlainValue(Out &out, uint16 value) {
    out.decimal(value);
}

template <typename Out> void writeJoined(Out &out, Words values, void (*writeValue)(Out &, uint16)) {
    for (size_t i = 0; i < values.size(); i++) {
        if (i > 0)
            out.write(", ", 2);
        writeValue(out, values[i]);
    }
}

// A command as the dump prints a call: name(1, 2).
template <typename Out> void writeCall(Out &out, const char *name, Words arguments) {
    out.text(name);
    out.character('(');
    writeJoined(out, arguments, writePlainValue<Out>);
    out.character(')');
}

void writeWords(JsonWriter &json, Words words) {
    json.beginInlineArray();
    for (uint16 w : words)
        json.value(w);
    json.endArray();
}

void writePlace(JsonWriter &json, const CrossReference &xref, const ScriptPlace &place,
                std::vector<const CaseStep *> &path) {
    json.key("place");
    json.beginObject();
    json.key("card");
    json.value(place.card);
    json.key("hotspot");
    if (place.hotspot)
        json.value(*place.hotspot);
    else
        json.null();
    json.key("script_type");
    json.value(place.scriptType);
    json.key("cases");
    json.beginArray();
    caseStepsUp(xref, place.caseStep, path);
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        const CaseStep &step = **at;
        json.beginObject();
        json.key("variable");
        json.value(step.variable);
        json.key("value");
        json.value(step.value);
        json.key("default");
        json.value(step.value == kDefaultCaseValue);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}

// The entries of `items` (sorted by number(item)) in groups of equal number: begin(item) opens the
// group's object, each(item) writes one member of its list.
template <typename Items, typename NumberOf, typename Begin, typename Each>
void writeGroups(JsonWriter &json, const Items &items, NumberOf numberOf, Begin begin, Each each) {
    json.beginArray();
    for (size_t i = 0; i < items.size();) {
        begin(items[i]);
        json.beginArray();
        size_t j = i;
        for (; j < items.size() && numberOf(items[j]) == numberOf(items[i]); j++)
            each(items[j]);
        json.endArray();
        json.endObject();
        i = j;
    }
    json.endArray();
}

void writeNumberAndName(JsonWriter &json, uint16 number, const NameList &names) {
    json.beginObject();
    json.key("number");
    json.value(number);
    json.key("name");
    if (number < names.size())
        json.value(names[number]);
    else
        json.null();
}

} // namespace

std::string callText(const std::string &name, Words arguments) {
    TextBuffer text;
    writeCall(text, name.c_str(), arguments);
    return std::string(text.data(), text.size());
}

void writeXrefPlace(JsonWriter &json, const CrossReference &xref, const ScriptPlace &place) {
    std::vector<const CaseStep *> path;
    writePlace(json, xref, place, path);
}

void writeXrefText(FILE *file, const CrossReference &xref) {
    XrefText(file, xref).write();
}

void writeXrefJson(JsonWriter &json, const CrossReference &xref) {
    std::vector<const CaseStep *> path;
    json.beginObject();
    json.key("cards");
    json.beginArray();
    for (const CardEntry &card : xref.cards) {
        json.beginObject();
        json.key("id");
        json.value(card.id);
        json.key("name");
        json.value(card.name);
        json.key("card");
        json.value(card.hasCard);
        json.key("hotspots");
        json.value(card.hasHotspots);
        json.endObject();
    }
    json.endArray();

    json.key("variables");
    writeGroups(
        json, xref.variableUses, [](const VariableUse &use) { return use.variable; },
        [&](const VariableUse &use) {
            writeNumberAndName(json, use.variable, xref.variableNames);
            json.key("uses");
        },
        [&](const VariableUse &use) {
            static const char *const kKinds[] = {"assignment", "increment", "switch"};
            json.beginObject();
            json.key("use");
            json.value(kKinds[use.kind]);
            if (use.kind == VariableUse::kSwitch) {
                json.key("cases");
                writeWords(json, xref.caseValues(use));
            } else {
                json.key("value");
                json.value(use.value);
            }
            writePlace(json, xref, xref.placeOf(use), path);
            json.endObject();
        });

    json.key("external_commands");
    writeGroups(
        json, xref.externalCalls, [](const ExternalCall &c) { return c.command; },
        [&](const ExternalCall &c) {
            writeNumberAndName(json, c.command, xref.externalCommandNames);
            json.key("calls");
        },
        [&](const ExternalCall &c) {
            json.beginObject();
            json.key("arguments");
            writeWords(json, xref.arguments(c));
            writePlace(json, xref, xref.placeOf(c), path);
            json.endObject();
        });

    json.key("opcodes");
    json.beginArray();
    for (const auto &opcode : xref.opcodes) {
        json.beginObject();
        json.key("opcode");
        json.value(opcode.first);
        json.key("name");
        writeOpcodeName(json, opcode.first);
        json.key("uses");
        json.value(opcode.second.uses);
        json.key("cards");
        json.value(opcode.second.cards);
        json.endObject();
    }
    json.endArray();

    json.key("card_links");
    json.beginArray();
    for (const CardLink &link : xref.links) {
        json.beginObject();
        json.key("opcode");
        json.value(link.opcode);
        json.key("name");
        json.value(opcodeNames[link.opcode]);
        json.key("arguments");
        writeWords(json, xref.arguments(link));
        std::optional<uint16> target = xref.targetCard(link);
        json.key("target");
        if (target)
            json.value(*target);
        else
            json.null();
        json.key("target_has_card");
        if (target)
            json.value(xref.hasCard(*target));
        else
            json.null();
        writePlace(json, xref, xref.placeOf(link), path);
        json.endObject();
    }
    json.endArray();

    json.key("failures");
    json.beginArray();
    for (const CardFailure &failure : xref.failures) {
        json.beginObject();
        json.key("card");
        json.value(failure.card);
        json.key("message");
        json.value(failure.message.data(), failure.message.size());
        json.endObject();
    }
    json.endArray();
    json.endObject();
}
