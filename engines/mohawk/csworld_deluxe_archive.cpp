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

} // namespace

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
