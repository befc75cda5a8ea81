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

#include <cassert>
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
    // Larger than the 64 KiB buffer of a TextOutput, which then hands a block on without a copy of it.
    static constexpr size_t kBlockSize = size_t(256) * 1024;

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
        Level &level = keyLevel();
        // The separator, the line break and the quoted name with its colon, put in one piece.
        const size_t indent = _compact ? 0 : _levels.size() * kIndent;
        if (char *at = room(indent + N + kSpaceRun + 5)) {
            char *end = at;
            if (level.members > 0)
                *end++ = ',';
            if (!_compact)
                end = putLineStart(end, indent);
            *end++ = '"';
            memcpy(end, name, N - 1);
            end += N - 1;
            *end++ = '"';
            *end++ = ':';
            if (!_compact)
                *end++ = ' ';
            commit((size_t)(end - at));
        } else {
            if (level.members > 0)
                putChar(',');
            if (!_compact)
                newLine(_levels.size());
            char piece[N + 3];
            piece[0] = '"';
            memcpy(piece + 1, name, N - 1);
            piece[N] = '"';
            piece[N + 1] = ':';
            piece[N + 2] = ' ';
            put(piece, _compact ? N + 2 : N + 3);
        }
        level.members++;
        level.keyPending = true;
    }

    void value(uint64 number);
    void value(int64 number);
    void value(uint32 number) { value((uint64)number); }
    void value(int32 number) { value((int64)number); }
    void value(uint16 number) {
        beforeValue(false);
        if (char *at = room(kWordDigits)) {
            commit((size_t)(putWord(at, number) - at));
        } else {
            char digits[kWordDigits];
            put(digits, (size_t)(putWord(digits, number) - digits));
        }
    }
    void value(bool flag);
    void value(const char *text); // NUL-terminated bytes
    void value(const char *bytes, size_t length);
    void value(const String &bytes);
    void null();

    // For a writer that knows the shape of a value and puts its bytes itself (the card objects of
    // scripts/script_json.cpp): beginPlacedValue() puts what comes before the next value (separator,
    // line break) as for a container; the value's bytes then go into room taken with takeRoom(), and its
    // lines are indented from depth() on. The writer's own levels do not change.
    void beginPlacedValue() { beforeValue(true); }
    size_t depth() const { return _levels.size(); }
    bool isCompact() const { return _compact; }
    // Room for at least `length` bytes (at most kBlockSize) after what is gathered, which is handed
    // over first when the block has less; `end` is set to where the room ends. Once the output has
    // failed, the room is scratch that is never written out. placed() counts the bytes written up to
    // `end`, and must come before the next takeRoom() or any other call.
    char *takeRoom(size_t length, char *&end);
    void placed(const char *end);
    // The quoted form of a string, as value() writes it, appended to `out`.
    static void appendQuoted(std::string &out, const char *bytes, size_t length);

    // A line break and `indent` spaces at `at`, which has room for kSpaceRun spaces more than that:
    // short indentation is copied in a run of fixed size, the bytes past it written over by what follows.
    static constexpr size_t kSpaceRun = 64;
    static char *putLineStart(char *at, size_t indent) {
        static const char kSpaces[kSpaceRun + 1] =
            "                                                                ";
        *at++ = '\n';
        if (indent <= kSpaceRun)
            memcpy(at, kSpaces, kSpaceRun);
        else
            memset(at, ' ', indent);
        return at + indent;
    }
    // The decimal digits of a 16-bit number at `at`, two at a time from a table of the pairs "00" to
    // "99": most numbers of a document are words of the scripts.
    static constexpr size_t kWordDigits = 5;
    static char *putWord(char *at, uint16 n) {
        static constexpr char kPairs[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        if (n < 10) {
            *at = (char)('0' + n);
            return at + 1;
        }
        if (n < 100) {
            memcpy(at, kPairs + 2 * (size_t)n, 2);
            return at + 2;
        }
        char *end = at + (n < 1000 ? 3 : n < 10000 ? 4 : 5);
        char *pair = end;
        while (n >= 100) {
            pair -= 2;
            memcpy(pair, kPairs + 2 * (size_t)(n % 100), 2);
            n /= 100;
        }
        if (n < 10)
            *--pair = (char)('0' + n);
        else
            memcpy(pair - 2, kPairs + 2 * (size_t)n, 2);
        return end;
    }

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

    void beforeValue(bool isContainer) {
        // A member's value follows its key, which has placed the separator and the line.
        if (!_levels.empty() && _levels.back().isObject) {
            assert(_levels.back().keyPending && "an object member needs its key first");
            _levels.back().keyPending = false;
            return;
        }
        beforeElement(isContainer);
    }
    // The same for the top-level value and the elements of arrays.
    void beforeElement(bool isContainer);
    // The level of the object whose member's key comes next.
    Level &keyLevel() {
        assert(!_levels.empty() && _levels.back().isObject && "a key belongs in an object");
        assert(!_levels.back().keyPending && "the previous key has no value");
        return _levels.back();
    }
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
