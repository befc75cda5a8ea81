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
// were produced. TextOutputs may be nested; they are destroyed in the reverse order of their creation.
//
// The FILE is not owned. It may be anything fwrite accepts: standard output, a file opened by the
// caller, or a stream of the caller's own (fopencookie) that refuses writes past some size.

#include "common/types.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

enum { kTextOutputBufferSize = 64 * 1024 };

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
    void decimal(uint16 value);
    void tabs(uint8 count);
    // `count` copies of the `size` bytes at `data`, written a buffer at a time.
    void repeat(const char *data, size_t size, uint64 count);

    // Writes everything held and flushes the FILE; a failure ends the process through error().
    void flush();

private:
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
    TextOutput *_enclosing; // the TextOutput that was the innermost before this one
};

#endif
