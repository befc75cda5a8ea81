#include "tests/support/old_archive_builder.h"

#include <algorithm>
#include <cassert>

namespace testing_support {

namespace {

const uint32_t kOldMohawkHeaderWord = 6;
const size_t kOldTypeCountAt = 6;
const size_t kOldTableOffsetBase = 6;
const size_t kOldTypeEntriesAt = 8;
const size_t kCSWorldHeaderSize = 4;
const uint32_t kCSWorldOffsetBias = 1;
const size_t kCountSize = 2;
const size_t kMaxTableOffset = 0xFFFF;
const size_t kMacintoshMaxSize = 0xFFFFFF;
const size_t kCSWorldMaxSize = 0xFFFFF;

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

// --- OldArchive ---

size_t OldArchive::rowSize() const {
    return resourceEntrySize(_layout);
}

size_t OldArchive::resourceEntryAt(size_t type, size_t row) const {
    return _resourceTableAt.at(type) + kCountSize + row * rowSize();
}

void OldArchive::putU16(size_t at, uint32_t v) {
    if (isBigEndian(_layout))
        patch(at, {(uint8_t)(v >> 8), (uint8_t)v});
    else
        patch(at, {(uint8_t)v, (uint8_t)(v >> 8)});
}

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
    if (_layout == OldLayout::kMacintosh) {
        patch(at, {(uint8_t)(stored >> 16)});
        putU16(at + 1, stored);
    } else {
        putU32(at, stored);
    }
    return *this;
}

OldArchive &OldArchive::patch(size_t at, const Bytes &bytes) {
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

OldArchive OldArchiveBuilder::build() const {
    OldArchive archive;
    archive._layout = _layout;
    const bool csworld = _layout == OldLayout::kCSWorldDeluxe;
    const size_t entrySize = typeEntrySize(_layout);
    const size_t rowSize = resourceEntrySize(_layout);

    // Where everything goes.
    archive._typeTableAt = csworld ? _typeTableAt : kOldTypeCountAt;
    size_t at = csworld ? _typeTableAt + kCountSize : kOldTypeEntriesAt;
    for (size_t i = 0; i < _types.size(); i++, at += entrySize)
        archive._typeEntryAt.push_back(at);
    for (const Type &type : _types) {
        archive._resourceTableAt.push_back(at);
        at += kCountSize + type.resources.size() * rowSize;
    }
    for (const Type &type : _types) {
        archive._dataAt.emplace_back();
        for (const Resource &resource : type.resources) {
            archive._dataAt.back().push_back(at);
            at += resource.data.size();
        }
    }
    archive._bytes.assign(at, OldArchive::kFiller);

    // The header, and the type count.
    archive.putU32(0, csworld ? _typeTableAt : kOldMohawkHeaderWord);
    archive.setTypeCount((uint32_t)_types.size());

    for (size_t i = 0; i < _types.size(); i++) {
        const Type &type = _types[i];
        size_t tableAt = archive._resourceTableAt[i];
        size_t offsetBase = csworld ? _typeTableAt : kOldTableOffsetBase;
        // The readers keep table positions in 16 bits (Old Mohawk: the offset plus 6); a builder that
        // wrapped them silently would describe another archive than the one asked for.
        assert((csworld ? tableAt - offsetBase : tableAt) <= kMaxTableOffset &&
               "resource table beyond the reach of a 16-bit offset");

        archive.setTag(i, type.tag);
        archive.setStoredTableOffset(i, (uint32_t)(tableAt - offsetBase));
        archive.setResourceCount(i, (uint32_t)type.resources.size());

        for (size_t j = 0; j < type.resources.size(); j++) {
            const Resource &resource = type.resources[j];
            size_t dataAt = archive._dataAt[i][j];
            assert(resource.data.size() <= (csworld                            ? kCSWorldMaxSize
                                            : _layout == OldLayout::kMacintosh ? kMacintoshMaxSize
                                                                               : UINT32_MAX) &&
                   "resource too large for the layout's size field");
            archive.setResourceId(i, j, resource.id);
            archive.setStoredDataPosition(i, j, (uint32_t)dataAt - (csworld ? kCSWorldOffsetBias : 0));
            archive.setStoredSize(i, j, (uint32_t)resource.data.size());
            archive.patch(dataAt, resource.data);
        }
    }
    return archive;
}

Bytes oldArchiveOf(OldLayout layout, const std::vector<ResourceSpec> &resources) {
    std::vector<uint32_t> tags;
    for (const ResourceSpec &r : resources)
        if (std::find(tags.begin(), tags.end(), r.tag) == tags.end())
            tags.push_back(r.tag);
    OldArchiveBuilder b(layout);
    for (uint32_t tag : tags) {
        b.type(tag);
        for (const ResourceSpec &r : resources)
            if (r.tag == tag)
                b.resource(r.id, r.data);
    }
    return b.build().bytes();
}

} // namespace testing_support
