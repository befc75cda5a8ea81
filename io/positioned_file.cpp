/*
 * Delivers bytes of an already open descriptor through pread, with the stream position held in the
 * object. read() cuts a request to the size given at construction, takes what it can from the one
 * block in memory and gets the rest through fetch(), which either fills its whole request or
 * throws a ReadFailure. readAt() uses fetch() alone and touches neither the position nor the
 * block.
 */
#include "io/positioned_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

std::string ReadFailure::reason() const {
    if (errorNumber == 0)
        return "the file changed while it was read";
    return std::string("cannot read: ") + strerror(errorNumber);
}

PositionedFile::PositionedFile(int fd, uint64 size, const std::string &name)
    : _fd(fd), _size(size), _name(name) {}

PositionedFile::~PositionedFile() {
    delete[] _block;
}

size_t PositionedFile::fetch(uint64 offset, void *buffer, size_t count) const {
    byte *out = static_cast<byte *>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(_fd, out + done, count - done, (off_t)(offset + done));
        if (n > 0) {
            done += (size_t)n;
        } else if (n == 0) {
            // Every byte asked for lay before the end the file had at open.
            throw ReadFailure{_name, 0};
        } else if (errno != EINTR) {
            throw ReadFailure{_name, errno != 0 ? errno : EIO};
        }
    }
    return done;
}

void PositionedFile::readAt(uint64 offset, void *buffer, size_t count) const {
    // Written as a subtraction, which the first test keeps from going below zero, because offset +
    // count could wrap around and pass.
    if (offset > _size || count > _size - offset)
        throw ReadFailure{_name, 0};
    fetch(offset, buffer, count);
}

uint32 PositionedFile::read(void *dataPtr, uint32 dataSize) {
    if (dataSize == 0)
        return 0;
    byte *out = static_cast<byte *>(dataPtr);
    uint64 at = (uint64)_pos;
    // With _size 10000, _pos 9990 and dataSize 20, `available` is 10: ten bytes are delivered, and
    // both the end and the error flag are set below.
    const uint64 available = at < _size ? std::min<uint64>(dataSize, _size - at) : 0;
    uint64 done = 0;
    if (available > 0 && _block && at >= _blockStart && at < _blockStart + _blockBytes) {
        done = std::min<uint64>(available, _blockStart + _blockBytes - at);
        memcpy(out, _block + (at - _blockStart), (size_t)done);
    }
    const uint64 rest = available - done;
    // A remainder of 4096 bytes or more goes straight to the caller's buffer and leaves the kept
    // block as it was; a smaller one refills the block from the first byte still missing.
    if (rest >= kBlockSize) {
        fetch(at + done, out + done, (size_t)rest);
    } else if (rest > 0) {
        if (!_block)
            _block = new byte[kBlockSize];
        _blockStart = at + done;
        _blockBytes = (uint32)std::min<uint64>(kBlockSize, _size - _blockStart);
        fetch(_blockStart, _block, _blockBytes);
        memcpy(out + done, _block, (size_t)rest);
    }
    _pos += (int64)available;
    if (available < dataSize) {
        _endReached = true;
        _errorFlag = true;
    }
    return (uint32)available;
}

void PositionedFile::seek(int32 offset, int whence) {
    int64 target = -1;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = _pos + offset;
    else if (whence == SEEK_END)
        target = (int64)_size + offset;
    // As fseek: a target before the start fails and leaves the position; either way the end
    // indicator is cleared (Common::File clears the handle's indicators after a failed seek).
    if (target >= 0)
        _pos = target;
    _endReached = false;
}
