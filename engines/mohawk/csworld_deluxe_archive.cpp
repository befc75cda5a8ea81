// The CSWorld Deluxe reader, a little-endian relative of the Old Mohawk layout
// (old_mohawk_archive.cpp) that finds its type table through the first word of the file:
//
//   0   u32  T, file position of the type table; the bytes between 4 and T are not read
//   T   u16  N, number of types
//   T+2 N x { u32 tag; u16 table offset, from T }                                           6 bytes
//   table at T + offset:
//       u16 M; M x { u16 id; u32 data position - 1; u32 size in its low 20 bits;
//                    u8 ignored }                                                          11 bytes
//
// Tags are little-endian numbers, so their characters stand reversed in the file.

#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"

namespace {

// Each data position is stored minus one, and the size in the low 20 bits of its word.
const uint32 kOffsetBias = 1;
const uint32 kSizeMask = 0xFFFFF;
// Bytes of the type table: its count, and each type entry (tag and table offset).
const uint64 kTypeCountSize = 2;
const uint64 kTypeEntrySize = 6;

uint16 readCount(Common::SeekableReadStream &s) {
    return s.readU16LE();
}

// The record readers are templates so that they can fill the archive's protected record types,
// which they cannot name.
template <class TypeRecord> void readTypeEntry(Common::SeekableReadStream &s, TypeRecord &type) {
    type.tag = s.readU32LE();
    type.resTableOffset = s.readU16LE();
}
template <class ResourceRecord> void readResourceEntry(Common::SeekableReadStream &s, ResourceRecord &row) {
    row.id = s.readU16LE();
    row.offset = s.readU32LE() + kOffsetBias;
    row.size = s.readU32LE() & kSizeMask;
    s.readU8();
}

// True when `position` is the position of a byte inside the stream, as the stream is now.
bool isInside(const Common::SeekableReadStream &stream, uint64 position) {
    int32 size = stream.size();
    return size > 0 && position < (uint64)size;
}

} // namespace

// The layout has no signature, so the test is one of plausibility: the first word, little-endian,
// is the position T of the type table, and the table's count, its entries and each entry's resource
// table (at T + its offset) must all start inside the stream. The sums are worked out in 64 bits, so
// that no damaged position wraps around into the stream.
Detection detectCSWorldDeluxeArchive(Common::SeekableReadStream &stream) {
    const uint32 typeTablePosition = stream.readU32LE();
    if (!isInside(stream, typeTablePosition + kTypeCountSize))
        return Detection::kNotThis;
    stream.seek((int32)typeTablePosition, SEEK_SET);
    uint16 typeCount = stream.readU16LE();
    int32 position = stream.pos();
    if (position < 0 || !isInside(stream, kTypeEntrySize * typeCount + (uint64)position))
        return Detection::kNotThis;
    for (uint i = 0; i < typeCount; i++) {
        stream.readU32LE(); // tag
        uint16 resTableOffset = stream.readU16LE();
        if (!isInside(stream, (uint64)typeTablePosition + resTableOffset))
            return Detection::kNotThis;
    }
    return Detection::kThis;
}

MohawkArchive *newCSWorldDeluxeArchive() {
    return new CSWorldDeluxeArchive();
}

CSWorldDeluxeArchive::CSWorldDeluxeArchive() {
    _layout = ArchiveLayout::kCSWorldDeluxe;
}

void CSWorldDeluxeArchive::readDirectory() {
    uint32 typeTablePosition = _directory->readU32LE();
    _directory->seek((int32)typeTablePosition, SEEK_SET);

    uint16 typeCount = readCount(*_directory);
    _typeRecords = newTable<OldTypeRecord>(typeCount);
    _typeCount = typeCount;
    debug(0, "CSWorld Deluxe File: Number of Resource Types = %04x", (uint)typeCount);

    const RecordFormat format = {typeTablePosition, readCount, readTypeEntry, readResourceEntry};
    readTypeTable(format);
}
