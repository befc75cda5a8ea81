#include "engines/mohawk/utils/stream.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <cstring>

namespace Common {

// Integer readers. Each byte is one virtual read, in stream order; a byte that cannot be read stays 0.

byte ReadStream::readU8() {
    byte b = 0;
    read(&b, 1);
    return b;
}

uint16 ReadStream::readU16BE() {
    uint16 high = readU8();
    uint16 low = readU8();
    return (uint16)((high << 8) | low);
}

uint16 ReadStream::readU16LE() {
    uint16 low = readU8();
    uint16 high = readU8();
    return (uint16)((high << 8) | low);
}

uint32 ReadStream::readU32BE() {
    uint32 high = readU16BE();
    uint32 low = readU16BE();
    return (high << 16) | low;
}

uint32 ReadStream::readU32LE() {
    uint32 low = readU16LE();
    uint32 high = readU16LE();
    return (high << 16) | low;
}

// File

File::File(FILE *handle) : _handle(handle), _errorFlag(false) {}

File::~File() {
    detach();
}

bool File::hasError() const {
    return _errorFlag;
}

void File::clearError() {
    _errorFlag = false;
}

bool File::atEnd() const {
    return eof();
}

bool File::eof() const {
    if (!_handle)
        error("File::eof: File is not open!");
    return feof(_handle) != 0;
}

uint32 File::read(void *dataPtr, uint32 dataSize) {
    if (!_handle)
        error("File::read: File is not open!");
    if (dataSize == 0)
        return 0;
    uint32 count = (uint32)fread(dataPtr, 1, dataSize, _handle);
    if (count < dataSize)
        _errorFlag = true;
    return count;
}

int32 File::pos() const {
    if (!_handle)
        error("File::pos: File is not open!");
    return (int32)ftell(_handle);
}

int32 File::size() const {
    if (!_handle)
        error("File::size: File is not open!");
    long oldPos = ftell(_handle);
    fseek(_handle, 0, SEEK_END);
    long length = ftell(_handle);
    fseek(_handle, oldPos, SEEK_SET);
    return (int32)length;
}

void File::seek(int32 offset, int whence) {
    if (!_handle)
        error("File::seek: File is not open!");
    if (fseek(_handle, offset, whence) != 0)
        clearerr(_handle);
}

void File::detach() {
    _handle = nullptr;
}

bool File::isOpen() const {
    return _handle != nullptr;
}

// MemoryReadStream

MemoryReadStream::MemoryReadStream(const byte *data, uint32 size)
    : _data(data), _size(size), _pos(0), _endReached(false), _errorFlag(false) {
    assert(size <= 0x7FFFFFFFu);
    assert(data || size == 0);
}

uint32 MemoryReadStream::read(void *dataPtr, uint32 dataSize) {
    if (dataSize == 0)
        return 0;
    uint32 left = (uint32)_pos < _size ? _size - (uint32)_pos : 0;
    uint32 count = dataSize < left ? dataSize : left;
    if (count > 0)
        memcpy(dataPtr, _data + _pos, count);
    _pos += (int32)count;
    if (count < dataSize) {
        _endReached = true;
        _errorFlag = true;
    }
    return count;
}

void MemoryReadStream::seek(int32 offset, int whence) {
    // Worked out in 64 bits, so that no offset wraps around to a position it does not mean.
    int64 target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = (int64)_pos + offset;
        break;
    case SEEK_END:
        target = (int64)_size + offset;
        break;
    default:
        target = -1;
        break;
    }
    // As fseek does, a seek that fails leaves the position; a seek clears the end indicator either
    // way (a failed fseek is followed by clearerr in File).
    if (target >= 0 && target <= 0x7FFFFFFF)
        _pos = (int32)target;
    _endReached = false;
}

// SubReadStream

SubReadStream::SubReadStream(ReadStream *parentStream, uint32 end, bool ownsParent)
    : _parentStream(parentStream), _ownsParent(ownsParent), _pos(0), _end(end), _endReached(false),
      _parentInPlace(true) {
    assert(parentStream);
}

SubReadStream::~SubReadStream() {
    if (_ownsParent)
        delete _parentStream;
}

uint32 SubReadStream::read(void *dataPtr, uint32 dataSize) {
    if (!_parentInPlace) {
        _endReached = true;
        return 0;
    }
    if (_end - _pos < dataSize) {
        dataSize = _end - _pos;
        _endReached = true;
    }
    uint32 n = _parentStream->read(dataPtr, dataSize);
    _endReached = _endReached || _parentStream->atEnd();
    _pos += n;
    return n;
}

// SeekableSubReadStream

SeekableSubReadStream::SeekableSubReadStream(SeekableReadStream *parentStream, uint32 begin, uint32 end,
                                             bool ownsParent)
    : SubReadStream(parentStream, end, ownsParent), _seekableParent(parentStream), _begin(begin) {
    assert(_begin <= _end);
    _pos = _begin;
    moveParentToPos();
    _endReached = false;
}

bool SeekableSubReadStream::atEnd() const {
    return _seekableParent->atEnd();
}

void SeekableSubReadStream::seek(int32 offset, int whence) {
    assert(_begin <= _pos && _pos <= _end);

    // Worked out in 64 bits, so that no offset wraps around into the window from outside it.
    int64 target = _pos;
    switch (whence) {
    case SEEK_END:
        target = (int64)_end + offset;
        break;
    case SEEK_SET:
        target = (int64)_begin + offset;
        break;
    case SEEK_CUR:
        target = (int64)_pos + offset;
        break;
    default:
        break;
    }
    if (target < (int64)_begin)
        target = _begin;
    if (target > (int64)_end)
        target = _end;
    _pos = (uint32)target;

    assert(_begin <= _pos && _pos <= _end);
    moveParentToPos();
}

void SeekableSubReadStream::moveParentToPos() {
    _seekableParent->seek((int32)_pos, SEEK_SET);
    _parentInPlace = (uint32)_seekableParent->pos() == _pos;
}

} // namespace Common
