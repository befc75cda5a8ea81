/*
 * Turns printf-style messages into decorated lines, sending errors and warnings to standard error
 * or a sink, and debug lines through a buffer to a destination of their own. A DebugLine builds
 * its line in place at the end of that buffer and completes it when the object goes. Errors and
 * warnings first write out the waiting debug lines, then call the flush hook, then deliver their
 * message. Setters return the setting they replace, which the scoped classes use to put it back.
 */
#include "engines/mohawk/utils/diagnostics.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void exitWithFailure(const char *) {
    exit(1);
}

// FatalError copies the text into a string, so it outlives error()'s stack buffer during
// unwinding.
[[noreturn]] void throwFatalError(const char *message) {
    throw FatalError(message);
}

const char kDebugTag[] = "DEBUG: ";
const size_t kDebugTagLength = sizeof kDebugTag - 1;
// A line's room: the message and its "!\n".
const size_t kMessageRoom = Mohawk::kMessageBufferSize - 1;
const size_t kLineEndLength = 2;

// Everything the diagnostics remember, one set per thread, so that threads working on archives of
// their own neither share a trace buffer nor see each other's handler, prefix or destination.
// A thread that never writes a debug line allocates nothing.
struct Diagnostics {
    FatalErrorHandler fatalErrorHandler = exitWithFailure;
    // Needed beside the pointer because a null debugOutput means silence once chosen, but standard
    // error before that.
    bool debugOutputChosen = false; // until setDebugOutput, debug lines go to standard error
    FILE *debugOutput = nullptr;
    const char *prefix = "";
    size_t prefixLength = 0;
    OutputFlushHook outputFlushHook = nullptr;
    MessageSink messageSink = {nullptr, nullptr};
    // The trace buffer, made on the first debug line of the thread.
    std::unique_ptr<char[]> debugBuffer;
    // Bytes waiting from the buffer's start. An open DebugLine has only its prefix counted here;
    // the destructor adds the rest.
    size_t debugLength = 0;
    int debugBatchDepth = 0;

    FILE *debugDestination() const { return debugOutputChosen ? debugOutput : stderr; }
    char *buffer() {
        if (!debugBuffer)
            debugBuffer.reset(new char[Mohawk::kDebugBufferSize]);
        return debugBuffer.get();
    }
};

thread_local Diagnostics t_diagnostics;

// The length goes back to 0 even without a destination, so waiting text is then dropped. The
// buffer itself is kept for later lines.
void writeDebugBuffer() {
    Diagnostics &d = t_diagnostics;
    FILE *output = d.debugDestination();
    if (d.debugLength > 0 && output)
        fwrite(d.debugBuffer.get(), 1, d.debugLength, output);
    d.debugLength = 0;
}

void flushOtherOutput() {
    if (t_diagnostics.outputFlushHook)
        t_diagnostics.outputFlushHook();
}

// Formats the message into `buffer`, then hands it to the thread's message sink, or writes its line.
void writeLine(DiagnosticKind kind, const char *fmt, va_list args, char *buffer) {
    // Filled even when a sink takes the message, because error() passes the same buffer to its
    // handler.
    vsnprintf(buffer, Mohawk::kMessageBufferSize, fmt, args);
    const Diagnostics &d = t_diagnostics;
    if (d.messageSink.function) {
        d.messageSink.function(d.messageSink.context, kind, buffer);
        return;
    }
    fprintf(stderr, "%s%s%s!\n", d.prefix, kind == DiagnosticKind::Error ? "ERROR: " : "WARNING: ", buffer);
}

} // namespace

// The argument list is closed before the handler runs, since a handler may throw and never come
// back here. One that returns meets the final exit, which keeps the noreturn promise.
void error(const char *fmt, ...) {
    char buffer[Mohawk::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    flushDebugOutput();
    flushOtherOutput();
    writeLine(DiagnosticKind::Error, fmt, args, buffer);
    va_end(args);
    t_diagnostics.fatalErrorHandler(buffer);
    exit(1);
}

void warning(const char *fmt, ...) {
    char buffer[Mohawk::kMessageBufferSize];
    va_list args;
    va_start(args, fmt);
    flushDebugOutput();
    flushOtherOutput();
    writeLine(DiagnosticKind::Warning, fmt, args, buffer);
    va_end(args);
}

void debug(int, const char *fmt, ...) {
    if (!t_diagnostics.debugDestination())
        return; // silenced: not even formatted
    // Formatted apart from the trace buffer, then copied in by text(); the longest result, 1023
    // characters, exactly fills a line's room.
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
    t_diagnostics.debugBatchDepth++;
}

DebugBatch::~DebugBatch() {
    if (--t_diagnostics.debugBatchDepth == 0)
        writeDebugBuffer();
}

// Reserves room for the longest possible line up front, so no append has to write out the buffer
// halfway. With an empty prefix that is 7 + 1023 + 2 = 1032 bytes, and the buffer is emptied once
// more than 64,504 are in use. The pointers lead into the buffer, so it must not be written out
// while the line is open.
DebugLine::DebugLine() : _next(nullptr), _limit(nullptr) {
    Diagnostics &d = t_diagnostics;
    FILE *output = d.debugDestination();
    if (!output)
        return;
    char *buffer = d.buffer();
    size_t room = d.prefixLength + kDebugTagLength + kMessageRoom + kLineEndLength;
    if (Mohawk::kDebugBufferSize - d.debugLength < room)
        writeDebugBuffer();
    // In this case the check above was true as well, so earlier lines are already out and the
    // prefix lands behind them.
    if (Mohawk::kDebugBufferSize < room) {
        // A prefix too long for the buffer goes out on its own.
        fputs(d.prefix, output);
    } else {
        memcpy(buffer + d.debugLength, d.prefix, d.prefixLength);
        d.debugLength += d.prefixLength;
    }
    memcpy(buffer + d.debugLength, kDebugTag, kDebugTagLength);
    _next = buffer + d.debugLength + kDebugTagLength;
    _limit = _next + kMessageRoom;
}

// The two end characters may go past _limit: the constructor set their room aside beyond the
// message's.
DebugLine::~DebugLine() {
    if (!_next)
        return;
    Diagnostics &d = t_diagnostics;
    *_next++ = '!';
    *_next++ = '\n';
    d.debugLength = (size_t)(_next - d.debugBuffer.get());
    if (d.debugBatchDepth == 0)
        writeDebugBuffer();
}

// The scan stops at the room left, as characters beyond it would be cut anyway.
void DebugLine::appendText(const char *s) {
    append(s, (unsigned int)strnlen(s, (size_t)(_limit - _next)));
}

void DebugLine::append(const char *s, unsigned int length) {
    size_t room = (size_t)(_limit - _next);
    size_t count = length < room ? length : room;
    memcpy(_next, s, count);
    _next += count;
}

// Digits are filled in from the right end of the array. For 0x1a with 4 digits, 'a' and '1' come
// first, then two zeros, giving "001a". Zero still yields one digit, larger values are not cut to
// the width, and padding stops at 8.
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

// Ten places hold the largest 32-bit value, 4294967295; 307 fills the last three from the right.
void DebugLine::appendDecimal(unsigned int value) {
    char text10[10];
    int count = 0;
    do {
        text10[9 - count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append(text10 + 10 - count, (unsigned int)count);
}

// Null selects the default, so the stored handler can be called without a check.
FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler) {
    FatalErrorHandler previous = t_diagnostics.fatalErrorHandler;
    t_diagnostics.fatalErrorHandler = handler ? handler : exitWithFailure;
    return previous;
}

ErrorTrap::ErrorTrap() : _previous(setFatalErrorHandler(throwFatalError)) {}

ErrorTrap::~ErrorTrap() {
    setFatalErrorHandler(_previous);
}

// Catches FatalError alone: any other exception passes to the caller, with the trap still
// restoring the handler. On success the message is left untouched.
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

// The waiting lines must go out before the fields change, as writing looks up the destination at
// that moment. The default is returned as stderr, not null, so handing it back does not silence
// the output.
FILE *setDebugOutput(FILE *output) {
    writeDebugBuffer();
    Diagnostics &d = t_diagnostics;
    FILE *previous = d.debugDestination();
    d.debugOutputChosen = true;
    d.debugOutput = output;
    return previous;
}

OutputFlushHook setOutputFlushHook(OutputFlushHook hook) {
    OutputFlushHook previous = t_diagnostics.outputFlushHook;
    t_diagnostics.outputFlushHook = hook;
    return previous;
}

MessageSink setMessageSink(MessageSink sink) {
    MessageSink previous = t_diagnostics.messageSink;
    t_diagnostics.messageSink = sink;
    return previous;
}

namespace {
// A real function is needed here, because a null one would select standard error.
void dropMessage(void *, DiagnosticKind, const char *) {}
} // namespace

MessagesSilenced::MessagesSilenced() : _previous(setMessageSink({dropMessage, nullptr})) {}

MessagesSilenced::~MessagesSilenced() {
    setMessageSink(_previous);
}

// The length is measured once here and used for copying into debug lines, so the text must stay
// alive and unchanged while it is set.
const char *setDiagnosticPrefix(const char *prefix) {
    // Lines waiting in the buffer keep the prefix they were written with.
    Diagnostics &d = t_diagnostics;
    const char *previous = d.prefix;
    d.prefix = prefix ? prefix : "";
    d.prefixLength = strlen(d.prefix);
    return previous;
}
