#include "tool/script_dumper.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"

#include <cstdio>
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

// One formatted write per line start, whatever the depth: damaged data can owe millions of deeply
// indented lines after its end.
void printIndent(uint8 count) {
    static const std::string tabs(kMaxIndent, '\t');
    printf("%.*s", (int)count, tabs.c_str());
}

namespace {

const uint8 kCardIndent = 0;
const uint8 kHotspotIndent = 1;
// Bytes of a hotspot record that precede its script list.
const int32 kHotspotRecordSkip = 22;

// The branch's first operand word; any other value is reported and then treated as this one.
const uint16 kSwitchMarker = 2;

// Reads script and command lists from one stream and prints them. Levels are kept wider than the
// 8-bit indentation count so that a line nested too deep is caught before anything of it is printed.
//
// Once the data has run out every further word is 0, so what is still owed is known: each remaining
// command of a list prints as "empty();" and each remaining case of a branch as "case 0:" followed
// by "break;". Those lines are written in bulk: a small damaged resource can owe gigabytes of them.
class ScriptPrinter {
public:
    ScriptPrinter(Common::ReadStream *stream, const NameList &variableNames,
                  const NameList &externalCommandNames)
        : _stream(stream), _variableNames(variableNames), _externalCommandNames(externalCommandNames),
          _exhausted(false) {}

    void scriptList(uint level) {
        uint16 scriptCount = word();
        for (uint16 i = 0; i < scriptCount; i++) {
            startLine(level);
            printf("Stream Type %d:\n", word());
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
                printf("empty();\n");
                repeatLines(indented(level, "empty();\n"), commandCount - i - 1u);
                break;
            }
            command(level);
        }
    }

private:
    // A word of the stream, big-endian; a word that is cut off by the end of the data, and every one
    // after it, reads as 0 (a byte that is not there stays 0).
    uint16 word() {
        byte bytes[2] = {0, 0};
        if (_stream->read(bytes, 2) < 2)
            _exhausted = true;
        return (uint16)((bytes[0] << 8) | bytes[1]);
    }

    static std::string indented(uint level, const char *text) { return std::string(level, '\t') + text; }

    static void repeatLines(const std::string &lines, uint32 count) {
        const size_t kChunkSize = size_t(64) * 1024;
        if (count == 0)
            return;
        std::string chunk;
        do {
            chunk += lines;
            count--;
        } while (count > 0 && chunk.size() + lines.size() <= kChunkSize);
        const uint32 linesPerChunk = (uint32)(chunk.size() / lines.size());
        fwrite(chunk.data(), 1, chunk.size(), stdout);
        for (; count >= linesPerChunk; count -= linesPerChunk)
            fwrite(chunk.data(), 1, chunk.size(), stdout);
        fwrite(chunk.data(), 1, lines.size() * count, stdout);
    }

    void startLine(uint level) {
        if (level > kMaxIndent)
            error("Script nesting too deep");
        printIndent((uint8)level);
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
            printf(opcode == kOpcodeSetVariable ? " = %d;\n" : " += %d;\n", value);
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
            if (opcode < kOpcodeNameCount)
                printf("%s", opcodeNames[opcode]);
            else
                printf("opcode_%d", opcode);
            arguments();
            break;
        }
    }

    void branch(uint level) {
        if (word() != kSwitchMarker)
            warning("if-then-else unknown value is not 2");
        uint16 variable = word();
        startLine(level);
        printf("switch (");
        printName(_variableNames, variable, "var");
        printf(") {\n");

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
            if (value == kDefaultCaseValue)
                printf("default:\n");
            else
                printf("case %d:\n", value);
            commandList(level + 2);
            startLine(level + 2);
            printf("break;\n");
        }
        startLine(level);
        printf("}\n");
    }

    // "(", the argument words joined by ", ", then ");" and the end of the line.
    void arguments() {
        putchar('(');
        uint16 count = word();
        for (uint16 i = 0; i < count; i++) {
            if (i > 0)
                printf(", ");
            printf("%d", word());
        }
        printf(");\n");
    }

    static void printName(const NameList &names, uint16 number, const char *fallbackPrefix) {
        if (number < names.size())
            printf("%s", names[number].c_str());
        else
            printf("%s_%d", fallbackPrefix, number);
    }

    Common::ReadStream *_stream;
    const NameList &_variableNames;
    const NameList &_externalCommandNames;
    bool _exhausted; // a read has come up short: the data has ended
};

} // namespace

void dumpScriptList(Common::ReadStream *stream, const NameList &variableNames,
                    const NameList &externalCommandNames, uint8 indent) {
    ScriptPrinter(stream, variableNames, externalCommandNames).scriptList(indent);
}

void dumpCommandList(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames, uint8 indent) {
    ScriptPrinter(stream, variableNames, externalCommandNames).commandList(indent);
}

void dumpCardScripts(Common::ReadStream *stream, const NameList &variableNames,
                     const NameList &externalCommandNames) {
    stream->readU32BE(); // the four bytes before the script list mean nothing to the dump
    dumpScriptList(stream, variableNames, externalCommandNames, kCardIndent);
}

void dumpHotspotScripts(Common::SeekableReadStream *stream, const NameList &variableNames,
                        const NameList &externalCommandNames) {
    uint16 hotspotCount = stream->readU16BE();
    for (uint16 i = 0; i < hotspotCount; i++) {
        printf("Hotspot %d:\n", i);
        // A count larger than the records stops this move at the end of the resource; the remaining
        // hotspots then read as empty script lists.
        stream->seek(kHotspotRecordSkip, SEEK_CUR);
        dumpScriptList(stream, variableNames, externalCommandNames, kHotspotIndent);
    }
}
