// The MHWK/RSRC reader, and what every reader of the family shares (see archive.h).
//
// MHWK/RSRC layout, all numbers big-endian:
//
//   header, at the stream's position when open() is called (28 bytes)
//     0   u32  'MHWK'
//     4   u32  unknown
//     8   u32  'RSRC'
//     12  u16  version, 0x0100
//     14  u16  unknown
//     16  u32  unknown
//     20  u32  absOffset: where the directory starts; every position below counts from here
//     24  u16  fileTableOffset
//     26  u16  unknown
//
//   type table, at absOffset
//     0   u16  nameListOffset
//     2   u16  T, number of types
//     4   T x { u32 tag; u16 resTableOffset; u16 nameTableOffset }                         8 bytes
//
//   resource table of a type, at absOffset + resTableOffset
//     0   u16  R;  R x { u16 id; u16 index, the 1-based file-table row }                   4 bytes
//
//   name table of a type, at absOffset + nameTableOffset
//     0   u16  N;  N x { u16 nameOffset, into the name list; u16 index of the resource }   4 bytes
//
//   name list, at absOffset + nameListOffset: zero-ended names, each at its row's nameOffset
//
//   file table, at absOffset + fileTableOffset
//     0   u32  F (only the low 16 bits count)
//     4   F x { u32 offset, absolute; u16 size bits 0-15; u8 size bits 16-23;
//               u8 flags, whose bits 0-2 are size bits 24-26; u16 unknown }               10 bytes
//
// Tables and names may lie anywhere and in any order, and several rows may point at the same
// bytes: the reader visits each from its row and comes back.

#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <unordered_map>

namespace {

const uint16 kSupportedVersion = 0x0100;
// A type row: tag (4), resTableOffset (2), nameTableOffset (2). The first row follows the name-list
// offset and the type count at absOffset.
const uint32 kTypeTableHeadSize = 4;
const uint32 kTypeRowSize = 8;
// The file table's data size: 16 bits, 8 more, and the low three bits of the flags byte on top.
const uint32 kSizeMiddleShift = 16;
const uint8 kFlagsSizeBitsMask = 0x07;
const uint32 kFlagsSizeBitsShift = 24;

// The directory budget: no valid directory has more rows than a quarter of its bytes (every row has
// at least four bytes of its own in the file), nor more name bytes read at distinct offsets than it
// has bytes. The constant slacks keep small and empty files readable.
const uint64 kRowSlack = 1024;
const uint64 kBytesPerRow = 4;
const uint64 kNameByteSlack = 65536;

// The directory is read in blocks of this size (a few of them at a time).
const uint32 kDirectoryBlockSize = 64 * 1024;

// Positions in the directory are 32-bit sums of unsigned fields; the stream's seek takes them as a
// signed 32-bit number (a position at 2 GiB or beyond makes the seek fail and is ignored).
void seekTo(Common::BufferedReadStream *stream, uint32 position) {
    stream->seek((int32)position, SEEK_SET);
}

} // namespace

// The names already read during one open(), by their offset in the name list: a row whose offset
// was read before takes a copy (which shares the name's storage) instead of reading it again.
class MohawkArchive::NameCache {
public:
    const String *find(uint16 nameOffset) const {
        auto it = _names.find(nameOffset);
        return it == _names.end() ? nullptr : &it->second;
    }
    void add(uint16 nameOffset, const String &name) { _names.emplace(nameOffset, name); }

private:
    std::unordered_map<uint16, String> _names;
};

String tagToString(uint32 tag) {
    char text[5];
    for (int i = 0; i < 4; i++) {
        byte c = (byte)(tag >> (24 - 8 * i));
        text[i] = (c >= 0x20 && c <= 0x7E) ? (char)c : '.';
    }
    text[4] = '\0';
    return String(text);
}

// The tag MHWK, any four bytes, then the tag RSRC. A stream that opens with MHWK and lacks RSRC is
// of no layout: no other test is made of it.
Detection detectMohawkArchive(Common::SeekableReadStream &stream) {
    if (stream.readU32BE() != kTagMHWK)
        return Detection::kNotThis;
    stream.readU32BE(); // any value
    return stream.readU32BE() == kTagRSRC ? Detection::kThis : Detection::kNone;
}

MohawkArchive *newMohawkArchive() {
    return new MohawkArchive();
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
    : _stream(nullptr), _directory(nullptr), _nameListOffset(0), _typeCount(0), _typeCursor(0),
      _resourceCursor(0), _fileTable(nullptr), _header(), _types(nullptr), _fileCount(0),
      _directoryRowsLeft(0), _nameBytesLeft(0) {}

MohawkArchive::~MohawkArchive() {
    close();
}

void MohawkArchive::close() {
    delete _stream;
    _stream = nullptr;
    releaseDirectory();
    _typeCursor = 0;
    _resourceCursor = 0;
    // With no tables, no lookup may find a row.
    _typeCount = 0;
    _tagIndexes.clear();
}

void MohawkArchive::open(Common::SeekableReadStream *stream) {
    assert(stream);
    close();
    _stream = stream;
    const uint64 streamBytes = startDirectoryBudget();
    // The trace goes out in large writes, all of it before open() returns or unwinds.
    DebugBatch trace;

    // A fatal-error handler may unwind out of error() in the middle of the directory, when counts
    // are set and their tables are not: the archive is then closed before the exception leaves it.
    struct CloseUnlessRead {
        MohawkArchive *archive;
        bool read;
        ~CloseUnlessRead() {
            archive->_directory = nullptr;
            if (!read)
                archive->close();
        }
    } guard = {this, false};
    // The directory is parsed from a few large reads of the stream.
    Common::BufferedReadStream directory(
        stream, Common::BufferedReadStream::blockSizeFor(streamBytes, kDirectoryBlockSize));
    _directory = &directory;
    _extent = Extent();
    _extent.streamSize = streamBytes;
    readDirectory();
    _extent.directoryCut = directory.ranPastEnd();
    directory.finish();
    guard.read = true;
}

uint64 MohawkArchive::startDirectoryBudget() {
    assert(_stream);
    const uint64 bytes = _stream->byteSize();
    _directoryRowsLeft = bytes / kBytesPerRow + kRowSlack;
    _nameBytesLeft = bytes + kNameByteSlack;
    return bytes;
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

Common::SeekableSubReadStream *MohawkArchive::newWindow(uint32 offset, uint32 size) const {
    if (offset > UINT32_MAX - size)
        return nullptr;
    return new Common::SeekableSubReadStream(_stream, offset, offset + size, false);
}

// --- lookup and walk, for every layout ---

int16 MohawkArchive::findTypeIndex(uint32 tag) {
    for (uint32 i = 0; i < _typeCount; i++)
        if (typeTag(i) == tag)
            return (int16)i;
    return -1;
}

int16 MohawkArchive::findResourceIndex(int16 typeIndex, uint16 id) {
    // A row that is not in the type table finds nothing (a closed archive has no rows at all).
    if (typeIndex < 0 || (uint32)typeIndex >= _typeCount)
        return -1;
    const uint32 rows = resourceCount((uint32)typeIndex);
    for (uint32 j = 0; j < rows; j++)
        if (resourceId((uint32)typeIndex, j) == id)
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
    int16 row = findResourceIndex(typeIndex, id);
    if (row < 0)
        return entry;
    makeEntry((uint32)typeIndex, (uint32)row, EntryUse::kLookup, entry);
    return entry;
}

const MohawkArchive::TagIndex &MohawkArchive::tagIndex(uint32 tag) {
    for (const TagIndex &index : _tagIndexes)
        if (index.tag == tag)
            return index;
    TagIndex index = {tag, findTypeIndex(tag), {}};
    if (index.typeIndex >= 0 && (uint32)index.typeIndex < _typeCount) {
        // findResourceIndex answers the first row with the id, and a signed 16-bit row: an id whose
        // first row is 32768 or later is not found.
        const uint32 rows = std::min<uint32>(resourceCount((uint32)index.typeIndex), 0x8000);
        index.rows.reserve(rows);
        for (uint32 row = 0; row < rows; row++)
            index.rows.emplace_back(resourceId((uint32)index.typeIndex, row), (uint16)row);
        std::stable_sort(index.rows.begin(), index.rows.end(),
                         [](const std::pair<uint16, uint16> &a, const std::pair<uint16, uint16> &b) {
                             return a.first < b.first;
                         });
        index.rows.erase(std::unique(index.rows.begin(), index.rows.end(),
                                     [](const std::pair<uint16, uint16> &a,
                                        const std::pair<uint16, uint16> &b) { return a.first == b.first; }),
                         index.rows.end());
    }
    _tagIndexes.push_back(std::move(index));
    return _tagIndexes.back();
}

ResourceEntry MohawkArchive::getIndexedResource(uint32 tag, uint16 id) {
    ResourceEntry entry;
    if (!_stream)
        return entry;
    const TagIndex &index = tagIndex(tag);
    auto found =
        std::lower_bound(index.rows.begin(), index.rows.end(), id,
                         [](const std::pair<uint16, uint16> &row, uint16 id) { return row.first < id; });
    if (found != index.rows.end() && found->first == id)
        makeEntry((uint32)index.typeIndex, found->second, EntryUse::kLookup, entry);
    return entry;
}

ResourceEntry MohawkArchive::getNextResource() {
    ResourceEntry entry;
    // A type without a row at the cursor is passed over, and so is a row whose data cannot be
    // located; each pass takes a row or moves on to the next type.
    while (_typeCursor < _typeCount) {
        if (_resourceCursor >= resourceCount(_typeCursor)) {
            _typeCursor++;
            _resourceCursor = 0;
            continue;
        }
        if (makeEntry(_typeCursor, _resourceCursor++, EntryUse::kWalk, entry))
            break;
    }
    return entry;
}

void MohawkArchive::visitRows(
    const std::function<void(uint32, uint32, Common::SeekableSubReadStream *)> &visit) {
    for (uint32 type = 0; type < _typeCount; type++) {
        const uint32 rows = resourceCount(type);
        for (uint32 row = 0; row < rows; row++) {
            ResourceEntry entry;
            makeEntry(type, row, EntryUse::kWalk, entry);
            ResourceHolder window(std::move(entry));
            visit(type, row, window.stream());
        }
    }
}

uint32 MohawkArchive::countResourcesPastEnd(uint64 end) {
    uint32 count = 0;
    visitRows([&](uint32, uint32, Common::SeekableSubReadStream *window) {
        if (window && window->length() > 0 && (uint64)window->begin() + window->length() > end)
            count++;
    });
    return count;
}

std::vector<MohawkArchive::AbsentRow> MohawkArchive::absentRows() {
    std::vector<AbsentRow> absent;
    visitRows([&](uint32 type, uint32 row, Common::SeekableSubReadStream *window) {
        if (!window)
            absent.push_back({typeTag(type), resourceId(type, row)});
    });
    return absent;
}

// --- the MHWK/RSRC directory ---

void MohawkArchive::readDirectory() {
    if (_directory->readU32BE() != kTagMHWK)
        error("Could not find tag 'MHWK'");
    _header.headerUnk1 = _directory->readU32BE();
    // The size field counts the bytes after the tag and itself.
    _extent.statedSize = (uint64)_header.headerUnk1 + 8;
    if (_directory->readU32BE() != kTagRSRC)
        error("Could not find tag 'RSRC'");
    _header.version = _directory->readU16BE();
    if (_header.version != kSupportedVersion)
        error("Unsupported Mohawk resource version %d.%d", (_header.version >> 8) & 0xFF,
              _header.version & 0xFF);
    _header.headerUnk2 = _directory->readU16BE();
    _header.headerUnk3 = _directory->readU32BE();
    _header.absOffset = _directory->readU32BE();
    _header.fileTableOffset = _directory->readU16BE();
    _header.headerUnk4 = _directory->readU16BE();

    const uint32 absOffset = _header.absOffset;
    debug(3, "Absolute Offset = %08x", (uint)absOffset);
    seekTo(_directory, absOffset);

    _nameListOffset = _directory->readU16BE();
    uint16 typeCount = _directory->readU16BE();
    debug(0, "Name List Offset = %04x  Number of Resource Types = %04x", (uint)_nameListOffset,
          (uint)typeCount);

    _types = newTable<TypeEntry>(typeCount);
    _typeCount = typeCount;
    NameCache names;
    for (uint32 i = 0; i < _typeCount; i++) {
        readType(_types[i], i, names);
        seekTo(_directory, absOffset + kTypeTableHeadSize + kTypeRowSize * (i + 1));
        debug(3, "\n");
    }

    readFileTable();
}

void MohawkArchive::releaseDirectory() {
    delete[] _types;
    _types = nullptr;
    delete[] _fileTable;
    _fileTable = nullptr;
    _fileCount = 0;
}

// Reads the type row at the stream's position, then the type's resource and name tables.
void MohawkArchive::readType(TypeEntry &type, uint32 i, NameCache &names) {
    type.tag = _directory->readU32BE();
    type.resTableOffset = _directory->readU16BE();
    type.nameTableOffset = _directory->readU16BE();
    if (type.tag == kTagSND)
        debug(3, "Type[%02d]: Tag = 'SND' ResTable Offset = %04x  NameTable Offset = %04x", (uint)i,
              (uint)type.resTableOffset, (uint)type.nameTableOffset);
    else
        debug(3, "Type[%02d]: Tag = '%s' ResTable Offset = %04x  NameTable Offset = %04x", (uint)i,
              tagToString(type.tag).c_str(), (uint)type.resTableOffset, (uint)type.nameTableOffset);

    const uint32 absOffset = _header.absOffset;
    seekTo(_directory, absOffset + type.resTableOffset);
    uint16 resourceCount = _directory->readU16BE();
    debug(3, "Resources = %04x", (uint)resourceCount);
    type.resources = newTable<ResourceTableEntry>(resourceCount);
    type.resourceCount = resourceCount;
    for (uint32 j = 0; j < type.resourceCount; j++) {
        ResourceTableEntry &row = type.resources[j];
        row.id = _directory->readU16BE();
        row.index = _directory->readU16BE();
        DebugLine()
            .text("Entry[")
            .hex(j, 2)
            .text("]: ID = ")
            .hex(row.id, 4)
            .text(" (")
            .decimal(row.id)
            .text(") Index = ")
            .hex(row.index, 4);
    }

    seekTo(_directory, absOffset + type.nameTableOffset);
    uint16 nameCount = _directory->readU16BE();
    debug(3, "Names = %04x", (uint)nameCount);
    type.names = newTable<NameTableEntry>(nameCount);
    // The sort order is auxiliary: it takes no rows of the budget of its own.
    type.namesByIndex = nameCount ? new uint16[nameCount] : nullptr;
    type.nameCount = nameCount;
    for (uint32 k = 0; k < type.nameCount; k++)
        type.namesByIndex[k] = (uint16)k;
    for (uint32 k = 0; k < type.nameCount; k++) {
        NameTableEntry &row = type.names[k];
        row.nameOffset = _directory->readU16BE();
        row.index = _directory->readU16BE();
        DebugLine()
            .text("Entry[")
            .hex(k, 2)
            .text("]: Name List Offset = ")
            .hex(row.nameOffset, 4)
            .text("  Index = ")
            .hex(row.index, 4);

        if (const String *known = names.find(row.nameOffset)) {
            row.name = *known;
        } else {
            int32 rowEnd = _directory->pos();
            seekTo(_directory, absOffset + _nameListOffset + row.nameOffset);
            readName(row.name);
            _directory->seek(rowEnd, SEEK_SET);
            names.add(row.nameOffset, row.name);
        }
        DebugLine().text("Name = '").text(row.name.c_str()).text("'");
    }

    std::stable_sort(type.namesByIndex, type.namesByIndex + type.nameCount,
                     [&type](uint16 a, uint16 b) { return type.names[a].index < type.names[b].index; });
}

// Reads a zero-ended name from the stream's position; the end of the stream ends it too, since a
// read there gives 0. The zero counts against the name budget like every other byte read.
void MohawkArchive::readName(String &name) {
    for (;;) {
        spendNameBytes(1);
        byte c = _directory->readU8();
        if (c == 0)
            break;
        name += (char)c;
    }
}

void MohawkArchive::readFileTable() {
    seekTo(_directory, _header.absOffset + _header.fileTableOffset);
    // Only the low 16 bits of the stored row count are used.
    uint16 fileCount = (uint16)_directory->readU32BE();
    _fileTable = newTable<FileTableEntry>(fileCount);
    _fileCount = fileCount;
    for (uint32 f = 0; f < _fileCount; f++) {
        FileTableEntry &row = _fileTable[f];
        row.offset = _directory->readU32BE();
        uint32 sizeLow = _directory->readU16BE();
        uint32 sizeMiddle = _directory->readU8();
        row.flags = _directory->readU8();
        row.unk = _directory->readU16BE();
        row.dataSize = sizeLow | (sizeMiddle << kSizeMiddleShift) |
                       ((uint32)(row.flags & kFlagsSizeBitsMask) << kFlagsSizeBitsShift);
        DebugLine()
            .text("File[")
            .hex(f, 2)
            .text("]: Offset = ")
            .hex(row.offset, 8)
            .text("  DataSize = ")
            .hex(row.dataSize, 7)
            .text("  Flags = ")
            .hex(row.flags, 2)
            .text("  Unk = ")
            .hex(row.unk, 4);
    }
}

uint32 MohawkArchive::typeTag(uint32 typeIndex) const {
    return _types[typeIndex].tag;
}

uint32 MohawkArchive::resourceCount(uint32 typeIndex) const {
    return _types[typeIndex].resourceCount;
}

uint16 MohawkArchive::resourceId(uint32 typeIndex, uint32 row) const {
    return _types[typeIndex].resources[row].id;
}

// A row whose file-table index names no row, or whose data would end before it begins or beyond
// 4 GiB, is absent.
bool MohawkArchive::makeEntry(uint32 typeIndex, uint32 resourceRow, EntryUse, ResourceEntry &entry) {
    const TypeEntry &type = _types[typeIndex];
    const ResourceTableEntry &row = type.resources[resourceRow];
    if (row.index == 0 || row.index > _fileCount)
        return false;
    const uint16 fileIndex = (uint16)(row.index - 1);
    const FileTableEntry &file = _fileTable[fileIndex];

    uint32 size = file.dataSize;
    if (type.tag == kTagtMOV) {
        // Movies run to the next file-table row, or to the end of the archive; dataSize is not used.
        uint32 end;
        if (fileIndex + 1u < _fileCount) {
            end = _fileTable[fileIndex + 1].offset;
        } else {
            // The end of a file of 4 GiB or more lies beyond what a window's end can say: the movie
            // then ends at the last position that can.
            end = (uint32)std::min<uint64>(_extent.streamSize, UINT32_MAX);
        }
        if (end < file.offset)
            return false;
        size = end - file.offset;
    }
    entry.stream = newWindow(file.offset, size);
    if (!entry.stream)
        return false;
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
