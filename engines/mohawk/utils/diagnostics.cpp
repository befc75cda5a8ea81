#include "engines/mohawk/utils/diagnostics.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void exitWithFailure(const char *) {
    exit(1);
}

[[noreturn]] void throwFatalError(const char *message) {
    throw FatalError(message);
}

FatalErrorHandler g_fatalErrorHandler = exitWithFailure;
FILE *g_debugOutput = stderr;
const char *g_prefix = "";
size_t g_prefixLength = 0;
OutputFlushHook g_outputFlushHook = nullptr;

const char kDebugTag[] = "DEBUG: ";
const size_t kDebugTagLength = sizeof kDebugTag - 1;
// A line's room: the message and its "!\n".
const size_t kMessageRoom = Mohawk::kMessageBufferSize - 1;
const size_t kLineEndLength = 2;

char g_debugBuffer[Mohawk::kDebugBufferSize];
size_t g_debugLength = 0;
int g_debugBatchDepth = 0;

void writeDebugBuffer() {
    if (g_debugLength > 0 && g_debugOutput)
        fwrite(g_debugBuffer, 1, g_debugLength, g_debugOutput);
    g_debugLength = 0;
}

void flushOtherOutput() {
    if (g_outputFlushHook)
        g_outputFlushHook();
}

void writeLine(FILE *output, const char *prefix, const char *fmt, va_list args, char *buffer) {
    vsnprintf(buffer, Mohawk::kMessageBufferSize, fmt, args);
    if (output)
        fprintf(output, "%s%s%s!\n", g_prefix, prefix, buffer);
}

} // namespace

void error(const char *fmt, ...) {
    char buffer[Mohawk::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    flushDebugOutput();
    flushOtherOutput();
    writeLine(stderr, "ERROR: ", fmt, args, buffer);
    va_end(args);
    g_fatalErrorHandler(buffer);
    exit(1);
}

void warning(const char *fmt, ...) {
    char buffer[Mohawk::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    flushDebugOutput();
    flushOtherOutput();
    writeLine(stderr, "WARNING: ", fmt, args, buffer);
    va_end(args);
}

void debug(int, const char *fmt, ...) {
    if (!g_debugOutput)
        return; // silenced: not even formatted
    char buffer[Mohawk::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, Mohawk::kMessageBufferSize, fmt, args);
    va_end(args);
    DebugLine().text(buffer);
}

void flushDebugOutput() {
    writeDebugBuffer();
}

DebugBatch::DebugBatch() {
    g_debugBatchDepth++;
}

DebugBatch::~DebugBatch() {
    if (--g_debugBatchDepth == 0)
        writeDebugBuffer();
}

DebugLine::DebugLine() : _next(nullptr), _limit(nullptr) {
    if (!g_debugOutput)
        return;
    size_t room = g_prefixLength + kDebugTagLength + kMessageRoom + kLineEndLength;
    if (Mohawk::kDebugBufferSize - g_debugLength < room)
        writeDebugBuffer();
    if (Mohawk::kDebugBufferSize < room) {
        // A prefix too long for the buffer goes out on its own.
        fputs(g_prefix, g_debugOutput);
    } else {
        memcpy(g_debugBuffer + g_debugLength, g_prefix, g_prefixLength);
        g_debugLength += g_prefixLength;
    }
    memcpy(g_debugBuffer + g_debugLength, kDebugTag, kDebugTagLength);
    _next = g_debugBuffer + g_debugLength + kDebugTagLength;
    _limit = _next + kMessageRoom;
}

DebugLine::~DebugLine() {
    if (!_next)
        return;
    *_next++ = '!';
    *_next++ = '\n';
    g_debugLength = (size_t)(_next - g_debugBuffer);
    if (g_debugBatchDepth == 0)
        writeDebugBuffer();
}

void DebugLine::appendText(const char *s) {
    append(s, (unsigned int)strnlen(s, (size_t)(_limit - _next)));
}

void DebugLine::append(const char *s, unsigned int length) {
    size_t room = (size_t)(_limit - _next);
    size_t count = length < room ? length : room;
    memcpy(_next, s, count);
    _next += count;
}

void DebugLine::appendHex(unsigned int value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    char text8[8];
    int count = 0;
    do {
        text8[7 - count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (count < digits && count < 8)
        text8[7 - count++] = '0';
    append(text8 + 8 - count, (unsigned int)count);
}

void DebugLine::appendDecimal(unsigned int value) {
    char text10[10];
    int count = 0;
    do {
        text10[9 - count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append(text10 + 10 - count, (unsigned int)count);
}

FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler) {
    FatalErrorHandler previous = g_fatalErrorHandler;
    g_fatalErrorHandler = handler ? handler : exitWithFailure;
    return previous;
}

ErrorTrap::ErrorTrap() : _previous(setFatalErrorHandler(throwFatalError)) {}

ErrorTrap::~ErrorTrap() {
    setFatalErrorHandler(_previous);
}

bool ErrorTrap::run(const std::function<void()> &work, std::string *message) {
    ErrorTrap trap;
    try {
        work();
    } catch (const FatalError &stop) {
        if (message)
            *message = stop.message;
        return false;
    }
    return true;
}

FILE *setDebugOutput(FILE *output) {
    writeDebugBuffer();
    FILE *previous = g_debugOutput;
    g_debugOutput = output;
    return previous;
}

OutputFlushHook setOutputFlushHook(OutputFlushHook hook) {
    OutputFlushHook previous = g_outputFlushHook;
    g_outputFlushHook = hook;
    return previous;
}

void setDiagnosticPrefix(const char *prefix) {
    // Lines waiting in the buffer keep the prefix they were written with.
    g_prefix = prefix ? prefix : "";
    g_prefixLength = strlen(g_prefix);
}
