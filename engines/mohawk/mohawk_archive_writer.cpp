// The MHWK/RSRC writer (see archive_writer.h; archive.cpp has the layout's fields).
//
// The file is laid out as: the header (28 bytes), the data of every file-table row in row order,
// one after the other, then the directory at absOffset: the type table, per type its resource table
// and its name table, the name list, and last the file table. Every table and name in front of the
// file table must lie within the 65,535 bytes after absOffset that 16-bit offsets reach; the file
// table itself may run on, its count having 32 bits (of which the reader keeps 16: at most 65,535
// rows, which 1-based 16-bit indexes reach).
//
// A movie (tMOV) is read up to the next file-table row's data, or to the end of the archive for the
// last row; since data rows follow each other, each movie's window is its own bytes, and when the
// last row is a movie's, the resource level asks for a row of no resource behind it, placed where
// the data ends.

#include "engines/mohawk/archive_output.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace {

const uint32 kHeaderSize = 28;
const uint16 kVersion = 0x0100;
const uint32 kTypeTableHead = 4; // nameListOffset, typeCount
const uint32 kTypeRowSize = 8;
const uint32 kTableHead = 2; // the count of a resource or name table
const uint32 kRowSize = 4;   // a resource row or a name row
const uint32 kFileTableHead = 4;
const uint32 kFileRowSize = 10;
const uint32 kMaxDataSize = 0x07FFFFFF; // 27 bits
const uint32 kMaxFileRows = 0xFFFF;

} // namespace

bool placeMohawkArchive(const ArchiveDirectory &directory, ArchivePlacement &placement,
                        WriteProblem &problem) {
    const uint32 dataRows = (uint32)directory.data.size();
    const uint64 fileRows = (uint64)dataRows + (directory.endRow ? 1 : 0);
    if (fileRows > kMaxFileRows)
        return refuse(problem, -1,
                      "the archive would need " + std::to_string(fileRows) +
                          " file-table rows, more than its 16-bit indexes reach (at most " +
                          std::to_string(kMaxFileRows) + ")");

    uint64 at = kHeaderSize;
    for (uint32 d = 0; d < dataRows; d++) {
        const uint32 size = directory.data[d].source.length();
        if (size > kMaxDataSize)
            return refuse(problem, (int)d,
                          "holds " + std::to_string(size) +
                              " bytes, more than the MHWK layout's 27-bit size field holds (at most " +
                              std::to_string(kMaxDataSize) + ")");
        placement.dataAt.push_back((uint32)std::min<uint64>(at, UINT32_MAX));
        at += size;
    }
    if (at > kMaxArchiveSize)
        return refuse(problem, -1,
                      "the data would take " + std::to_string(at - kHeaderSize) +
                          " bytes, more than the readers reach (at most " + std::to_string(kMaxArchiveSize) +
                          " for the whole archive)");

    const uint64 abs = at;
    placement.typeTableAt = (uint32)abs;
    at += kTypeTableHead + (uint64)kTypeRowSize * directory.types.size();
    for (const ArchiveDirectory::Type &type : directory.types) {
        placement.resourceTableAt.push_back((uint32)std::min<uint64>(at, UINT32_MAX));
        at += kTableHead + (uint64)kRowSize * type.rows.size();
        placement.nameTableAt.push_back((uint32)std::min<uint64>(at, UINT32_MAX));
        at += kTableHead + (uint64)kRowSize * type.names.size();
    }
    placement.nameListAt = (uint32)std::min<uint64>(at, UINT32_MAX);
    // A name that several rows bear (of any type) is stored once, where it first stands: the reader
    // takes a name at an offset it has read before again.
    std::unordered_map<std::string, uint32> stored;
    for (const ArchiveDirectory::Type &type : directory.types) {
        placement.nameAt.emplace_back();
        for (const ArchiveDirectory::Name &name : type.names) {
            if (name.name.find('\0') != std::string::npos)
                return refuse(problem, name.index ? (int)name.index - 1 : -1,
                              "has a name holding a zero byte, which ends names in the MHWK layout");
            const uint32 position = (uint32)std::min<uint64>(at, UINT32_MAX);
            const auto placed = stored.emplace(name.name, position);
            placement.nameAt.back().push_back(placed.first->second);
            if (placed.second)
                at += name.name.size() + 1;
        }
    }
    if (at - abs > kMaxTableOffset)
        return refuse(problem, -1,
                      "the type, resource and name tables and the names would take " +
                          std::to_string(at - abs) +
                          " bytes in front of the file table, more than its 16-bit offset reaches (at most " +
                          std::to_string(kMaxTableOffset) + ")");
    placement.fileTableAt = (uint32)at;
    at += kFileTableHead + kFileRowSize * fileRows;
    placement.size = at;
    return true;
}

void writeMohawkArchive(const ArchiveDirectory &directory, const ArchivePlacement &placement,
                        ArchiveOutput &out) {
    const uint32 abs = placement.typeTableAt;
    const uint32 size = (uint32)placement.size;
    out.u32be(kTagMHWK).u32be(size - 8).u32be(kTagRSRC).u16be(kVersion).u16be(0);
    out.u32be(size).u32be(abs).u16be(placement.fileTableAt - abs).u16be(0);

    for (uint32 d = 0; d < directory.data.size(); d++)
        out.data(directory.data[d].source, (int)d);

    out.u16be(placement.nameListAt - abs).u16be((uint32)directory.types.size());
    for (uint32 t = 0; t < directory.types.size(); t++)
        out.u32be(directory.types[t].tag)
            .u16be(placement.resourceTableAt[t] - abs)
            .u16be(placement.nameTableAt[t] - abs);
    for (uint32 t = 0; t < directory.types.size(); t++) {
        const ArchiveDirectory::Type &type = directory.types[t];
        out.u16be((uint32)type.rows.size());
        for (const ArchiveDirectory::Row &row : type.rows)
            out.u16be(row.id).u16be(row.data + 1);
        out.u16be((uint32)type.names.size());
        for (uint32 k = 0; k < type.names.size(); k++)
            out.u16be(placement.nameAt[t][k] - placement.nameListAt).u16be(type.names[k].index);
    }
    // Each name where it was placed; a name placed at an earlier one's offset is not written again.
    uint32 namesEnd = placement.nameListAt;
    for (uint32 t = 0; t < directory.types.size(); t++)
        for (uint32 k = 0; k < directory.types[t].names.size(); k++)
            if (placement.nameAt[t][k] == namesEnd) {
                out.text(directory.types[t].names[k].name).u8(0);
                namesEnd += (uint32)directory.types[t].names[k].name.size() + 1;
            }

    const uint32 fileRows = (uint32)directory.data.size() + (directory.endRow ? 1 : 0);
    out.u32be(fileRows);
    for (uint32 d = 0; d < directory.data.size(); d++) {
        const uint32 length = directory.data[d].source.length();
        out.u32be(placement.dataAt[d])
            .u16be(length & 0xFFFF)
            .u8((length >> 16) & 0xFF)
            .u8(directory.data[d].flags | ((length >> 24) & 7))
            .u16be(0);
    }
    if (directory.endRow)
        out.u32be(abs).u16be(0).u8(0).u8(0).u16be(0);
}
