#ifndef TOOL_TEXT_OUTPUT_H
#define TOOL_TEXT_OUTPUT_H

// The dump's text output: a buffer of kTextOutputBufferSize bytes in front of a FILE, written out with
// one large fwrite each time it fills, and the small formatting the dump needs (16-bit decimals, runs
// of tabs, repeated lines) done by hand instead of through printf.
//
// A write that fails is an error: at the first one, the held text is dropped, nothing more is written
// and the process ends through error("Could not write to <name>: <reason>"). flush() checks the FILE's
// own flush as well, so a run that ends with flush() has either delivered every byte or said so.
//
// While a TextOutput lives, `warning` and `error` flush it before writing their line (through the
// diagnostics' output flush hook), so a terminal shows the text and the messages in the order they
// were produced. Several may live at once on a thread, and go in any order: each one leaves the
// thread's chain of live outputs when it goes, and the hook that was there before the first one is
// put back when the last one goes. A TextOutput belongs to the thread that made it.
//
// The FILE is not owned. It may be anything fwrite accepts: standard output, a file opened by the
// caller, or a stream of the caller's own (fopencookie) that refuses writes past some size.

#include "common/types.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

enum { kTextOutputBufferSize = 64 * 1024 };

// A text of at most kCapacity characters held in kCapacity bytes of its own, so that
// TextOutput::writeShort takes it with one fixed-size copy that stays inside it.
class ShortText {
public:
    enum : size_t { kCapacity = 32 };

    ShortText() = default;
    // The text must be at most kCapacity characters long.
    explicit ShortText(const char *text);

    const char *data() const { return _text; }
    size_t size() const { return _size; }

private:
    char _text[kCapacity] = {};
    size_t _size = 0;
};

class TextOutput {
public:
    static const char *const kStandardOutputName; // "standard output"

    // `name` says in the failure message where the text was going; the pointer is kept, not copied.
    explicit TextOutput(FILE *file = stdout, const char *name = kStandardOutputName);
    // Writes what is still held without checking the result: call flush() to have it checked.
    ~TextOutput();
    TextOutput(const TextOutput &) = delete;
    TextOutput &operator=(const TextOutput &) = delete;

    void write(const char *data, size_t size) {
        if (size <= kTextOutputBufferSize - _used) {
            memcpy(_buffer.get() + _used, data, size);
            _used += size;
        } else {
            writeLarge(data, size);
        }
    }
    void text(const char *s) { write(s, strlen(s)); }
    void character(char c) {
        if (_used == kTextOutputBufferSize)
            spill();
        _buffer[_used++] = c;
    }
    // Unsigned decimal, no leading zeros.
    void decimal(uint16 value) {
        if (kTextOutputBufferSize - _used < kSlack)
            spill();
        if (value < 10) { // scripts are full of small numbers
            _buffer[_used++] = (char)('0' + value);
            return;
        }
        _used += storeDigits(_buffer.get() + _used, value);
    }
    void tabs(uint8 count) {
        if (count <= kSlack && kTextOutputBufferSize - _used >= kSlack) {
            memcpy(_buffer.get() + _used, tabRun(), kSlack); // one fixed-size copy, cut by the count
            _used += count;
        } else {
            write(tabRun(), count);
        }
    }
    // One fixed-size copy of the text's whole room, of which its characters count.
    void writeShort(const ShortText &text) {
        if (kTextOutputBufferSize - _used < kSlack)
            spill();
        memcpy(_buffer.get() + _used, text.data(), ShortText::kCapacity);
        _used += text.size();
    }
    // `count` copies of the `size` bytes at `data`, written a buffer at a time.
    void repeat(const char *data, size_t size, uint64 count);

    // Writes everything held and flushes the FILE; a failure ends the process through error().
    void flush();

    // What a write that fails does once the held text is dropped: by default error("Could not write
    // to <name>: <reason>"). A program installs its own to word the message its way; it must not
    // return (it throws, or ends the process). Null brings the default back; returns the previous one.
    typedef void (*WriteFailureHandler)(const char *name, int errorNumber);
    static WriteFailureHandler setWriteFailureHandler(WriteFailureHandler handler);

    // The longest text that the fixed-size copies above take.
    static const size_t kSlack = ShortText::kCapacity;

private:
    static const char kDigitPairs[201]; // "00" to "99"
    static const char *tabRun();        // 255 tabs

    // Stores the digits of a number of at least 10 at `out`, followed by zeros up to 8 bytes in all
    // (the next text overwrites them); returns how many digits there are. All five digits are worked
    // out and the leading zeros dropped, so that no branch depends on the number's length, which in a
    // dump changes from one number to the next.
    static size_t storeDigits(char *out, uint16 value) {
        size_t hundreds = value / 100;
        uint16 middle, low;
        memcpy(&middle, kDigitPairs + (hundreds % 100) * 2, 2);
        memcpy(&low, kDigitPairs + (size_t)(value % 100) * 2, 2);
        size_t length = 2 + (value >= 100) + (value >= 1000) + (value >= 10000);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint64 digits = (uint64)('0' + hundreds / 100) | (uint64)middle << 8 | (uint64)low << 24;
        digits >>= 8 * (5 - length);
        memcpy(out, &digits, 8);
#else
        char digits[8] = {(char)('0' + hundreds / 100)};
        memcpy(digits + 1, &middle, 2);
        memcpy(digits + 3, &low, 2);
        memcpy(out, digits + 5 - length, length);
#endif
        return length;
    }

    void spill(); // writes the full buffer out
    void writeLarge(const char *data, size_t size);
    void deliver(const char *data, size_t size); // fwrite, checked
    void fail(int errorNumber);
    static void flushAll();

    FILE *_file;
    const char *_name;
    std::unique_ptr<char[]> _buffer;
    size_t _used;
    bool _failed;           // a write has failed: everything after it is dropped
    TextOutput *_enclosing; // the next live TextOutput of the thread, made before this one
};

// A FILE in memory that collects what is written to it, for text wanted as a string (a TextOutput
// on it, or any writer of a FILE). A FILE that cannot be made stops through error().
class CollectedText {
public:
    CollectedText();
    ~CollectedText();
    CollectedText(const CollectedText &) = delete;
    CollectedText &operator=(const CollectedText &) = delete;

    FILE *file() const { return _file; }
    // Everything written so far.
    std::string text();
    // The same, handed over: the text starts again empty.
    std::string take();

private:
    // The text, appended to by the FILE's writes (no buffer grown and zeroed as by open_memstream).
    std::string _text;
    FILE *_file;
};

#endif
