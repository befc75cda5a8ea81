#include "fuzz/fuzz_support.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>

namespace fuzzing {

namespace {

struct SinkState {
    size_t accepted;
    bool keep; // copy what is accepted to standard output
};
SinkState g_sink = {0, false};

// glibc marks the stream in error at any count short of `size`; errno then says why.
ssize_t sinkWrite(void *cookie, const char *data, size_t size) {
    SinkState &sink = *static_cast<SinkState *>(cookie);
    size_t room = kBoundedSinkCapacity - sink.accepted;
    size_t taken = size < room ? size : room;
    if (sink.keep)
        fwrite(data, 1, taken, stdout);
    sink.accepted += taken;
    if (taken < size)
        errno = ENOSPC;
    return (ssize_t)taken;
}

FILE *openSink() {
    g_sink.keep = getenv("MOHAWK_FUZZ_KEEP_STDOUT") != nullptr;
    cookie_io_functions_t functions = {nullptr, sinkWrite, nullptr, nullptr};
    FILE *sink = fopencookie(&g_sink, "w", functions);
    // Buffered as standard output is when it goes to a file or a pipe, so that the writers that print
    // a character or a field at a time (the cross-reference, the DOT map) cost what they cost there.
    static char buffer[BUFSIZ];
    if (!sink || setvbuf(sink, buffer, _IOFBF, sizeof(buffer)) != 0)
        abort();
    return sink;
}

} // namespace

const char *const kBoundedSinkName = "the fuzz sink";

FILE *boundedSink() {
    static FILE *sink = openSink();
    fflush(sink); // what the last rendering left in the buffer still counts against its budget
    clearerr(sink);
    g_sink.accepted = 0;
    return sink;
}

size_t boundedSinkSize() {
    return g_sink.accepted;
}

void prepare() {
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    setDebugOutput(nullptr);
    if (!getenv("MOHAWK_FUZZ_KEEP_STDOUT") && !freopen("/dev/null", "w", stdout))
        abort();
}

// fmemopen only reads through the buffer in "rb" mode, so the cast drops nothing that matters.
MemoryFile::MemoryFile(const uint8_t *data, size_t size)
    : _handle(fmemopen(size ? const_cast<uint8_t *>(data) : nullptr, size, "rb")) {
    assert(_handle);
}

MemoryFile::~MemoryFile() {
    fclose(_handle);
}

void readAround(Common::SeekableReadStream &stream) {
    // The head and the tail of the window in uneven steps: every row of a damaged directory may
    // span the whole input, so reading each window whole would cost rows times input size.
    const uint32 kHeadBytes = 256;
    byte buffer[128]; // larger than any step below
    uint32 step = 1;
    uint32 done = 0;
    while (done < kHeadBytes && stream.read(buffer, step) == step) {
        done += step;
        step = step % 96 + 7;
    }
    stream.seek(-(int32)kHeadBytes, SEEK_END);
    while (stream.read(buffer, sizeof(buffer)) > 0) {
    }
    const struct {
        int32 offset;
        int whence;
    } seeks[] = {{0, SEEK_SET}, {-1, SEEK_END},        {1, SEEK_END},         {-5, SEEK_SET},
                 {3, SEEK_CUR}, {INT32_MIN, SEEK_CUR}, {INT32_MAX, SEEK_CUR}, {0, 9}};
    for (const auto &s : seeks) {
        stream.seek(s.offset, s.whence);
        stream.pos();
        stream.readU32BE();
        stream.readU16LE();
    }
    stream.size();
    stream.atEnd();
}

MohawkArchive *openArchive(MemoryFile &input) {
    // The archive owns the stream from the moment its open() is entered, so once createArchive has
    // been called the File is the caller's only when it returned null.
    Common::File *file = new Common::File(input.handle());
    MohawkArchive *archive = createArchive(file);
    if (!archive)
        delete file;
    return archive;
}

} // namespace fuzzing
