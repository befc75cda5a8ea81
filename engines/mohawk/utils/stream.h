#ifndef ENGINES_MOHAWK_UTILS_STREAM_H
#define ENGINES_MOHAWK_UTILS_STREAM_H

// Byte input.
//
// Stream            root of the family: error state only.
// ReadStream        sequential bytes, with the big- and little-endian integer readers every format
//                   reader uses. A byte past the end of the data reads as 0, with no sign of it; a
//                   caller that cares asks atEnd() or hasError() afterwards.
// SeekableReadStream  adds a position, a size and seeking (whence 0 from the start, 1 from the
//                   current position, 2 from the end, as for fseek).
// File              a SeekableReadStream over a FILE handle that its creator opened with "rb". The
//                   File never opens or closes the handle; the handle's owner keeps it. A read the
//                   device refuses (not the end of the file) is remembered with its reason.
// MemoryReadStream  a SeekableReadStream over bytes held in memory (an archive read whole from a
//                   pipe, for example). It never owns the bytes; they outlive the stream.
// BufferedReadStream  reads a seekable parent in large blocks and answers reads and seeks inside
//                   them from memory, for a reader that parses a directory in small pieces.
// SubReadStream, SeekableSubReadStream
//                   windows over the next bytes of a parent, or over fixed absolute bounds of a
//                   seekable parent. A window owns its parent only when built with ownsParent.
//
// Every window over one parent reads through that parent's single position, so windows on the same
// parent are read one at a time.

#include "common/types.h"

#include <cstdio>

namespace Common {

class Stream {
public:
    virtual ~Stream() {}
    virtual bool hasError() const { return false; }
    virtual void clearError() {}
};

class ReadStream : virtual public Stream {
public:
    // True once the end of the data has been run into.
    virtual bool atEnd() const = 0;
    // Reads up to dataSize bytes into dataPtr; returns how many were delivered.
    virtual uint32 read(void *dataPtr, uint32 dataSize) = 0;

    byte readU8();
    uint16 readU16BE();
    uint16 readU16LE();
    uint32 readU32BE();
    uint32 readU32LE();
};

class SeekableReadStream : virtual public ReadStream {
public:
    virtual int32 pos() const = 0;
    virtual int32 size() const = 0;
    // The size in bytes, 2 GiB and more included, which size(), a signed 32-bit number, cannot say:
    // by default size(), 0 when that is negative.
    virtual uint64 byteSize() const {
        const int32 bytes = size();
        return bytes > 0 ? (uint64)bytes : 0;
    }
    // Reports neither success nor failure; no caller expects it to.
    virtual void seek(int32 offset, int whence = SEEK_SET) = 0;

    void skip(int32 offset) { seek(offset, SEEK_CUR); }
};

class File : public SeekableReadStream {
public:
    // The handle must be open for reading; it is not checked and is never closed here.
    explicit File(FILE *handle);
    ~File() override;

    bool hasError() const override;
    void clearError() override;
    bool atEnd() const override;
    uint32 read(void *dataPtr, uint32 dataSize) override;
    int32 pos() const override;
    // The file's length cut to 32 bits, as the format's readers have it.
    int32 size() const override;
    uint64 byteSize() const override;
    // A failed fseek is ignored: the handle's indicators are cleared and the position stays.
    void seek(int32 offset, int whence = SEEK_SET) override;
    // Forgets the handle without closing it; every operation that needs it then ends the process.
    virtual void detach();

    bool eof() const;
    bool isOpen() const;

    // The errno of the first read that the handle's device refused (its error indicator set, which
    // the end of the file does not do), or 0 while every read delivered what the file holds. Reads
    // go on as before after it: a caller that must not work from such data checks it.
    int readErrno() const { return _readErrno; }

private:
    // The position of the end of the file (negative when it cannot be told); the position stays.
    long endPosition() const;

    FILE *_handle;
    bool _errorFlag;
    int _readErrno;
};

// Behaves as a File over a file holding the same bytes: a read that runs into the end delivers what
// is left, sets the end indicator and the sticky error flag; a seek clears the end indicator, may go
// past the end (reads there deliver nothing), and is ignored when its target is negative or beyond
// the largest position.
class MemoryReadStream : public SeekableReadStream {
public:
    // size is at most 0x7FFFFFFF, the largest position; data may be null when size is 0.
    MemoryReadStream(const byte *data, uint32 size);

    bool hasError() const override { return _errorFlag; }
    void clearError() override { _errorFlag = false; }
    bool atEnd() const override { return _endReached; }
    uint32 read(void *dataPtr, uint32 dataSize) override;
    int32 pos() const override { return _pos; }
    int32 size() const override { return (int32)_size; }
    void seek(int32 offset, int whence = SEEK_SET) override;

private:
    const byte *_data;
    uint32 _size;
    int32 _pos;
    bool _endReached;
    bool _errorFlag;
};

// Answers as its parent would, but reads the parent in blocks of up to blockSize bytes (a few of them
// are kept, so a reader that moves between tables and names does not read them again) and serves
// reads and seeks within those blocks from memory. What it cannot answer from its blocks goes to the
// parent, placed first where this stream stands: a seek the parent refuses or clamps has the same
// effect as on the parent itself. A parent whose position cannot be told (pos() < 0) is used
// directly. While it lives nobody else may move the parent; finish() leaves the parent where this
// stream stands. It never owns the parent. atEnd() is true once a read ran into the end of the data,
// until the next seek, as for a File.
class BufferedReadStream final : public SeekableReadStream {
public:
    BufferedReadStream(SeekableReadStream *parent, uint32 blockSize);

    // The block size for data of `dataBytes` bytes: `largest`, or for smaller data its size and a byte
    // more, so that the first read finds the end of the data and no damaged offset beyond it makes
    // another block.
    static uint32 blockSizeFor(uint64 dataBytes, uint32 largest) {
        return dataBytes < largest ? (uint32)dataBytes + 1 : largest;
    }
    ~BufferedReadStream() override;
    BufferedReadStream(const BufferedReadStream &) = delete;
    BufferedReadStream &operator=(const BufferedReadStream &) = delete;

    bool hasError() const override { return _parent->hasError(); }
    void clearError() override { _parent->clearError(); }
    bool atEnd() const override { return _direct ? _parent->atEnd() : _endReached; }
    uint32 read(void *dataPtr, uint32 dataSize) override;
    int32 pos() const override { return _direct ? _parent->pos() : (int32)_pos; }
    int32 size() const override { return _parent->size(); }
    void seek(int32 offset, int whence = SEEK_SET) override;

    // Moves the parent to this stream's position.
    void finish();

    // True once a read asked for bytes past the end of the parent's data; seeks do not clear it. A
    // directory read through this stream ran past the end of its file.
    bool ranPastEnd() const { return _ranPastEnd; }

    // The integer readers, from the block in hand when it holds the bytes, and at once past the end
    // of the parent's data once it is known (a damaged directory may have thousands of rows there),
    // where every byte reads as 0 as read() gives it.
    byte readU8() {
        if (_current && _pos < _currentEnd)
            return _current->data[_pos++ - _current->start];
        if (pastDataEnd())
            return 0;
        return ReadStream::readU8();
    }
    uint16 readU16BE() {
        if (_current && _pos + 2 <= _currentEnd) {
            const byte *p = _current->data + (_pos - _current->start);
            _pos += 2;
            return (uint16)((p[0] << 8) | p[1]);
        }
        if (pastDataEnd())
            return 0;
        return ReadStream::readU16BE();
    }
    uint32 readU32BE() {
        if (_current && _pos + 4 <= _currentEnd) {
            const byte *p = _current->data + (_pos - _current->start);
            _pos += 4;
            return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3];
        }
        if (pastDataEnd())
            return 0;
        return ReadStream::readU32BE();
    }

private:
    struct Block {
        byte *data = nullptr; // blockSize bytes once used
        int64 start = 0;
        int64 end = 0; // start + the bytes it holds
        uint64 lastUse = 0;
    };
    enum { kBlockCount = 4 };

    // True, and the end noted as read() notes it, when _pos is at or past the known end of the data.
    bool pastDataEnd() {
        if (_direct || _dataEnd < 0 || _pos < _dataEnd)
            return false;
        _endReached = _ranPastEnd = true;
        return true;
    }
    // Makes _current the block holding the byte at _pos, reading it when no block holds it; false
    // when the parent has no byte there.
    bool loadCurrent();
    void setCurrent(Block *block);
    Block *findBlock(int64 position, bool endIncluded);
    void moveParentTo(int64 position);
    void noteParentPos();

    SeekableReadStream *_parent;
    uint32 _blockSize;
    bool _direct;
    int64 _pos;
    Block *_current; // a block with start <= _pos <= end, or null
    int64 _currentEnd;
    int64 _parentPos; // where the parent stands
    int64 _reached;   // the furthest position the parent has stood at
    int64 _dataEnd;   // the end of the parent's data once a short read showed it, else -1
    bool _endReached;
    bool _ranPastEnd;
    uint64 _useClock;
    Block _blocks[kBlockCount];
};

class SubReadStream : virtual public ReadStream {
public:
    // A window over the next `end` bytes of parentStream, starting wherever the parent stands.
    SubReadStream(ReadStream *parentStream, uint32 end, bool ownsParent = false);
    ~SubReadStream() override;
    // A window may own its parent: copying it would delete the parent twice.
    SubReadStream(const SubReadStream &) = delete;
    SubReadStream &operator=(const SubReadStream &) = delete;

    bool atEnd() const override { return _endReached; }
    uint32 read(void *dataPtr, uint32 dataSize) override;

protected:
    ReadStream *_parentStream;
    bool _ownsParent;
    uint32 _pos;
    uint32 _end;
    bool _endReached;
    // False while the parent does not stand where the window expects it (see SeekableSubReadStream);
    // reads then deliver nothing.
    bool _parentInPlace;
};

// A window [begin, end) of absolute positions in a seekable parent; positions are counted from begin.
//
// A seek whose target lies outside the window moves to the nearest bound: a damaged offset inside a
// resource then reads zeros, as at the end of any data, instead of bytes of other resources. The
// parent's seek takes a signed 32-bit offset, so it cannot reach a window that starts at 2 GiB or
// beyond; after each move the window asks the parent where it stands and delivers no bytes while
// that is not the window's own position.
class SeekableSubReadStream : public SubReadStream, public SeekableReadStream {
public:
    // Requires begin <= end.
    SeekableSubReadStream(SeekableReadStream *parentStream, uint32 begin, uint32 end,
                          bool ownsParent = false);

    bool atEnd() const override;
    uint32 read(void *dataPtr, uint32 dataSize) override { return SubReadStream::read(dataPtr, dataSize); }
    int32 pos() const override { return _pos - _begin; }
    // Negative for a window of 2 GiB or more, as size() is signed 32-bit: callers that copy a window
    // whole ask length().
    int32 size() const override { return _end - _begin; }
    void seek(int32 offset, int whence = SEEK_SET) override;

    // The number of bytes the window spans, whatever its size.
    uint32 length() const { return _end - _begin; }
    // Where the window starts in its parent stream.
    uint32 begin() const { return _begin; }

protected:
    SeekableReadStream *_seekableParent;
    uint32 _begin;

private:
    void moveParentToPos();
};

} // namespace Common

#endif
