#include "scripts/html.h"

#include <algorithm>
#include <cerrno>

namespace {

const unsigned kControlPictures = 0x2400; // U+2400 SYMBOL FOR NULL, then one for each control byte
const unsigned kDeletePicture = 0x2421;

void appendUtf8(Html &out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out.raw((char)codePoint);
    } else if (codePoint < 0x800) {
        out.raw((char)(0xC0 | (codePoint >> 6)));
        out.raw((char)(0x80 | (codePoint & 0x3F)));
    } else {
        out.raw((char)(0xE0 | (codePoint >> 12)));
        out.raw((char)(0x80 | ((codePoint >> 6) & 0x3F)));
        out.raw((char)(0x80 | (codePoint & 0x3F)));
    }
}

// The length of the UTF-8 sequence that starts at `data`, or 0 when it is not a valid one (an
// overlong form, a surrogate, past U+10FFFF or cut short).
size_t utf8SequenceLength(const unsigned char *data, size_t left) {
    unsigned lead = data[0];
    size_t length;
    unsigned minimum;
    // C0 and C1 could only start overlong forms, 80 to BF are continuation bytes, and F5 upwards
    // would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // Must precede the loop, which would otherwise read past the end of the data.
    if (left < length)
        return 0;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    unsigned codePoint = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (data[i] & 0x3F);
    }
    // The lead alone cannot rule these out: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
    // the surrogate D800.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(const std::string &bytes) {
    const unsigned char *data = (const unsigned char *)bytes.data();
    for (size_t i = 0; i < bytes.size();) {
        if (data[i] < 0x80) {
            i++;
            continue;
        }
        size_t length = utf8SequenceLength(data + i, bytes.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

const char Html::kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void Html::makeRoom(size_t size) {
    if (_file && _used > 0)
        write();
    if (!_file && _used + size > _limit) {
        _overflowed = true;
        _used = 0;
    }
    if (_capacity - _used >= size)
        return;
    // A page held in memory is often a title or a link: it starts small and grows.
    const size_t least = _file ? (size_t)kBlock : 256;
    size_t capacity = std::max<size_t>(std::max<size_t>(_capacity * 2, least), _used + size);
    if (!_file)
        capacity = std::min(capacity, std::max(_limit, _used + size));
    std::unique_ptr<char[]> data(new char[capacity]);
    if (_used > 0)
        memcpy(data.get(), _data.get(), _used);
    _data = std::move(data);
    _capacity = capacity;
}

void Html::write() {
    if (_writeErrno == 0 && fwrite(_data.get(), 1, _used, _file) != _used)
        _writeErrno = errno != 0 ? errno : EIO;
    _used = 0;
}

Html &Html::raw(const Html &held) {
    if (!_file || held._used < (size_t)kBlock / 4)
        return put(held._data.get(), held._used);
    if (_used > 0)
        write();
    if (_writeErrno == 0 && fwrite(held._data.get(), 1, held._used, _file) != held._used)
        _writeErrno = errno != 0 ? errno : EIO;
    return *this;
}

int Html::finish() {
    if (_file)
        write();
    return _writeErrno;
}

namespace {

// For each context, the bytes that stand as they are: the printable ASCII ones but those the context
// escapes, and tab and line feed outside a script string.
struct PlainBytes {
    PlainBytes() {
        for (bool(&context)[256] : plain)
            for (int c = 0; c < 256; c++)
                context[c] = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n';
        for (int context = 0; context < 3; context++)
            for (unsigned char c : {'&', '<', '>'})
                plain[context][c] = context == 2;
        for (unsigned char c : {'"', '\''})
            plain[1][c] = false;
        for (unsigned char c : {'"', '\\', '\t', '\n'})
            plain[2][c] = false;
    }
    bool plain[3][256]; // text, attribute, script string
};
const PlainBytes kPlainBytes;

} // namespace

Html &Html::escaped(const char *data, size_t size, Context context) {
    const bool inAttribute = context == Context::kAttribute;
    const bool inScript = context == Context::kScript;
    const bool *plain = kPlainBytes.plain[inScript ? 2 : inAttribute ? 1 : 0];
    for (size_t i = 0; i < size; i++) {
        // The bytes that need nothing are copied a run at a time.
        size_t run = i;
        while (run < size && plain[(unsigned char)data[run]])
            run++;
        if (run > i) {
            put(data + i, run - i);
            i = run;
            if (i == size)
                break;
        }
        unsigned char c = (unsigned char)data[i];
        switch (c) {
        case '&':
        case '<':
        case '>':
            if (inScript)
                raw((char)c);
            else
                raw(c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;");
            continue;
        case '"':
            if (inAttribute)
                raw("&quot;");
            else if (inScript)
                raw("\\\"");
            else
                raw('"');
            continue;
        case '\'':
            if (inAttribute)
                raw("&#39;");
            else
                raw('\'');
            continue;
        case '\\':
            if (inScript)
                raw("\\\\");
            else
                raw('\\');
            continue;
        case '\t':
        case '\n':
            if (inScript)
                raw(c == '\t' ? "\\t" : "\\n");
            else
                raw((char)c);
            continue;
        default:
            break;
        }
        if (c < 0x20)
            appendUtf8(*this, kControlPictures + c);
        else if (c == 0x7F)
            appendUtf8(*this, kDeletePicture);
        else
            appendUtf8(*this, c);
    }
    return *this;
}

Html &Html::scriptString(const char *data, size_t size) {
    return escaped(data, size, Context::kScript);
}

Html &Html::path(const std::string &bytes) {
    if (!isUtf8(bytes))
        return text(bytes.data(), bytes.size());
    // Valid UTF-8: only the ASCII bytes need escaping, and every byte of a sequence is 0x80 or above.
    for (char c : bytes) {
        if ((unsigned char)c >= 0x80)
            raw(c);
        else
            text(&c, 1);
    }
    return *this;
}
