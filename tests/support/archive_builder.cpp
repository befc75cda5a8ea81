#include "tests/support/archive_builder.h"

#include <algorithm>
#include <cassert>

namespace testing_support {

namespace {

const uint32_t kTagMHWK = 0x4D48574B;
const uint32_t kTagRSRC = 0x52535243;
const uint32_t kVersion = 0x0100;
const size_t kHeaderSize = 28;
const size_t kTypeTableHead = 4; // nameListOffset, typeCount
const size_t kTypeRowSize = 8;
const size_t kTableHead = 2; // the count of a resource or name table
const size_t kRowSize = 4;   // a resource row or a name row
const size_t kFileTableHead = 4;
const size_t kFileRowSize = 10;

// Directory positions are stored in 16 bits, relative to absOffset; the builder only makes archives
// small enough for that.
uint32_t relative(size_t at, size_t base) {
    assert(at >= base && at - base <= 0xFFFF);
    return (uint32_t)(at - base);
}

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

size_t MohawkArchiveBuilder::typeFor(uint32_t tag) {
    for (size_t i = 0; i < _types.size(); i++)
        if (_types[i].tag == tag)
            return i;
    return addType(tag);
}

void MohawkArchiveBuilder::add(size_t type, uint16_t id, const Bytes &data, bool hasName,
                               const std::string &name) {
    assert(type < _types.size());
    _types[type].resources.push_back(Resource{id, _files.size(), hasName, name});
    _files.push_back(data);
}

MohawkArchiveBuilder &MohawkArchiveBuilder::addResource(uint32_t tag, uint16_t id, const Bytes &data) {
    add(typeFor(tag), id, data, false, std::string());
    return *this;
}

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
    for (const Patch &patch : _patches) {
        if (patch.truncates) {
            file.resize(std::min(file.size(), patch.at));
            continue;
        }
        if (file.size() < patch.at + patch.bytes.size())
            file.resize(patch.at + patch.bytes.size(), 0);
        std::copy(patch.bytes.begin(), patch.bytes.end(), file.begin() + patch.at);
    }
    return file;
}

// Decides every position first, then writes the fields at them, so the layout and the bytes cannot
// disagree.
Bytes MohawkArchiveBuilder::layOut(MohawkLayout &layout) const {
    size_t at = kHeaderSize;
    for (const Bytes &data : _files) {
        MohawkLayout::FileRow row = {};
        row.data = at;
        row.dataSize = data.size();
        assert(data.size() <= 0x07FFFFFF);
        layout.files.push_back(row);
        at += data.size();
    }

    const size_t abs = at;
    layout.absOffset = abs;
    layout.nameListOffset = abs;
    layout.typeCount = abs + 2;
    at = abs + kTypeTableHead;
    for (size_t i = 0; i < _types.size(); i++) {
        MohawkLayout::TypeRow row = {};
        row.tag = at;
        row.resTableOffset = at + 4;
        row.nameTableOffset = at + 6;
        layout.types.push_back(row);
        at += kTypeRowSize;
    }
    for (size_t i = 0; i < _types.size(); i++) {
        const Type &type = _types[i];
        MohawkLayout::TypeRow &row = layout.types[i];
        row.resourceTable = row.resourceCount = at;
        at += kTableHead;
        for (size_t j = 0; j < type.resources.size(); j++, at += kRowSize)
            row.resources.push_back(MohawkLayout::ResourceRow{at, at + 2});
        row.nameTable = row.nameCount = at;
        at += kTableHead;
        for (const Resource &r : type.resources) {
            if (!r.hasName)
                continue;
            row.names.push_back(MohawkLayout::NameRow{at, at + 2, 0});
            at += kRowSize;
        }
        for (size_t k = 0; k < type.extraNames.size(); k++, at += kRowSize)
            row.names.push_back(MohawkLayout::NameRow{at, at + 2, 0});
    }

    layout.nameList = at;
    for (size_t i = 0; i < _types.size(); i++) {
        const Type &type = _types[i];
        size_t k = 0;
        for (const Resource &r : type.resources) {
            if (!r.hasName)
                continue;
            layout.types[i].names[k++].text = at;
            at += r.name.size() + 1;
        }
        for (const Name &n : type.extraNames) {
            layout.types[i].names[k++].text = at;
            at += n.name.size() + 1;
        }
    }

    layout.fileTable = layout.fileCount = at;
    at += kFileTableHead;
    for (MohawkLayout::FileRow &row : layout.files) {
        row.offset = at;
        row.sizeLow = at + 4;
        row.sizeHigh = at + 6;
        row.flags = at + 7;
        row.unk = at + 8;
        at += kFileRowSize;
    }
    layout.end = at;

    // Now the bytes.
    Bytes file(layout.end, 0);
    const MohawkLayout::Header &h = layout.header;
    put(file, h.mhwkTag, kTagMHWK, 4);
    put(file, h.headerUnk1, (uint32_t)(layout.end - 8), 4); // the bytes after the first chunk head
    put(file, h.rsrcTag, kTagRSRC, 4);
    put(file, h.version, kVersion, 2);
    put(file, h.headerUnk2, 0, 2);
    put(file, h.headerUnk3, (uint32_t)layout.end, 4);
    put(file, h.absOffset, (uint32_t)abs, 4);
    put(file, h.fileTableOffset, relative(layout.fileTable, abs), 2);
    put(file, h.headerUnk4, 0, 2);

    for (size_t f = 0; f < _files.size(); f++) {
        const MohawkLayout::FileRow &row = layout.files[f];
        std::copy(_files[f].begin(), _files[f].end(), file.begin() + row.data);
        put(file, row.offset, (uint32_t)row.data, 4);
        put(file, row.sizeLow, (uint32_t)(row.dataSize & 0xFFFF), 2);
        put(file, row.sizeHigh, (uint32_t)((row.dataSize >> 16) & 0xFF), 1);
        put(file, row.flags, (uint32_t)((row.dataSize >> 24) & 7), 1);
        put(file, row.unk, 0, 2);
    }
    put(file, layout.fileCount, (uint32_t)_files.size(), 4);

    put(file, layout.nameListOffset, relative(layout.nameList, abs), 2);
    put(file, layout.typeCount, (uint32_t)_types.size(), 2);
    for (size_t i = 0; i < _types.size(); i++) {
        const Type &type = _types[i];
        const MohawkLayout::TypeRow &row = layout.types[i];
        put(file, row.tag, type.tag, 4);
        put(file, row.resTableOffset, relative(row.resourceTable, abs), 2);
        put(file, row.nameTableOffset, relative(row.nameTable, abs), 2);
        put(file, row.resourceCount, (uint32_t)type.resources.size(), 2);
        for (size_t j = 0; j < type.resources.size(); j++) {
            put(file, row.resources[j].id, type.resources[j].id, 2);
            put(file, row.resources[j].index, (uint32_t)(type.resources[j].file + 1), 2);
        }
        put(file, row.nameCount, (uint32_t)row.names.size(), 2);
        size_t k = 0;
        auto putName = [&](uint32_t index, const std::string &name) {
            const MohawkLayout::NameRow &n = row.names[k++];
            put(file, n.nameOffset, relative(n.text, layout.nameList), 2);
            put(file, n.index, index, 2);
            std::copy(name.begin(), name.end(), file.begin() + n.text); // the zero after it is there
        };
        for (const Resource &r : type.resources)
            if (r.hasName)
                putName((uint32_t)(r.file + 1), r.name);
        for (const Name &n : type.extraNames)
            putName(n.index, n.name);
    }
    return file;
}

Bytes mohawkArchiveOf(const std::vector<ResourceSpec> &resources) {
    MohawkArchiveBuilder b;
    for (const ResourceSpec &r : resources) {
        if (r.name.empty())
            b.addResource(r.tag, r.id, r.data);
        else
            b.addResource(r.tag, r.id, r.data, r.name);
    }
    return b.build();
}

} // namespace testing_support
