#ifndef SCRIPTS_HTML_H
#define SCRIPTS_HTML_H

// A page of the site: our own markup is appended as it is, and every byte that comes from an archive
// (names, paths) goes through the escaping for where it stands. A page made with a file is written to
// it in blocks of kBlock bytes as it grows, so that memory holds a block and not the page; one made
// without holds the whole page in page().
//
// Archive bytes are read as Latin-1, as the JSON form and the card map read them, and written as
// UTF-8, the pages' encoding:
//   text      & < > as character references; tab and line feed as they are; the other control bytes
//             (0x00..0x1F, 0x7F) as the Unicode control pictures (U+2400 + byte, U+2421), since HTML
//             allows none of them in a page, not even as a reference; 0x80..0xFF as the character of
//             the same number.
//   attribute the same, with " and ' as references too (values are always written in double quotes).
// No archive byte is ever part of a URL: every link is made of numbers (card-12.html#hotspot-0).

#include "common/str.h"
#include "common/types.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

class Html {
public:
    enum { kBlock = 64 * 1024 };

    Html() = default;
    explicit Html(FILE *file) : _file(file) {}
    Html(const Html &) = delete;
    Html &operator=(const Html &) = delete;

    // Our own markup, unchanged. An array of chars is a string literal, without its final NUL: its
    // length is known where it is written. A pointer (or an array of unknown length) is measured; it
    // is a template of its own so that a literal never takes it (a plain function would win).
    template <size_t N>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    Html &
    raw(const char (&markup)[N]) {
        return put(markup, N - 1);
    }
    Html &raw(const char *markup, size_t size) {
        return put(markup, size);
    }
    template <typename Text,
              typename = std::enable_if_t<std::is_convertible<Text, const char *>::value &&
                                          std::extent<std::remove_reference_t<Text>>::value == 0>>
    Html &raw(Text &&markup) {
        const char *text = markup;
        return put(text, strlen(text));
    }
    Html &raw(const std::string &markup) {
        return put(markup.data(), markup.size());
    }
    Html &raw(char c) {
        if (_used == _capacity)
            makeRoom(1);
        _data[_used++] = c;
        return *this;
    }
    // `count` tabs.
    Html &tabs(size_t count) {
        if (_capacity - _used < count)
            makeRoom(count);
        memset(_data.get() + _used, '\t', count);
        _used += count;
        return *this;
    }
    // The decimal digits, written straight into the page, two at a time: the pages are mostly numbers.
    Html &number(uint64 value) {
        size_t count = 1;
        uint64 rest = value;
        for (; rest >= 100; rest /= 100)
            count += 2;
        count += rest >= 10;
        if (_capacity - _used < count)
            makeRoom(count);
        char *digit = _data.get() + _used + count;
        while (value >= 100) {
            digit -= 2;
            memcpy(digit, kDigitPairs + 2 * (value % 100), 2);
            value /= 100;
        }
        if (value >= 10)
            memcpy(digit - 2, kDigitPairs + 2 * value, 2);
        else
            digit[-1] = (char)('0' + value);
        _used += count;
        return *this;
    }

    // Archive bytes as text content.
    Html &text(const char *data, size_t size) {
        return escaped(data, size, Context::kText);
    }
    Html &text(const String &bytes) {
        return text(bytes.c_str(), bytes.size());
    }
    // Archive bytes inside a double-quoted attribute value.
    Html &attribute(const char *data, size_t size) {
        return escaped(data, size, Context::kAttribute);
    }
    Html &attribute(const String &bytes) {
        return attribute(bytes.c_str(), bytes.size());
    }
    // Archive bytes inside a double-quoted JavaScript string: read and written as for text, with
    // \ and " escaped by a backslash, tab and line feed as \t and \n, and & < > as they are (the
    // script puts them in a page as text).
    Html &scriptString(const char *data, size_t size);
    Html &scriptString(const String &bytes) {
        return scriptString(bytes.c_str(), bytes.size());
    }
    // A path typed by the user: as it is when it is valid UTF-8 (as a terminal shows it), else as
    // archive bytes.
    Html &path(const std::string &bytes);

    // The page so far (made without a file) or what is not written yet.
    std::string page() const {
        return std::string(_data.get(), _used);
    }

    // A page held in memory and made again and again (the lines of one card after another): clear()
    // lets its bytes go and keeps its block. Past holdAtMost()'s limit, what comes is let go as it
    // comes and overflowed() says so, so that memory holds the limit whatever the page would be.
    void clear() {
        _used = 0;
        _overflowed = false;
    }
    void holdAtMost(size_t limit) {
        _limit = limit;
    }
    bool overflowed() const {
        return _overflowed;
    }
    // The bytes of a page held in memory, appended. To a page made with a file they are written
    // straight after what stands before them, not copied into its block.
    Html &raw(const Html &held);

    // Writes out what the file has not received yet. Returns 0, or the errno of the first write to
    // the file that failed.
    int finish();

private:
    static const char kDigitPairs[201]; // "00" to "99"
    // Inlined wherever markup is written, so that a literal's copy is a few moves.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    Html &
    put(const char *data, size_t size) {
        if (_capacity - _used < size)
            makeRoom(size);
        memcpy(_data.get() + _used, data, size);
        _used += size;
        return *this;
    }
    // Makes room for `size` more bytes: writes the block out to the file, or grows the page.
    void makeRoom(size_t size);
    void write();
    enum class Context { kText, kAttribute, kScript };
    Html &escaped(const char *data, size_t size, Context context);

    std::unique_ptr<char[]> _data;
    size_t _used = 0;
    size_t _capacity = 0;
    FILE *_file = nullptr;
    int _writeErrno = 0;
    size_t _limit = SIZE_MAX; // of a page held in memory
    bool _overflowed = false;
};

#endif
