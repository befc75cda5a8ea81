#ifndef ENGINES_MOHAWK_UTILS_DIAGNOSTICS_H
#define ENGINES_MOHAWK_UTILS_DIAGNOSTICS_H

// Diagnostics on standard error. Each function formats its message printf-style into a buffer of
// kMessageBufferSize bytes (longer messages are cut to their first 1023 characters) and writes one
// decorated line:
//   error:   "ERROR: <message>!\n", then the fatal-error handler runs (by default exit(1));
//   warning: "WARNING: <message>!\n";
//   debug:   "DEBUG: <message>!\n"; the level is accepted and ignored.
// Callers pass messages without prefix, final "!" or newline.

#include <cstdio>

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

// Text written in front of every diagnostic line (for example "name: "), empty by default. The
// pointer is kept, not copied.
void setDiagnosticPrefix(const char *prefix);

// Where `debug` lines go. The default is standard error; null silences them. Returns the previous
// destination. `error` and `warning` always write to standard error.
FILE *setDebugOutput(FILE *output);

// Called by `warning` and `error` before they write their line, so that output a tool holds in a
// buffer of its own reaches its destination first and a terminal shows both in the order they were
// produced. Null (the default) calls nothing. Returns the previous hook. `debug` does not call it.
typedef void (*OutputFlushHook)();
OutputFlushHook setOutputFlushHook(OutputFlushHook hook);

#endif
