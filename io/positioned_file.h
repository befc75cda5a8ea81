#ifndef IO_POSITIONED_FILE_H
#define IO_POSITIONED_FILE_H

// The archive file of the mohawk command and of the library's front header: a SeekableReadStream that
// keeps its position itself and reads with pread, so that a seek costs nothing and a read is one call
// of the size asked for (the stdio handle of Common::File reads a 4 KiB block again after every seek,
// and seeks the descriptor, for each window the readers make). Small reads (the directory's words, a
// name list read a byte at a time) are served from one block read ahead.
//
// The file is taken to hold the bytes it held when it was opened: reads end there. A read that gets
// fewer bytes than that (the file was cut by another program) or that the device refuses throws a
// ReadFailure instead of delivering zeros, so that no command works on from data that is not the
// file's. Seeks behave as Common::File's on a file of that size: a target before the start is
// ignored, one past the end is taken (reads there deliver nothing), and each seek clears the end
// indicator.

#include "common/types.h"
#include "engines/mohawk/utils/stream.h"

#include <string>

// Thrown out of a PositionedFile's reads (and of other reads of an archive that must not go on).
struct ReadFailure {
    std::string name;    // the file, as messages name it
    int errorNumber = 0; // the device's reason (errno), or 0 when the file holds fewer bytes than at open

    // "cannot read: <reason>", or "the file changed while it was read".
    std::string reason() const;
};

class PositionedFile final : public Common::SeekableReadStream {
public:
    // `fd` is open for reading and stays the caller's (it is never closed here); `size` is the file's
    // size now.
    PositionedFile(int fd, uint64 size, const std::string &name);
    ~PositionedFile() override;
    PositionedFile(const PositionedFile &) = delete;
    PositionedFile &operator=(const PositionedFile &) = delete;

    bool hasError() const override { return _errorFlag; }
    void clearError() override { _errorFlag = false; }
    bool atEnd() const override { return _endReached; }
    uint32 read(void *dataPtr, uint32 dataSize) override;
    // As Common::File's: the position and the size cut to 32 bits.
    int32 pos() const override { return (int32)_pos; }
    int32 size() const override { return (int32)_size; }
    uint64 byteSize() const override { return _size; }
    void seek(int32 offset, int whence = SEEK_SET) override;

    // Reads exactly `count` bytes at `offset`, all of which lie before the end: throws a ReadFailure
    // otherwise. For a caller that copies bytes outside the readers' windows.
    void readAt(uint64 offset, void *buffer, size_t count) const;

private:
    // Reads up to `count` bytes at `offset` into `buffer`: what the file held there at open, or a
    // ReadFailure.
    size_t fetch(uint64 offset, void *buffer, size_t count) const;

    enum : uint32 { kBlockSize = 4096 };

    int _fd;
    uint64 _size;
    std::string _name;
    int64 _pos = 0;
    bool _endReached = false;
    bool _errorFlag = false;
    byte *_block = nullptr; // kBlockSize bytes once a small read needed them
    uint64 _blockStart = 0;
    uint32 _blockBytes = 0;
};

#endif
