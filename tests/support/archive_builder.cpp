/*
 * Collects types, resources and names, has the library's archive writer lay them out, and turns
 * the resulting placement into the byte positions of single fields. Adding calls fill _types and
 * _files, while patch and truncate calls queue up in _patches. Both layout() and build() run
 * layOut(), which makes a directory from the description, writes it to memory and fills a
 * MohawkLayout; build() then applies the queue to the bytes. Resources added after a call to
 * layout() can move the positions it returned, so describe the archive first and patch last. The
 * free functions at the end hand a plain resource list to the writer instead.
 */
#include "tests/support/archive_builder.h"

#include "engines/mohawk/archive_writer.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace testing_support {

namespace {

const size_t kTypeTableHead = 4; // nameListOffset, typeCount
const size_t kTypeRowSize = 8;
const size_t kTableHead = 2; // the count of a resource or name table
const size_t kRowSize = 4;   // a resource row or a name row
const size_t kFileTableHead = 4;
// Position (4), low size (2), high size (1), flags (1) and two more bytes make ten.
const size_t kFileRowSize = 10;

// Writes the low `width` bytes of value, most significant first, growing the file with zeros if
// needed. For value 0x1234 and width 2 the shifts are 8 and 0, giving 0x12, 0x34.
void put(Bytes &file, size_t at, uint32_t value, size_t width) {
    if (file.size() < at + width)
        file.resize(at + width, 0);
    for (size_t i = 0; i < width; i++)
        file[at + i] = (uint8_t)(value >> (8 * (width - 1 - i)));
}

} // namespace

size_t MohawkArchiveBuilder::addType(uint32_t tag) {
    _types.push_back(Type{tag, {}, {}});
    return _types.size() - 1;
}

// The first match wins, so a second type added under the same tag through addType() is reached
// only by its row number.
size_t MohawkArchiveBuilder::typeFor(uint32_t tag) {
    for (size_t i = 0; i < _types.size(); i++)
        if (_types[i].tag == tag)
            return i;
    return addType(tag);
}

void MohawkArchiveBuilder::add(size_t type, uint16_t id, const Bytes &data, bool hasName,
                               const std::string &name) {
    assert(type < _types.size());
    // The row number is taken before the data is pushed, so it is the index the data gets on the
    // next line.
    _types[type].resources.push_back(Resource{id, _files.size(), hasName, name});
    _files.push_back(data);
}

MohawkArchiveBuilder &MohawkArchiveBuilder::addResource(uint32_t tag, uint16_t id, const Bytes &data) {
    add(typeFor(tag), id, data, false, std::string());
    return *this;
}

// The overload decides about the name row, not the text: an empty name still gets one here.
MohawkArchiveBuilder &MohawkArchiveBuilder::addResource(uint32_t tag, uint16_t id, const Bytes &data,
                                                        const std::string &name) {
    add(typeFor(tag), id, data, true, name);
    return *this;
}

MohawkArchiveBuilder &MohawkArchiveBuilder::addResourceToType(size_t type, uint16_t id, const Bytes &data) {
    add(type, id, data, false, std::string());
    return *this;
}

MohawkArchiveBuilder &MohawkArchiveBuilder::addResourceToType(size_t type, uint16_t id, const Bytes &data,
                                                              const std::string &name) {
    add(type, id, data, true, name);
    return *this;
}

MohawkArchiveBuilder &MohawkArchiveBuilder::addName(size_t type, uint16_t index, const std::string &name) {
    assert(type < _types.size());
    _types[type].extraNames.push_back(Name{index, name});
    return *this;
}

MohawkArchiveBuilder &MohawkArchiveBuilder::patchU8(size_t at, uint32_t value) {
    Bytes b(1);
    put(b, 0, value, 1);
    return patchBytes(at, b);
}

MohawkArchiveBuilder &MohawkArchiveBuilder::patchU16(size_t at, uint32_t value) {
    Bytes b(2);
    put(b, 0, value, 2);
    return patchBytes(at, b);
}

MohawkArchiveBuilder &MohawkArchiveBuilder::patchU32(size_t at, uint32_t value) {
    Bytes b(4);
    put(b, 0, value, 4);
    return patchBytes(at, b);
}

MohawkArchiveBuilder &MohawkArchiveBuilder::patchBytes(size_t at, const Bytes &bytes) {
    _patches.push_back(Patch{at, bytes, false});
    return *this;
}

MohawkArchiveBuilder &MohawkArchiveBuilder::truncate(size_t size) {
    _patches.push_back(Patch{size, Bytes(), true});
    return *this;
}

MohawkLayout MohawkArchiveBuilder::layout() const {
    MohawkLayout layout;
    layOut(layout);
    return layout;
}

Bytes MohawkArchiveBuilder::build() const {
    MohawkLayout layout;
    Bytes file = layOut(layout);
    // Order matters: a patch after a truncation can grow the file again, with zeros in the gap.
    for (const Patch &patch : _patches) {
        if (patch.truncates) {
            // Taking the smaller size keeps a cut from growing the file: truncate(200) leaves a
            // file of 100 bytes as it is.
            file.resize(std::min(file.size(), patch.at));
            continue;
        }
        if (file.size() < patch.at + patch.bytes.size())
            file.resize(patch.at + patch.bytes.size(), 0);
        std::copy(patch.bytes.begin(), patch.bytes.end(), file.begin() + patch.at);
    }
    return file;
}

// The writer's directory level places and writes the archive; this builder only describes the
// directory (which may hold what the resource level refuses: types without resources, extra name
// rows, repeated ids) and reads the positions of its fields off the placement.
Bytes MohawkArchiveBuilder::layOut(MohawkLayout &layout) const {
    ArchiveDirectory directory;
    for (const Bytes &data : _files) {
        ArchiveDirectory::Data row;
        row.source.bytes = data;
        row.flags = 0;
        directory.data.push_back(row);
    }
    for (const Type &type : _types) {
        ArchiveDirectory::Type t = {type.tag, {}, {}};
        for (const Resource &r : type.resources) {
            t.rows.push_back({r.id, (uint32)r.file});
            // Resource rows refer to data from 0, name rows from 1: the first resource added has
            // row index 0 and name index 1.
            if (r.hasName)
                t.names.push_back({(uint16)(r.file + 1), r.name});
        }
        // Extra names follow those of the resources, and the name positions are read back in this
        // same order below.
        for (const Name &n : type.extraNames)
            t.names.push_back({n.index, n.name});
        directory.types.push_back(t);
    }
    ArchivePlacement placement;
    WriteProblem problem;
    MemorySink sink;
    const bool written = placeArchive(ArchiveLayout::kMohawk, directory, placement, problem) &&
                         writeDirectory(ArchiveLayout::kMohawk, directory, placement, sink, problem);
    assert(written && "the description does not fit the MHWK layout");
    (void)written;

    const size_t abs = placement.typeTableAt;
    layout.absOffset = abs;
    layout.nameListOffset = abs;
    layout.typeCount = abs + 2;
    for (size_t i = 0; i < _types.size(); i++) {
        MohawkLayout::TypeRow row = {};
        // With the type table at 100, row 1 has its tag at 100 + 4 + 8 = 112 and its two offsets
        // at 116 and 118.
        row.tag = abs + kTypeTableHead + kTypeRowSize * i;
        row.resTableOffset = row.tag + 4;
        row.nameTableOffset = row.tag + 6;
        row.resourceTable = row.resourceCount = placement.resourceTableAt[i];
        for (size_t j = 0; j < _types[i].resources.size(); j++) {
            size_t at = row.resourceTable + kTableHead + kRowSize * j;
            row.resources.push_back(MohawkLayout::ResourceRow{at, at + 2});
        }
        row.nameTable = row.nameCount = placement.nameTableAt[i];
        // Counts the directory's names, not those in _types, since there resource names and extra
        // names are already joined.
        for (size_t k = 0; k < directory.types[i].names.size(); k++) {
            size_t at = row.nameTable + kTableHead + kRowSize * k;
            row.names.push_back(MohawkLayout::NameRow{at, at + 2, placement.nameAt[i][k]});
        }
        layout.types.push_back(row);
    }
    layout.nameList = placement.nameListAt;
    layout.fileTable = layout.fileCount = placement.fileTableAt;
    for (size_t f = 0; f < _files.size(); f++) {
        MohawkLayout::FileRow row = {};
        // With the file table at 300, row 1 starts at 300 + 4 + 10 = 314 and its flags byte is at
        // 321.
        row.offset = placement.fileTableAt + kFileTableHead + kFileRowSize * f;
        row.sizeLow = row.offset + 4;
        row.sizeHigh = row.offset + 6;
        row.flags = row.offset + 7;
        row.unk = row.offset + 8;
        row.data = placement.dataAt[f];
        row.dataSize = _files[f].size();
        layout.files.push_back(row);
    }
    layout.end = placement.size;
    return std::move(sink.bytes());
}

Bytes archiveOf(ArchiveLayout layout, const std::vector<ResourceSpec> &resources) {
    std::vector<ResourceToWrite> list(resources.size());
    for (size_t i = 0; i < resources.size(); i++) {
        list[i].tag = resources[i].tag;
        list[i].id = resources[i].id;
        // A list entry has no separate flag, so an empty name means no name row.
        list[i].hasName = !resources[i].name.empty();
        list[i].name = resources[i].name;
        list[i].data.bytes = resources[i].data;
    }
    WriteOptions options;
    options.dropNames = true;
    MemorySink sink;
    WriteProblem problem;
    const bool written = writeArchive(layout, list, options, sink, problem);
    assert(written && "the resources do not fit the layout");
    (void)written;
    return std::move(sink.bytes());
}

Bytes mohawkArchiveOf(const std::vector<ResourceSpec> &resources) {
    return archiveOf(ArchiveLayout::kMohawk, resources);
}

} // namespace testing_support
