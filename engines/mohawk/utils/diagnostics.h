#ifndef ENGINES_MOHAWK_UTILS_DIAGNOSTICS_H
#define ENGINES_MOHAWK_UTILS_DIAGNOSTICS_H

// Diagnostics on standard error. Each function formats its message printf-style into a buffer of
// kMessageBufferSize bytes (longer messages are cut to their first 1023 characters) and writes one
// decorated line:
//   error:   "ERROR: <message>!\n", then the fatal-error handler runs (by default exit(1));
//   warning: "WARNING: <message>!\n";
//   debug:   "DEBUG: <message>!\n"; the level is accepted and ignored.
// Callers pass messages without prefix, final "!" or newline.
//
// Every setting below (the fatal-error handler, the prefix, the debug destination, the flush hook and
// the message sink) belongs to the thread that makes it, and so do the trace buffer and the batch
// nesting: threads that each work on an archive of their own do not share any of it. A new thread
// starts with the defaults.

#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace Mohawk {
enum { kMessageBufferSize = 1024 };
}

#if defined(__GNUC__)
#define MOHAWK_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
#else
#define MOHAWK_PRINTF(fmtIndex, firstArg)
#endif

[[noreturn]] void error(const char *fmt, ...) MOHAWK_PRINTF(1, 2);
void warning(const char *fmt, ...) MOHAWK_PRINTF(1, 2);
void debug(int level, const char *fmt, ...) MOHAWK_PRINTF(2, 3);

// What `error` does after writing its line. The default ends the process with exit(1), so output
// already written to standard output is flushed. Tests and fuzz targets install a handler that
// unwinds instead (for example by throwing); a handler that returns is followed by exit(1) anyway.
typedef void (*FatalErrorHandler)(const char *message);
FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler);

// What error() throws while an ErrorTrap lives: `message` is error()'s message as it was formatted,
// without "ERROR: " and the final "!".
struct FatalError : std::exception {
    explicit FatalError(const char *text) : message(text) {}
    const char *what() const noexcept override { return message.c_str(); }
    std::string message;
};

// While one lives, error() writes its line as always and then throws FatalError instead of ending
// the process, so the caller decides what a fatal condition stops: one card, one input, one archive.
// The handler installed before comes back when the trap goes, also when a FatalError unwinds through
// it; traps nest. This is the one way to make error() unwind: nothing else swaps the handler.
class ErrorTrap {
public:
    ErrorTrap();
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Runs `work` under a trap. True when it finished; false when error() stopped it, with error()'s
    // message in `*message` when that is not null.
    static bool run(const std::function<void()> &work, std::string *message = nullptr);

private:
    FatalErrorHandler _previous;
};

// Text written in front of every diagnostic line (for example "name: "), empty by default. The
// pointer is kept, not copied. Returns the previous prefix.
const char *setDiagnosticPrefix(const char *prefix);

// Where `debug` lines go. The default is standard error; null silences them. Lines waiting in the
// buffer are written out to the previous destination first. Returns the previous destination. `error` and
// `warning` write to standard error (or to the message sink below), never here.
FILE *setDebugOutput(FILE *output);

// Debug lines are collected in a buffer of kDebugBufferSize bytes and written out in large writes
// (standard error is unbuffered, so every line written on its own would be a system call of its
// own). Outside a DebugBatch, each line is written out as soon as it is complete; inside one, when
// the buffer is full, when the outermost batch ends, before every `warning` and `error` line and
// when the destination changes, so the lines keep their place among the other output.
namespace Mohawk {
enum { kDebugBufferSize = 64 * 1024 };
}

// While one lives, debug lines wait in the buffer (batches nest; the outermost one writes them out
// when it goes, also when an error unwinds through it). An archive's open holds one.
class DebugBatch {
public:
    DebugBatch();
    ~DebugBatch();
    DebugBatch(const DebugBatch &) = delete;
    DebugBatch &operator=(const DebugBatch &) = delete;
};

// Writes out the debug lines waiting in the buffer.
void flushDebugOutput();

// One debug line built piece by piece, straight into the buffer, with the text debug() writes for
// the matching format: text as "%s", hex as "%0<digits>x", decimal as "%u". The message is cut to
// its first kMessageBufferSize - 1 characters, as debug() cuts it. The line ends when the object
// goes: `DebugLine().text("Resources = ").hex(count, 4);`. Nothing is formatted while debug
// output is silenced.
class DebugLine {
public:
    DebugLine();
    ~DebugLine();
    DebugLine(const DebugLine &) = delete;
    DebugLine &operator=(const DebugLine &) = delete;

    DebugLine &text(const char *s) {
        if (_next)
            appendText(s);
        return *this;
    }
    DebugLine &text(const char *s, unsigned int length) {
        if (_next)
            append(s, length);
        return *this;
    }
    DebugLine &hex(unsigned int value, int digits) {
        if (_next)
            appendHex(value, digits);
        return *this;
    }
    DebugLine &decimal(unsigned int value) {
        if (_next)
            appendDecimal(value);
        return *this;
    }

private:
    void appendText(const char *s);
    void append(const char *s, unsigned int length);
    void appendHex(unsigned int value, int digits);
    void appendDecimal(unsigned int value);

    char *_next;  // where the next character goes; null while debug output is silenced
    char *_limit; // the end of the message's room
};

// Where `warning` and `error` deliver their messages instead of standard error, for a program that
// shows or collects them itself: the function is called with `context`, the kind and the message as
// formatted (cut to 1023 characters; no prefix, no "WARNING: " or "ERROR: ", no final "!"). `error`
// goes on to its handler afterwards. A null function (the default) writes the lines to standard
// error. Returns the previous sink.
enum class DiagnosticKind { Warning, Error };
struct MessageSink {
    void (*function)(void *context, DiagnosticKind kind, const char *message);
    void *context;
};
MessageSink setMessageSink(MessageSink sink);

// While one lives, `warning` and `error` deliver their messages nowhere (error() still goes on to its
// handler): for work whose failures the caller reports in words of its own. The sink before comes
// back when it goes.
class MessagesSilenced {
public:
    MessagesSilenced();
    ~MessagesSilenced();
    MessagesSilenced(const MessagesSilenced &) = delete;
    MessagesSilenced &operator=(const MessagesSilenced &) = delete;

private:
    MessageSink _previous;
};

// Called by `warning` and `error` before they write their line, so that output a tool holds in a
// buffer of its own reaches its destination first and a terminal shows both in the order they were
// produced. Null (the default) calls nothing. Returns the previous hook. `debug` does not call it.
typedef void (*OutputFlushHook)();
OutputFlushHook setOutputFlushHook(OutputFlushHook hook);

#endif
