/*
 * Writes one JSON document, call by call, to a FILE, a string or a sink function. A value first
 * gets its comma and line break from the state of the innermost open level, then its text; the
 * begin and end calls push and pop these levels and must pair up. Text for a file or sink gathers
 * in a block that is passed on as it fills, while text for a string is appended to it. A failed
 * write clears _ok for good and later output is dropped, so checking the result of finish() at the
 * end is enough.
 */
#include "common/json.h"

#include "common/str.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <utility>

JsonWriter::JsonWriter(FILE *file)
    : _file(file), _buffer(nullptr), _block(new char[kBlockSize]), _blockUsed(0), _hasRoot(false), _ok(true) {
    assert(file);
}

// No block is made here, since text goes straight to the string; takeRoom() makes one if it is
// needed.
JsonWriter::JsonWriter(std::string *buffer)
    : _file(nullptr), _buffer(buffer), _blockUsed(0), _hasRoot(false), _ok(true) {
    assert(buffer);
}

JsonWriter::JsonWriter(Sink sink)
    : _file(nullptr), _buffer(nullptr), _block(new char[kBlockSize]), _blockUsed(0), _sink(std::move(sink)),
      _hasRoot(false), _ok(true) {
    assert(_sink);
}

// Nothing is flushed here: bytes still in the block are lost unless finish() has run.
JsonWriter::~JsonWriter() = default;

void JsonWriter::putSlow(const char *data, size_t length) {
    if (!_ok)
        return;
    if (_buffer) {
        _buffer->append(data, length);
        return;
    }
    while (length > 0) {
        size_t room = kBlockSize - _blockUsed;
        size_t taken = length < room ? length : room;
        memcpy(_block.get() + _blockUsed, data, taken);
        _blockUsed += taken;
        data += taken;
        length -= taken;
        // Also covers a block that placed() left exactly full: that pass copies nothing, flushes,
        // and the next pass has room.
        if (_blockUsed == kBlockSize && !flush())
            return;
    }
}

bool JsonWriter::flush() {
    if (_buffer || _blockUsed == 0 || !_ok)
        return _ok;
    size_t length = _blockUsed;
    // Reset before the write, so the block counts as empty even when the write fails.
    _blockUsed = 0;
    if (_file)
        _ok = fwrite(_block.get(), 1, length, _file) == length;
    else
        _ok = _sink(_block.get(), length);
    return _ok;
}

void JsonWriter::newLine(size_t depth) {
    if (!_ok)
        return;
    const size_t indent = depth * kIndent;
    if (char *at = room(1 + indent + kSpaceRun)) {
        commit((size_t)(putLineStart(at, indent) - at));
        return;
    }
    putChar('\n');
    const std::string spaces(indent, ' ');
    put(spaces.data(), spaces.size());
}

void JsonWriter::lineBreak(size_t depth, bool breaksWhenCompact) {
    if (!_compact)
        newLine(depth);
    else if (breaksWhenCompact)
        putChar('\n');
}

// Puts the separator and line break that come before an element of an array, or marks the top-level
// value begun.
void JsonWriter::beforeElement(bool isContainer) {
    if (_levels.empty()) {
        assert(!_hasRoot && "a document holds one top-level value");
        _hasRoot = true;
        return;
    }
    Level &level = _levels.back();
    assert(!(level.isInline && isContainer) && "an inline array holds only plain values");
    (void)isContainer;
    if (level.members > 0) {
        putChar(',');
        if (level.isInline && !_compact)
            putChar(' ');
    }
    // The depth is the number of open levels, so elements of the top-level container are indented
    // by one step. The compact layout breaks only at kCompactLineDepth.
    if (!level.isInline)
        lineBreak(_levels.size(), _levels.size() == kCompactLineDepth);
    level.members++;
}

void JsonWriter::open(char bracket, bool isObject, bool isInline) {
    // Must come before the push, so that the comma and line break are those of the enclosing
    // level.
    beforeValue(true);
    putChar(bracket);
    _levels.push_back(Level{isObject, isInline, 0, false});
}

void JsonWriter::close(char bracket, bool isObject) {
    assert(!_levels.empty() && _levels.back().isObject == isObject && "end without its begin");
    Level level = _levels.back();
    assert(!level.keyPending && "the last key has no value");
    _levels.pop_back();
    // The level is already popped, so the bracket lines up with the line that opened the
    // container. An empty container stays closed up, as [] or {}.
    if (level.members > 0 && !level.isInline)
        lineBreak(_levels.size(), !level.isObject && _levels.size() + 1 == kCompactLineDepth);
    putChar(bracket);
}

void JsonWriter::beginObject() {
    open('{', true, false);
}
void JsonWriter::endObject() {
    close('}', true);
}
void JsonWriter::beginArray() {
    open('[', false, false);
}
void JsonWriter::beginInlineArray() {
    open('[', false, true);
}
void JsonWriter::endArray() {
    close(']', false);
}

// The digits go straight into the block when it has room for the longest number.
template <typename Number> void JsonWriter::number(Number number) {
    beforeValue(false);
    // Enough for both extremes: 18446744073709551615 and -9223372036854775808 each take 20
    // characters, so to_chars cannot run out of space.
    const size_t kLongest = 20;
    if (char *at = room(kLongest)) {
        commit((size_t)(std::to_chars(at, at + kLongest, number).ptr - at));
        return;
    }
    char text[kLongest];
    put(text, (size_t)(std::to_chars(text, text + sizeof(text), number).ptr - text));
}

void JsonWriter::value(uint64 number) {
    this->number(number);
}

void JsonWriter::value(int64 number) {
    this->number(number);
}

void JsonWriter::value(bool flag) {
    beforeValue(false);
    if (flag)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::value(const char *text) {
    assert(text);
    value(text, strlen(text));
}

void JsonWriter::value(const char *bytes, size_t length) {
    beforeValue(false);
    writeString(bytes, length);
}

void JsonWriter::value(const String &bytes) {
    value(bytes.c_str(), bytes.size());
}

void JsonWriter::null() {
    beforeValue(false);
    put("null", 4);
}

namespace {

// The bytes that stand as themselves in a string.
struct PlainBytes {
    bool plain[256] = {};
    constexpr PlainBytes() {
        for (int b = 0x20; b <= 0x7E; b++)
            plain[b] = b != '"' && b != '\\';
    }
};
constexpr PlainBytes kPlainBytes;

} // namespace

// Printable ASCII runs are put in one piece; every other byte becomes its own escape.
void JsonWriter::writeString(const char *bytes, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    if (!_ok)
        return;
    size_t plainRun = 0;
    while (plainRun < length && kPlainBytes.plain[(byte)bytes[plainRun]])
        plainRun++;
    if (plainRun == length) {
        // Most strings (names, opcode names) need no escape: quoted and put in one piece.
        if (char *at = room(length + 2)) {
            at[0] = '"';
            memcpy(at + 1, bytes, length);
            at[length + 1] = '"';
            commit(length + 2);
            return;
        }
    }
    put("\"", 1);
    size_t runStart = 0;
    // The leading plain bytes are known but not yet written; runStart is still 0, so the first put
    // includes them. For a"b the loop starts at 1, puts a, then the escaped quote, and the b
    // follows after the loop.
    for (size_t i = plainRun; i < length; i++) {
        byte b = (byte)bytes[i];
        if (kPlainBytes.plain[b])
            continue;
        put(bytes + runStart, i - runStart);
        runStart = i + 1;
        if (b == '"' || b == '\\') {
            char escape[2] = {'\\', (char)b};
            put(escape, 2);
        } else {
            char escape[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            put(escape, 6);
        }
    }
    put(bytes + runStart, length - runStart);
    put("\"", 1);
}

// Gives a place for at least length bytes, even after a failure, so the caller can write without
// checking. The caller then passes the end of its text to placed(), with no other output in
// between.
char *JsonWriter::takeRoom(size_t length, char *&end) {
    assert(length <= kBlockSize);
    if (!_block)
        _block.reset(new char[kBlockSize]); // a string's room, appended to it by placed()
    if (!_ok || _buffer)
        _blockUsed = 0;
    else if (kBlockSize - _blockUsed < length)
        flush();
    if (!_ok)
        _blockUsed = 0;
    end = _block.get() + kBlockSize;
    return _block.get() + _blockUsed;
}

void JsonWriter::placed(const char *end) {
    const size_t length = (size_t)(end - (_block.get() + _blockUsed));
    // After a failure the bytes are left uncounted, and the next takeRoom() hands out the same
    // space again.
    if (!_ok)
        return;
    if (_buffer)
        _buffer->append(_block.get(), length);
    else
        _blockUsed += length;
}

void JsonWriter::appendQuoted(std::string &out, const char *bytes, size_t length) {
    // Built apart from out, so bytes may point into out itself. finish() is not called, as a lone
    // literal is no document and needs no final newline.
    std::string quoted;
    JsonWriter json(&quoted);
    json.writeString(bytes, length);
    out += quoted;
}

bool JsonWriter::finish() {
    assert(_hasRoot && _levels.empty() && "the document is not complete");
    put("\n", 1);
    flush();
    // fwrite may only have filled the stream's own buffer; flushing it here brings out late errors
    // such as a full disk.
    if (_file && fflush(_file) != 0)
        _ok = false;
    if (_file && ferror(_file))
        _ok = false;
    return _ok;
}
