#include "tool/script_dumper.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

const char *const opcodeNames[kOpcodeNameCount] = {
    "empty",               // 0
    "drawBitmap",          // 1
    "switchCard",          // 2
    "playScriptSLST",      // 3
    "playSound",           // 4
    "empty",               // 5
    "empty",               // 6
    "setVariable",         // 7
    "mohawkSwitch",        // 8
    "enableHotspot",       // 9
    "disableHotspot",      // 10
    "empty",               // 11
    "stopSound",           // 12
    "changeCursor",        // 13
    "delay",               // 14
    "empty",               // 15
    "empty",               // 16
    "runExternalCommand",  // 17
    "transition",          // 18
    "refreshCard",         // 19
    "disableScreenUpdate", // 20
    "enableScreenUpdate",  // 21
    "empty",               // 22
    "empty",               // 23
    "incrementVariable",   // 24
    "empty",               // 25
    "empty",               // 26
    "changeStack",         // 27
    "disableMovie",        // 28
    "disableAllMovies",    // 29
    "empty",               // 30
    "enableMovie",         // 31
    "playMovieBlocking",   // 32
    "playMovie",           // 33
    "stopMovie",           // 34
    "empty",               // 35
    "unk_36",              // 36
    "fadeAmbientSounds",   // 37
    "storeMovieOpcode",    // 38
    "activatePLST",        // 39
    "activateSLST",        // 40
    "activateMLSTAndPlay", // 41
    "empty",               // 42
    "activateBLST",        // 43
    "activateFLST",        // 44
    "zipMode",             // 45
    "activateMLST",        // 46
};

void printIndent(uint8 count) {
    TextOutput output;
    output.tabs(count);
    output.flush();
}

namespace {

const uint8 kCardIndent = 0;
const uint8 kHotspotIndent = 1;
// Bytes of a card resource, and of a hotspot record, that precede their script lists.
const uint32 kCardHeaderSkip = 4;
const uint32 kHotspotRecordSkip = 22;

// Each name of opcodeNames in a slot of TextOutput::kSlack bytes, with its length, so that a name is
// written with one fixed-size copy.
struct PaddedOpcodeNames {
    PaddedOpcodeNames() : text(), lengths() {
        for (int i = 0; i < kOpcodeNameCount; i++) {
            lengths[i] = strlen(opcodeNames[i]);
            assert(lengths[i] <= TextOutput::kSlack);
            memcpy(text[i], opcodeNames[i], lengths[i]);
        }
    }
    char text[kOpcodeNameCount][TextOutput::kSlack];
    size_t lengths[kOpcodeNameCount];
};
const PaddedOpcodeNames kPaddedOpcodeNames;

// The branch's first operand word; any other value is reported and then treated as this one.
const uint16 kSwitchMarker = 2;

// How much of the stream is read at a time; memory stays at this, however large the resource.
const uint32 kInputBlockSize = 64 * 1024;

// The stream's bytes, read a block at a time and taken apart into words in memory. A read that
// delivers less than asked marks the end of the data: every byte after it reads as 0.
class ScriptInput {
public:
    explicit ScriptInput(Common::ReadStream *stream)
        : _stream(stream), _block(new byte[kInputBlockSize]), _next(0), _end(0), _streamEnded(false) {}

    // Big-endian; a word that is cut off by the end of the data sets `cutShort` (and reads as if the
    // missing byte were 0).
    uint16 word(bool &cutShort) {
        if (_end - _next < 2 && !refill(2))
            return lastWord(cutShort);
        uint16 value = (uint16)((_block[_next] << 8) | _block[_next + 1]);
        _next += 2;
        return value;
    }

    // Moves forward over `count` bytes, or to the end of the data if fewer are left.
    void skip(uint32 count) {
        while (_end - _next < count) {
            count -= _end - _next;
            _next = _end;
            if (!refill(1))
                return;
        }
        _next += count;
    }

    // Moves a seekable stream back over the bytes that were read ahead but not taken, so that it stands
    // just after what was dumped.
    void giveBack() {
        Common::SeekableReadStream *seekable = dynamic_cast<Common::SeekableReadStream *>(_stream);
        if (seekable && _end > _next)
            seekable->seek(-(int32)(_end - _next), SEEK_CUR);
        _next = _end;
    }

private:
    // Keeps the bytes not yet taken, reads behind them; true when `needed` bytes are now held.
    bool refill(uint32 needed) {
        uint32 kept = _end - _next;
        memmove(_block.get(), _block.get() + _next, kept);
        _next = 0;
        _end = kept;
        if (!_streamEnded) {
            uint32 wanted = kInputBlockSize - kept;
            uint32 delivered = _stream->read(_block.get() + kept, wanted);
            _streamEnded = delivered < wanted;
            _end += delivered;
        }
        return _end >= needed;
    }

    uint16 lastWord(bool &cutShort) {
        cutShort = true;
        if (_next == _end)
            return 0;
        return (uint16)(_block[_next++] << 8);
    }

    Common::ReadStream *_stream;
    std::unique_ptr<byte[]> _block;
    uint32 _next; // the first byte not yet taken
    uint32 _end;  // the end of the bytes held
    bool _streamEnded;
};

// Reads script and command lists and prints them. Levels are kept wider than the 8-bit indentation
// count so that a line nested too deep is caught before anything of it is printed.
//
// Once the data has run out every further word is 0, so what is still owed is known: each remaining
// command of a list prints as "empty();" and each remaining case of a branch as "case 0:" followed
// by "break;". Those lines are written in bulk: a small damaged resource can owe gigabytes of them.
class ScriptPrinter {
public:
    ScriptPrinter(ScriptInput &input, const NameList &variableNames, const NameList &externalCommandNames,
                  TextOutput &output)
        : _input(input), _variableNames(variableNames), _externalCommandNames(externalCommandNames),
          _output(output), _exhausted(false) {}

    void scriptList(uint level) {
        uint16 scriptCount = word();
        for (uint16 i = 0; i < scriptCount; i++) {
            startLine(level);
            _output.write("Stream Type ", 12);
            _output.decimal(word());
            _output.write(":\n", 2);
            commandList(level + 1);
        }
    }

    // Each nesting level of branches is one further call; the depth stays below kMaxIndent / 2 because
    // a case line deeper than kMaxIndent stops the dump.
    void commandList(uint level) {
        uint16 commandCount = word();
        for (uint16 i = 0; i < commandCount; i++) {
            if (_exhausted) {
                startLine(level); // the nesting check, before anything of the first line is printed
                _output.write("empty();\n", 9);
                repeatLines(indented(level, "empty();\n"), commandCount - i - 1u);
                break;
            }
            command(level);
        }
    }

private:
    uint16 word() { return _input.word(_exhausted); }

    static std::string indented(uint level, const char *text) { return std::string(level, '\t') + text; }

    void repeatLines(const std::string &lines, uint32 count) {
        _output.repeat(lines.data(), lines.size(), count);
    }

    void startLine(uint level) {
        if (level > kMaxIndent)
            error("Script nesting too deep");
        _output.tabs((uint8)level);
    }

    void command(uint level) {
        uint16 opcode = word();
        switch (opcode) {
        case kOpcodeSwitch:
            branch(level);
            break;
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable: {
            word(); // not used by the dump
            uint16 variable = word();
            uint16 value = word();
            startLine(level);
            printName(_variableNames, variable, "var");
            if (opcode == kOpcodeSetVariable)
                _output.write(" = ", 3);
            else
                _output.write(" += ", 4);
            _output.decimal(value);
            _output.write(";\n", 2);
            break;
        }
        case kOpcodeExternalCommand: {
            word(); // not used by the dump
            uint16 externalCommand = word();
            startLine(level);
            printName(_externalCommandNames, externalCommand, "xcmd");
            arguments();
            break;
        }
        default:
            startLine(level);
            if (opcode < kOpcodeNameCount) {
                _output.writeShort(kPaddedOpcodeNames.text[opcode], kPaddedOpcodeNames.lengths[opcode]);
            } else {
                _output.write("opcode_", 7);
                _output.decimal(opcode);
            }
            arguments();
            break;
        }
    }

    void branch(uint level) {
        if (word() != kSwitchMarker)
            warning("if-then-else unknown value is not 2");
        uint16 variable = word();
        startLine(level);
        _output.write("switch (", 8);
        printName(_variableNames, variable, "var");
        _output.write(") {\n", 4);

        uint16 caseCount = word();
        for (uint16 i = 0; i < caseCount; i++) {
            if (_exhausted && level + 2 <= kMaxIndent) {
                // Every case still owed has the value 0 and an empty body.
                repeatLines(indented(level + 1, "case 0:\n") + indented(level + 2, "break;\n"),
                            caseCount - i);
                break;
            }
            uint16 value = word();
            startLine(level + 1);
            if (value == kDefaultCaseValue) {
                _output.write("default:\n", 9);
            } else {
                _output.write("case ", 5);
                _output.decimal(value);
                _output.write(":\n", 2);
            }
            commandList(level + 2);
            startLine(level + 2);
            _output.write("break;\n", 7);
        }
        startLine(level);
        _output.write("}\n", 2);
    }

    // "(", the argument words joined by ", ", then ");" and the end of the line.
    void arguments() {
        _output.character('(');
        uint16 count = word();
        for (uint16 i = 0; i < count; i++) {
            if (i > 0)
                _output.write(", ", 2);
            _output.decimal(word());
        }
        _output.write(");\n", 3);
    }

    void printName(const NameList &names, uint16 number, const char *fallbackPrefix) {
        if (number < names.size()) {
            const String &name = names[number];
            _output.write(name.c_str(), name.size());
        } else {
            _output.text(fallbackPrefix);
            _output.character('_');
            _output.decimal(number);
        }
    }

    ScriptInput &_input;
    const NameList &_variableNames;
    const NameList &_externalCommandNames;
    TextOutput &_output;
    bool _exhausted; // a read has come up short: the data has ended
};

} // namespace

void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent, TextOutput &output) {
    ScriptInput input(stream);
    ScriptPrinter(input, variableNames, externalCommandNames, output).scriptList(indent);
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
    ScriptPrinter(input, variableNames, externalCommandNames, output).commandList(indent);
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
    input.skip(kCardHeaderSkip); // the four bytes before the script list mean nothing to the dump
    ScriptPrinter(input, variableNames, externalCommandNames, output).scriptList(kCardIndent);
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
    bool cutShort = false; // the count's own end of data is seen again by the first script list
    uint16 hotspotCount = input.word(cutShort);
    for (uint16 i = 0; i < hotspotCount; i++) {
        output.write("Hotspot ", 8);
        output.decimal(i);
        output.write(":\n", 2);
        // A count larger than the records stops this move at the end of the resource; the remaining
        // hotspots then read as empty script lists.
        input.skip(kHotspotRecordSkip);
        ScriptPrinter(input, variableNames, externalCommandNames, output).scriptList(kHotspotIndent);
    }
}

void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames) {
    TextOutput output;
    dumpHotspotScripts(stream, variableNames, externalCommandNames, output);
    output.flush();
}
