#ifndef SCRIPTS_REPORT_TEXT_H
#define SCRIPTS_REPORT_TEXT_H

// The text of the reports made from a cross-reference (its table, the card map): put together in
// memory by hand instead of through printf, and handed to a FILE a block at a time.
//
// ReportOutput writes to a FILE it does not own. Once the FILE has failed, no more is handed to it:
// nothing would reach it, and the caller's own check of the FILE reports the failure.

#include "common/types.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

// Text put together in memory, with what writeFallbackName needs: write(data, size) and decimal.
class TextBuffer {
public:
    void clear() { _size = 0; }
    size_t size() const { return _size; }
    const char *data() const { return _text.data(); }

    void write(const char *data, size_t size) {
        memcpy(room(size), data, size);
        _size += size;
    }
    void write(const std::string &text) { write(text.data(), text.size()); }
    void text(const char *s) { write(s, strlen(s)); }
    void character(char c) {
        *room(1) = c;
        _size++;
    }
    void spaces(size_t count) {
        memset(room(count), ' ', count);
        _size += count;
    }
    void decimal(uint32 n) {
        char *at = room(kMaxDigits);
        _size = std::to_chars(at, at + kMaxDigits, n).ptr - _text.data();
    }
    // Moves the text from `at` on `count` places on and puts spaces in the gap.
    void insertSpaces(size_t at, size_t count) {
        room(count);
        memmove(&_text[at + count], &_text[at], _size - at);
        memset(&_text[at], ' ', count);
        _size += count;
    }

private:
    static constexpr size_t kMaxDigits = 10; // of a uint32

    // The place for `size` more bytes.
    char *room(size_t size) {
        if (_size + size > _text.size())
            _text.resize(std::max(_text.size() * 2, _size + size));
        return &_text[_size];
    }

    std::string _text; // its size is the room; the text is its first _size bytes
    size_t _size = 0;
};

// The lines of a report, handed to the FILE in blocks of about kBlockSize bytes.
class ReportOutput : public TextBuffer {
public:
    explicit ReportOutput(FILE *file) : _file(file) {}
    ~ReportOutput() { deliver(); }
    ReportOutput(const ReportOutput &) = delete;
    ReportOutput &operator=(const ReportOutput &) = delete;

    void endLine() {
        character('\n');
        if (size() >= kBlockSize)
            deliver();
    }
    bool failed() const { return ferror(_file) != 0; }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    void deliver() {
        if (!failed())
            fwrite(data(), 1, size(), _file);
        clear();
    }

    FILE *_file;
};

#endif
