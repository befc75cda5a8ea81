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
#include <type_traits>
#include <vector>

namespace {

const size_t kMaxColumnWidth = 40;
const char kNone[] = "-";

enum Align { kLeft, kRight };

struct Column {
    const char *title;
    Align align;
};

size_t digitCount(uint32 n) {
    size_t digits = 1;
    for (; n >= 10; n /= 10)
        digits++;
    return digits;
}

// Takes the calls of a TableLine and keeps only the sizes of the cells, for the width pass.
class CellSizes {
public:
    enum { kMaxCells = 7 };

    void clear() { _cells = 0; }
    size_t cellSize(size_t i) const { return _sizes[i]; }

    // The first two cells, a number and its name (see TableLine): their sizes are those of the row
    // before when the number is the same.
    template <typename Names> void numberAndName(uint16 number, Names &names) {
        assert(_cells == 0);
        if (_lastNumber != number) {
            numberCell(number);
            names.write(*this, number);
            endCell();
            _lastNumber = number;
            _lastSizes[0] = _sizes[0];
            _lastSizes[1] = _sizes[1];
            return;
        }
        _sizes[0] = _lastSizes[0];
        _sizes[1] = _lastSizes[1];
        _cells = 2;
    }

    void numberCell(uint32 n) {
        decimal(n);
        endCell();
    }
    void textCell(const char *text) {
        _size = strlen(text);
        endCell();
    }
    void write(const char *, size_t size) { _size += size; }
    void write(const std::string &text) { _size += text.size(); }
    void text(const char *s) { _size += strlen(s); }
    void character(char) { _size++; }
    void decimal(uint32 n) { _size += digitCount(n); }
    // Cells whose widths the caller knows without their text.
    void skipCells(size_t count) {
        for (size_t i = 0; i < count; i++)
            endCell();
    }
    void endCell() {
        assert(_cells < kMaxCells);
        _sizes[_cells++] = _size;
        _size = 0;
    }

private:
    size_t _sizes[kMaxCells] = {};
    size_t _cells = 0;
    size_t _size = 0;          // of the cell being written
    int32 _lastNumber = -1;    // of the row before, when it began with numberAndName
    size_t _lastSizes[2] = {}; // its first two cells
};

// Writes the cells of a table's lines straight to the output, each padded to its column's width: a
// number or a whole text given at once stands as its column aligns it, a text written piece by piece
// (in a column aligned left) is followed by spaces once it ends, except in the last column; two spaces
// separate the cells.
class TableLine {
public:
    TableLine(ReportOutput &out, const std::vector<Column> &columns, const std::vector<size_t> &widths)
        : _out(out), _columns(columns), _widths(widths) {}

    void begin() {
        _cell = 0;
        _cellStart = _out.size();
    }

    // Numbers stand in columns aligned right: the digits are written from the right end of the cell.
    // A number column is as wide as the title or the widest number, at most 10 digits: the cell is
    // put together in a block of spaces that holds it and copied with the block.
    void numberCell(uint32 n) {
        assert(_columns[_cell].align == kRight);
        const size_t size = std::max(digitCount(n), _widths[_cell]);
        char cell[TextBuffer::kShortRun];
        assert(size <= sizeof(cell));
        memset(cell, ' ', sizeof(cell));
        char *at = cell + size;
        do {
            *--at = (char)('0' + n % 10);
            n /= 10;
        } while (n > 0);
        _out.writeFirst(cell, size);
        next();
    }
    void textCell(const char *text) { wholeCell(text, strlen(text)); }

    // The first two cells of a row of Variables or External commands, the number and its name: the
    // rows of one number come together, so the two cells are made once for the number and copied
    // for its other rows.
    template <typename Names> void numberAndName(uint16 number, Names &names) {
        assert(_cell == 0);
        if (_lastNumber != number) {
            const size_t start = _out.size();
            numberCell(number);
            names.write(*this, number);
            endCell();
            _lastNumber = number;
            _lastCells.assign(_out.data() + start, _out.size() - start);
            return;
        }
        _out.write(_lastCells);
        _cell = 2;
        _cellStart = _out.size();
    }

    void write(const char *data, size_t size) { _out.write(data, size); }
    void write(const std::string &text) { _out.write(text); }
    void text(const char *s) { _out.text(s); }
    void character(char c) { _out.character(c); }
    void decimal(uint32 n) { _out.decimal(n); }
    void endCell() {
        assert(_cell < _columns.size() && _columns[_cell].align == kLeft);
        if (!last())
            _out.spaces(fill(_out.size() - _cellStart));
        next();
    }

private:
    bool last() const { return _cell + 1 == _columns.size(); }
    size_t fill(size_t size) const { return size < _widths[_cell] ? _widths[_cell] - size : 0; }

    void wholeCell(const char *text, size_t size) {
        assert(_cell < _columns.size());
        const size_t spaces = _columns[_cell].align == kLeft && last() ? 0 : fill(size);
        if (_columns[_cell].align == kRight)
            _out.spaces(spaces);
        _out.write(text, size);
        if (_columns[_cell].align == kLeft)
            _out.spaces(spaces);
        next();
    }
    // The separator, or the line's end after the last cell.
    void next() {
        if (last())
            _out.endLine();
        else
            _out.write("  ", 2);
        _cell++;
        _cellStart = _out.size();
    }

    ReportOutput &_out;
    const std::vector<Column> &_columns;
    const std::vector<size_t> &_widths;
    size_t _cell = 0;
    size_t _cellStart = 0;  // where the cell being written starts in the output
    int32 _lastNumber = -1; // of the row before, when it began with numberAndName
    std::string _lastCells; // its first two cells, padded, with the separator after them
};

// The columns CARD, HOTSPOT, TYPE of a table, from column `first` on, and the largest numbers among
// the places of its rows, which their widths follow.
struct PlaceColumns {
    size_t first;
    const PlaceMaxima *maxima; // none for a table without places
};

// Two passes over the rows, one for the widths and one to write, so that no more than one row's cells
// are held at a time. cellsOf(row, cells, last) writes the cells of a row to a CellSizes (the width
// pass) or a TableLine; the last column is never padded, so the width pass asks for the others only
// (last false) and the cell may be left out. The width pass skips the place's columns, whose widths
// come from `places`: the places stand apart from the rows, and reading them twice would cost as
// much again. Rows stop once the output has failed.
template <typename CellsOf>
void writeTable(ReportOutput &out, const char *title, const std::vector<Column> &columns, PlaceColumns places,
                size_t rows, CellsOf cellsOf) {
    std::vector<size_t> widths(columns.size());
    for (size_t i = 0; i < columns.size(); i++)
        widths[i] = strlen(columns[i].title);
    CellSizes sizes;
    for (size_t r = 0; r < rows; r++) {
        sizes.clear();
        cellsOf(r, sizes, false);
        for (size_t i = 0; i + 1 < columns.size(); i++)
            widths[i] = std::max(widths[i], std::min(sizes.cellSize(i), kMaxColumnWidth));
    }
    if (places.maxima) {
        const uint16 largest[] = {places.maxima->card, places.maxima->hotspot, places.maxima->scriptType};
        for (size_t i = 0; i < 3; i++)
            widths[places.first + i] = std::max(widths[places.first + i], digitCount(largest[i]));
    }
    out.text(title);
    out.endLine();
    TableLine line(out, columns, widths);
    line.begin();
    for (const Column &column : columns)
        line.textCell(column.title);
    for (size_t r = 0; r < rows && !out.failed(); r++) {
        line.begin();
        cellsOf(r, line, true);
    }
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
// number, when the first row that shows it asks. A number past the list has its fallback name, which
// needs no escape and is shorter than any cut.
class ReportNames {
public:
    ReportNames(const NameList &names, NumberKind kind)
        : _names(names), _kind(kind), _whole(names.size()), _cut(names.size()) {}

    // The whole name.
    template <typename Out> void write(Out &out, uint16 number) {
        writeFrom(_whole, out, number, std::string::npos);
    }
    // The name cut to kMaxColumnWidth characters, for the case paths.
    template <typename Out> void writeCut(Out &out, uint16 number) {
        writeFrom(_cut, out, number, kMaxColumnWidth);
    }

private:
    template <typename Out>
    void writeFrom(std::vector<std::optional<std::string>> &cache, Out &out, uint16 number, size_t limit) {
        if (number >= cache.size()) {
            writeFallbackName(out, _kind, number);
            return;
        }
        if (!cache[number])
            cache[number] = escaped(_names[number], limit);
        out.write(*cache[number]);
    }

    const NameList &_names;
    const NumberKind _kind;
    std::vector<std::optional<std::string>> _whole, _cut; // by number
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

// The place's columns CARD, HOTSPOT, TYPE; CASES comes last on the line, after the use. The width
// pass leaves them out (see writeTable).
void placeCells(CellSizes &sizes, const ScriptPlace &) {
    sizes.skipCells(3);
}
void placeCells(TableLine &row, const ScriptPlace &place) {
    row.numberCell(place.card);
    if (place.hotspot)
        row.numberCell(*place.hotspot);
    else
        row.textCell(kNone);
    row.numberCell(place.scriptType);
}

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

// The CASES column: the path of cases, outermost first.
void casesCell(TableLine &row, const CrossReference &xref, ReportNames &variables, const ScriptPlace &place,
               std::vector<const CaseStep *> &path) {
    caseStepsUp(xref, place.caseStep, path);
    if (path.empty())
        row.text(kNone);
    for (size_t i = path.size(); i-- > 0;) {
        variables.writeCut(row, path[i]->variable);
        row.character(':');
        writeCaseValue(row, path[i]->value);
        if (i > 0)
            row.write(" > ", 3);
    }
    row.endCell();
}

template <typename Out> void useCell(Out &row, const CrossReference &xref, const VariableUse &use) {
    switch (use.kind) {
    case VariableUse::kAssignment:
        row.write("= ", 2);
        row.decimal(use.value);
        break;
    case VariableUse::kIncrement:
        row.write("+= ", 3);
        row.decimal(use.value);
        break;
    case VariableUse::kSwitch:
        row.text("switch");
        if (use.caseCount > 0) {
            row.character(' ');
            writeJoined(row, xref.caseValues(use), writeCaseValue<Out>);
        }
        break;
    }
    row.endCell();
}

// hasCard: by card id, whether it has a CARD resource.
template <typename Out>
void linkCell(Out &row, const CrossReference &xref, const std::vector<bool> &hasCard, const CardLink &link) {
    std::optional<uint16> target = xref.targetCard(link);
    if (target) {
        row.text("card ");
        row.decimal(*target);
        if (!hasCard[*target])
            row.text(" (no card)");
    } else {
        writeCall(row, opcodeNames[link.opcode], xref.arguments(link));
    }
    row.endCell();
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

void writeXrefText(FILE *file, const CrossReference &xref) {
    ReportOutput out(file);
    ReportNames variables(xref.variableNames, kVariableNumber);
    ReportNames commands(xref.externalCommandNames, kExternalCommandNumber);
    std::vector<const CaseStep *> path;
    std::vector<bool> hasCard(65536);
    for (const CardEntry &card : xref.cards)
        hasCard[card.id] = card.hasCard;
    // Each table's rows are written by a generic lambda, for a CellSizes and for a TableLine; only a
    // TableLine is asked for the last cell.
    auto casesOf = [&](auto &row, const ScriptPlace &place) {
        if constexpr (std::is_same<std::decay_t<decltype(row)>, TableLine>::value)
            casesCell(row, xref, variables, place, path);
    };
    writeTable(out, "Variables",
               {{"VAR", kRight},
                {"NAME", kLeft},
                {"USE", kLeft},
                {"CARD", kRight},
                {"HOTSPOT", kRight},
                {"TYPE", kRight},
                {"CASES", kLeft}},
               {3, &xref.usePlaces}, xref.variableUses.size(), [&](size_t r, auto &row, bool last) {
                   const VariableUse &use = xref.variableUses[r];
                   if (last)
                       fetchAhead(xref, xref.variableUses, r);
                   row.numberAndName(use.variable, variables);
                   useCell(row, xref, use);
                   placeCells(row, xref.placeOf(use));
                   if (last)
                       casesOf(row, xref.placeOf(use));
               });
    out.endLine();
    writeTable(out, "External commands",
               {{"XCMD", kRight},
                {"NAME", kLeft},
                {"ARGUMENTS", kLeft},
                {"CARD", kRight},
                {"HOTSPOT", kRight},
                {"TYPE", kRight},
                {"CASES", kLeft}},
               {3, &xref.callPlaces}, xref.externalCalls.size(), [&](size_t r, auto &row, bool last) {
                   const ExternalCall &call = xref.externalCalls[r];
                   if (last)
                       fetchAhead(xref, xref.externalCalls, r);
                   row.numberAndName(call.command, commands);
                   writeCall(row, "", xref.arguments(call));
                   row.endCell();
                   placeCells(row, xref.placeOf(call));
                   if (last)
                       casesOf(row, xref.placeOf(call));
               });
    out.endLine();
    std::vector<std::pair<uint16, OpcodeCount>> opcodes(xref.opcodes.begin(), xref.opcodes.end());
    writeTable(out, "Opcodes", {{"OPCODE", kRight}, {"NAME", kLeft}, {"USES", kRight}, {"CARDS", kRight}},
               {0, nullptr}, opcodes.size(), [&opcodes](size_t r, auto &row, bool) {
                   row.numberCell(opcodes[r].first);
                   row.textCell(opcodeName(opcodes[r].first).c_str());
                   row.numberCell(opcodes[r].second.uses);
                   row.numberCell(opcodes[r].second.cards);
               });
    out.endLine();
    writeTable(out, "Card links",
               {{"CARD", kRight}, {"HOTSPOT", kRight}, {"TYPE", kRight}, {"LINK", kLeft}, {"CASES", kLeft}},
               {0, &xref.linkPlaces}, xref.links.size(), [&](size_t r, auto &row, bool last) {
                   const CardLink &link = xref.links[r];
                   placeCells(row, xref.placeOf(link));
                   linkCell(row, xref, hasCard, link);
                   if (last)
                       casesOf(row, xref.placeOf(link));
               });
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
