#ifndef SCRIPTS_HTML_H
#define SCRIPTS_HTML_H

// A page of the site put together in memory: our own markup is appended as it is, and every byte
// that comes from an archive (names, paths) goes through the escaping for where it stands.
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
#include <string>

class Html {
public:
    // Our own markup, unchanged.
    Html &raw(const char *markup) {
        _page += markup;
        return *this;
    }
    Html &raw(const std::string &markup) {
        _page += markup;
        return *this;
    }
    Html &number(uint64 value);

    // Archive bytes as text content.
    Html &text(const char *data, size_t size) { return escaped(data, size, false); }
    Html &text(const String &bytes) { return text(bytes.c_str(), bytes.size()); }
    // Archive bytes inside a double-quoted attribute value.
    Html &attribute(const char *data, size_t size) { return escaped(data, size, true); }
    Html &attribute(const String &bytes) { return attribute(bytes.c_str(), bytes.size()); }
    // A path typed by the user: as it is when it is valid UTF-8 (as a terminal shows it), else as
    // archive bytes.
    Html &path(const std::string &bytes);

    const std::string &page() const { return _page; }
    std::string &page() { return _page; }

private:
    Html &escaped(const char *data, size_t size, bool inAttribute);

    std::string _page;
};

#endif
