#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

// What every fuzz target shares: the input as a FILE, quiet diagnostics, and a bounded sink for the
// text the target prints. Each target runs one input under an ErrorTrap, so that the input's fatal
// error ends only that input.

#include "engines/mohawk/utils/stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class MohawkArchive;

namespace fuzzing {

// Once per process: debug() lines are dropped, and whatever else is printed on standard output goes
// to /dev/null unless MOHAWK_FUZZ_KEEP_STDOUT is set.
void prepare();

// The bounded sink: a FILE that takes the first kBoundedSinkCapacity bytes written to it and fails
// every write after them with ENOSPC, as a full disk would. Text that the product prints goes there
// (through a TextOutput on it), so an input that owes gigabytes of lines costs at most the sink and
// one 64 KiB buffer of formatting (80 KiB) and then ends through the product's write-failure path,
// which is fuzzed with it. Formatting under the sanitizers runs at some 200 MB a second, so a larger
// sink makes every input that owes text cost more: with 64 KiB the dump target ran at 945 executions
// a second under the sanitizers, with 16 KiB at 1,246, with the same coverage.
//
// There is one sink per process, buffered as standard output is when it goes to a file. Each call
// first flushes what the last rendering left in the buffer (against that rendering's budget), then
// empties the sink and clears its error indicator, so call it once for each input, or for each
// rendering that should have a budget of its own, and hand the result to a TextOutput named
// kBoundedSinkName. The accepted bytes are dropped, or copied to standard output when
// MOHAWK_FUZZ_KEEP_STDOUT is set.
enum : size_t { kBoundedSinkCapacity = 16384 }; // 16 KiB
extern const char *const kBoundedSinkName;      // "the fuzz sink"
FILE *boundedSink();
// The bytes the sink has accepted since the last boundedSink() call.
size_t boundedSinkSize();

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

// The archive the input holds, read through a Common::File on it (owned by the archive), or null
// when it holds no known layout. The reader's error() may unwind out of it: call it under an
// ErrorTrap.
MohawkArchive *openArchive(MemoryFile &input);

// Reads a seekable stream the way a careless caller might: to its end in uneven steps, with seeks
// to its bounds and beyond them in between.
void readAround(Common::SeekableReadStream &stream);

} // namespace fuzzing

#endif
