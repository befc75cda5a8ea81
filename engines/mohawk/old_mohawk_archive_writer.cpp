// The Old Mohawk writer, Macintosh and Windows variants (see archive_writer.h;
// old_mohawk_archive.cpp has the layout's fields).
//
// The file is laid out as: the header word 6 and the type count (8 bytes), the type entries, every
// type's resource table in type order, then the data in the order of the data rows. The reader
// keeps a table's position (its offset plus 6) in 16 bits, so every table must begin within the
// first 65,535 bytes; a Macintosh size has 24 bits, a Windows one 32. Ignored fields are zeros.

#include "engines/mohawk/archive_output.h"

namespace {

const uint32 kHeaderSize = 8;
// Stored table offsets leave out the first 6 bytes, which the reader adds back, so a table at byte
// 32 is stored as 26.
const uint32 kTableOffsetBase = 6;
const uint32 kTableHead = 2;
const uint32 kMacintoshTypeEntrySize = 12;
const uint32 kWindowsTypeEntrySize = 8;
const uint32 kMacintoshResourceEntrySize = 14;
const uint32 kWindowsResourceEntrySize = 12;
const uint32 kMacintoshMaxSize = 0xFFFFFF;
const uint32 kMacintoshEntryTail = 5;

// Works out where every table and data row will stand before anything is written, since type and
// resource entries hold positions of things that follow them. The running position has 64 bits, so
// large inputs do not wrap it at 4 GB. Positions are appended to placement, whose lists must start
// empty for their indexes to match the directory's. A refusal leaves behind whatever was placed up
// to then.
bool placeOldMohawkArchive(bool windows, const ArchiveDirectory &directory, ArchivePlacement &placement,
                           WriteProblem &problem) {
    const char *layout =
        layoutName(windows ? ArchiveLayout::kOldMohawkWindows : ArchiveLayout::kOldMohawkMacintosh);
    if (directory.types.size() > kMaxCount)
        return refuse(problem, -1,
                      std::to_string(directory.types.size()) +
                          " types are more than the 16-bit type count holds");
    // The type table is taken to begin with its 16-bit count, two bytes ahead of the first type
    // entry.
    placement.typeTableAt = kTableOffsetBase;
    // With two Macintosh types the first resource table stands at 8 + 2 * 12 = 32; if it has three
    // rows, the next follows at 32 + 2 + 3 * 14 = 76.
    uint64 at = kHeaderSize +
                (uint64)(windows ? kWindowsTypeEntrySize : kMacintoshTypeEntrySize) * directory.types.size();
    for (const ArchiveDirectory::Type &type : directory.types) {
        // The limit applies to a table's start, so the last table may run past it. A type without
        // rows has no data row to name, hence -1.
        if (at > kMaxTableOffset)
            return refuse(problem, type.rows.empty() ? -1 : (int)type.rows[0].data,
                          "would have its type's resource table at byte " + std::to_string(at) +
                              ", past the 16-bit positions the " + layout + " layout keeps (at most " +
                              std::to_string(kMaxTableOffset) + ")");
        // Row kMaxCount, counted from 0, is the first one too many, and it exists because the size
        // is larger.
        if (type.rows.size() > kMaxCount)
            return refuse(problem, (int)type.rows[kMaxCount].data,
                          "is one of " + std::to_string(type.rows.size()) +
                              " resources of a type, more than the 16-bit count holds (at most " +
                              std::to_string(kMaxCount) + ")");
        placement.resourceTableAt.push_back((uint32)at);
        at += kTableHead +
              (uint64)(windows ? kWindowsResourceEntrySize : kMacintoshResourceEntrySize) * type.rows.size();
    }
    // Each data row is placed once, so resources that refer to the same row share one position.
    for (uint32 d = 0; d < directory.data.size(); d++) {
        const uint32 size = directory.data[d].source.length();
        if (!windows && size > kMacintoshMaxSize)
            return refuse(problem, (int)d,
                          "holds " + std::to_string(size) + " bytes, more than the " + layout +
                              " layout's 24-bit size field holds (at most " +
                              std::to_string(kMacintoshMaxSize) + ")");
        // A start beyond 32 bits is held at UINT32_MAX instead of wrapping to a small, plausible
        // position; placement.size still gets the full total.
        placement.dataAt.push_back((uint32)std::min<uint64>(at, UINT32_MAX));
        at += size;
    }
    placement.size = at;
    return true;
}

// Writes front to back without seeking. The placement must come from a successful placing of the
// same directory for the same variant, and the entry sizes and loop orders here must stay those it
// was counted with, or the stored positions point elsewhere.
void writeOldMohawkArchive(bool windows, const ArchiveDirectory &directory, const ArchivePlacement &placement,
                           ArchiveOutput &out) {
    const uint32 types = (uint32)directory.types.size();
    if (windows)
        out.u32le(kOldMohawkHeaderWord).u16le(0).u16le(types);
    else
        out.u32be(kOldMohawkHeaderWord).u16be(0).u16be(types);
    for (uint32 t = 0; t < types; t++) {
        // Tables start at byte 8 or later, so the subtraction cannot go below zero.
        const uint32 stored = placement.resourceTableAt[t] - kTableOffsetBase;
        if (windows)
            out.u32le(directory.types[t].tag).u16le(stored).u16le(0);
        else
            out.u32be(directory.types[t].tag).u32be(stored).u32be(0);
    }
    for (const ArchiveDirectory::Type &type : directory.types) {
        if (windows)
            out.u16le((uint32)type.rows.size());
        else
            out.u16be((uint32)type.rows.size());
        for (const ArchiveDirectory::Row &row : type.rows) {
            // A Macintosh size of 0x012345 becomes the byte 01 and the word 2345.
            const uint32 size = directory.data[row.data].source.length();
            if (windows)
                out.u16le(row.id).u32le(placement.dataAt[row.data]).u32le(size).u16le(0);
            else
                out.u16be(row.id)
                    .u32be(placement.dataAt[row.data])
                    .u8(size >> 16)
                    .u16be(size)
                    .zeros(kMacintoshEntryTail);
        }
    }
    // Same order as the placing loop, because the resource entries already written point at those
    // positions.
    for (uint32 d = 0; d < directory.data.size(); d++)
        out.data(directory.data[d].source, (int)d);
}

} // namespace

bool placeOldMohawkMacintoshArchive(const ArchiveDirectory &directory, ArchivePlacement &placement,
                                    WriteProblem &problem) {
    return placeOldMohawkArchive(false, directory, placement, problem);
}

bool placeOldMohawkWindowsArchive(const ArchiveDirectory &directory, ArchivePlacement &placement,
                                  WriteProblem &problem) {
    return placeOldMohawkArchive(true, directory, placement, problem);
}

void writeOldMohawkMacintoshArchive(const ArchiveDirectory &directory, const ArchivePlacement &placement,
                                    ArchiveOutput &out) {
    writeOldMohawkArchive(false, directory, placement, out);
}

void writeOldMohawkWindowsArchive(const ArchiveDirectory &directory, const ArchivePlacement &placement,
                                  ArchiveOutput &out) {
    writeOldMohawkArchive(true, directory, placement, out);
}
