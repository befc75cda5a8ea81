#ifndef TESTS_SUPPORT_STREAMS_H
#define TESTS_SUPPORT_STREAMS_H

// Feeding test bytes to the readers, and catching what the diagnostics write.

#include "engines/mohawk/utils/stream.h"
#include "tests/support/bytes.h"

#include <cstdio>
#include <string>

namespace testing_support {

// A FILE handle over a copy of some bytes (a temporary file, so seeks and the end-of-file indicator
// behave as for any archive on disk). The handle is closed when this object goes.
class TempFile {
public:
    explicit TempFile(const Bytes &bytes);
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    FILE *handle() const { return _handle; }
    // A new Common::File over the handle, for a reader to own.
    Common::File *newFile() const { return new Common::File(_handle); }

private:
    FILE *_handle;
};

// Collects the debug() lines written while it lives, instead of standard error.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    std::string text();

private:
    FILE *_memory;
    char *_buffer;
    size_t _length;
    FILE *_previous;
};

// Thrown by the fatal-error handler that FatalErrorTrap installs; `what` is the message of error().
struct FatalError {
    std::string message;
};

// While it lives, error() throws FatalError instead of ending the process (its "ERROR: ...!" line is
// still written to standard error).
class FatalErrorTrap {
public:
    FatalErrorTrap();
    ~FatalErrorTrap();
    FatalErrorTrap(const FatalErrorTrap &) = delete;
    FatalErrorTrap &operator=(const FatalErrorTrap &) = delete;

private:
    void (*_previous)(const char *);
};

} // namespace testing_support

#endif
