#ifndef TESTS_SUPPORT_OLD_ARCHIVE_BUILDER_H
#define TESTS_SUPPORT_OLD_ARCHIVE_BUILDER_H

// In-memory archives of the older Mohawk layouts (Old Mohawk Macintosh and Windows, CSWorld Deluxe),
// laid out from a short description, and damaged afterwards field by field.
//
//   OldArchive archive = OldArchiveBuilder(OldLayout::kWindows)
//                            .type(kTagCARD).resource(1, {1, 2, 3}).resource(2, {})
//                            .type(kTagHSPT).resource(7, {9})
//                            .build();
//   archive.setResourceCount(1, 0xFFFF);        // a damaged count, written as the layout stores it
//   TempFile temp(archive.bytes());
//
// build() has the library's writer lay the archive out (the header, the type entries in the order
// given, then every type's resource table in the same order, then the data of every resource in the
// same order), then fills the fields the readers ignore with kFiller bytes, so a reader that looks at
// them is noticed. Old Mohawk tables must begin in the first 64 KiB of the file, CSWorld Deluxe tables
// within 64 KiB after the type table.

#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

enum class OldLayout { kMacintosh, kWindows, kCSWorldDeluxe };

// "Macintosh", "Windows" or "CSWorldDeluxe", as test names take it.
const char *oldLayoutName(OldLayout layout);

// The bytes of an older archive and the position of each of its directory records.
class OldArchive {
public:
    static constexpr uint8_t kFiller = 0xEE;

    const Bytes &bytes() const { return _bytes; }
    OldLayout layout() const { return _layout; }

    // File positions: the type table (CSWorld Deluxe: T; Old Mohawk: its type count at 6), a type's
    // entry, its resource table (where the table's count stands), a row of that table, and a
    // resource's data.
    size_t typeTableAt() const { return _typeTableAt; }
    size_t typeEntryAt(size_t type) const { return _typeEntryAt.at(type); }
    size_t resourceTableAt(size_t type) const { return _resourceTableAt.at(type); }
    size_t resourceEntryAt(size_t type, size_t row) const;
    size_t dataAt(size_t type, size_t row) const { return _dataAt.at(type).at(row); }

    // Raw fields, written in the layout's own width and byte order. "Stored" values are what the file
    // holds: table offsets relative to position 6 (Old Mohawk) or T (CSWorld Deluxe); the data
    // position as is (Old Mohawk) or minus 1 (CSWorld Deluxe); the size in 24 bits (Macintosh) or 32.
    OldArchive &setTypeCount(uint32_t count);
    OldArchive &setTag(size_t type, uint32_t tag);
    OldArchive &setStoredTableOffset(size_t type, uint32_t stored);
    OldArchive &setResourceCount(size_t type, uint32_t count);
    OldArchive &setResourceId(size_t type, size_t row, uint32_t id);
    OldArchive &setStoredDataPosition(size_t type, size_t row, uint32_t stored);
    OldArchive &setStoredSize(size_t type, size_t row, uint32_t stored);

    // Overwrites bytes at a position, growing the archive (with zeros) where they run past its end.
    OldArchive &patch(size_t at, const Bytes &bytes);
    // Cuts the archive or pads it with zeros to exactly `size` bytes.
    OldArchive &resize(size_t size);

private:
    friend class OldArchiveBuilder;

    size_t rowSize() const;
    void putU16(size_t at, uint32_t v);
    void putU32(size_t at, uint32_t v);

    OldLayout _layout = OldLayout::kWindows;
    Bytes _bytes;
    size_t _typeTableAt = 0;
    std::vector<size_t> _typeEntryAt;
    std::vector<size_t> _resourceTableAt;
    std::vector<std::vector<size_t>> _dataAt;
};

class OldArchiveBuilder {
public:
    explicit OldArchiveBuilder(OldLayout layout);

    // Starts a type; the resources added next belong to it.
    OldArchiveBuilder &type(uint32_t tag);
    OldArchiveBuilder &resource(uint16_t id, const Bytes &data);
    // CSWorld Deluxe only: the position T of the type table (at least 4; default 4). The bytes
    // between 4 and T are filler.
    OldArchiveBuilder &typeTableAt(uint32_t position);

    OldArchive build() const;

private:
    struct Resource {
        uint16_t id;
        Bytes data;
    };
    struct Type {
        uint32_t tag;
        std::vector<Resource> resources;
    };

    OldLayout _layout;
    uint32_t _typeTableAt;
    std::vector<Type> _types;
};

// The archive of the resources in an older layout: one type per tag, in the order the tags are first
// used, each with its resources in the order given, as the writer makes it (ignored fields are
// zeros). Names are left out.
Bytes oldArchiveOf(OldLayout layout, const std::vector<ResourceSpec> &resources);

} // namespace testing_support

#endif
