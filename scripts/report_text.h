#ifndef SCRIPTS_REPORT_TEXT_H
#define SCRIPTS_REPORT_TEXT_H

// The text of the reports made from a cross-reference (its table, the card map): put together in
// memory by hand instead of through printf, and handed to a FILE a block at a time.
//
// ReportOutput writes to a FILE it does not own. Once the FILE has failed, no more is handed to it:
// nothing would reach it, and the caller's own check of the FILE reports the failure.

#include "common/types.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// Text put together in memory, with what writeFallbackName needs: write(data, size) and decimal.
class TextBuffer {
public:
    void clear() { _size = 0; }
    size_t size() const { return _size; }
    const char *data() const { return _text.get(); }

    // `size` more bytes at the end, for the caller to fill in.
    char *append(size_t size) {
        char *at = room(size);
        _size += size;
        return at;
    }
    // Room for `size` more bytes at the end, for the caller to write into up to a point that it then
    // gives to setEnd.
    char *reserve(size_t size) { return room(size); }
    void setEnd(const char *end) {
        _size = end - _text.get();
        assert(_size <= _capacity);
    }
    void write(const char *data, size_t size) { memcpy(append(size), data, size); }
    void write(const std::string &text) { write(text.data(), text.size()); }
    void text(const char *s) { write(s, strlen(s)); }
    void character(char c) { *append(1) = c; }
    void decimal(uint32 n) {
        char *at = room(kMaxDigits);
        _size = std::to_chars(at, at + kMaxDigits, n).ptr - _text.get();
    }

    static constexpr size_t kMaxDigits = 10; // of a uint32

private:
    // The place for `size` more bytes.
    char *room(size_t size) {
        if (size > _capacity - _size)
            grow(size);
        return _text.get() + _size;
    }
    void grow(size_t size) {
        _capacity = std::max({_capacity * 2, _size + size, kFirstCapacity});
        std::unique_ptr<char[]> text(new char[_capacity]);
        if (_size > 0)
            memcpy(text.get(), _text.get(), _size);
        _text = std::move(text);
    }

    static constexpr size_t kFirstCapacity = 256;

    std::unique_ptr<char[]> _text; // _capacity bytes, of which the first _size hold the text
    size_t _capacity = 0;
    size_t _size = 0;
};

// The lines of a report, handed to the FILE in blocks of about kBlockSize bytes.
class ReportOutput : public TextBuffer {
public:
    explicit ReportOutput(FILE *file) : _file(file), _failed(ferror(file) != 0) {}
    ~ReportOutput() { deliver(); }
    ReportOutput(const ReportOutput &) = delete;
    ReportOutput &operator=(const ReportOutput &) = delete;

    void endLine() {
        character('\n');
        if (size() >= kBlockSize)
            deliver();
    }
    // Room for a line of up to `size` bytes, its newline included, written in place up to `end`,
    // where endLine(end) ends it.
    char *lineRoom(size_t size) { return reserve(size); }
    void endLine(char *end) {
        *end++ = '\n';
        setEnd(end);
        if (size() >= kBlockSize)
            deliver();
    }
    // Whether the FILE had failed when a block was last handed to it.
    bool failed() const { return _failed; }
    // Hands the rest to the FILE. Returns the system's reason for the write that failed here (the
    // caller's OutputFile cannot learn it from the FILE), or 0.
    int finish() {
        deliver();
        return _error;
    }

private:
    // 256 KiB: a quarter of the writes that 64 KiB blocks took made `mohawk xref` of the benchmark's
    // archive to a file about 8% faster.
    static constexpr size_t kBlockSize = 256 * 1024;

    void deliver() {
        if (!_failed) {
            errno = 0;
            if (fwrite(data(), 1, size(), _file) != size())
                _error = errno != 0 ? errno : EIO;
            _failed = ferror(_file) != 0;
        }
        clear();
    }

    FILE *_file;
    bool _failed;
    int _error = 0;
};

#endif
