/*
 * Turns stored script words into indented text. Each dump joins a ScriptInput that supplies the
 * words, a ScriptPrinter that writes the lines and a ScriptReader that drives both. The printer
 * keeps no position of its own: indentation and indexes arrive with each call, so correct output
 * depends on the order in which the reader calls it. The forms that take a TextOutput do the work;
 * the others wrap them with a local one and flush it at the end.
 */
#include "tool/script_dumper.h"

#include "engines/mohawk/utils/stream.h"
#include "tool/script_reader.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

void printIndent(uint8 count) {
    TextOutput output;
    output.tabs(count);
    output.flush();
}

namespace {

// Each name of opcodeNames as a ShortText, so that a name is written with one fixed-size copy.
struct PaddedOpcodeNames {
    PaddedOpcodeNames() {
        for (int i = 0; i < kOpcodeNameCount; i++)
            text[i] = ShortText(opcodeNames[i]);
    }
    ShortText text[kOpcodeNameCount];
};
// Filled during static initialization from opcodeNames in another source file. That order is sound
// because opcodeNames holds only addresses of string literals and is therefore set before any
// constructor runs.
const PaddedOpcodeNames kPaddedOpcodeNames;

// Prints what the reader hands on as the dump's lines. The reader has checked each line's level.
//
// Once the data has run out every further word is 0, so what is still owed is known: each remaining
// script of a list prints as "Stream Type 0:" (with no commands), each remaining command of a list as
// "empty();", each remaining case of a branch as "case 0:" followed by "break;", each remaining
// argument as "0" and each remaining hotspot as its heading line. Those are written in bulk.
class ScriptPrinter : public ScriptHandler {
public:
    // Part of the type rather than a constructor argument, so the reader template can choose its
    // end-of-data and nesting behaviour at compile time.
    static constexpr ScriptRule kRule = ScriptRule::kAsPrinted;

    // Only references are kept, so both name lists and the output must outlive the printer.
    ScriptPrinter(const NameList &variableNames, const NameList &externalCommandNames, TextOutput &output)
        : _variableNames(variableNames), _externalCommandNames(externalCommandNames), _output(output) {}

    void hotspot(uint16 index, const uint16 *, int) { heading(index); }
    // Here count is the total number of hotspots, not the number left: first 3 and count 5 print
    // the headings 3 and 4.
    void owedHotspots(uint16 first, uint16 count) {
        for (uint16 i = first; i < count; i++)
            heading(i);
    }

    void script(uint level, uint16 type) {
        _output.tabs((uint8)level);
        // The lengths given to write() here and below are counted by hand and must change together
        // with their literals.
        _output.write("Stream Type ", 12);
        _output.decimal(type);
        _output.write(":\n", 2);
    }
    void owedScripts(uint level, uint32 count) { owedLines(level, "Stream Type 0:\n", count); }
    void owedCommands(uint level, uint32 count) { owedLines(level, "empty();\n", count); }

    // fields holds the words after the opcode; fields[1] is the variable number, fields[2] the
    // value, and fields[0] is not printed. With the variable names "door" and "light", opcode 7
    // and the fields 0, 1, 5 print "light = 5;". Every opcode other than kOpcodeSetVariable prints
    // as an increment, so a further opcode sent here would need its own case.
    void assignment(uint level, uint16 opcode, const uint16 *fields, int) {
        _output.tabs((uint8)level);
        printName(_variableNames, kVariableNumber, fields[1]);
        if (opcode == kOpcodeSetVariable)
            _output.write(" = ", 3);
        else
            _output.write(" += ", 4);
        _output.decimal(fields[2]);
        _output.write(";\n", 2);
    }
    // Writes only the start of the line, as call() does; the argument methods must follow to add
    // the parentheses, the semicolon and the line end. External command 0 named "xopen" with
    // arguments 10 and 20 becomes "xopen" here and "(10, 20);" there.
    void externalCall(uint level, const uint16 *fields, int) {
        _output.tabs((uint8)level);
        printName(_externalCommandNames, kExternalCommandNumber, fields[1]);
    }
    void call(uint level, uint16 opcode) {
        _output.tabs((uint8)level);
        // The opcode comes straight from the data, so this test keeps it inside the table. Opcode
        // 51 lies beyond the last name and prints as opcode_51.
        if (opcode < kOpcodeNameCount) {
            _output.writeShort(kPaddedOpcodeNames.text[opcode]);
        } else {
            writeFallbackName(_output, kOpcodeNumber, opcode);
        }
    }
    // "(", the argument words joined by ", ", then ");" and the end of the line.
    void argumentsBegin(uint16) { _output.character('('); }
    void argument(uint16 index, uint16 value) {
        if (index > 0)
            _output.write(", ", 2);
        _output.decimal(value);
    }
    // As with hotspots, count is the total. The first argument has no comma before it, so it is
    // written apart: first 0 and count 3 give "0" and then ", 0" twice, while first 1 and count 3
    // give just ", 0" twice. At least one argument must be owed, that is, first must be below
    // count.
    void owedArguments(uint16 first, uint16 count) {
        if (first == 0) {
            _output.character('0');
            first++;
        }
        _output.repeat(", 0", 3, count - first);
    }
    void argumentsEnd(bool) { _output.write(");\n", 3); }

    // Opens a brace that branchEnd() closes at the same level, after the cases have been printed.
    void branch(uint level, const uint16 *fields, int) {
        _output.tabs((uint8)level);
        _output.write("switch (", 8);
        printName(_variableNames, kVariableNumber, fields[1]);
        _output.write(") {\n", 4);
    }
    void branchCase(uint level, uint16 value) {
        _output.tabs((uint8)level);
        // The default case is recognised by its value, not by its place, so it can stand anywhere
        // among the cases.
        if (value == kDefaultCaseValue) {
            _output.write("default:\n", 9);
        } else {
            _output.write("case ", 5);
            _output.decimal(value);
            _output.write(":\n", 2);
        }
    }
    // Every case still owed has the value 0 and an empty body.
    void owedCases(uint level, uint32 count) {
        // Unlike branchCase(), this gets the level of the switch line itself, hence the added
        // levels. At level 0 each repeat is one tab and "case 0:", then two tabs and "break;".
        repeatLines(indented(level + 1, "case 0:\n") + indented(level + 2, "break;\n"), count);
    }
    void caseEnd(uint level) {
        _output.tabs((uint8)level);
        _output.write("break;\n", 7);
    }
    void branchEnd(uint level) {
        _output.tabs((uint8)level);
        _output.write("}\n", 2);
    }

private:
    static std::string indented(uint level, const char *text) { return std::string(level, '\t') + text; }

    void repeatLines(const std::string &lines, uint32 count) {
        _output.repeat(lines.data(), lines.size(), count);
    }

    // The first line, then the others in one repeat.
    void owedLines(uint level, const char *text, uint32 count) {
        _output.tabs((uint8)level);
        _output.text(text);
        repeatLines(indented(level, text), count - 1u);
    }

    void heading(uint16 index) {
        _output.write("Hotspot ", 8);
        _output.decimal(index);
        _output.write(":\n", 2);
    }

    void printName(const NameList &names, NumberKind kind, uint16 number) {
        // Numbers come from the data and may exceed the list; with an empty list, as a missing
        // NAME resource gives, every number takes the fallback form. A name that is present but
        // empty prints as nothing, not as a fallback.
        if (number < names.size()) {
            const String &name = names[number];
            _output.write(name.c_str(), name.size());
        } else {
            writeFallbackName(_output, kind, number);
        }
    }

    const NameList &_variableNames;
    const NameList &_externalCommandNames;
    TextOutput &_output;
};

} // namespace

void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent, TextOutput &output) {
    ScriptInput input(stream);
    ScriptPrinter printer(variableNames, externalCommandNames, output);
    ScriptReader<ScriptPrinter>(input, printer).scriptList(indent);
    // Must follow the read, when the unread remainder of the block is known. If the reader stops
    // through error(), this is not reached and the stream stays where the last block read left it.
    input.giveBack();
}

void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent) {
    TextOutput output;
    dumpScriptList(stream, variableNames, externalCommandNames, indent, output);
    output.flush();
}

void dumpCommandList(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, uint8 indent, TextOutput &output) {
    ScriptInput input(stream);
    ScriptPrinter printer(variableNames, externalCommandNames, output);
    // Here indent is the level of the commands themselves, whereas scriptList() puts them one
    // level below it.
    ScriptReader<ScriptPrinter>(input, printer).commandList(indent);
    input.giveBack();
}

void dumpCommandList(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, uint8 indent) {
    TextOutput output;
    dumpCommandList(stream, variableNames, externalCommandNames, indent, output);
    output.flush();
}

void dumpCardScripts(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, TextOutput &output) {
    ScriptInput input(stream);
    ScriptPrinter printer(variableNames, externalCommandNames, output);
    // No giveBack() here or in the hotspot dump, so the caller should not count on the stream
    // position afterwards.
    ScriptReader<ScriptPrinter>(input, printer).card();
}

void dumpCardScripts(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames) {
    TextOutput output;
    dumpCardScripts(stream, variableNames, externalCommandNames, output);
    output.flush();
}

void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames, TextOutput &output) {
    ScriptInput input(stream);
    ScriptPrinter printer(variableNames, externalCommandNames, output);
    ScriptReader<ScriptPrinter>(input, printer).hotspots();
}

void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames) {
    TextOutput output;
    dumpHotspotScripts(stream, variableNames, externalCommandNames, output);
    output.flush();
}
