/*
 * Packs up to four characters of text into a big-endian 32-bit tag, and turns tags and raw bytes
 * back into printable ASCII for messages.
 */
#include "tool/tag_text.h"

uint32 tagFromText(const char *text) {
    uint32 tag = 0;
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        // Once the terminator is seen, `ended` short-circuits both reads of text[i], so a short
        // text is never read past its end; "AB" gives 0x41420000.
        ended = ended || text[i] == '\0';
        tag = (tag << 8) | (ended ? 0 : (byte)text[i]);
    }
    return tag;
}

void appendEscaped(std::string &out, byte b) {
    static const char kHex[] = "0123456789ABCDEF";
    // Doubled so that a literal backslash can't be mistaken for the start of a \x escape.
    if (b == '\\') {
        out += "\\\\";
    } else if (b >= 0x20 && b <= 0x7E) {
        out += (char)b;
    } else {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
}

std::string escapeBytes(const char *data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; i++)
        appendEscaped(text, (byte)data[i]);
    return text;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string escapeTag(uint32 tag) {
    // Highest byte first, the order tagFromText packs; zero padding shows as \x00.
    const char bytes[4] = {(char)(tag >> 24), (char)(tag >> 16), (char)(tag >> 8), (char)tag};
    return escapeBytes(bytes, sizeof bytes);
}

std::string resourceLabel(uint32 tag, uint32 id) {
    return "resource '" + escapeTag(tag) + "' " + std::to_string(id);
}

std::string endsEarly(const std::string &label, uint64 held, uint64 size) {
    return label + " ends early: the archive holds " + std::to_string(held) + " of its " +
           std::to_string(size) + " bytes";
}
