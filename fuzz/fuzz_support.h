#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

// What every fuzz target shares: the input as a FILE, and an error() that unwinds instead of ending
// the process, so that one input's fatal error ends only that input.

#include "engines/mohawk/utils/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzzing {

// Thrown by the fatal-error handler that prepare() installs.
struct FatalErrorStop {};

// Once per process: error() throws FatalErrorStop, debug() lines are dropped, and standard output
// (the dumped script text) goes to /dev/null unless MOHAWK_FUZZ_KEEP_STDOUT is set.
void prepare();

// A read-only FILE over the input bytes, closed when this object goes.
class MemoryFile {
public:
    MemoryFile(const uint8_t *data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    FILE *handle() const { return _handle; }

private:
    FILE *_handle;
};

// Reads a seekable stream the way a careless caller might: to its end in uneven steps, with seeks
// to its bounds and beyond them in between.
void readAround(Common::SeekableReadStream &stream);

} // namespace fuzzing

#endif
