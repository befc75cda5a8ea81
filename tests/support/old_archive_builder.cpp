/*
 * Turns a description of types and resources into the bytes of an older archive plus a record of
 * where its parts landed, so that a test can overwrite single fields by type and row. build()
 * copies the description into the writer's directory, has it placed and written, and takes the
 * positions from the placement. The setters find a position, encode the value with putU16 or
 * putU32 and end in patch(). The recorded positions stay as build() left them, whatever counts or
 * offsets are patched in later.
 */
#include "tests/support/old_archive_builder.h"

#include "engines/mohawk/archive_writer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace testing_support {

namespace {

// Without CSWorld Deluxe's movable type table these positions are fixed: bytes 4 and 5 are passed
// over, the count takes 6 and 7, and the entries follow from 8.
const size_t kOldIgnoredAt = 4;
const size_t kOldTypeCountAt = 6;
const size_t kOldTypeEntriesAt = 8;
const size_t kCSWorldHeaderSize = 4;
const size_t kCountSize = 2;

// An entry is a 4-byte tag, the table offset (4 bytes on Macintosh, otherwise 2) and the ignored
// bytes: 4 + 4 + 4 = 12, 4 + 2 + 2 = 8, and 4 + 2 = 6 with nothing ignored.
size_t typeEntrySize(OldLayout layout) {
    switch (layout) {
    case OldLayout::kMacintosh:
        return 12;
    case OldLayout::kWindows:
        return 8;
    case OldLayout::kCSWorldDeluxe:
        return 6;
    }
    return 0;
}

// A row is a 2-byte id, a 4-byte data position, the size and the ignored bytes: 2 + 4 + 3 + 5 = 14
// on Macintosh, 2 + 4 + 4 + 2 = 12 on Windows, 2 + 4 + 4 + 1 = 11 for CSWorld Deluxe.
size_t resourceEntrySize(OldLayout layout) {
    switch (layout) {
    case OldLayout::kMacintosh:
        return 14;
    case OldLayout::kWindows:
        return 12;
    case OldLayout::kCSWorldDeluxe:
        return 11;
    }
    return 0;
}

bool isBigEndian(OldLayout layout) {
    return layout == OldLayout::kMacintosh;
}

} // namespace

const char *oldLayoutName(OldLayout layout) {
    switch (layout) {
    case OldLayout::kMacintosh:
        return "Macintosh";
    case OldLayout::kWindows:
        return "Windows";
    case OldLayout::kCSWorldDeluxe:
        return "CSWorldDeluxe";
    }
    return "?";
}

// --- OldArchive ---

size_t OldArchive::rowSize() const {
    return resourceEntrySize(_layout);
}

// Only the type is range-checked, by at(); a row past the last one gives a position beyond the
// table. For a Windows table at 100, row 1 is at 100 + 2 + 12 = 114.
size_t OldArchive::resourceEntryAt(size_t type, size_t row) const {
    return _resourceTableAt.at(type) + kCountSize + row * rowSize();
}

void OldArchive::putU16(size_t at, uint32_t v) {
    if (isBigEndian(_layout))
        patch(at, {(uint8_t)(v >> 8), (uint8_t)v});
    else
        patch(at, {(uint8_t)v, (uint8_t)(v >> 8)});
}

// Each half goes through putU16, whose casts drop the bits above 16, so the halves need no
// masking. Little-endian 0x11223344 is written as 44 33, then 22 11.
void OldArchive::putU32(size_t at, uint32_t v) {
    if (isBigEndian(_layout)) {
        putU16(at, v >> 16);
        putU16(at + 2, v);
    } else {
        putU16(at, v);
        putU16(at + 2, v >> 16);
    }
}

OldArchive &OldArchive::setTypeCount(uint32_t count) {
    // In CSWorld Deluxe the count opens the type table itself, so it moves with the table.
    putU16(_layout == OldLayout::kCSWorldDeluxe ? _typeTableAt : kOldTypeCountAt, count);
    return *this;
}

OldArchive &OldArchive::setTag(size_t type, uint32_t tag) {
    putU32(typeEntryAt(type), tag);
    return *this;
}

OldArchive &OldArchive::setStoredTableOffset(size_t type, uint32_t stored) {
    if (_layout == OldLayout::kMacintosh)
        putU32(typeEntryAt(type) + 4, stored);
    else
        putU16(typeEntryAt(type) + 4, stored);
    return *this;
}

OldArchive &OldArchive::setResourceCount(size_t type, uint32_t count) {
    putU16(resourceTableAt(type), count);
    return *this;
}

OldArchive &OldArchive::setResourceId(size_t type, size_t row, uint32_t id) {
    putU16(resourceEntryAt(type, row), id);
    return *this;
}

OldArchive &OldArchive::setStoredDataPosition(size_t type, size_t row, uint32_t stored) {
    putU32(resourceEntryAt(type, row) + 2, stored);
    return *this;
}

OldArchive &OldArchive::setStoredSize(size_t type, size_t row, uint32_t stored) {
    size_t at = resourceEntryAt(type, row) + 6;
    // The 24-bit size is one high byte followed by the low 16 bits: 0x012345 becomes 01 23 45.
    // Bits above 23 are lost.
    if (_layout == OldLayout::kMacintosh) {
        patch(at, {(uint8_t)(stored >> 16)});
        putU16(at + 1, stored);
    } else {
        putU32(at, stored);
    }
    return *this;
}

OldArchive &OldArchive::patch(size_t at, const Bytes &bytes) {
    // Growing first keeps the loop inside the vector; a patch that begins past the end leaves
    // zeros in the gap.
    if (_bytes.size() < at + bytes.size())
        _bytes.resize(at + bytes.size(), 0);
    for (size_t i = 0; i < bytes.size(); i++)
        _bytes[at + i] = bytes[i];
    return *this;
}

OldArchive &OldArchive::resize(size_t size) {
    _bytes.resize(size, 0);
    return *this;
}

// --- OldArchiveBuilder ---

OldArchiveBuilder::OldArchiveBuilder(OldLayout layout) : _layout(layout), _typeTableAt(kCSWorldHeaderSize) {}

OldArchiveBuilder &OldArchiveBuilder::type(uint32_t tag) {
    _types.push_back(Type{tag, {}});
    return *this;
}

OldArchiveBuilder &OldArchiveBuilder::resource(uint16_t id, const Bytes &data) {
    assert(!_types.empty() && "resource() needs a type() before it");
    _types.back().resources.push_back(Resource{id, data});
    return *this;
}

OldArchiveBuilder &OldArchiveBuilder::typeTableAt(uint32_t position) {
    assert(_layout == OldLayout::kCSWorldDeluxe && position >= kCSWorldHeaderSize);
    _typeTableAt = position;
    return *this;
}

// The writer's directory level places and writes the archive; the builder then reads the positions
// off the placement and fills the fields the readers ignore with kFiller.
OldArchive OldArchiveBuilder::build() const {
    OldArchive archive;
    archive._layout = _layout;
    const bool csworld = _layout == OldLayout::kCSWorldDeluxe;
    const ArchiveLayout layout = csworld                            ? ArchiveLayout::kCSWorldDeluxe
                                 : _layout == OldLayout::kMacintosh ? ArchiveLayout::kOldMohawkMacintosh
                                                                    : ArchiveLayout::kOldMohawkWindows;

    ArchiveDirectory directory;
    directory.typeTablePosition = _typeTableAt;
    for (const Type &type : _types) {
        ArchiveDirectory::Type t = {type.tag, {}, {}};
        for (const Resource &resource : type.resources) {
            // The row refers to its data by index, taken before the push_back below, so it names
            // the element about to be added. The numbering runs on across types.
            t.rows.push_back({resource.id, (uint32)directory.data.size()});
            ArchiveDirectory::Data data;
            data.source.bytes = resource.data;
            data.flags = 0;
            directory.data.push_back(data);
        }
        directory.types.push_back(t);
    }
    ArchivePlacement placement;
    WriteProblem problem;
    MemorySink sink;
    // The writer needs a finished placement, so && skips it when placing fails. Where asserts are
    // compiled out, the cast to void keeps the result from counting as unused.
    const bool written = placeArchive(layout, directory, placement, problem) &&
                         writeDirectory(layout, directory, placement, sink, problem);
    assert(written && "the description does not fit the layout");
    (void)written;
    archive._bytes = std::move(sink.bytes());

    const size_t entrySize = typeEntrySize(_layout);
    archive._typeTableAt = placement.typeTableAt;
    // Not reset between types, because the data was added in this same nested order. With two
    // resources in the first type, row 0 of the second takes dataAt[2].
    size_t data = 0;
    for (size_t i = 0; i < _types.size(); i++) {
        // CSWorld Deluxe entries start right after the count at T, so at 6 for the default T of 4.
        archive._typeEntryAt.push_back((csworld ? _typeTableAt + kCountSize : kOldTypeEntriesAt) +
                                       i * entrySize);
        archive._resourceTableAt.push_back(placement.resourceTableAt[i]);
        archive._dataAt.emplace_back();
        for (size_t j = 0; j < _types[i].resources.size(); j++)
            archive._dataAt.back().push_back(placement.dataAt[data++]);
    }

    // What the readers pass over.
    const Bytes filler2(2, OldArchive::kFiller), filler4(4, OldArchive::kFiller),
        filler5(5, OldArchive::kFiller);
    if (csworld) {
        // With T at 4 this patch is empty; with T at 10 it fills bytes 4 to 9.
        archive.patch(kCSWorldHeaderSize, Bytes(_typeTableAt - kCSWorldHeaderSize, OldArchive::kFiller));
    } else {
        archive.patch(kOldIgnoredAt, filler2);
    }
    // Each filler starts where the last meaningful field ends and stops at the end of its entry or
    // row, so it never spills into the next one. On Macintosh, for example, the size ends at 6 + 3
    // = 9 and five bytes reach 14.
    for (size_t i = 0; i < _types.size(); i++) {
        if (_layout == OldLayout::kMacintosh)
            archive.patch(archive._typeEntryAt[i] + 8, filler4);
        else if (_layout == OldLayout::kWindows)
            archive.patch(archive._typeEntryAt[i] + 6, filler2);
        for (size_t j = 0; j < _types[i].resources.size(); j++) {
            size_t at = archive.resourceEntryAt(i, j);
            if (_layout == OldLayout::kMacintosh)
                archive.patch(at + 9, filler5);
            else if (_layout == OldLayout::kWindows)
                archive.patch(at + 10, filler2);
            else
                archive.patch(at + 10, {OldArchive::kFiller});
        }
    }
    return archive;
}

Bytes oldArchiveOf(OldLayout layout, const std::vector<ResourceSpec> &resources) {
    return archiveOf(layout == OldLayout::kCSWorldDeluxe ? ArchiveLayout::kCSWorldDeluxe
                     : layout == OldLayout::kMacintosh   ? ArchiveLayout::kOldMohawkMacintosh
                                                         : ArchiveLayout::kOldMohawkWindows,
                     resources);
}

} // namespace testing_support
