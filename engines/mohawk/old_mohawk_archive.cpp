// The Old Mohawk reader (LivingBooksArchive_v1). The layout holds only a type table and, per type, a
// table of resources with id, absolute data position and data size: no names, no file table, no
// flags. It exists in two byte orders, told apart by the header word.
//
// Macintosh variant (big-endian):
//   0   u32  header word 6 (00 00 00 06)
//   4   u16  ignored
//   6   u16  N, number of types
//   8   N x { u32 tag; u32 table offset, from file position 6; u32 ignored }               12 bytes
//   table at 6 + offset (kept in 16 bits):
//       u16 M; M x { u16 id; u32 data position; u8 size bits 16-23; u16 size bits 0-15;
//                    5 bytes ignored }                                                     14 bytes
//
// Windows variant (little-endian, so tags stand reversed in the file):
//   0   u32  header word 6 (06 00 00 00)
//   4   u16  ignored
//   6   u16  N
//   8   N x { u32 tag; u16 table offset, from file position 6; u16 ignored }                8 bytes
//   table at 6 + offset (kept in 16 bits):
//       u16 M; M x { u16 id; u32 data position; u32 size; u16 ignored }                    12 bytes
//
// Every resource table is visited from its type entry, and the reader then comes back behind that
// entry, so tables may lie anywhere, and several types may share one.

#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"

namespace {

// Resource-table offsets count from this file position (just behind the header word and the
// ignored 16-bit field).
const uint32 kOldTableOffsetBase = 6;
// Macintosh resource entries end in bytes that the reader passes over.
const int32 kMacintoshEntryTail = 5;
// The Macintosh size: a byte of bits 16 to 23, then a 16-bit word of bits 0 to 15.
const uint32 kMacintoshSizeHighShift = 16;

uint16 readCountBE(Common::SeekableReadStream &s) {
    return s.readU16BE();
}

uint16 readCountLE(Common::SeekableReadStream &s) {
    return s.readU16LE();
}

// The record readers are templates so that they can fill the archive's protected record types,
// which they cannot name.
template <class TypeRecord> void readMacintoshTypeEntry(Common::SeekableReadStream &s, TypeRecord &type) {
    type.tag = s.readU32BE();
    type.resTableOffset = (uint16)(s.readU32BE() + kOldTableOffsetBase);
    s.readU32BE();
}
template <class ResourceRecord>
void readMacintoshResourceEntry(Common::SeekableReadStream &s, ResourceRecord &row) {
    row.id = s.readU16BE();
    row.offset = s.readU32BE();
    row.size = (uint32)s.readU8() << kMacintoshSizeHighShift;
    row.size += s.readU16BE();
    s.skip(kMacintoshEntryTail);
}
template <class TypeRecord> void readWindowsTypeEntry(Common::SeekableReadStream &s, TypeRecord &type) {
    type.tag = s.readU32LE();
    type.resTableOffset = (uint16)(s.readU16LE() + kOldTableOffsetBase);
    s.readU16LE();
}
template <class ResourceRecord>
void readWindowsResourceEntry(Common::SeekableReadStream &s, ResourceRecord &row) {
    row.id = s.readU16LE();
    row.offset = s.readU32LE();
    row.size = s.readU32LE();
    s.readU16LE();
}

} // namespace

// Either variant opens with the header word 6, in its own byte order, and nothing else is tested.
Detection detectOldMohawkMacintoshArchive(Common::SeekableReadStream &stream) {
    return stream.readU32BE() == kOldMohawkHeaderWord ? Detection::kThis : Detection::kNotThis;
}

Detection detectOldMohawkWindowsArchive(Common::SeekableReadStream &stream) {
    return stream.readU32LE() == kOldMohawkHeaderWord ? Detection::kThis : Detection::kNotThis;
}

// One reader for both variants: open() tells them apart by the same word.
MohawkArchive *newOldMohawkArchive() {
    return new LivingBooksArchive_v1();
}

LivingBooksArchive_v1::OldTypeRecord::OldTypeRecord()
    : tag(0), resTableOffset(0), resourceCount(0), resources(nullptr) {}

LivingBooksArchive_v1::OldTypeRecord::~OldTypeRecord() {
    delete[] resources;
}

LivingBooksArchive_v1::LivingBooksArchive_v1()
    : _typeRecords(nullptr), _layout(ArchiveLayout::kOldMohawkMacintosh) {}

// The base destructor then closes the archive, deleting the stream.
LivingBooksArchive_v1::~LivingBooksArchive_v1() {
    releaseDirectory();
}

void LivingBooksArchive_v1::releaseDirectory() {
    delete[] _typeRecords;
    _typeRecords = nullptr;
}

void LivingBooksArchive_v1::readDirectory() {
    static const RecordFormat kMacintosh = {0, readCountBE, readMacintoshTypeEntry,
                                            readMacintoshResourceEntry};
    static const RecordFormat kWindows = {0, readCountLE, readWindowsTypeEntry, readWindowsResourceEntry};

    uint32 headerWord = _directory->readU32BE();
    const RecordFormat *format;
    const char *variant;
    if (headerWord == kOldMohawkHeaderWord) {
        format = &kMacintosh;
        variant = "Macintosh";
        _layout = ArchiveLayout::kOldMohawkMacintosh;
    } else if (swapBytes32(headerWord) == kOldMohawkHeaderWord) {
        format = &kWindows;
        variant = "Windows";
        _layout = ArchiveLayout::kOldMohawkWindows;
    } else {
        error("Could not determine type of Old Mohawk resource");
    }

    format->readCount(*_directory); // ignored
    uint16 typeCount = format->readCount(*_directory);
    _typeRecords = newTable<OldTypeRecord>(typeCount);
    _typeCount = typeCount;
    debug(0, "Old Mohawk File (%s): Number of Resource Types = %04x", variant, (uint)typeCount);
    readTypeTable(*format);
}

void LivingBooksArchive_v1::readTypeTable(const RecordFormat &format) {
    for (uint i = 0; i < _typeCount; i++) {
        OldTypeRecord &type = _typeRecords[i];
        format.readTypeEntry(*_directory, type);
        debug(3, "Type[%02d]: Tag = '%s'  ResTable Offset = %04x", (int)i, tagToString(type.tag).c_str(),
              (uint)type.resTableOffset);

        int32 behindEntry = _directory->pos();
        _directory->seek((int32)(format.tableBase + type.resTableOffset), SEEK_SET);

        uint16 resourceCount = format.readCount(*_directory);
        type.resources = newTable<OldResourceRecord>(resourceCount);
        type.resourceCount = resourceCount;
        for (uint j = 0; j < resourceCount; j++) {
            OldResourceRecord &record = type.resources[j];
            format.readResourceEntry(*_directory, record);
            DebugLine()
                .text("Entry[")
                .hex(j, 2)
                .text("]: ID = ")
                .hex(record.id, 4)
                .text(" (")
                .decimal(record.id)
                .text(")\tOffset = ")
                .hex(record.offset, 8)
                .text(", Size = ")
                .hex(record.size, 8);
        }

        _directory->seek(behindEntry, SEEK_SET);
        debug(3, "\n");
    }
}

uint32 LivingBooksArchive_v1::typeTag(uint32 typeIndex) const {
    return _typeRecords[typeIndex].tag;
}

uint32 LivingBooksArchive_v1::resourceCount(uint32 typeIndex) const {
    return _typeRecords[typeIndex].resourceCount;
}

uint16 LivingBooksArchive_v1::resourceId(uint32 typeIndex, uint32 row) const {
    return _typeRecords[typeIndex].resources[row].id;
}

bool LivingBooksArchive_v1::makeEntry(uint32 typeIndex, uint32 row, EntryUse use, ResourceEntry &entry) {
    const OldTypeRecord &type = _typeRecords[typeIndex];
    const OldResourceRecord &record = type.resources[row];
    entry.stream = newWindow(record.offset, record.size);
    if (!entry.stream)
        return false;
    entry.tag = type.tag;
    entry.id = record.id;
    // This layout has no file table: a lookup gives the row within its type in its place, the walk
    // the position of the type.
    entry.fileIndex = use == EntryUse::kLookup ? row : typeIndex;
    return true;
}
