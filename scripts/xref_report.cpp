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
#include "scripts/script_json.h"
#include "scripts/xref.h"
#include "tool/script_reader.h"
#include "tool/tag_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const size_t kMaxColumnWidth = 40;
const char *const kNone = "-";

enum Align { kLeft, kRight };

struct Column {
    const char *title;
    Align align;
};

typedef std::vector<std::string> Cells;

// The row is put together in `line` (kept by the caller, so that its storage serves every row) and
// written in one piece.
void writeRow(FILE *out, const std::vector<Column> &columns, const std::vector<size_t> &widths,
              const Cells &cells, std::string &line) {
    line.clear();
    for (size_t i = 0; i < columns.size(); i++) {
        const size_t fill = cells[i].size() < widths[i] ? widths[i] - cells[i].size() : 0;
        const bool last = i + 1 == columns.size();
        if (i > 0)
            line += "  ";
        if (columns[i].align == kRight)
            line.append(fill, ' ');
        line += cells[i];
        if (columns[i].align == kLeft && !last)
            line.append(fill, ' ');
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), out);
}

// Two passes over the rows, one for the widths and one to write, so that no more than one row's cells
// are held at a time. cellsOf(row, cells, last) fills in the cells of a row; the last column is never
// padded, so the width pass asks for the others only (last false) and the cell may be left out. Rows
// stop once the output has failed: nothing more would reach it, and the caller's check reports it.
template <typename CellsOf>
void writeTable(FILE *out, const char *title, const std::vector<Column> &columns, size_t rows,
                CellsOf cellsOf) {
    std::vector<size_t> widths;
    Cells cells;
    for (const Column &column : columns) {
        widths.push_back(strlen(column.title));
        cells.push_back(column.title);
    }
    Cells row;
    for (size_t r = 0; r < rows; r++) {
        cellsOf(r, row, false);
        for (size_t i = 0; i + 1 < columns.size(); i++)
            widths[i] = std::max(widths[i], std::min(row[i].size(), kMaxColumnWidth));
    }
    fprintf(out, "%s\n", title);
    std::string line;
    writeRow(out, columns, widths, cells, line);
    for (size_t r = 0; r < rows && !ferror(out); r++) {
        cellsOf(r, row, true);
        writeRow(out, columns, widths, row, line);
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

std::string number(uint32 n) {
    return std::to_string(n);
}

std::string caseValue(uint16 value) {
    return value == kDefaultCaseValue ? "default" : number(value);
}

std::string joined(const std::vector<uint16> &values, std::string (*format)(uint16)) {
    std::string text;
    for (size_t i = 0; i < values.size(); i++) {
        if (i > 0)
            text += ", ";
        text += format(values[i]);
    }
    return text;
}

std::string plain(uint16 value) {
    return number(value);
}

// The place's columns CARD, HOTSPOT, TYPE; CASES comes last on the line, after the use.
void placeCells(const ScriptPlace &place, Cells &cells) {
    cells.push_back(number(place.card));
    cells.push_back(place.hotspot ? number(*place.hotspot) : kNone);
    cells.push_back(number(place.scriptType));
}

std::string casesCell(const CrossReference &xref, const ScriptPlace &place) {
    std::vector<CaseStep> path = xref.casePath(place.caseStep);
    if (path.empty())
        return kNone;
    std::string text;
    for (size_t i = 0; i < path.size(); i++) {
        if (i > 0)
            text += " > ";
        text += escaped(variableName(xref.variableNames, path[i].variable), kMaxColumnWidth) + ":" +
                caseValue(path[i].value);
    }
    return text;
}

std::string useCell(const VariableUse &use) {
    switch (use.kind) {
    case VariableUse::kAssignment:
        return "= " + number(use.value);
    case VariableUse::kIncrement:
        return "+= " + number(use.value);
    case VariableUse::kSwitch:
        break;
    }
    return use.caseValues.empty() ? "switch" : "switch " + joined(use.caseValues, caseValue);
}

std::string linkCell(const CrossReference &xref, const CardLink &link) {
    if (link.opcode == kOpcodeChangeStack)
        return callText(opcodeNames[kOpcodeChangeStack], link.arguments);
    std::optional<uint16> target = link.targetCard();
    if (!target)
        return callText(opcodeNames[kOpcodeSwitchCard], link.arguments);
    return "card " + number(*target) + (xref.hasCard(*target) ? "" : " (no card)");
}

void writeWords(JsonWriter &json, const std::vector<uint16> &words) {
    json.beginInlineArray();
    for (uint16 w : words)
        json.value(w);
    json.endArray();
}

void writePlace(JsonWriter &json, const CrossReference &xref, const ScriptPlace &place) {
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
    for (const CaseStep &step : xref.casePath(place.caseStep)) {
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
template <typename Item, typename NumberOf, typename Begin, typename Each>
void writeGroups(JsonWriter &json, const std::vector<Item> &items, NumberOf numberOf, Begin begin,
                 Each each) {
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

std::string callText(const std::string &name, const std::vector<uint16> &arguments) {
    return name + "(" + joined(arguments, plain) + ")";
}

void writeXrefText(FILE *out, const CrossReference &xref) {
    writeTable(out, "Variables",
               {{"VAR", kRight},
                {"NAME", kLeft},
                {"USE", kLeft},
                {"CARD", kRight},
                {"HOTSPOT", kRight},
                {"TYPE", kRight},
                {"CASES", kLeft}},
               xref.variableUses.size(), [&xref](size_t r, Cells &cells, bool last) {
                   const VariableUse &use = xref.variableUses[r];
                   cells = {number(use.variable), escaped(variableName(xref.variableNames, use.variable)),
                            useCell(use)};
                   placeCells(use.place, cells);
                   if (last)
                       cells.push_back(casesCell(xref, use.place));
               });
    fputc('\n', out);
    writeTable(out, "External commands",
               {{"XCMD", kRight},
                {"NAME", kLeft},
                {"ARGUMENTS", kLeft},
                {"CARD", kRight},
                {"HOTSPOT", kRight},
                {"TYPE", kRight},
                {"CASES", kLeft}},
               xref.externalCalls.size(), [&xref](size_t r, Cells &cells, bool last) {
                   const ExternalCall &c = xref.externalCalls[r];
                   cells = {number(c.command),
                            escaped(externalCommandName(xref.externalCommandNames, c.command)),
                            callText("", c.arguments)};
                   placeCells(c.place, cells);
                   if (last)
                       cells.push_back(casesCell(xref, c.place));
               });
    fputc('\n', out);
    std::vector<std::pair<uint16, OpcodeCount>> opcodes(xref.opcodes.begin(), xref.opcodes.end());
    writeTable(out, "Opcodes", {{"OPCODE", kRight}, {"NAME", kLeft}, {"USES", kRight}, {"CARDS", kRight}},
               opcodes.size(), [&opcodes](size_t r, Cells &cells, bool) {
                   cells = {number(opcodes[r].first), opcodeName(opcodes[r].first).c_str(),
                            number(opcodes[r].second.uses), number(opcodes[r].second.cards)};
               });
    fputc('\n', out);
    writeTable(out, "Card links",
               {{"CARD", kRight}, {"HOTSPOT", kRight}, {"TYPE", kRight}, {"LINK", kLeft}, {"CASES", kLeft}},
               xref.links.size(), [&xref](size_t r, Cells &cells, bool last) {
                   const CardLink &link = xref.links[r];
                   cells.clear();
                   placeCells(link.place, cells);
                   cells.push_back(linkCell(xref, link));
                   if (last)
                       cells.push_back(casesCell(xref, link.place));
               });
}

void writeXrefJson(JsonWriter &json, const CrossReference &xref) {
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
                writeWords(json, use.caseValues);
            } else {
                json.key("value");
                json.value(use.value);
            }
            writePlace(json, xref, use.place);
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
            writeWords(json, c.arguments);
            writePlace(json, xref, c.place);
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
        writeWords(json, link.arguments);
        std::optional<uint16> target = link.targetCard();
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
        writePlace(json, xref, link.place);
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
