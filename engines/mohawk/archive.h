#ifndef ENGINES_MOHAWK_ARCHIVE_H
#define ENGINES_MOHAWK_ARCHIVE_H

// Readers of the Mohawk family of resource archives.
//
// MohawkArchive          the MHWK/RSRC layout, and the interface every reader offers: open a
//                        stream, look resources up by tag and id, walk them in directory order.
// LivingBooksArchive_v1  the Old Mohawk layout, Macintosh (big-endian) and Windows (little-endian).
// CSWorldDeluxeArchive   the CSWorld Deluxe layout, a little-endian relative of the Old Mohawk one.
// createArchive          picks the reader from the first bytes of a stream.
//
// Ownership: an archive owns the stream handed to open() from the moment open() is entered, and
// deletes it when it is closed, reopened or destroyed. A ResourceEntry's stream is a window on that
// stream which belongs to whoever received the entry; it must be deleted before the archive goes.
// All windows read through the archive's one stream, so they are read one at a time.
//
// open() reads the whole directory into memory and traces every record through debug(). Damaged
// counts cannot make it take memory or time out of proportion to the stream: the rows it creates and
// the name bytes it reads are budgeted by the stream's size, and a directory over budget stops
// through error("Resource directory is damaged").

#include "common/str.h"
#include "common/types.h"
#include "engines/mohawk/utils/stream.h"

constexpr uint32 makeTag(char a, char b, char c, char d) {
    return ((uint32)(byte)a << 24) | ((uint32)(byte)b << 16) | ((uint32)(byte)c << 8) | (uint32)(byte)d;
}

enum : uint32 {
    kTagMHWK = makeTag('M', 'H', 'W', 'K'),
    kTagRSRC = makeTag('R', 'S', 'R', 'C'),
    kTagCARD = makeTag('C', 'A', 'R', 'D'),
    kTagHSPT = makeTag('H', 'S', 'P', 'T'),
    kTagNAME = makeTag('N', 'A', 'M', 'E'),
    kTagtMOV = makeTag('t', 'M', 'O', 'V'),
    kTagSND = makeTag('\0', 'S', 'N', 'D'),
};

// The number that opens an Old Mohawk archive: 00 00 00 06 (Macintosh) or 06 00 00 00 (Windows).
const uint32 kOldMohawkHeaderWord = 6;

// A 32-bit number with its four bytes in reverse order: how a little-endian layout's word reads
// when taken big-endian.
constexpr uint32 swapBytes32(uint32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// The four characters of a tag, most significant first; bytes outside 0x20..0x7E show as '.'.
String tagToString(uint32 tag);

// The tag a person types: the first four bytes of the text, the first one most significant. A
// shorter text gives zero bytes past its end, which no stored tag of the tools has, and no byte past
// the end of the text is read.
uint32 tagFromText(const char *text);

// One resource as a reader hands it out. `stream` is null when no resource was found, and then every
// other field is 0 or empty. The entry does not own `stream`: its receiver deletes it.
struct ResourceEntry {
    Common::SeekableSubReadStream *stream = nullptr;
    uint32 tag = 0;
    uint32 id = 0;
    uint32 fileIndex = 0;
    uint8 flags = 0;
    String name;
};

class MohawkArchive {
public:
    MohawkArchive();
    virtual ~MohawkArchive();

    // Takes ownership of stream (not null), reads the directory from the stream's current position,
    // and either returns with the archive open or ends the process through error().
    virtual void open(Common::SeekableReadStream *stream);
    virtual ResourceEntry getResource(uint32 tag, uint16 id);
    // The next resource of the walk over all types and their rows, or an empty entry once it is over.
    virtual ResourceEntry getNextResource();
    virtual int16 findTypeIndex(uint32 tag);
    virtual int16 findResourceIndex(int16 typeIndex, uint16 id);

    // Deletes the stream and the tables; every lookup is empty afterwards.
    void close();
    bool hasResource(uint32 tag, uint16 id);

protected:
    struct RsrcHeader {
        uint32 headerUnk1;
        uint16 version;
        uint16 headerUnk2;
        uint32 headerUnk3;
        uint32 absOffset;
        uint16 fileTableOffset;
        uint16 headerUnk4;
    };

    struct ResourceTableEntry {
        uint16 id;
        uint16 index; // 1-based row of the file table
    };

    struct NameTableEntry {
        uint16 nameOffset;
        uint16 index; // the `index` of the resource that bears the name
        String name;
    };

    struct TypeEntry {
        TypeEntry();
        ~TypeEntry();
        TypeEntry(const TypeEntry &) = delete;
        TypeEntry &operator=(const TypeEntry &) = delete;

        uint32 tag;
        uint16 resTableOffset;
        uint16 nameTableOffset;
        uint16 resourceCount;
        ResourceTableEntry *resources; // owned, resourceCount rows
        uint16 nameCount;
        NameTableEntry *names; // owned, nameCount rows
        // Rows of `names` ordered by their `index`, rows with equal indexes in table order, so that
        // the walk over all resources finds each resource's name without scanning the whole table.
        uint16 *namesByIndex; // owned, nameCount rows
    };

    struct FileTableEntry {
        uint32 offset;
        uint32 dataSize; // 27 bits
        uint8 flags;     // the whole byte, size bits included
        uint16 unk;
    };

    // Directory budget of open(): call startDirectoryBudget() once the stream is stored, then spend
    // rows before allocating each table and name bytes while reading names. Overspending ends the
    // process with "Resource directory is damaged".
    void startDirectoryBudget();
    void spendDirectoryRows(uint32 rows);
    void spendNameBytes(uint32 bytes);

    Common::SeekableReadStream *_stream; // owned; null while closed
    uint16 _nameListOffset;
    uint16 _typeCount;
    uint32 _typeCursor;
    uint32 _resourceCursor;
    FileTableEntry *_fileTable; // owned, _fileCount rows
    RsrcHeader _header;
    TypeEntry *_types; // owned, _typeCount rows
    uint16 _fileCount;

private:
    void readType(TypeEntry &type, uint32 i);
    void readName(String &name);
    void readFileTable();
    bool makeEntry(const TypeEntry &type, const ResourceTableEntry &row, ResourceEntry &entry);

    uint64 _directoryRowsLeft;
    uint64 _nameBytesLeft;
};

class LivingBooksArchive_v1 : public MohawkArchive {
public:
    LivingBooksArchive_v1();
    ~LivingBooksArchive_v1() override;

    void open(Common::SeekableReadStream *stream) override;
    ResourceEntry getResource(uint32 tag, uint16 id) override;
    ResourceEntry getNextResource() override;
    int16 findTypeIndex(uint32 tag) override;
    int16 findResourceIndex(int16 typeIndex, uint16 id) override;

protected:
    struct OldResourceRecord {
        uint16 id;
        uint32 offset;
        uint32 size;
    };

    struct OldTypeRecord {
        OldTypeRecord();
        ~OldTypeRecord();
        OldTypeRecord(const OldTypeRecord &) = delete;
        OldTypeRecord &operator=(const OldTypeRecord &) = delete;

        uint32 tag;
        uint16 resTableOffset;
        uint16 resourceCount;
        OldResourceRecord *resources; // owned, resourceCount rows
    };

    // Closes the archive and releases the type records of an earlier open().
    void reset();

    OldTypeRecord *_typeRecords; // owned, _typeCount rows; null before the first open()
};

class CSWorldDeluxeArchive : public LivingBooksArchive_v1 {
public:
    void open(Common::SeekableReadStream *stream) override;
};

// Detects the layout from the stream's first bytes (the stream must stand at its start), and returns
// a new reader of that layout, opened on the stream and owning it. Returns null when the stream holds
// no known layout; the stream is then rewound to 0 and stays with the caller.
MohawkArchive *createArchive(Common::SeekableReadStream *stream);

#endif
