// The CSWorld Deluxe writer (see archive_writer.h; csworld_deluxe_archive.cpp has the layout's
// fields).
//
// The file is laid out as: the type table's position T (4 bytes), zeros up to T, the type table,
// every type's resource table in type order, then the data in the order of the data rows. Tables
// lie within the 65,535 bytes after T that their 16-bit offsets reach; sizes have 20 bits. An
// archive of no types would be 6 bytes, which the layout's detection refuses (the type table must
// end before the file does), so it gets one zero byte more.

#include "engines/mohawk/archive_output.h"

namespace {

const uint32 kHeaderSize = 4;
const uint32 kTableHead = 2;
const uint32 kTypeEntrySize = 6;
const uint32 kResourceEntrySize = 11;
const uint32 kMaxSize = 0xFFFFF;
const uint32 kOffsetBias = 1;

} // namespace

bool placeCSWorldDeluxeArchive(const ArchiveDirectory &directory, ArchivePlacement &placement,
                               WriteProblem &problem) {
    const uint32 base = directory.typeTablePosition;
    if (base < kHeaderSize)
        return refuse(problem, -1, "the type table cannot stand at byte " + std::to_string(base));
    if (directory.types.size() > kMaxCount)
        return refuse(problem, -1,
                      std::to_string(directory.types.size()) +
                          " types are more than the 16-bit type count holds");
    placement.typeTableAt = base;
    uint64 at = (uint64)base + kTableHead + (uint64)kTypeEntrySize * directory.types.size();
    for (const ArchiveDirectory::Type &type : directory.types) {
        if (at - base > kMaxTableOffset)
            return refuse(problem, type.rows.empty() ? -1 : (int)type.rows[0].data,
                          "would have its type's resource table " + std::to_string(at - base) +
                              " bytes after the type table, more than the 16-bit offset reaches (at most " +
                              std::to_string(kMaxTableOffset) + ")");
        if (type.rows.size() > kMaxCount)
            return refuse(problem, (int)type.rows[kMaxCount].data,
                          "is one of " + std::to_string(type.rows.size()) +
                              " resources of a type, more than the 16-bit count holds (at most " +
                              std::to_string(kMaxCount) + ")");
        placement.resourceTableAt.push_back((uint32)at);
        at += kTableHead + (uint64)kResourceEntrySize * type.rows.size();
    }
    for (uint32 d = 0; d < directory.data.size(); d++) {
        const uint32 size = directory.data[d].source.length();
        if (size > kMaxSize)
            return refuse(
                problem, (int)d,
                "holds " + std::to_string(size) +
                    " bytes, more than the CSWorld Deluxe layout's 20-bit size field holds (at most " +
                    std::to_string(kMaxSize) + ")");
        placement.dataAt.push_back((uint32)std::min<uint64>(at, UINT32_MAX));
        at += size;
    }
    if (directory.types.empty())
        at++;
    placement.size = at;
    return true;
}

void writeCSWorldDeluxeArchive(const ArchiveDirectory &directory, const ArchivePlacement &placement,
                               ArchiveOutput &out) {
    const uint32 base = placement.typeTableAt;
    out.u32le(base).zeros(base - kHeaderSize).u16le((uint32)directory.types.size());
    for (uint32 t = 0; t < directory.types.size(); t++)
        out.u32le(directory.types[t].tag).u16le(placement.resourceTableAt[t] - base);
    for (const ArchiveDirectory::Type &type : directory.types) {
        out.u16le((uint32)type.rows.size());
        for (const ArchiveDirectory::Row &row : type.rows)
            out.u16le(row.id)
                .u32le(placement.dataAt[row.data] - kOffsetBias)
                .u32le(directory.data[row.data].source.length())
                .u8(0);
    }
    for (uint32 d = 0; d < directory.data.size(); d++)
        out.data(directory.data[d].source, (int)d);
    if (directory.types.empty())
        out.u8(0);
}
