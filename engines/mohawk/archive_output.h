#ifndef ENGINES_MOHAWK_ARCHIVE_OUTPUT_H
#define ENGINES_MOHAWK_ARCHIVE_OUTPUT_H

// What the writers of the layouts share (archive_writer.h is their interface): the output that
// numbers go to in either byte order, with resource data streamed from its source. Each layout's
// placing and writing functions, which writeArchive() dispatches to, are declared by its row of the
// table of layouts (layouts.h).

#include "engines/mohawk/archive_writer.h"
#include "engines/mohawk/layouts.h"

#include <string>
#include <vector>

// A 64-bit digest of a run of bytes, taken as they pass in pieces of any size: the reading back
// compares the digest of what reads back with that of what was written, where reading the source
// again would open and read every file a second time. Four lanes of 64-bit words, each multiplied
// and rotated, then the lanes and the last bytes mixed together with the length: a changed byte
// changes the value but by chance (one in 2^64), and the loop runs at memory speed.
class ByteDigest {
public:
    void add(const byte *bytes, size_t size);
    uint64 value() const;

private:
    void stripe(const byte *bytes);

    uint64 _lanes[4] = {0x9E3779B97F4A7C15ULL, 0xC2B2AE3D27D4EB4FULL, 0x165667B19E3779F9ULL,
                        0x85EBCA77C2B2AE63ULL};
    byte _held[32] = {}; // the bytes of a stripe not yet whole
    size_t _heldSize = 0;
    uint64 _size = 0;
};

// The digest of a data row whose stream source passed whole through the output's block (none for
// one that the sink copied, in part or whole).
struct SourceDigest {
    bool taken = false;
    uint64 value = 0;
};

// Writes to a sink through a block of its own and counts the bytes. The first failure sticks: every
// later call does nothing, and ok() is false with the problem set.
class ArchiveOutput {
public:
    // `size`: the bytes to come, so that the block is no larger than needed.
    ArchiveOutput(ArchiveSink &sink, WriteProblem &problem, uint64 size);

    ArchiveOutput &u8(uint32 v);
    ArchiveOutput &u16be(uint32 v);
    ArchiveOutput &u16le(uint32 v);
    ArchiveOutput &u32be(uint32 v);
    ArchiveOutput &u32le(uint32 v);
    ArchiveOutput &zeros(uint64 count);
    ArchiveOutput &text(const std::string &s);
    // The bytes of `data`, read from its source in blocks; `row` names it in a problem.
    ArchiveOutput &data(const ResourceData &data, int row);
    // Writes out the block and finishes the sink; returns ok().
    bool finish();

    bool ok() const { return _ok; }
    uint64 position() const { return _position; }
    // By data row, as data() was given them.
    const std::vector<SourceDigest> &digests() const { return _digests; }

private:
    void put(const byte *bytes, uint32 size);
    bool flush();
    void fail(int row, const std::string &what);

    ArchiveSink &_sink;
    WriteProblem &_problem;
    std::vector<byte> _block;
    uint64 _position = 0;
    bool _ok = true;
    std::vector<SourceDigest> _digests;
};

// A problem about data row or resource `row` (-1: the archive), for the placing functions.
bool refuse(WriteProblem &problem, int row, const std::string &what);

// Reads `size` bytes of the source from `at` into `buffer`; false when it holds fewer.
bool readSource(const ResourceData &data, uint32 at, byte *buffer, uint32 size);

// The largest archive the readers reach: their streams count positions in 31 bits.
const uint64 kMaxArchiveSize = 0x7FFFFFFF;
// Positions of directory tables kept in 16 bits.
const uint32 kMaxTableOffset = 0xFFFF;
const uint32 kMaxCount = 0xFFFF;

#endif
