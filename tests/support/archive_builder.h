#ifndef TESTS_SUPPORT_ARCHIVE_BUILDER_H
#define TESTS_SUPPORT_ARCHIVE_BUILDER_H

// Building MHWK/RSRC archives in memory for tests, damaged ones included. The library's writer lays
// them out and writes them (at its directory level, which also takes what no valid resource list
// gives: types without resources, extra name rows, repeated ids); the builder says where every field
// landed and patches it.
//
// Describe the archive, then take its bytes:
//
//     MohawkArchiveBuilder b;
//     b.addResource(kTagNAME, 3, nameListBytes);          // no name row
//     b.addResource(kTagCARD, 1, cardBytes, "lobby");     // with a name row
//     Bytes file = b.build();
//
// Types appear in the type table in the order their tag is first used; resources keep their order
// within a type. Each resource gets its own file-table row (rows numbered in the order resources were
// added, whatever their type) and its data is stored once, in that order.
//
// The result is a valid archive. To damage it, look up where a field landed with layout() and
// overwrite it before build() (patches are applied in order, over the laid-out bytes; a patch beyond
// the end grows the file with zeros first):
//
//     const MohawkLayout &at = b.layout();
//     b.patchU16(at.header.version, 0x0101);
//     b.patchU16(at.types[0].resourceCount, 0xFFFF);
//     b.patchU8(at.files[1].flags, 0xFB);
//     b.truncate(at.fileTable);                            // cut the file table off
//
// Every position in MohawkLayout is an absolute byte position in the built file. Numbers are written
// big-endian, as the layout stores them.
//
// The file is laid out as: header (28 bytes), resource data, then the directory at absOffset: type
// table, per type its resource table and name table, the name list, and last the file table.

#include "engines/mohawk/archive.h"
#include "tests/support/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Where every field of a built archive lies.
struct MohawkLayout {
    struct Header {
        size_t mhwkTag = 0;
        size_t headerUnk1 = 4;
        size_t rsrcTag = 8;
        size_t version = 12;
        size_t headerUnk2 = 14;
        size_t headerUnk3 = 16;
        size_t absOffset = 20;
        size_t fileTableOffset = 24;
        size_t headerUnk4 = 26;
    };
    struct ResourceRow {
        size_t id;
        size_t index;
    };
    struct NameRow {
        size_t nameOffset;
        size_t index;
        size_t text; // first byte of the name itself, in the name list
    };
    struct TypeRow {
        size_t tag;
        size_t resTableOffset;
        size_t nameTableOffset;
        size_t resourceTable; // start of the resource table, i.e. its count field
        size_t resourceCount;
        std::vector<ResourceRow> resources;
        size_t nameTable; // start of the name table, i.e. its count field
        size_t nameCount;
        std::vector<NameRow> names;
    };
    struct FileRow {
        size_t offset;
        size_t sizeLow;  // dataSize bits 0..15 (2 bytes)
        size_t sizeHigh; // dataSize bits 16..23 (1 byte)
        size_t flags;    // 1 byte; bits 0..2 are dataSize bits 24..26
        size_t unk;
        size_t data;     // where the resource's bytes were stored
        size_t dataSize; // how many there are
    };

    Header header;
    size_t absOffset = 0; // the type table starts here
    size_t nameListOffset = 0;
    size_t typeCount = 0;
    std::vector<TypeRow> types;
    size_t nameList = 0;  // start of the name list
    size_t fileTable = 0; // start of the file table, i.e. its 32-bit row count
    size_t fileCount = 0;
    std::vector<FileRow> files;
    size_t end = 0; // size of the file before patches
};

class MohawkArchiveBuilder {
public:
    // A type with this tag, added to the type table now even if it gets no resources. Returns its row.
    // Calling it again with the same tag adds a second type with that tag.
    size_t addType(uint32_t tag);

    // Adds a resource to the first type with this tag, adding the type if there is none yet.
    MohawkArchiveBuilder &addResource(uint32_t tag, uint16_t id, const Bytes &data);
    // The same with a name row for it in its type's name table.
    MohawkArchiveBuilder &addResource(uint32_t tag, uint16_t id, const Bytes &data, const std::string &name);
    // The same for the type at row `type` (as returned by addType).
    MohawkArchiveBuilder &addResourceToType(size_t type, uint16_t id, const Bytes &data);
    MohawkArchiveBuilder &addResourceToType(size_t type, uint16_t id, const Bytes &data,
                                            const std::string &name);
    // An extra name row in the type's name table (after those of its resources), with any index value.
    MohawkArchiveBuilder &addName(size_t type, uint16_t index, const std::string &name);

    // The positions of the archive as described so far (before patches).
    MohawkLayout layout() const;

    // Raw overrides, applied by build() in the order given. Big-endian.
    MohawkArchiveBuilder &patchU8(size_t at, uint32_t value);
    MohawkArchiveBuilder &patchU16(size_t at, uint32_t value);
    MohawkArchiveBuilder &patchU32(size_t at, uint32_t value);
    MohawkArchiveBuilder &patchBytes(size_t at, const Bytes &bytes);
    // Cuts the file to `size` bytes (applied in order with the patches).
    MohawkArchiveBuilder &truncate(size_t size);

    // The archive's bytes, patches applied.
    Bytes build() const;

private:
    struct Resource {
        uint16_t id;
        size_t file; // row in the file table
        bool hasName;
        std::string name;
    };
    struct Name {
        uint16_t index;
        std::string name;
    };
    struct Type {
        uint32_t tag;
        std::vector<Resource> resources;
        std::vector<Name> extraNames;
    };
    struct Patch {
        size_t at;
        Bytes bytes;
        bool truncates;
    };

    size_t typeFor(uint32_t tag);
    void add(size_t type, uint16_t id, const Bytes &data, bool hasName, const std::string &name);
    Bytes layOut(MohawkLayout &layout) const;

    std::vector<Type> _types;
    std::vector<Bytes> _files; // data of each file-table row
    std::vector<Patch> _patches;
};

// One resource of an archive described as a list: mohawkArchiveOf and oldArchiveOf lay it out.
struct ResourceSpec {
    uint32_t tag;
    uint16_t id;
    Bytes data;
    std::string name = ""; // a name row when not empty (MHWK only; the older layouts have no names)
};

// The archive of the resources, in the order given, as the library's writer makes it (names are left
// out where the layout has none).
Bytes archiveOf(ArchiveLayout layout, const std::vector<ResourceSpec> &resources);
Bytes mohawkArchiveOf(const std::vector<ResourceSpec> &resources);

} // namespace testing_support

#endif
