#ifndef ENGINES_MOHAWK_ARCHIVE_WRITER_H
#define ENGINES_MOHAWK_ARCHIVE_WRITER_H

// Writing archives of every layout the readers open (archive.h).
//
// writeArchive() is the whole job: given resources (tag, id, optional name, flags, and bytes or a
// window of another archive) it checks that the layout can hold them, lays the archive out, streams
// it to a sink and reads it back with the reader of its layout, comparing every resource with what
// was meant to be written: bytes in memory with those bytes, bytes read from a stream by a digest
// taken as they were written (a source is read once), bytes the sink copied itself with their
// source, read again. What a layout cannot hold is refused before a byte is written.
//
//     std::vector<ResourceToWrite> resources(1);
//     resources[0].tag = kTagCARD;
//     resources[0].id = 1;
//     resources[0].data.bytes = cardBytes;
//     MemorySink sink;
//     WriteProblem problem;
//     if (!writeArchive(ArchiveLayout::kMohawk, resources, WriteOptions(), sink, problem))
//         ...problem.what says why...
//
// Under it lies the directory level, for callers that lay out directories the resource level does
// not make (types without resources, extra name rows, repeated ids): an ArchiveDirectory is placed
// with placeArchive(), which checks only what the fields can hold, and written with
// writeDirectory(), which reads nothing back.
//
// How each layout is laid out (each writer's file says more):
//   MHWK            header, the data of every file-table row in row order (the resources' order
//                   in the archive: type by type), then the directory:
//                   type table, per type its resource table and name table, the name list, and the
//                   file table last (its position is the one that must stay within 16 bits).
//   Old Mohawk      header word, type table, per type its resource table, then the data.
//   CSWorld Deluxe  the type-table position, type table, resource tables, then the data.
// Types stand in the order their tag is first used; resources keep their order within a type, and
// their data is stored in that order.

#include "common/types.h"
#include "engines/mohawk/archive.h"

#include <cstdio>
#include <string>
#include <vector>

// Where the bytes of one resource come from: `bytes`, or, when `stream` is set, the `size` bytes of
// that stream from `offset` on. A stream is read only while the archive is written and read back,
// and is not owned.
struct ResourceData {
    std::vector<byte> bytes;
    Common::SeekableReadStream *stream = nullptr;
    uint32 offset = 0;
    uint32 size = 0;

    uint32 length() const { return stream ? size : (uint32)bytes.size(); }
};

struct ResourceToWrite {
    uint32 tag = 0;
    uint16 id = 0;
    bool hasName = false;
    std::string name;
    // The MHWK file table's flags byte. Its low three bits hold size bits there and are taken from
    // the size; the other five are the resource's flags. A movie (tMOV), whose size readers never
    // take from its row, keeps the whole byte as given, so a movie read and written again keeps it.
    uint8 flags = 0;
    ResourceData data;
};

// The flag bits of a flags byte, the ones a caller sets (the low three bits are size bits).
const uint8 kResourceFlagBits = 0xF8;

struct WriteOptions {
    // In a layout without names (or flags), leave them out instead of refusing the resources.
    bool dropNames = false;
    bool dropFlags = false;
};

// Why an archive was not written. `resource` is the row of the resource concerned in the list
// handed over (or of the data entry, at the directory level), or -1 when the archive as a whole is.
struct WriteProblem {
    int resource = -1;
    std::string what;
    // The sink refused the bytes or could not hand them back: `what` is its reason.
    bool sinkFailed = false;
    // The archive written does not read back as it was meant to be: a fault of the writer or of
    // where it was written, never of the resources.
    bool readBackFailed = false;
};

// Where an archive is written, in one pass from its first byte to its last.
class ArchiveSink {
public:
    virtual ~ArchiveSink() {}
    // False when the bytes could not be written; problem() says why.
    virtual bool write(const byte *data, uint32 size) = 0;
    // Makes everything written reach its destination. False when it could not.
    virtual bool finish() { return true; }
    // A new stream over what was written, for reading it back (deleted by the caller), or null.
    virtual Common::SeekableReadStream *readBack() = 0;
    virtual std::string problem() const { return std::string(); }
    // Whether copy() may take the bytes of `data`'s stream straight from their source. The writer
    // then hands over what it holds with write() first, so that the copy lands after it.
    virtual bool copies(const ResourceData &) const { return false; }
    // Copies up to `size` bytes of `data`'s stream source from `at` on (its bytes from data.offset +
    // at) to the destination without their passing through the writer; `copied` gets how many. The
    // writer reads and writes the rest itself, so that a copy the system refuses or that fails part
    // way takes the ordinary way, whose reading and writing report what went wrong. False when what
    // was written before could not be (problem() says why).
    virtual bool copy(const ResourceData &, uint32 /*at*/, uint32 /*size*/, uint32 &copied) {
        copied = 0;
        return true;
    }
};

// An archive in memory.
class MemorySink : public ArchiveSink {
public:
    bool write(const byte *data, uint32 size) override;
    Common::SeekableReadStream *readBack() override;
    std::vector<byte> &bytes() { return _bytes; }

private:
    std::vector<byte> _bytes;
};

// An archive written to a file handle opened for reading and writing, at its start (not closed
// here).
class FileSink : public ArchiveSink {
public:
    explicit FileSink(FILE *handle);
    ~FileSink() override;
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    bool write(const byte *data, uint32 size) override;
    bool finish() override;
    Common::SeekableReadStream *readBack() override;
    std::string problem() const override { return _problem; }

protected:
    FILE *handle() const { return _handle; }

private:
    FILE *_handle;
    std::string _problem;
};

// Writes the resources as an archive of `layout` to `sink` and reads it back. Returns true when the
// archive was written and read back equal; otherwise false with `problem` set. When a resource is
// refused, nothing has been written to the sink.
bool writeArchive(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                  const WriteOptions &options, ArchiveSink &sink, WriteProblem &problem);

// --- the directory level ---

// A directory as it is to be written. Rows name their data by its row in `data`, which is also the
// order the data is stored in (and, in MHWK, the file table's order).
struct ArchiveDirectory {
    struct Row {
        uint16 id;
        uint32 data;
    };
    // MHWK name rows: the name of the resources whose file-table index (1-based) is `index`.
    struct Name {
        uint16 index;
        std::string name;
    };
    struct Type {
        uint32 tag;
        std::vector<Row> rows;
        std::vector<Name> names;
    };
    struct Data {
        ResourceData source;
        uint8 flags; // MHWK: the flags byte; the size bits of the size are added to it
    };

    std::vector<Type> types;
    std::vector<Data> data;
    // CSWorld Deluxe: where the type table stands (at least 4; the bytes in between are zeros).
    uint32 typeTablePosition = 4;
    // MHWK: a last file-table row of no resource, placed where the data ends, so that a movie in
    // the last data row ends where its bytes do (writeArchive() asks for it when needed).
    bool endRow = false;
};

// Where placeArchive() puts things; every position is an absolute byte position in the file.
struct ArchivePlacement {
    uint64 size = 0;
    std::vector<uint32> dataAt;              // per data row
    uint32 typeTableAt = 0;                  // MHWK: absOffset; CSWorld Deluxe: T; Old Mohawk: 6
    std::vector<uint32> resourceTableAt;     // per type, where its count stands
    std::vector<uint32> nameTableAt;         // MHWK, per type
    std::vector<std::vector<uint32>> nameAt; // MHWK, per type and name row: the name's first byte (one
                                             // name that several rows bear stands once)
    uint32 nameListAt = 0;                   // MHWK
    uint32 fileTableAt = 0;                  // MHWK
};

// Decides every position of the directory and checks that the layout's fields hold them, the sizes
// and the names. Returns false with `problem` set when they do not.
bool placeArchive(ArchiveLayout layout, ArchiveDirectory &directory, ArchivePlacement &placement,
                  WriteProblem &problem);
// Writes the placed directory and its data to `sink`. Returns false with `problem` set when the
// sink fails or a source holds fewer bytes than its size.
bool writeDirectory(ArchiveLayout layout, const ArchiveDirectory &directory,
                    const ArchivePlacement &placement, ArchiveSink &sink, WriteProblem &problem);

#endif
