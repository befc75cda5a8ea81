#ifndef ENGINES_MOHAWK_ARCHIVE_H
#define ENGINES_MOHAWK_ARCHIVE_H

// Readers of the Mohawk family of resource archives.
//
// MohawkArchive          the MHWK/RSRC layout, and the interface every reader offers: open a
//                        stream, look resources up by tag and id, walk them in directory order.
// LivingBooksArchive_v1  the Old Mohawk layout, Macintosh (big-endian) and Windows (little-endian).
// CSWorldDeluxeArchive   the CSWorld Deluxe layout, a little-endian relative of the Old Mohawk one.
// createArchive          picks the reader from the first bytes of a stream, asking the test of each
//                        row of the table of layouts (layouts.h) in turn.
// Each reader names its layout (layout(), layoutName()).
//
// Ownership: an archive owns the stream handed to open() from the moment open() is entered, and
// deletes it when it is closed, reopened or destroyed. A ResourceEntry's stream is a window on that
// stream which belongs to whoever received the entry (a ResourceHolder deletes it); it must be
// deleted before the archive goes. All windows read through the archive's one stream, so they are
// read one at a time. Archives are not copied.
//
// open() reads the whole directory into memory and traces every record through debug(). Damaged
// counts cannot make it take memory or time out of proportion to the stream: the rows it creates and
// the name bytes it reads are budgeted by the stream's size, and a directory over budget stops
// through error("Resource directory is damaged"). Names read again at an offset already read cost
// nothing, since valid directories may let many rows share one name.

#include "common/str.h"
#include "common/types.h"
#include "engines/mohawk/layouts.h"
#include "engines/mohawk/utils/stream.h"

#include <functional>
#include <utility>
#include <vector>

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

// One resource as a reader hands it out. `stream` is null when no resource was found, and then every
// other field is 0 or empty. The entry does not own `stream`: its receiver deletes it, best by
// handing the entry to a ResourceHolder.
struct ResourceEntry {
    Common::SeekableSubReadStream *stream = nullptr;
    uint32 tag = 0;
    uint32 id = 0;
    uint32 fileIndex = 0;
    uint8 flags = 0;
    String name;
};

// Owns the window of one ResourceEntry and deletes it when it goes (or when it is given another
// entry). Moved, never copied.
class ResourceHolder {
public:
    ResourceHolder() = default;
    explicit ResourceHolder(ResourceEntry entry) : _entry(std::move(entry)) {}
    ~ResourceHolder() { delete _entry.stream; }
    ResourceHolder(ResourceHolder &&other) noexcept : _entry(std::move(other._entry)) {
        other._entry.stream = nullptr;
    }
    ResourceHolder &operator=(ResourceHolder &&other) noexcept {
        if (this != &other) {
            delete _entry.stream;
            _entry = std::move(other._entry);
            other._entry.stream = nullptr;
        }
        return *this;
    }
    ResourceHolder(const ResourceHolder &) = delete;
    ResourceHolder &operator=(const ResourceHolder &) = delete;

    const ResourceEntry &entry() const { return _entry; }
    Common::SeekableSubReadStream *stream() const { return _entry.stream; }
    explicit operator bool() const { return _entry.stream != nullptr; }

private:
    ResourceEntry _entry;
};

// How a person is shown a layout: "Mohawk (MHWK/RSRC)", "Old Mohawk (Macintosh)",
// "Old Mohawk (Windows)", "CSWorld Deluxe".
const char *layoutName(ArchiveLayout layout);

// The MHWK/RSRC reader, and the base of the older readers. The base holds what every layout shares:
// the stream, the open() prologue with its directory budget, the lookup by tag and id and the walk
// over all resources. A layout supplies its directory through the hooks under "protected".
class MohawkArchive {
public:
    MohawkArchive();
    virtual ~MohawkArchive();
    // Owns a stream and tables: copying would delete them twice.
    MohawkArchive(const MohawkArchive &) = delete;
    MohawkArchive &operator=(const MohawkArchive &) = delete;

    // Takes ownership of stream (not null) and reads the directory from the stream's current
    // position. It either returns with the archive open, or error() is called; when a fatal-error
    // handler unwinds out of error(), the archive is left closed, and every lookup answers nothing.
    virtual void open(Common::SeekableReadStream *stream);
    virtual ResourceEntry getResource(uint32 tag, uint16 id);
    // The next resource of the walk over all types and their rows, or an empty entry once it is over.
    virtual ResourceEntry getNextResource();
    // The row of the first type with this tag, or -1; rows from 32768 on come out negative.
    virtual int16 findTypeIndex(uint32 tag);
    // The row of the first resource of type `typeIndex` with this id, or -1 (also for a type row
    // that is not in the type table).
    virtual int16 findResourceIndex(int16 typeIndex, uint16 id);

    // Deletes the stream and the tables; every lookup is empty afterwards.
    void close();
    bool hasResource(uint32 tag, uint16 id);

    // getResource(tag, id) for a caller that looks up many resources of one tag (every card of an
    // archive): the same entry, found in an index of the tag's rows made at the tag's first lookup
    // (getResource scans the rows for each id, which makes a pass over every card quadratic in the
    // cards). The indexes go with close().
    ResourceEntry getIndexedResource(uint32 tag, uint16 id);

    // The layout this reader reads (for an Old Mohawk reader, the variant of its last open()).
    virtual ArchiveLayout layout() const { return ArchiveLayout::kMohawk; }

    // What the last open() found of the archive's end, for a caller that reports a cut or damaged
    // archive; the reader itself reads on with zeros past the end, as ever.
    struct Extent {
        uint64 streamSize = 0; // the bytes the stream holds (its byteSize())
        // The length the header states (the MHWK size field + 8); 0 for a layout that states none
        // (Old Mohawk, CSWorld Deluxe).
        uint64 statedSize = 0;
        // A read of a directory table or of a name ran past the end of the stream.
        bool directoryCut = false;
    };
    const Extent &extent() const { return _extent; }
    // How many of the resources a walk hands out have data that runs past `end` (a resource of no
    // bytes never does), such as the end of the stream. Leaves the walk's cursor alone.
    uint32 countResourcesPastEnd(uint64 end);
    // A row of a resource table whose data cannot be located, which the walk and the lookups pass
    // over as absent (see "Behaviour on damaged input").
    struct AbsentRow {
        uint32 tag;
        uint16 id;
    };
    // Every such row, in directory order. Leaves the walk's cursor alone.
    std::vector<AbsentRow> absentRows();

protected:
    // What a walk or a lookup wants from makeEntry(): they differ in what the older layouts give as
    // `fileIndex`.
    enum class EntryUse { kLookup, kWalk };

    // --- the hooks of a layout ---

    // Reads the directory from the stream's position into the layout's tables and sets _typeCount.
    // Called by open() with _stream and _directory set and the budget started.
    virtual void readDirectory();
    // Releases the layout's tables; called by close(). A derived reader's destructor releases its
    // own tables too, since the base destructor no longer reaches this override.
    virtual void releaseDirectory();
    virtual uint32 typeTag(uint32 typeIndex) const;
    virtual uint32 resourceCount(uint32 typeIndex) const;
    virtual uint16 resourceId(uint32 typeIndex, uint32 row) const;
    // Fills entry with the resource at `row` of type `typeIndex`, its window included. A row whose
    // data cannot be located is absent: entry stays empty and the result is false.
    virtual bool makeEntry(uint32 typeIndex, uint32 row, EntryUse use, ResourceEntry &entry);

    // --- shared by the layouts ---

    // Directory budget of open(), started from the stream's size before readDirectory(). Spend rows
    // before allocating each table, and name bytes while reading names. Overspending ends the process
    // with "Resource directory is damaged".
    void spendDirectoryRows(uint32 rows);
    void spendNameBytes(uint32 bytes);
    // A new table of `rows` default rows, its rows spent first; nothing is allocated for no rows.
    template <class Row> Row *newTable(uint32 rows) {
        spendDirectoryRows(rows);
        return rows ? new Row[rows]() : nullptr;
    }
    // A window on [offset, offset + size) of the stream, or null when the end does not fit in 32
    // bits (a window needs its end not before its begin, so such a resource counts as absent).
    Common::SeekableSubReadStream *newWindow(uint32 offset, uint32 size) const;

    Common::SeekableReadStream *_stream; // owned; null while closed
    // What readDirectory() reads the directory from: _stream, read in large blocks. Set only while
    // open() runs.
    Common::BufferedReadStream *_directory;
    uint16 _nameListOffset;
    uint16 _typeCount;
    uint32 _typeCursor;
    uint32 _resourceCursor;

private:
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
        ResourceTableEntry *resources; // owned, resourceCount rows; null when there are none
        uint16 nameCount;
        NameTableEntry *names; // owned, nameCount rows; null when there are none
        // Rows of `names` ordered by their `index`, rows with equal indexes in table order, so that
        // the walk over all resources finds each resource's name without scanning the whole table.
        uint16 *namesByIndex; // owned, nameCount rows; null when there are none
    };

    struct FileTableEntry {
        uint32 offset;
        uint32 dataSize; // 27 bits
        uint8 flags;     // the whole byte, size bits included
        uint16 unk;
    };

    class NameCache;

    void readType(TypeEntry &type, uint32 i, NameCache &names);
    void readName(String &name);
    void readFileTable();
    // Returns the stream's size in bytes (its byteSize()).
    uint64 startDirectoryBudget();
    // Calls `visit` with every row of every resource table and its window, or null for a row whose
    // data cannot be located; the window is deleted afterwards.
    void visitRows(
        const std::function<void(uint32 type, uint32 row, Common::SeekableSubReadStream *window)> &visit);

    // What getIndexedResource looks ids up in: for one tag, the type row findTypeIndex gives, and for
    // each id the row findResourceIndex gives, ascending id (ids it finds nothing for are not there).
    struct TagIndex {
        uint32 tag;
        int16 typeIndex;
        std::vector<std::pair<uint16, uint16>> rows; // id, row
    };
    const TagIndex &tagIndex(uint32 tag);
    std::vector<TagIndex> _tagIndexes;

    FileTableEntry *_fileTable; // owned, _fileCount rows; null when there are none
    RsrcHeader _header;
    TypeEntry *_types; // owned, _typeCount rows; null when there are none
    uint16 _fileCount;

    uint64 _directoryRowsLeft;
    uint64 _nameBytesLeft;
    Extent _extent;
};

// The Old Mohawk layout, in its Macintosh and Windows variants (see old_mohawk_archive.cpp).
class LivingBooksArchive_v1 : public MohawkArchive {
public:
    LivingBooksArchive_v1();
    ~LivingBooksArchive_v1() override;

    ArchiveLayout layout() const override { return _layout; }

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
        OldResourceRecord *resources; // owned, resourceCount rows; null when there are none
    };

    // How a layout of this family stores its counts, type entries and resource entries.
    // `tableBase` plus an entry's `resTableOffset` (in 32 bits) is the table's file position.
    struct RecordFormat {
        uint32 tableBase;
        uint16 (*readCount)(Common::SeekableReadStream &s);
        void (*readTypeEntry)(Common::SeekableReadStream &s, OldTypeRecord &type);
        void (*readResourceEntry)(Common::SeekableReadStream &s, OldResourceRecord &row);
    };

    void readDirectory() override;
    void releaseDirectory() override;
    uint32 typeTag(uint32 typeIndex) const override;
    uint32 resourceCount(uint32 typeIndex) const override;
    uint16 resourceId(uint32 typeIndex, uint32 row) const override;
    bool makeEntry(uint32 typeIndex, uint32 row, EntryUse use, ResourceEntry &entry) override;

    // Reads the _typeCount type entries that follow the stream's position into _typeRecords, each
    // with its resource table, tracing every record; the stream ends up behind the last entry.
    void readTypeTable(const RecordFormat &format);

    OldTypeRecord *_typeRecords; // owned, _typeCount rows; null when there are none
    ArchiveLayout _layout;
};

// The CSWorld Deluxe layout (see csworld_deluxe_archive.cpp): the Old Mohawk tables, found through
// a type-table position at the start of the file.
class CSWorldDeluxeArchive : public LivingBooksArchive_v1 {
public:
    CSWorldDeluxeArchive();

protected:
    void readDirectory() override;
};

// Detects the layout from the stream's first bytes (the stream must stand at its start), and returns
// a new reader of that layout, opened on the stream and owning it. Returns null when the stream holds
// no known layout; the stream is then rewound to 0 and stays with the caller. When an exception
// unwinds out of it (from the stream's reads or a fatal-error handler), the stream is deleted.
MohawkArchive *createArchive(Common::SeekableReadStream *stream);

#endif
