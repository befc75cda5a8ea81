#include "tool/text_output.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <utility>

const char *const TextOutput::kStandardOutputName = "standard output";

namespace {

// The innermost live TextOutput of the thread, and the hook that was installed before the outermost
// one came (the diagnostics' flush hook is the thread's own, too).
thread_local TextOutput *t_innermost = nullptr;
thread_local OutputFlushHook t_hookBefore = nullptr;
// What a write that fails does, for the whole program.
TextOutput::WriteFailureHandler g_writeFailureHandler = nullptr;

const char kTabRun[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                       "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
static_assert(sizeof(kTabRun) - 1 == 255, "one tab for each indentation level an 8-bit count allows");
static_assert(sizeof(kTabRun) >= TextOutput::kSlack, "the fixed-size copy of a few tabs stays inside");

} // namespace

ShortText::ShortText(const char *text) : _size(strlen(text)) {
    assert(_size <= kCapacity);
    memcpy(_text, text, _size);
}

const char TextOutput::kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

TextOutput::TextOutput(FILE *file, const char *name)
    : _file(file), _name(name), _buffer(new char[kTextOutputBufferSize]), _used(0), _failed(false),
      _enclosing(t_innermost) {
    if (!t_innermost)
        t_hookBefore = setOutputFlushHook(flushAll);
    t_innermost = this;
}

TextOutput::~TextOutput() {
    // Usually the innermost; an outer one that goes first leaves the chain from where it stands.
    TextOutput **link = &t_innermost;
    while (*link != this) {
        assert(*link && "a TextOutput goes on the thread that made it");
        link = &(*link)->_enclosing;
    }
    *link = _enclosing;
    if (!t_innermost)
        setOutputFlushHook(t_hookBefore);
    if (!_failed && _used > 0)
        fwrite(_buffer.get(), 1, _used, _file);
}

void TextOutput::flushAll() {
    for (TextOutput *output = t_innermost; output; output = output->_enclosing)
        output->flush();
    if (t_hookBefore)
        t_hookBefore();
}

const char *TextOutput::tabRun() {
    return kTabRun;
}

void TextOutput::repeat(const char *data, size_t size, uint64 count) {
    if (size == 0 || count == 0)
        return;
    if (size > kTextOutputBufferSize / 2) {
        for (; count > 0 && !_failed; count--)
            write(data, size);
        return;
    }
    if (count <= (kTextOutputBufferSize - _used) / size) {
        for (; count > 0; count--)
            write(data, size);
        return;
    }
    // Fill the buffer with whole copies, then hand the same full buffer out as often as it fits.
    spill();
    const uint64 perBuffer = kTextOutputBufferSize / size;
    const size_t fullSize = (size_t)(perBuffer * size);
    for (size_t i = 0; i < perBuffer; i++)
        memcpy(_buffer.get() + i * size, data, size);
    for (; count >= perBuffer; count -= perBuffer)
        deliver(_buffer.get(), fullSize);
    _used = (size_t)count * size;
}

void TextOutput::flush() {
    if (_failed)
        return;
    size_t used = _used;
    _used = 0;
    deliver(_buffer.get(), used);
    errno = 0;
    if (fflush(_file) != 0 || ferror(_file))
        fail(errno);
}

void TextOutput::spill() {
    size_t used = _used;
    _used = 0;
    deliver(_buffer.get(), used);
}

void TextOutput::writeLarge(const char *data, size_t size) {
    spill();
    if (size < kTextOutputBufferSize) {
        memcpy(_buffer.get(), data, size);
        _used = size;
    } else {
        deliver(data, size);
    }
}

void TextOutput::deliver(const char *data, size_t size) {
    if (_failed || size == 0)
        return;
    // The count alone is not enough: glibc can report a whole count for a write that failed, and the
    // error indicator is what it sets in every case.
    errno = 0;
    if (fwrite(data, 1, size, _file) != size || ferror(_file))
        fail(errno);
}

void TextOutput::fail(int errorNumber) {
    // Dropped before the message: error() flushes every TextOutput, this one included, first.
    _failed = true;
    _used = 0;
    const int reason = errorNumber != 0 ? errorNumber : EIO;
    if (g_writeFailureHandler)
        g_writeFailureHandler(_name, reason);
    error("Could not write to %s: %s", _name, strerror(reason));
}

TextOutput::WriteFailureHandler TextOutput::setWriteFailureHandler(WriteFailureHandler handler) {
    WriteFailureHandler previous = g_writeFailureHandler;
    g_writeFailureHandler = handler;
    return previous;
}

namespace {

ssize_t appendText(void *cookie, const char *data, size_t size) {
    static_cast<std::string *>(cookie)->append(data, size);
    return (ssize_t)size;
}

} // namespace

CollectedText::CollectedText() {
    cookie_io_functions_t functions = {};
    functions.write = appendText;
    _file = fopencookie(&_text, "w", functions);
    if (!_file)
        error("Could not collect text: %s", strerror(errno));
}

CollectedText::~CollectedText() {
    fclose(_file);
}

std::string CollectedText::text() {
    fflush(_file);
    return _text;
}

std::string CollectedText::take() {
    fflush(_file);
    return std::move(_text);
}
