#ifndef TOOL_SCRIPT_READER_H
#define TOOL_SCRIPT_READER_H

// The one reader of the stored script format, for every rendering: the text dump, the decoded model,
// the cross-reference and the card map.
//
// Layout (words are 16-bit big-endian):
//   CARD:         2 leading words, script list at level 0
//   HSPT:         hotspot count H, H records of 11 words (22 bytes) each followed by a script list at
//                 level 1
//   script list:  count S, S times: type word, command list one level deeper
//   command list: count C, C commands: opcode word, then by opcode
//                   7, 24: ignored word, variable, value
//                   17:    ignored word, external command, argument list
//                   8:     marker word (normally 2), variable, case count K,
//                          K times: case value (0xFFFF: the default case), command list two levels
//                          deeper than the branch
//                   other: argument list
//   argument list: count n, n words
//
// The levels are the indentation of the text dump's lines: a script's line stands at its list's level,
// a command's line at its list's level, a case's line one level and its "break;" two levels below its
// branch. No line may stand deeper than kMaxIndent: the reader checks every line before it hands it
// on, which also bounds its recursion.
//
// ScriptReader<Handler> reads the words and hands each piece to the handler (see ScriptHandler below
// for the calls). The handler chooses the rule for the end of the data and for a line nested too deep:
// - kAsPrinted (the dump): words past the end read as 0 and the reading goes on with them; what is
//   still owed once the data has ended is handed on in bulk (owedScripts and so on), since a small
//   damaged resource can owe gigabytes of lines. A branch whose marker is not 2 draws the warning
//   "if-then-else unknown value is not 2". A line too deep ends the reading through
//   error("Script nesting too deep").
// - kAsStored (the model, the cross-reference): the reading stops where the data ends and nothing is
//   made up for what is owed, nor checked; the innermost list open when the data ran out is handed on
//   as truncated. A line too deep stops the reading before the line: stopped() then holds the message
//   and the words the line had read, and nothing more is handed on except the ends of what is open.

#include "common/str.h"
#include "common/types.h"
#include "tool/name_list.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Common {
class ReadStream;
class SeekableReadStream;
} // namespace Common

enum {
    kOpcodeNameCount = 47,
    kMaxIndent = 255, // the indentation level is an 8-bit count
    kCardLeadingWords = 2,
    kHotspotRecordWords = 11,
    // The text dump's levels: a card's scripts stand at level 0, a hotspot's at level 1.
    kCardLevel = 0,
    kHotspotLevel = 1,
};

enum : uint16 {
    kOpcodeSwitchCard = 2,
    kOpcodeSetVariable = 7,
    kOpcodeSwitch = 8,
    kOpcodeExternalCommand = 17,
    kOpcodeIncrementVariable = 24,
    kOpcodeChangeStack = 27,
};

// The value that marks the default case of a branch, and the marker that should be a branch's first
// operand word (the dump reports any other value and reads on as if it were the marker).
enum : uint16 { kDefaultCaseValue = 0xFFFF, kSwitchMarker = 2 };

// The name of each opcode below kOpcodeNameCount; "empty" marks opcodes without one.
extern const char *const opcodeNames[kOpcodeNameCount];

// The names of numbers that a list lacks: var_<n>, xcmd_<n>, opcode_<n>, written to `out` by its
// write(data, size) and decimal(uint16) (a TextOutput, or see scriptName).
enum NumberKind { kVariableNumber, kExternalCommandNumber, kOpcodeNumber };
template <typename Output> void writeFallbackName(Output &out, NumberKind kind, uint16 number) {
    static const char *const kPrefixes[] = {"var_", "xcmd_", "opcode_"};
    static const size_t kLengths[] = {4, 5, 7};
    out.write(kPrefixes[kind], kLengths[kind]);
    out.decimal(number);
}
// The list's entry, or the fallback name; for kOpcodeNumber the dump's opcode name.
String scriptName(const NameList &names, NumberKind kind, uint16 number);

// The bytes of a stream, read a block at a time and taken apart into words in memory. A read that
// delivers less than asked marks the end of the data. From a stream that can seek, up to a block is
// read ahead and giveBack() moves the stream back over what was not taken; from one that cannot, only
// the bytes asked for are read, so that nothing past the reader's data is consumed.
class ScriptInput {
public:
    explicit ScriptInput(Common::ReadStream *stream);

    // Big-endian. False when the data ended before the word: it then reads as 0, or, when the end cut
    // it in half, as its one byte followed by 0 (that byte is kept, see cutByte).
    bool word(uint16 &value) {
        if (_end - _next < 2 && !refill(2)) {
            value = lastWord();
            return false;
        }
        value = (uint16)((_block[_next] << 8) | _block[_next + 1]);
        _next += 2;
        return true;
    }

    // The same, setting `ended` when the data ended before the word (and leaving it as it is otherwise).
    void word(uint16 &value, bool &ended) {
        if (_end - _next < 2 && !refill(2)) {
            value = lastWord();
            ended = true;
            return;
        }
        value = (uint16)((_block[_next] << 8) | _block[_next + 1]);
        _next += 2;
    }

    // Moves forward over `count` bytes, or to the end of the data if fewer are left.
    void skip(uint32 count);

    // Moves a stream that can seek back over the bytes read ahead but not taken.
    void giveBack();

    // Every byte has been taken and the stream has no more.
    bool ended() const { return _streamEnded && _next == _end; }

    // The byte of a word that the end of the data cut in half, if any.
    const std::vector<byte> &cutByte() const { return _cutByte; }

    // Appends every byte not yet taken, to the end of the stream, to `out`.
    void takeRest(std::vector<byte> &out);

private:
    // Keeps the bytes not yet taken, reads behind them; true when `needed` bytes are now held.
    bool refill(uint32 needed);
    // What a word cut off by the end reads as (see word), taking the byte that is left.
    uint16 lastWord();

    Common::ReadStream *_stream;
    Common::SeekableReadStream *_seekable; // the same stream when it can seek, else null
    std::unique_ptr<byte[]> _block;
    uint32 _next; // the first byte not yet taken
    uint32 _end;  // the end of the bytes held
    bool _streamEnded;
    std::vector<byte> _cutByte;
};

enum class ScriptRule { kAsPrinted, kAsStored };

// The message of a line nested too deep, and the reader's diagnostics (kAsPrinted): error() with it,
// and the warning of a branch marker that is not 2.
extern const char kScriptNestingTooDeep[];
[[noreturn]] void scriptNestingTooDeep();
void scriptMarkerWarning();

// The calls a handler takes, each with the level of its line; a handler derives from this and
// defines the ones it needs, and `static constexpr ScriptRule kRule`. Counts are as stored. A handler with
// kAsStored gets only words that were read: `read` says how many of an item's fixed words there are
// (fewer when the data ended) and the ends of lists say whether the data ran out in them.
struct ScriptHandler {
    void leadingWords(const uint16 *, int) {} // kAsStored only: a card's first words
    void hotspotsBegin(uint16) {}
    void hotspot(uint16, const uint16 *, int) {} // the record's index; its words with kAsStored
    void owedHotspots(uint16, uint16) {}         // kAsPrinted: the records from the first index on
    void hotspotEnd() {}
    void hotspotsEnd(bool) {}
    void scriptListBegin(uint, uint16) {}
    void script(uint, uint16) {}
    void owedScripts(uint, uint32) {} // kAsPrinted: that many scripts of type 0 without commands
    void scriptEnd() {}
    void scriptListEnd(bool) {}
    void commandListBegin(uint, uint16) {}
    void owedCommands(uint, uint32) {} // kAsPrinted: that many commands of opcode 0 and no argument
    void commandListEnd(bool) {}
    // fields: ignored word, variable, value
    void assignment(uint, uint16, const uint16 *, int) {}
    // fields: ignored word, external command; an argument list follows
    void externalCall(uint, const uint16 *, int) {}
    // an opcode without a form of its own; an argument list follows
    void call(uint, uint16) {}
    void argumentsBegin(uint16) {}
    void argument(uint16, uint16) {}
    void owedArguments(uint16, uint16) {} // kAsPrinted: zeros from the first index to the count
    void argumentsEnd(bool) {}
    void callEnd() {} // after the argument list, or where it would be
    // fields: marker, variable; the case list follows
    void branch(uint, const uint16 *, int) {}
    void casesBegin(uint16) {}
    void branchCase(uint, uint16) {}
    void owedCases(uint, uint32) {} // kAsPrinted: that many cases of value 0 with an empty body
    void caseEnd(uint) {}           // the level of the case's "break;" line
    void casesEnd(bool) {}
    void branchEnd(uint) {}
};

template <typename Handler> class ScriptReader {
public:
    static constexpr bool kStored = Handler::kRule == ScriptRule::kAsStored;

    ScriptReader(ScriptInput &input, Handler &handler) : _input(input), _handler(handler) {}

    // A whole CARD resource: the leading words (skipped by kAsPrinted), then the script list.
    void card() {
        if (kStored) {
            uint16 words[kCardLeadingWords];
            int read = fields(words, kCardLeadingWords);
            _handler.leadingWords(words, read);
        } else {
            _input.skip(kCardLeadingWords * 2);
        }
        scriptList(kCardLevel);
    }

    // A whole HSPT resource. The records' words are skipped by kAsPrinted.
    void hotspots() {
        uint16 count;
        // kAsPrinted: the count's own end of data is seen again by the first script list.
        if (!_input.word(count)) {
            _ended = true;
            if (kStored)
                return;
        }
        _handler.hotspotsBegin(count);
        for (uint16 i = 0; i < count; i++) {
            if (kStored) {
                uint16 words[kHotspotRecordWords];
                int read = fields(words, kHotspotRecordWords);
                if (read == 0)
                    break;
                _handler.hotspot(i, words, read);
            } else {
                if (_input.ended()) {
                    _handler.owedHotspots(i, count);
                    break;
                }
                _handler.hotspot(i, nullptr, 0);
                // A count larger than the records stops this at the end of the resource; the remaining
                // hotspots then read as empty script lists.
                _input.skip(kHotspotRecordWords * 2);
            }
            scriptList(kHotspotLevel);
            _handler.hotspotEnd();
        }
        _handler.hotspotsEnd(claim());
    }

    // One script list whose lines stand at `level`.
    void scriptList(uint level) {
        uint16 count;
        if (!word(count) && kStored)
            return;
        _handler.scriptListBegin(level, count);
        for (uint16 i = 0; i < count; i++) {
            if (!kStored && _ended) {
                line(level, nullptr, 0);
                _handler.owedScripts(level, count - i);
                break;
            }
            uint16 type;
            if (!word(type) && kStored)
                break;
            if (!line(level, &type, 1))
                break;
            _handler.script(level, type);
            commandList(level + 1);
            _handler.scriptEnd();
        }
        _handler.scriptListEnd(claim());
    }

    // One command list whose lines stand at `level`; each nesting level of branches is one further
    // call, bounded by the line check.
    void commandList(uint level) {
        uint16 count;
        if (!word(count) && kStored)
            return;
        _handler.commandListBegin(level, count);
        for (uint16 i = 0; i < count; i++) {
            if (!kStored && _ended) {
                line(level, nullptr, 0); // the check, before anything of the first owed line
                _handler.owedCommands(level, count - i);
                break;
            }
            if (!command(level))
                break;
        }
        _handler.commandListEnd(claim());
    }

    // What kAsStored stopped on, if anything (empty otherwise): the message, and the words that the
    // line too deep had read, in stored order.
    const char *stopMessage() const { return _stopped ? kScriptNestingTooDeep : nullptr; }
    const std::vector<uint16> &stopWords() const { return _stopWords; }
    // The data ended before the structure did.
    bool ended() const { return _ended; }

private:
    // kAsStored: false once the data has ended or the reading has stopped. kAsPrinted: always true.
    bool word(uint16 &value) {
        if (!kStored) {
            _input.word(value, _ended);
            return true;
        }
        if (_ended || _stopped)
            return false;
        if (_input.word(value))
            return true;
        _ended = true;
        return false;
    }

    // Up to `wanted` words into `out`; how many there are (always `wanted` for kAsPrinted).
    int fields(uint16 *out, int wanted) {
        if (!kStored) { // every word reads, as 0 past the end; only the commands' 2 or 3 fields come here
            assert(wanted == 2 || wanted == 3);
            word(out[0]);
            word(out[1]);
            if (wanted == 3)
                word(out[2]);
            return wanted;
        }
        int read = 0;
        while (read < wanted && word(out[read]))
            read++;
        return read;
    }

    // The check of a line at `level` whose item has read `words`: true when the line may be handed
    // on. kAsStored hands on what it read after the data ended without a check, as nothing more is
    // read.
    bool line(uint level, const uint16 *words, int count) {
        if (kStored && (_ended || _stopped))
            return !_stopped;
        if (level <= kMaxIndent)
            return true;
        if (!kStored)
            tooDeep();
        _stopped = true;
        _stopWords.assign(words, words + count);
        return false;
    }

    // Out of line: the hot path of line() stays small.
    [[noreturn]] static void tooDeep() { scriptNestingTooDeep(); }

    // The list whose loop ends here is the one the data ran out in, unless one nested in it is.
    bool claim() {
        if (!kStored || !_ended || _claimed)
            return false;
        _claimed = true;
        return true;
    }

    // False when nothing of a command could be read or the reading stopped on its line. Inlined in the
    // command list's loop: a dump is mostly this.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    bool
    command(uint level) {
        uint16 opcode;
        if (!word(opcode) && kStored)
            return false;
        uint16 words[4]; // the opcode and the fixed words of its form
        words[0] = opcode;
        switch (opcode) {
        case kOpcodeSwitch: {
            int read = 0;
            if (word(words[1])) {
                read = 1;
                if (!kStored && words[1] != kSwitchMarker)
                    markerWarning();
                read += word(words[2]) ? 1 : 0;
            }
            if (!line(level, words, 1 + read))
                return false;
            _handler.branch(level, words + 1, read);
            caseList(level);
            _handler.branchEnd(level);
            break;
        }
        case kOpcodeSetVariable:
        case kOpcodeIncrementVariable: {
            int read = fields(words + 1, 3);
            if (!line(level, words, 1 + read))
                return false;
            _handler.assignment(level, opcode, words + 1, read);
            break;
        }
        case kOpcodeExternalCommand: {
            int read = fields(words + 1, 2);
            if (!line(level, words, 1 + read))
                return false;
            _handler.externalCall(level, words + 1, read);
            arguments();
            _handler.callEnd();
            break;
        }
        default:
            if (!line(level, words, 1))
                return false;
            _handler.call(level, opcode);
            arguments();
            _handler.callEnd();
            break;
        }
        return true;
    }

    static void markerWarning() {
        scriptMarkerWarning();
    }

    void arguments() {
        uint16 count;
        if (!word(count) && kStored)
            return;
        _handler.argumentsBegin(count);
        for (uint16 i = 0; i < count; i++) {
            if (!kStored && _ended) {
                _handler.owedArguments(i, count);
                break;
            }
            uint16 value;
            if (!word(value) && kStored)
                break;
            _handler.argument(i, value);
        }
        _handler.argumentsEnd(claim());
    }

    // The cases of a branch whose line stands at `level`.
    void caseList(uint level) {
        uint16 count;
        if (!word(count) && kStored)
            return;
        _handler.casesBegin(count);
        for (uint16 i = 0; i < count; i++) {
            // Owed cases in bulk only where their lines may stand; deeper, the first one is read as
            // zeros and its line check ends the reading.
            if (!kStored && _ended && level + 2 <= kMaxIndent) {
                _handler.owedCases(level, count - i);
                break;
            }
            uint16 value;
            if (!word(value) && kStored)
                break;
            if (!line(level + 1, &value, 1))
                break;
            _handler.branchCase(level + 1, value);
            commandList(level + 2);
            line(level + 2, nullptr, 0);
            _handler.caseEnd(level + 2);
        }
        _handler.casesEnd(claim());
    }

    ScriptInput &_input;
    Handler &_handler;
    bool _ended = false;   // a read has come up short: the data has ended
    bool _claimed = false; // kAsStored: a list has been handed on as truncated
    bool _stopped = false; // kAsStored: a line was too deep
    std::vector<uint16> _stopWords;
};

#endif
