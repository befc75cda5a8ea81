/*
 * Holds the parts of script reading that do not depend on the handler: the opcode names, name
 * lookup, the reports for bad data and the block buffer behind ScriptInput. The unread bytes of
 * the block lie from _next up to _end, and refill() moves them to the front before reading more. A
 * read that delivers less than asked sets _streamEnded, after which the stream is not read again.
 */
#include "tool/script_reader.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"

#include <cstring>

// The index is the opcode, so the repeated "empty" entries hold places: removing one would shift
// every later name.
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

const char kScriptNestingTooDeep[] = "Script nesting too deep";

void scriptNestingTooDeep() {
    error("%s", kScriptNestingTooDeep);
}

// Only warns and returns, so an unexpected marker does not stop the reading.
void scriptMarkerWarning() {
    warning("if-then-else unknown value is not 2");
}

namespace {

// Collects a fallback name as text.
struct NameText {
    void write(const char *data, size_t size) { text.append(data, size); }
    void decimal(uint16 value) { text += std::to_string(value); }
    std::string text;
};

} // namespace

String scriptName(const NameList &names, NumberKind kind, uint16 number) {
    // For opcodes the names argument is ignored and the fixed table is used; the other kinds look
    // only in names.
    if (kind == kOpcodeNumber ? number < kOpcodeNameCount : number < names.size())
        return kind == kOpcodeNumber ? String(opcodeNames[number]) : names[number];
    NameText name;
    writeFallbackName(name, kind, number);
    return String(name.text.data(), (uint32)name.text.size());
}

namespace {

// How much of a stream that can seek is read at a time; memory stays at this, however large the
// resource.
const uint32 kInputBlockSize = 64 * 1024;

} // namespace

// The cast gives null for a stream that cannot seek, which later decides how far to read ahead.
// The block starts out empty, so the first request has to refill it.
ScriptInput::ScriptInput(Common::ReadStream *stream)
    : _stream(stream), _seekable(dynamic_cast<Common::SeekableReadStream *>(stream)),
      _block(new byte[kInputBlockSize]), _next(0), _end(0), _streamEnded(false) {}

// Uses up what is held, then refills for the remainder: skipping 22 bytes with 10 held leaves 12
// to fetch and pass. Requests are capped at the block size, so longer skips take several rounds.
// Running out of data ends the skip quietly.
void ScriptInput::skip(uint32 count) {
    while (_end - _next < count) {
        count -= _end - _next;
        _next = _end;
        if (_streamEnded)
            return;
        refill(count < kInputBlockSize ? count : kInputBlockSize);
    }
    _next += count;
}

void ScriptInput::giveBack() {
    // The cast comes before the minus sign because negating the unsigned difference would wrap to
    // a huge forward offset.
    if (_seekable && _end > _next)
        _seekable->seek(-(int32)(_end - _next), SEEK_CUR);
    _next = _end;
}

void ScriptInput::takeRest(std::vector<byte> &out) {
    out.insert(out.end(), _block.get() + _next, _block.get() + _end);
    _next = _end;
    while (!_streamEnded) {
        uint32 delivered = _stream->read(_block.get(), kInputBlockSize);
        // Only a short read ends the loop. If exactly one block is left, the first read is full
        // and a second one delivering 0 bytes ends it.
        _streamEnded = delivered < kInputBlockSize;
        out.insert(out.end(), _block.get(), _block.get() + delivered);
    }
    _end = 0;
}

// Returns whether needed bytes are now held. The caller must ask for more than is held and for no
// more than a block, as the sizes below are unsigned. With 1 byte kept and 2 needed, a seekable
// stream is asked for 65,535 bytes, another for 1.
bool ScriptInput::refill(uint32 needed) {
    if (_streamEnded) // past the end every word is asked for again: nothing to move or read
        return _end - _next >= needed;
    uint32 kept = _end - _next;
    // The old and new places can overlap, which memmove allows and memcpy does not.
    memmove(_block.get(), _block.get() + _next, kept);
    _next = 0;
    _end = kept;
    // A stream that cannot seek cannot take back what is read ahead: only what is needed is read.
    uint32 wanted = _seekable ? kInputBlockSize - kept : needed - kept;
    uint32 delivered = _stream->read(_block.get() + kept, wanted);
    _streamEnded = delivered < wanted;
    _end += delivered;
    return _end >= needed;
}

// For the end of the data, when fewer than two bytes remain. A lone byte becomes the high half of
// the word, so 0x12 gives 0x1200, and a copy of it is kept in _cutByte; with nothing left the word
// is 0.
uint16 ScriptInput::lastWord() {
    if (_next == _end)
        return 0;
    _cutByte.assign(1, _block[_next]);
    return (uint16)(_block[_next++] << 8);
}
