// Readers of the two older layouts of the Mohawk family: Old Mohawk (LivingBooksArchive_v1) and
// CSWorld Deluxe (CSWorldDeluxeArchive). Both hold only a type table and, per type, a table of
// resources with id, absolute data position and data size: no names, no file table, no flags.
//
// Old Mohawk, Macintosh variant (big-endian):
//   0   u32  header word 6 (00 00 00 06)
//   4   u16  ignored
//   6   u16  N, number of types
//   8   N x { u32 tag; u32 table offset, from file position 6; u32 ignored }               12 bytes
//   table at 6 + offset (kept in 16 bits):
//       u16 M; M x { u16 id; u32 data position; u8 size bits 16-23; u16 size bits 0-15;
//                    5 bytes ignored }                                                     14 bytes
//
// Old Mohawk, Windows variant (little-endian, so tags stand reversed in the file):
//   0   u32  header word 6 (06 00 00 00)
//   4   u16  ignored
//   6   u16  N
//   8   N x { u32 tag; u16 table offset, from file position 6; u16 ignored }                8 bytes
//   table at 6 + offset (kept in 16 bits):
//       u16 M; M x { u16 id; u32 data position; u32 size; u16 ignored }                    12 bytes
//
// CSWorld Deluxe (little-endian):
//   0   u32  T, file position of the type table; the bytes between 4 and T are not read
//   T   u16  N
//   T+2 N x { u32 tag; u16 table offset, from T }                                           6 bytes
//   table at T + offset:
//       u16 M; M x { u16 id; u32 data position - 1; u32 size in its low 20 bits;
//                    u8 ignored }                                                          11 bytes
//
// Every resource table is visited from its type entry, and the reader then comes back behind that
// entry, so tables may lie anywhere, and several types may share one.

#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <cassert>
#include <type_traits>

namespace {

// Old Mohawk resource-table offsets count from this file position (just behind the header word and
// the ignored 16-bit field).
const uint32 kOldTableOffsetBase = 6;
// Macintosh resource entries end in bytes that the reader passes over.
const int32 kMacintoshEntryTail = 5;
// CSWorld Deluxe stores each data position minus one, and the size in the low 20 bits of its word.
const uint32 kCSWorldOffsetBias = 1;
const uint32 kCSWorldSizeMask = 0xFFFFF;

struct TypeFields {
    uint32 tag;
    uint16 resTableOffset;
};

struct RowFields {
    uint16 id;
    uint32 offset;
    uint32 size;
};

// How one layout stores its type entries and resource tables. `tableBase` plus an entry's
// `resTableOffset` (in 32 bits) is the table's file position.
struct OldLayout {
    uint32 tableBase;
    uint16 (*readCount)(Common::SeekableReadStream &s);
    TypeFields (*readTypeEntry)(Common::SeekableReadStream &s);
    RowFields (*readResourceEntry)(Common::SeekableReadStream &s);
};

uint16 readCountBE(Common::SeekableReadStream &s) {
    return s.readU16BE();
}
uint16 readCountLE(Common::SeekableReadStream &s) {
    return s.readU16LE();
}

TypeFields readMacintoshTypeEntry(Common::SeekableReadStream &s) {
    TypeFields fields;
    fields.tag = s.readU32BE();
    fields.resTableOffset = (uint16)(s.readU32BE() + kOldTableOffsetBase);
    s.readU32BE();
    return fields;
}

RowFields readMacintoshResourceEntry(Common::SeekableReadStream &s) {
    RowFields row;
    row.id = s.readU16BE();
    row.offset = s.readU32BE();
    row.size = (uint32)s.readU8() << 16;
    row.size += s.readU16BE();
    s.skip(kMacintoshEntryTail);
    return row;
}

TypeFields readWindowsTypeEntry(Common::SeekableReadStream &s) {
    TypeFields fields;
    fields.tag = s.readU32LE();
    fields.resTableOffset = (uint16)(s.readU16LE() + kOldTableOffsetBase);
    s.readU16LE();
    return fields;
}

RowFields readWindowsResourceEntry(Common::SeekableReadStream &s) {
    RowFields row;
    row.id = s.readU16LE();
    row.offset = s.readU32LE();
    row.size = s.readU32LE();
    s.readU16LE();
    return row;
}

TypeFields readCSWorldTypeEntry(Common::SeekableReadStream &s) {
    TypeFields fields;
    fields.tag = s.readU32LE();
    fields.resTableOffset = s.readU16LE();
    return fields;
}

RowFields readCSWorldResourceEntry(Common::SeekableReadStream &s) {
    RowFields row;
    row.id = s.readU16LE();
    row.offset = s.readU32LE() + kCSWorldOffsetBias;
    row.size = s.readU32LE() & kCSWorldSizeMask;
    s.readU8();
    return row;
}

const OldLayout kMacintoshLayout = {0, readCountBE, readMacintoshTypeEntry, readMacintoshResourceEntry};
const OldLayout kWindowsLayout = {0, readCountLE, readWindowsTypeEntry, readWindowsResourceEntry};

// Reads the type entries that follow the stream's position into `types` (typeCount rows, owned by
// the archive and default-constructed), each with its resource table. `spendRows` charges a table's
// rows to the archive's directory budget before the table is allocated. A template only so that it
// can fill the archive's record types, which are not visible here by name.
template <class TypeRecord, class SpendRows>
void readTypeTable(Common::SeekableReadStream &stream, const OldLayout &layout, TypeRecord *types,
                   uint16 typeCount, SpendRows spendRows) {
    typedef typename std::remove_pointer<decltype(types->resources)>::type ResourceRecord;

    for (uint i = 0; i < typeCount; i++) {
        TypeRecord &type = types[i];
        TypeFields fields = layout.readTypeEntry(stream);
        type.tag = fields.tag;
        type.resTableOffset = fields.resTableOffset;
        debug(3, "Type[%02d]: Tag = '%s'  ResTable Offset = %04x", (int)i, tagToString(type.tag).c_str(),
              (uint)type.resTableOffset);

        int32 behindEntry = stream.pos();
        stream.seek((int32)(layout.tableBase + type.resTableOffset), SEEK_SET);

        uint16 resourceCount = layout.readCount(stream);
        spendRows(resourceCount);
        // Owned by the record before anything is read into it, and zeroed, so that an archive left
        // by an error() that unwinds stays consistent and frees everything.
        type.resources = new ResourceRecord[resourceCount]();
        type.resourceCount = resourceCount;
        for (uint j = 0; j < resourceCount; j++) {
            RowFields row = layout.readResourceEntry(stream);
            ResourceRecord &record = type.resources[j];
            record.id = row.id;
            record.offset = row.offset;
            record.size = row.size;
            debug(4, "Entry[%02x]: ID = %04x (%d)\tOffset = %08x, Size = %08x", j, (uint)record.id,
                  (int)record.id, record.offset, record.size);
        }

        stream.seek(behindEntry, SEEK_SET);
        debug(3, "\n");
    }
}

// The window on a resource's data, or null for a resource whose end does not fit in 32 bits: a
// window needs its end not before its begin, so such a resource counts as absent.
Common::SeekableSubReadStream *newWindow(Common::SeekableReadStream *stream, uint32 offset, uint32 size) {
    if (offset > UINT32_MAX - size)
        return nullptr;
    return new Common::SeekableSubReadStream(stream, offset, offset + size, false);
}

} // namespace

LivingBooksArchive_v1::OldTypeRecord::OldTypeRecord()
    : tag(0), resTableOffset(0), resourceCount(0), resources(nullptr) {}

LivingBooksArchive_v1::OldTypeRecord::~OldTypeRecord() {
    delete[] resources;
}

LivingBooksArchive_v1::LivingBooksArchive_v1() : _typeRecords(nullptr) {}

// The base destructor then closes the archive, deleting the stream.
LivingBooksArchive_v1::~LivingBooksArchive_v1() {
    delete[] _typeRecords;
    _typeRecords = nullptr;
}

void LivingBooksArchive_v1::reset() {
    close();
    delete[] _typeRecords;
    _typeRecords = nullptr;
}

void LivingBooksArchive_v1::open(Common::SeekableReadStream *stream) {
    assert(stream);
    reset();
    _stream = stream;
    startDirectoryBudget();

    uint32 headerWord = _stream->readU32BE();
    const OldLayout *layout;
    const char *variant;
    if (headerWord == kOldMohawkHeaderWord) {
        layout = &kMacintoshLayout;
        variant = "Macintosh";
    } else if (swapBytes32(headerWord) == kOldMohawkHeaderWord) {
        layout = &kWindowsLayout;
        variant = "Windows";
    } else {
        error("Could not determine type of Old Mohawk resource");
    }

    layout->readCount(*_stream); // ignored
    uint16 typeCount = layout->readCount(*_stream);
    spendDirectoryRows(typeCount);
    _typeRecords = new OldTypeRecord[typeCount];
    _typeCount = typeCount;
    debug(0, "Old Mohawk File (%s): Number of Resource Types = %04x", variant, (uint)typeCount);

    readTypeTable(*_stream, *layout, _typeRecords, _typeCount,
                  [this](uint32 rows) { spendDirectoryRows(rows); });
}

void CSWorldDeluxeArchive::open(Common::SeekableReadStream *stream) {
    assert(stream);
    reset();
    _stream = stream;
    startDirectoryBudget();

    uint32 typeTablePosition = _stream->readU32LE();
    _stream->seek((int32)typeTablePosition, SEEK_SET);

    uint16 typeCount = _stream->readU16LE();
    spendDirectoryRows(typeCount);
    _typeRecords = new OldTypeRecord[typeCount];
    _typeCount = typeCount;
    debug(0, "CSWorld Deluxe File: Number of Resource Types = %04x", (uint)typeCount);

    const OldLayout layout = {typeTablePosition, readCountLE, readCSWorldTypeEntry, readCSWorldResourceEntry};
    readTypeTable(*_stream, layout, _typeRecords, _typeCount,
                  [this](uint32 rows) { spendDirectoryRows(rows); });
}

int16 LivingBooksArchive_v1::findTypeIndex(uint32 tag) {
    for (uint i = 0; i < _typeCount; i++) {
        if (_typeRecords[i].tag == tag)
            return (int16)i; // rows from 32768 on come out negative, and so absent
    }
    return -1;
}

int16 LivingBooksArchive_v1::findResourceIndex(int16 typeIndex, uint16 id) {
    assert(typeIndex >= 0 && (uint)typeIndex < _typeCount);
    const OldTypeRecord &type = _typeRecords[typeIndex];
    for (uint j = 0; j < type.resourceCount; j++) {
        if (type.resources[j].id == id)
            return (int16)j;
    }
    return -1;
}

ResourceEntry LivingBooksArchive_v1::getResource(uint32 tag, uint16 id) {
    ResourceEntry entry;
    if (!_stream)
        return entry;
    int16 typeIndex = findTypeIndex(tag);
    if (typeIndex < 0)
        return entry;
    int16 resourceIndex = findResourceIndex(typeIndex, id);
    if (resourceIndex < 0)
        return entry;

    const OldResourceRecord &record = _typeRecords[typeIndex].resources[resourceIndex];
    entry.stream = newWindow(_stream, record.offset, record.size);
    if (!entry.stream)
        return entry;
    entry.tag = tag;
    entry.id = id;
    // This layout has no file table: the row within its type stands in for it.
    entry.fileIndex = (uint32)resourceIndex;
    return entry;
}

ResourceEntry LivingBooksArchive_v1::getNextResource() {
    ResourceEntry entry;
    // Each pass either takes a row or moves on to the next type, so the walk ends after at most as
    // many passes as there are types and rows.
    while (_typeCursor < _typeCount) {
        const OldTypeRecord &type = _typeRecords[_typeCursor];
        if (_resourceCursor >= type.resourceCount) {
            _typeCursor++;
            _resourceCursor = 0;
            continue;
        }
        const OldResourceRecord &record = type.resources[_resourceCursor++];
        entry.stream = newWindow(_stream, record.offset, record.size);
        if (!entry.stream)
            continue;
        entry.tag = type.tag;
        entry.id = record.id;
        // Unlike getResource, the walk reports the position of the type, not of the row.
        entry.fileIndex = _typeCursor;
        return entry;
    }
    return entry;
}
