#include "engines/mohawk/utils/stream.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <cerrno>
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

File::File(FILE *handle) : _handle(handle), _errorFlag(false), _readErrno(0) {}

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
    if (count < dataSize) {
        _errorFlag = true;
        // The error indicator tells a failing device from the end of the file; a failed seek clears
        // it, so the reason is kept here.
        if (ferror(_handle) && _readErrno == 0)
            _readErrno = errno != 0 ? errno : EIO;
    }
    return count;
}

int32 File::pos() const {
    if (!_handle)
        error("File::pos: File is not open!");
    return (int32)ftell(_handle);
}

long File::endPosition() const {
    if (!_handle)
        error("File::size: File is not open!");
    long oldPos = ftell(_handle);
    fseek(_handle, 0, SEEK_END);
    long length = ftell(_handle);
    fseek(_handle, oldPos, SEEK_SET);
    return length;
}

int32 File::size() const {
    return (int32)endPosition();
}

uint64 File::byteSize() const {
    const long length = endPosition();
    return length > 0 ? (uint64)length : 0;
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

// BufferedReadStream

BufferedReadStream::BufferedReadStream(SeekableReadStream *parent, uint32 blockSize)
    : _parent(parent), _blockSize(blockSize), _direct(false), _pos(0), _current(nullptr), _currentEnd(0),
      _parentPos(0), _reached(0), _dataEnd(-1), _endReached(false), _ranPastEnd(false), _useClock(0) {
    assert(parent);
    assert(blockSize > 0);
    int32 position = parent->pos();
    _direct = position < 0;
    _pos = _parentPos = _reached = position;
}

BufferedReadStream::~BufferedReadStream() {
    for (Block &block : _blocks)
        delete[] block.data;
}

void BufferedReadStream::setCurrent(Block *block) {
    _current = block;
    _currentEnd = block ? block->end : 0;
    if (block)
        block->lastUse = ++_useClock;
}

BufferedReadStream::Block *BufferedReadStream::findBlock(int64 position, bool endIncluded) {
    for (Block &block : _blocks)
        if (block.data && block.start <= position &&
            (position < block.end || (endIncluded && position == block.end)))
            return &block;
    return nullptr;
}

void BufferedReadStream::moveParentTo(int64 position) {
    if (_parentPos != position) {
        _parent->seek((int32)position, SEEK_SET);
        _parentPos = _parent->pos();
        noteParentPos();
    }
}

void BufferedReadStream::noteParentPos() {
    if (_parentPos > _reached)
        _reached = _parentPos;
}

bool BufferedReadStream::loadCurrent() {
    if (Block *held = findBlock(_pos, false)) {
        setCurrent(held);
        return true;
    }
    if (_dataEnd >= 0 && _pos >= _dataEnd)
        return false;
    Block *victim = &_blocks[0];
    for (Block &block : _blocks)
        if (block.lastUse < victim->lastUse)
            victim = &block;
    if (!victim->data)
        victim->data = new byte[_blockSize];
    // Blocks start at multiples of the block size, at or before a position the parent has reached,
    // so the parent accepts the seek there.
    int64 start = _pos - _pos % _blockSize;
    victim->start = victim->end = start;
    setCurrent(nullptr);
    moveParentTo(start);
    if (_parentPos != start)
        return false;
    uint32 n = _parent->read(victim->data, _blockSize);
    _parentPos = start + n;
    noteParentPos();
    victim->end = start + n;
    if (n < _blockSize)
        _dataEnd = victim->end;
    victim->lastUse = ++_useClock;
    if (_pos >= victim->end)
        return false;
    setCurrent(victim);
    return true;
}

uint32 BufferedReadStream::read(void *dataPtr, uint32 dataSize) {
    if (_direct) {
        uint32 count = _parent->read(dataPtr, dataSize);
        _ranPastEnd = _ranPastEnd || count < dataSize;
        return count;
    }
    byte *out = (byte *)dataPtr;
    uint32 done = 0;
    while (done < dataSize) {
        if (!(_current && _pos < _currentEnd) && !loadCurrent()) {
            // Like the parent at the end of its data: what is left is delivered, the position stays.
            _endReached = _ranPastEnd = true;
            break;
        }
        int64 available = _currentEnd - _pos;
        uint32 count = dataSize - done < available ? dataSize - done : (uint32)available;
        memcpy(out + done, _current->data + (_pos - _current->start), count);
        _pos += count;
        done += count;
    }
    return done;
}

void BufferedReadStream::seek(int32 offset, int whence) {
    if (_direct) {
        _parent->seek(offset, whence);
        return;
    }
    _endReached = false;
    // A target at or before a position the parent has stood at is one every parent accepts: no need
    // to ask it.
    int64 target = -1;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = _pos + offset;
    if (target >= 0 && target <= _reached) {
        _pos = target;
        setCurrent(findBlock(_pos, true));
        return;
    }
    // Otherwise the parent decides. A move to an absolute position that lands needs the parent's
    // position no more; any other outcome is asked again with the parent where this stream stands.
    if (whence == SEEK_SET) {
        _parent->seek(offset, whence);
        _parentPos = _parent->pos();
    }
    if (whence != SEEK_SET || _parentPos != offset) {
        moveParentTo(_pos);
        _parent->seek(offset, whence);
        _parentPos = _parent->pos();
    }
    noteParentPos();
    _pos = _parentPos;
    // A parent that can no longer tell its position is used directly from here on.
    _direct = _pos < 0;
    setCurrent(findBlock(_pos, true));
}

void BufferedReadStream::finish() {
    if (!_direct)
        moveParentTo(_pos);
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
    // A parent that already stands there, with no end of data run into, needs no seek: the seek
    // would change nothing but that indicator.
    if (_seekableParent->pos() == (int32)_pos && _pos <= 0x7FFFFFFFu && !_seekableParent->atEnd()) {
        _parentInPlace = true;
        return;
    }
    _seekableParent->seek((int32)_pos, SEEK_SET);
    _parentInPlace = (uint32)_seekableParent->pos() == _pos;
}

} // namespace Common
