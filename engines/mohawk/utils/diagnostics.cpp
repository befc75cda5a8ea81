#include "engines/mohawk/utils/diagnostics.h"

#include <cstdarg>
#include <cstdlib>

namespace {

void exitWithFailure(const char *) {
    exit(1);
}

FatalErrorHandler g_fatalErrorHandler = exitWithFailure;
FILE *g_debugOutput = stderr;
const char *g_prefix = "";
OutputFlushHook g_outputFlushHook = nullptr;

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
    writeLine(g_debugOutput, "DEBUG: ", fmt, args, buffer);
    va_end(args);
}

FatalErrorHandler setFatalErrorHandler(FatalErrorHandler handler) {
    FatalErrorHandler previous = g_fatalErrorHandler;
    g_fatalErrorHandler = handler ? handler : exitWithFailure;
    return previous;
}

FILE *setDebugOutput(FILE *output) {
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
    g_prefix = prefix ? prefix : "";
}
