#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <cassert>

namespace {

const uint16 kSupportedVersion = 0x0100;
// A type row: tag (4), resTableOffset (2), nameTableOffset (2). The first row follows the name-list
// offset and the type count at absOffset.
const uint32 kTypeTableHeadSize = 4;
const uint32 kTypeRowSize = 8;

// The directory budget: no real archive has more rows than a quarter of its bytes (every row has at
// least four bytes of its own in the file), nor more name bytes than it has bytes. The constant slack
// keeps small and empty files readable.
const uint64 kBudgetSlack = 65536;
const uint64 kBytesPerRow = 4;

// Positions in the directory are 32-bit sums of unsigned fields; the stream's seek takes them as a
// signed 32-bit number (a position at 2 GiB or beyond makes the seek fail and is ignored).
void seekTo(Common::SeekableReadStream *stream, uint32 position) {
    stream->seek((int32)position, SEEK_SET);
}

} // namespace

String tagToString(uint32 tag) {
    char text[5];
    for (int i = 0; i < 4; i++) {
        byte c = (byte)(tag >> (24 - 8 * i));
        text[i] = (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
    }
    text[4] = '\0';
    return String(text);
}

uint32 tagFromText(const char *text) {
    uint32 tag = 0;
    bool ended = false;
    for (int i = 0; i < 4; i++) {
        ended = ended || text[i] == '\0';
        tag = (tag << 8) | (ended ? 0 : (byte)text[i]);
    }
    return tag;
}

MohawkArchive::TypeEntry::TypeEntry()
    : tag(0), resTableOffset(0), nameTableOffset(0), resourceCount(0), resources(nullptr), nameCount(0),
      names(nullptr), namesByIndex(nullptr) {}

MohawkArchive::TypeEntry::~TypeEntry() {
    delete[] resources;
    delete[] names;
    delete[] namesByIndex;
}

MohawkArchive::MohawkArchive()
    : _stream(nullptr), _nameListOffset(0), _typeCount(0), _typeCursor(0), _resourceCursor(0),
      _fileTable(nullptr), _header(), _types(nullptr), _fileCount(0), _directoryRowsLeft(0),
      _nameBytesLeft(0) {}

MohawkArchive::~MohawkArchive() {
    close();
}

void MohawkArchive::close() {
    delete _stream;
    _stream = nullptr;
    delete[] _types;
    _types = nullptr;
    delete[] _fileTable;
    _fileTable = nullptr;
    _typeCursor = 0;
    _resourceCursor = 0;
    // With no tables, no lookup may find a row.
    _typeCount = 0;
    _fileCount = 0;
}

void MohawkArchive::startDirectoryBudget() {
    assert(_stream);
    int32 size = _stream->size();
    uint64 bytes = size > 0 ? (uint64)size : 0;
    _directoryRowsLeft = bytes / kBytesPerRow + kBudgetSlack;
    _nameBytesLeft = bytes + kBudgetSlack;
}

void MohawkArchive::spendDirectoryRows(uint32 rows) {
    if (rows > _directoryRowsLeft)
        error("Resource directory is damaged");
    _directoryRowsLeft -= rows;
}

void MohawkArchive::spendNameBytes(uint32 bytes) {
    if (bytes > _nameBytesLeft)
        error("Resource directory is damaged");
    _nameBytesLeft -= bytes;
}

void MohawkArchive::open(Common::SeekableReadStream *stream) {
    assert(stream);
    close();
    _stream = stream;
    startDirectoryBudget();

    if (_stream->readU32BE() != kTagMHWK)
        error("Could not find tag 'MHWK'");
    _header.headerUnk1 = _stream->readU32BE();
    if (_stream->readU32BE() != kTagRSRC)
        error("Could not find tag 'RSRC'");
    _header.version = _stream->readU16BE();
    if (_header.version != kSupportedVersion)
        error("Unsupported Mohawk resource version %d.%d", (_header.version >> 8) & 0xFF,
              _header.version & 0xFF);
    _header.headerUnk2 = _stream->readU16BE();
    _header.headerUnk3 = _stream->readU32BE();
    _header.absOffset = _stream->readU32BE();
    _header.fileTableOffset = _stream->readU16BE();
    _header.headerUnk4 = _stream->readU16BE();

    const uint32 absOffset = _header.absOffset;
    debug(3, "Absolute Offset = %08x", (uint)absOffset);
    seekTo(_stream, absOffset);

    _nameListOffset = _stream->readU16BE();
    _typeCount = _stream->readU16BE();
    debug(0, "Name List Offset = %04x  Number of Resource Types = %04x", (uint)_nameListOffset,
          (uint)_typeCount);

    spendDirectoryRows(_typeCount);
    _types = new TypeEntry[_typeCount];
    for (uint32 i = 0; i < _typeCount; i++) {
        readType(_types[i], i);
        seekTo(_stream, absOffset + kTypeTableHeadSize + kTypeRowSize * (i + 1));
        debug(3, "\n");
    }

    readFileTable();
}

// Reads the type row at the stream's position, then the type's resource and name tables.
void MohawkArchive::readType(TypeEntry &type, uint32 i) {
    type.tag = _stream->readU32BE();
    type.resTableOffset = _stream->readU16BE();
    type.nameTableOffset = _stream->readU16BE();
    if (type.tag == kTagSND)
        debug(3, "Type[%02d]: Tag = 'SND' ResTable Offset = %04x  NameTable Offset = %04x", (uint)i,
              (uint)type.resTableOffset, (uint)type.nameTableOffset);
    else
        debug(3, "Type[%02d]: Tag = '%s' ResTable Offset = %04x  NameTable Offset = %04x", (uint)i,
              tagToString(type.tag).c_str(), (uint)type.resTableOffset, (uint)type.nameTableOffset);

    const uint32 absOffset = _header.absOffset;
    seekTo(_stream, absOffset + type.resTableOffset);
    type.resourceCount = _stream->readU16BE();
    debug(3, "Resources = %04x", (uint)type.resourceCount);
    spendDirectoryRows(type.resourceCount);
    type.resources = new ResourceTableEntry[type.resourceCount];
    for (uint32 j = 0; j < type.resourceCount; j++) {
        ResourceTableEntry &row = type.resources[j];
        row.id = _stream->readU16BE();
        row.index = _stream->readU16BE();
        debug(4, "Entry[%02x]: ID = %04x (%d) Index = %04x", (uint)j, (uint)row.id, (uint)row.id,
              (uint)row.index);
    }

    seekTo(_stream, absOffset + type.nameTableOffset);
    type.nameCount = _stream->readU16BE();
    debug(3, "Names = %04x", (uint)type.nameCount);
    spendDirectoryRows(type.nameCount);
    type.names = new NameTableEntry[type.nameCount];
    type.namesByIndex = new uint16[type.nameCount];
    for (uint32 k = 0; k < type.nameCount; k++)
        type.namesByIndex[k] = (uint16)k;
    for (uint32 k = 0; k < type.nameCount; k++) {
        NameTableEntry &row = type.names[k];
        row.nameOffset = _stream->readU16BE();
        row.index = _stream->readU16BE();
        debug(4, "Entry[%02x]: Name List Offset = %04x  Index = %04x", (uint)k, (uint)row.nameOffset,
              (uint)row.index);

        int32 rowEnd = _stream->pos();
        seekTo(_stream, absOffset + _nameListOffset + row.nameOffset);
        readName(row.name);
        debug(3, "Name = '%s'", row.name.c_str());
        _stream->seek(rowEnd, SEEK_SET);
    }

    std::stable_sort(type.namesByIndex, type.namesByIndex + type.nameCount,
                     [&type](uint16 a, uint16 b) { return type.names[a].index < type.names[b].index; });
}

// Reads a zero-ended name from the stream's position; the end of the stream ends it too, since a
// read there gives 0. The zero counts against the name budget like every other byte read.
void MohawkArchive::readName(String &name) {
    for (;;) {
        spendNameBytes(1);
        byte c = _stream->readU8();
        if (c == 0)
            break;
        name += (char)c;
    }
}

void MohawkArchive::readFileTable() {
    seekTo(_stream, _header.absOffset + _header.fileTableOffset);
    // Only the low 16 bits of the stored row count are used.
    _fileCount = (uint16)_stream->readU32BE();
    spendDirectoryRows(_fileCount);
    _fileTable = new FileTableEntry[_fileCount];
    for (uint32 f = 0; f < _fileCount; f++) {
        FileTableEntry &row = _fileTable[f];
        row.offset = _stream->readU32BE();
        uint32 sizeLow = _stream->readU16BE();
        uint32 sizeHigh = _stream->readU8();
        row.flags = _stream->readU8();
        row.unk = _stream->readU16BE();
        row.dataSize = sizeLow | (sizeHigh << 16) | ((uint32)(row.flags & 7) << 24);
        debug(4, "File[%02x]: Offset = %08x  DataSize = %07x  Flags = %02x  Unk = %04x", (uint)f,
              (uint)row.offset, (uint)row.dataSize, (uint)row.flags, (uint)row.unk);
    }
}

int16 MohawkArchive::findTypeIndex(uint32 tag) {
    for (uint32 i = 0; i < _typeCount; i++)
        if (_types[i].tag == tag)
            return (int16)i;
    return -1;
}

int16 MohawkArchive::findResourceIndex(int16 typeIndex, uint16 id) {
    // A row that is not in the type table finds nothing (a closed archive has no rows at all).
    if (typeIndex < 0 || (uint32)typeIndex >= _typeCount)
        return -1;
    const TypeEntry &type = _types[typeIndex];
    for (uint32 j = 0; j < type.resourceCount; j++)
        if (type.resources[j].id == id)
            return (int16)j;
    return -1;
}

bool MohawkArchive::hasResource(uint32 tag, uint16 id) {
    if (!_stream)
        return false;
    int16 typeIndex = findTypeIndex(tag);
    if (typeIndex < 0)
        return false;
    return findResourceIndex(typeIndex, id) >= 0;
}

ResourceEntry MohawkArchive::getResource(uint32 tag, uint16 id) {
    ResourceEntry entry;
    if (!_stream)
        return entry;
    int16 typeIndex = findTypeIndex(tag);
    if (typeIndex < 0)
        return entry;
    int16 resourceIndex = findResourceIndex(typeIndex, id);
    if (resourceIndex < 0)
        return entry;
    makeEntry(_types[typeIndex], _types[typeIndex].resources[resourceIndex], entry);
    return entry;
}

ResourceEntry MohawkArchive::getNextResource() {
    ResourceEntry entry;
    // A type without a row at the cursor is passed over, and so is a row whose data cannot be
    // located (see makeEntry).
    while (_typeCursor < _typeCount) {
        const TypeEntry &type = _types[_typeCursor];
        if (_resourceCursor >= type.resourceCount) {
            _typeCursor++;
            _resourceCursor = 0;
            continue;
        }
        const ResourceTableEntry &row = type.resources[_resourceCursor++];
        if (makeEntry(type, row, entry))
            break;
    }
    return entry;
}

// Fills entry with the resource of `row` in `type`: its window, the row's fields and its name. A row
// whose file-table index names no row, or whose data would end before it begins or beyond 4 GiB, is
// treated as absent: entry stays empty and the result is false.
bool MohawkArchive::makeEntry(const TypeEntry &type, const ResourceTableEntry &row, ResourceEntry &entry) {
    if (row.index == 0 || row.index > _fileCount)
        return false;
    const uint16 fileIndex = (uint16)(row.index - 1);
    const FileTableEntry &file = _fileTable[fileIndex];

    uint64 end;
    if (type.tag == kTagtMOV) {
        // Movies run to the next file-table row, or to the end of the archive; dataSize is not used.
        if (fileIndex + 1u < _fileCount) {
            end = _fileTable[fileIndex + 1].offset;
        } else {
            int32 size = _stream->size();
            end = size > 0 ? (uint64)size : 0;
        }
        if (end < file.offset)
            return false;
    } else {
        end = (uint64)file.offset + file.dataSize;
        if (end > 0xFFFFFFFFull)
            return false;
    }

    entry.stream = new Common::SeekableSubReadStream(_stream, file.offset, (uint32)end, false);
    entry.tag = type.tag;
    entry.id = row.id;
    entry.fileIndex = fileIndex;
    entry.flags = file.flags;
    // The first name row whose index is the resource's own index value names it.
    const uint32 wanted = (uint32)fileIndex + 1;
    const uint16 *rowsBegin = type.namesByIndex;
    const uint16 *rowsEnd = rowsBegin + type.nameCount;
    const uint16 *nameRow = std::lower_bound(
        rowsBegin, rowsEnd, wanted, [&type](uint16 k, uint32 index) { return type.names[k].index < index; });
    if (nameRow != rowsEnd && type.names[*nameRow].index == wanted)
        entry.name = type.names[*nameRow].name;
    return true;
}
