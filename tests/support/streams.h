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

// What a CountingStream has been asked for.
struct ReadCounts {
    uint64 reads = 0;       // calls of read()
    uint64 bytes = 0;       // bytes delivered by them
    uint32 largestRead = 0; // the largest count one call asked for
    uint64 seeks = 0;       // calls of seek()
};

// A stream that passes everything on to a parent it owns, and counts the reads in `counts`, which
// outlives it (a reader deletes the stream it was given). Lets a test bound the work a reader does
// by the data it reads, on any machine.
class CountingStream : public Common::SeekableReadStream {
public:
    CountingStream(Common::SeekableReadStream *parent, ReadCounts *counts)
        : _parent(parent), _counts(counts) {}
    ~CountingStream() override { delete _parent; }
    CountingStream(const CountingStream &) = delete;
    CountingStream &operator=(const CountingStream &) = delete;

    bool hasError() const override { return _parent->hasError(); }
    void clearError() override { _parent->clearError(); }
    bool atEnd() const override { return _parent->atEnd(); }
    uint32 read(void *dataPtr, uint32 dataSize) override {
        uint32 n = _parent->read(dataPtr, dataSize);
        _counts->reads++;
        _counts->bytes += n;
        if (dataSize > _counts->largestRead)
            _counts->largestRead = dataSize;
        return n;
    }
    int32 pos() const override { return _parent->pos(); }
    int32 size() const override { return _parent->size(); }
    void seek(int32 offset, int whence = SEEK_SET) override {
        _counts->seeks++;
        _parent->seek(offset, whence);
    }

private:
    Common::SeekableReadStream *_parent;
    ReadCounts *_counts;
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

} // namespace testing_support

#endif
