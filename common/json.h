#ifndef COMMON_JSON_H
#define COMMON_JSON_H

// JsonWriter: writes one JSON document, pretty-printed with a fixed layout so that two documents can
// be compared line by line with diff.
//
// Layout: every member of an object and every element of an array on a line of its own, indented by
// kIndent spaces per level; "key": value with one space after the colon; an empty object or array as
// {} or []. An array begun with beginInlineArray holds only numbers, strings, booleans and nulls and
// stands on one line: [1, 2, 3]. The document ends with one newline (finish()).
//
// Compact layout (compact()): no indentation and no space after a colon or a comma; the only line
// breaks are before each element of an array that is a member of the top-level object, and before
// that array's "]", so that each such element stands on a line of its own:
//     {"archive":{"path":"a.mhk"},"cards":[
//     {"id":1},
//     {"id":2}
//     ]}
//
// Strings are byte strings: every byte from 0x20 to 0x7E stands as itself, with " and \ escaped by a
// backslash; every other byte b stands as \u00XX with XX the two lowercase hex digits of b, so any
// sequence of bytes, NULs included, gives valid JSON from which the bytes can be read back exactly
// (each code point below 256 is one byte).
//
// Output is appended to a std::string, or goes to a FILE (not closed here) or a sink function in
// blocks: the writer gathers kBlockSize bytes and hands them over in one piece, and what it holds at
// flush() and finish(). A write that fails (the FILE's, or a sink that answers false) is remembered:
// ok() turns false and stays false, and from then on nothing more is formatted or written, so a
// document owed to a dead output costs only the calls that walk it. A sink may also stop the writer
// by throwing; the writer is then left as it stood and may only be destroyed. Calls out of order (a
// value in an object without its key, an end without a begin) are programming errors and fail an
// assertion.

#include "common/types.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class String;

class JsonWriter {
public:
    static constexpr int kIndent = 2;
    static constexpr size_t kBlockSize = 65536;

    // Takes `length` bytes; false when they could not be written.
    typedef std::function<bool(const char *data, size_t length)> Sink;

    explicit JsonWriter(FILE *file);
    explicit JsonWriter(std::string *buffer);
    explicit JsonWriter(Sink sink);
    ~JsonWriter();

    // Writes the compact layout (above) in place of the indented one; called before the first value.
    void compact() { _compact = true; }

    void beginObject();
    void endObject();
    void beginArray();
    void beginInlineArray();
    void endArray();

    // The name of the next member of the current object: one of the program's own names, a literal
    // of printable ASCII without " or \, which is written as it stands (nothing to escape or measure).
    template <size_t N> void key(const char (&name)[N]) {
        static_assert(N > 1, "a key is not empty");
        // The quoted name and the colon, put in one piece.
        char piece[N + 3];
        piece[0] = '"';
        memcpy(piece + 1, name, N - 1);
        piece[N] = '"';
        piece[N + 1] = ':';
        piece[N + 2] = ' ';
        beginKey();
        put(piece, _compact ? N + 2 : N + 3);
    }

    void value(uint64 number);
    void value(int64 number);
    void value(uint32 number) { value((uint64)number); }
    void value(int32 number) { value((int64)number); }
    void value(uint16 number) { value((uint64)number); }
    void value(bool flag);
    void value(const char *text); // NUL-terminated bytes
    void value(const char *bytes, size_t length);
    void value(const String &bytes);
    void null();

    // Hands the gathered bytes to the FILE or the sink (a FILE is not flushed itself). Returns ok().
    bool flush();

    // Ends the document with its newline, hands the gathered bytes over and flushes a FILE. The
    // document must be complete (one top-level value, every object and array ended). Returns ok().
    bool finish();

    // False once a write has failed.
    bool ok() const { return _ok; }

    JsonWriter(const JsonWriter &) = delete;
    JsonWriter &operator=(const JsonWriter &) = delete;

private:
    struct Level {
        bool isObject;
        bool isInline;
        size_t members;  // values written so far at this level
        bool keyPending; // an object member's key has been written, its value not yet
    };

    void beforeValue(bool isContainer);
    // The separator and line break before a key, and the member counted.
    void beginKey();
    void open(char bracket, bool isObject, bool isInline);
    void close(char bracket, bool isObject);
    void newLine(size_t depth);
    // The line break and indentation to `depth` of the indented layout; in the compact one a bare line
    // break when `breaksWhenCompact`, else nothing.
    void lineBreak(size_t depth, bool breaksWhenCompact);
    // The compact layout breaks lines among the elements of arrays at this depth (the members of the
    // top-level object stand at depth 1).
    static constexpr size_t kCompactLineDepth = 2;
    void writeString(const char *bytes, size_t length);
    template <typename Number> void number(Number number);
    // Most pieces are a few bytes and fit in the block: those are copied here, the rest by putSlow.
    void put(const char *data, size_t length) {
        if (_ok && !_buffer && length < kBlockSize - _blockUsed) {
            memcpy(_block.get() + _blockUsed, data, length);
            _blockUsed += length;
            return;
        }
        putSlow(data, length);
    }
    void putSlow(const char *data, size_t length);
    void putChar(char c) {
        if (_ok && !_buffer && _blockUsed + 1 < kBlockSize) {
            _block[_blockUsed++] = c;
            return;
        }
        putSlow(&c, 1);
    }
    // Where `length` bytes may be written straight into the block, or null when they do not fit (or
    // the output is a string or has failed); commit() counts what was written there.
    char *room(size_t length) {
        return _ok && !_buffer && length < kBlockSize - _blockUsed ? _block.get() + _blockUsed : nullptr;
    }
    void commit(size_t length) { _blockUsed += length; }

    FILE *_file;
    std::string *_buffer;           // the caller's string, or null for a FILE or a sink
    std::unique_ptr<char[]> _block; // kBlockSize bytes for a FILE or a sink
    size_t _blockUsed;
    Sink _sink;
    std::vector<Level> _levels;
    bool _hasRoot; // the top-level value has been begun
    bool _ok;
    bool _compact = false;
};

#endif
