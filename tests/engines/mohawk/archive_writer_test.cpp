#include "engines/mohawk/archive_writer.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_output.h"
#include "engines/mohawk/utils/diagnostics.h"

#include "tests/support/bytes.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using testing_support::Bytes;
using testing_support::ByteWriter;

namespace {

// A null name and an empty one differ: null leaves hasName false, while "" sets it. The refusal
// test relies on this, as a layout without names turns down even an empty one.
ResourceToWrite resource(uint32 tag, uint16 id, const Bytes &data, const char *name = nullptr,
                         uint8 flags = 0) {
    ResourceToWrite r;
    r.tag = tag;
    r.id = id;
    r.hasName = name != nullptr;
    r.name = name ? name : "";
    r.flags = flags;
    r.data.bytes = data;
    return r;
}

// A resource of `size` bytes taken from a stream that is never read (for the checks made before
// anything is written).
ResourceToWrite sized(uint32 tag, uint16 id, uint32 size) {
    // Static because the returned resource keeps a pointer to it after this function ends. It
    // holds no bytes, so a writer that tried to copy from it before checking sizes would fail with
    // another problem than the one the test expects.
    static Common::MemoryReadStream unread(nullptr, 0);
    ResourceToWrite r;
    r.tag = tag;
    r.id = id;
    r.data.stream = &unread;
    r.data.size = size;
    return r;
}

// A resource as plain values, so that whole archives compare with one vector equality. It has no
// counterpart to hasName: a missing name and an empty one both end up as "".
struct Read {
    uint32 tag;
    uint32 id;
    std::string name;
    uint32 flags;
    Bytes data;
    bool operator==(const Read &o) const {
        return tag == o.tag && id == o.id && name == o.name && flags == o.flags && data == o.data;
    }
};

// Every resource of the archive in walk order, as the reader that detection picks reads it.
std::vector<Read> readAll(const Bytes &bytes, ArchiveLayout expectedLayout) {
    // Debug output is silenced only while the archive is detected and opened, then set back to
    // what it was, so the other tests keep their trace.
    FILE *trace = setDebugOutput(nullptr);
    std::unique_ptr<MohawkArchive> archive(
        createArchive(new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size())));
    setDebugOutput(trace);
    std::vector<Read> all;
    if (!archive) {
        // This failure matters most for archives without resources: the empty vector returned here
        // would otherwise equal the expected result and hide that nothing could be opened.
        ADD_FAILURE() << "not an archive";
        return all;
    }
    // A mismatch is recorded but does not stop the walk, so a wrong detection also shows what was
    // read under it.
    EXPECT_EQ(archive->layout(), expectedLayout);
    for (;;) {
        // An empty holder marks the end of the walk. Resources of zero bytes still give a holder
        // and are kept in the result.
        ResourceHolder r(archive->getNextResource());
        if (!r)
            break;
        Bytes data((size_t)r.stream()->size());
        // An empty vector may have a null data pointer, so nothing is read for a resource without
        // bytes.
        if (!data.empty())
            r.stream()->read(data.data(), (uint32)data.size());
        all.push_back({r.entry().tag, r.entry().id, r.entry().name.c_str(), r.entry().flags, data});
    }
    return all;
}

// Writes the list and returns the sink's bytes. A failed write is reported with its problem text
// but does not stop the test, so the caller still gets whatever the sink holds.
Bytes written(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
              const WriteOptions &options = WriteOptions()) {
    MemorySink sink;
    WriteProblem problem;
    EXPECT_TRUE(writeArchive(layout, resources, options, sink, problem)) << problem.what;
    return sink.bytes();
}

// The problem of a refused write; the sink must have been left empty.
WriteProblem refused(ArchiveLayout layout, const std::vector<ResourceToWrite> &resources,
                     const WriteOptions &options = WriteOptions()) {
    MemorySink sink;
    WriteProblem problem;
    EXPECT_FALSE(writeArchive(layout, resources, options, sink, problem));
    // An empty sink proves that the refusal came before the first byte went out. Failures met
    // while copying data or reading back need a direct writeArchive call instead of this helper.
    EXPECT_TRUE(sink.bytes().empty());
    return problem;
}

TEST(ArchiveWriterTest, EveryLayoutReadsBackWhatWasWritten) {
    const Bytes big(70000, 0x5A); // size bits past 16 bits
    for (const LayoutRow &row : kLayoutRows) {
        SCOPED_TRACE(row.name);
        const ArchiveLayout layout = row.layout;
        const bool names = row.holdsNames;
        const bool flags = row.holdsFlags;
        std::vector<ResourceToWrite> list = {
            resource(kTagCARD, 2, {1, 2, 3}, names ? "second" : nullptr, flags ? 0x28 : 0),
            resource(kTagHSPT, 7, {}), resource(kTagCARD, 1, big, names ? "" : nullptr),
            resource(kTagSND, 65535, {9})};
        // Types in the order their tag is first used, resources in order within a type.
        const std::vector<Read> want = {{kTagCARD, 2, names ? "second" : "", flags ? 0x28u : 0u, {1, 2, 3}},
                                        {kTagCARD, 1, "", 0, big},
                                        {kTagHSPT, 7, "", 0, {}},
                                        {kTagSND, 65535, "", 0, {9}}};
        EXPECT_EQ(readAll(written(layout, list), layout), want);
        EXPECT_EQ(readAll(written(layout, {}), layout), std::vector<Read>());
    }
}

// The bytes of one small archive per layout, field by field.
TEST(ArchiveWriterTest, LaysEachLayoutOutAsItsReaderReadsIt) {
    const std::vector<ResourceToWrite> list = {resource(kTagCARD, 1, {0xAA, 0xBB}),
                                               resource(kTagHSPT, 2, {0xCC})};
    // The header takes 28 bytes and the data 3, so the directory starts at 31. Offsets inside the
    // directory count from there: the file table at 36 stands at 31 + 36 = 67, and its 4-byte
    // count and two 10-byte rows end at 91, the archive's size. The size after the first tag
    // leaves out the 8 bytes up to its own end, hence 91 - 8.
    ByteWriter mohawk;
    mohawk.tagBE(kTagMHWK)
        .u32be(91 - 8)
        .tagBE(kTagRSRC)
        .u16be(0x0100)
        .u16be(0)
        .u32be(91)
        .u32be(31)
        .u16be(36)
        .u16be(0);
    mohawk.u8(0xAA).u8(0xBB).u8(0xCC);
    // The type table takes 4 + 2 * 8 = 20 bytes, so CARD's resource table is at 20. Its 6 bytes
    // put the name table at 26, and that table's 2 bytes put HSPT's pair at 28 and 34. With no
    // names to store, the file table follows at 36.
    mohawk.u16be(36).u16be(2).tagBE(kTagCARD).u16be(20).u16be(26).tagBE(kTagHSPT).u16be(28).u16be(34);
    mohawk.u16be(1).u16be(1).u16be(1).u16be(0);     // CARD: resource 1 at file row 1; no names
    mohawk.u16be(1).u16be(2).u16be(2).u16be(0);     // HSPT
    mohawk.u32be(2);                                // file table
    mohawk.u32be(28).u16be(2).u8(0).u8(0).u16be(0); // CARD 1's data
    mohawk.u32be(30).u16be(1).u8(0).u8(0).u16be(0); // HSPT 2's
    EXPECT_EQ(written(ArchiveLayout::kMohawk, list), mohawk.data());

    // Eight header bytes and two 12-byte type entries put the first resource table at 32. Each
    // table is a 2-byte count and one 14-byte row, so the second is at 48 and the data at 64.
    // Table offsets are stored less 6, but data offsets count from the start of the archive.
    ByteWriter mac;
    mac.u32be(6).u16be(0).u16be(2);
    mac.tagBE(kTagCARD).u32be(32 - 6).u32be(0).tagBE(kTagHSPT).u32be(48 - 6).u32be(0);
    // The size is split into a high byte and a low 16-bit half, which makes the 24-bit field whose
    // limit is tested further down.
    mac.u16be(1).u16be(1).u32be(64).u8(0).u16be(2).zeros(5);
    mac.u16be(1).u16be(2).u32be(66).u8(0).u16be(1).zeros(5);
    mac.u8(0xAA).u8(0xBB).u8(0xCC);
    EXPECT_EQ(written(ArchiveLayout::kOldMohawkMacintosh, list), mac.data());

    // The same arrangement in little-endian order with shorter entries: 8 + 2 * 8 = 24 for the
    // first table, then 2 + 12 bytes for each table, giving 38 and 52. Tags are byte-swapped too.
    ByteWriter windows;
    windows.u32le(6).u16le(0).u16le(2);
    windows.tagLE(kTagCARD).u16le(24 - 6).u16le(0).tagLE(kTagHSPT).u16le(38 - 6).u16le(0);
    windows.u16le(1).u16le(1).u32le(52).u32le(2).u16le(0);
    windows.u16le(1).u16le(2).u32le(54).u32le(1).u16le(0);
    windows.u8(0xAA).u8(0xBB).u8(0xCC);
    EXPECT_EQ(written(ArchiveLayout::kOldMohawkWindows, list), windows.data());

    // The type table is at 4 and table offsets count from it: 4 + 2 + 2 * 6 = 18 is stored as 14,
    // and the next table, 13 bytes on at 31, as 27. Data offsets are stored one less than the real
    // position, so 44 becomes 43.
    ByteWriter csworld;
    csworld.u32le(4).u16le(2).tagLE(kTagCARD).u16le(14).tagLE(kTagHSPT).u16le(27);
    csworld.u16le(1).u16le(1).u32le(44 - 1).u32le(2).u8(0);
    csworld.u16le(1).u16le(2).u32le(46 - 1).u32le(1).u8(0);
    csworld.u8(0xAA).u8(0xBB).u8(0xCC);
    EXPECT_EQ(written(ArchiveLayout::kCSWorldDeluxe, list), csworld.data());
}

// A movie's window runs to the next file-table row's data, or to the end of the archive; its flags
// byte is kept whole, as readers never take its size from it.
TEST(ArchiveWriterTest, EachMovieWindowIsExactlyItsBytes) {
    // The empty movie is the telling case: its window must come out as zero bytes although its
    // flags, 0x13, have low bits set. The CARD between the movies checks that a window also stops
    // at data of another type.
    const std::vector<ResourceToWrite> list = {resource(kTagtMOV, 1, {1, 1, 1}), resource(kTagCARD, 1, {2}),
                                               resource(kTagtMOV, 2, {}, nullptr, 0x13),
                                               resource(kTagtMOV, 3, {3, 3})};
    const std::vector<Read> want = {{kTagtMOV, 1, "", 0, {1, 1, 1}},
                                    {kTagtMOV, 2, "", 0x13, {}},
                                    {kTagtMOV, 3, "", 0, {3, 3}},
                                    {kTagCARD, 1, "", 0, {2}}};
    EXPECT_EQ(readAll(written(ArchiveLayout::kMohawk, list), ArchiveLayout::kMohawk), want);
}

TEST(ArchiveWriterTest, StreamsDataFromAWindowOfAnotherStream) {
    const Bytes source = {0, 1, 2, 3, 4, 5, 6, 7};
    Common::MemoryReadStream stream(source.data(), (uint32)source.size());
    ResourceToWrite r = resource(kTagCARD, 1, {});
    r.data.stream = &stream;
    // Offset 2 and size 5 select the bytes 2 to 6, so both ends of the source must be left out.
    r.data.offset = 2;
    r.data.size = 5;
    const std::vector<Read> want = {{kTagCARD, 1, "", 0, {2, 3, 4, 5, 6}}};
    EXPECT_EQ(readAll(written(ArchiveLayout::kOldMohawkWindows, {r}), ArchiveLayout::kOldMohawkWindows),
              want);

    // Offset 2 plus 7 bytes ends at 9 in a source of 8. This shows up only when the data is
    // copied, so the test calls writeArchive itself and makes no claim about what the sink holds.
    r.data.size = 7; // runs one byte past the source's end
    MemorySink sink;
    WriteProblem problem;
    EXPECT_FALSE(writeArchive(ArchiveLayout::kMohawk, {r}, WriteOptions(), sink, problem));
    EXPECT_EQ(problem.resource, 0);
    EXPECT_EQ(problem.what, "ends early: its source holds fewer than its 7 bytes");
}

// A sink that hands back other bytes than it was given: the read-back must notice.
class CorruptingSink : public MemorySink {
public:
    Common::SeekableReadStream *readBack() override {
        // The MHWK header is 28 bytes long and the data follows it directly. Flipping one bit
        // turns the first 7 into 6 and leaves the directory intact, so only a comparison of the
        // data can find it.
        bytes()[28] ^= 1; // the first byte of the first resource's data
        return MemorySink::readBack();
    }
};

TEST(ArchiveWriterTest, ReadingBackComparesEveryByte) {
    CorruptingSink sink;
    WriteProblem problem;
    EXPECT_FALSE(
        writeArchive(ArchiveLayout::kMohawk, {resource(kTagCARD, 5, {7, 7})}, WriteOptions(), sink, problem));
    EXPECT_EQ(problem.resource, 0);
    EXPECT_EQ(problem.what, "does not read back as written: its bytes differ");
    // Tells a mismatch found after writing apart from a list refused beforehand, for which the
    // flag stays false.
    EXPECT_TRUE(problem.readBackFailed);
}

// A sink that may copy part of each stream source itself (the first half, as a copy that stops part
// way), and that flips one bit of what it hands back.
class CopyingSink : public MemorySink {
public:
    CopyingSink(bool copying, int flipAt) : _copying(copying), _flipAt(flipAt) {}

    bool copies(const ResourceData &) const override { return _copying; }
    bool copy(const ResourceData &data, uint32 at, uint32 size, uint32 &copied) override {
        copied = size / 2;
        std::vector<byte> part(copied);
        data.stream->seek((int32)(data.offset + at), SEEK_SET);
        return data.stream->read(part.data(), copied) == copied && write(part.data(), copied);
    }
    Common::SeekableReadStream *readBack() override {
        if (_flipAt >= 0)
            bytes()[(size_t)_flipAt] ^= 1;
        return MemorySink::readBack();
    }

private:
    bool _copying;
    int _flipAt;
};

// However a resource's bytes reach the archive (from memory, from a stream and compared by digest,
// copied in part by the sink and compared with the source), a changed bit of them is found: the
// first byte, one inside the digest's 32-byte stripes, and the last, which stands after them.
TEST(ArchiveWriterTest, ReadingBackFindsAChangedBitOfAnySource) {
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (byte)(i * 7);
    Common::MemoryReadStream stream(bytes.data(), (uint32)bytes.size());
    enum Source { kMemory, kStream, kCopied };
    for (Source source : {kMemory, kStream, kCopied}) {
        for (int flipAt : {-1, 28, 28 + 50, 28 + 99}) {
            SCOPED_TRACE(std::to_string(source) + " " + std::to_string(flipAt));
            ResourceToWrite r = resource(kTagCARD, 5, source == kMemory ? bytes : Bytes());
            if (source != kMemory) {
                r.data.stream = &stream;
                r.data.size = (uint32)bytes.size();
            }
            CopyingSink sink(source == kCopied, flipAt);
            WriteProblem problem;
            const bool written = writeArchive(ArchiveLayout::kMohawk, {r}, WriteOptions(), sink, problem);
            EXPECT_EQ(written, flipAt < 0) << problem.what;
            EXPECT_EQ(problem.what, flipAt < 0 ? "" : "does not read back as written: its bytes differ");
            // The archive holds the bytes, whichever way they went.
            if (flipAt < 0) {
                EXPECT_EQ(Bytes(sink.bytes().begin() + 28, sink.bytes().begin() + 128), bytes);
            }
        }
    }
}

// The writer digests a resource in the pieces its block takes, the reading back in others.
TEST(ByteDigestTest, TheSameBytesInAnyPiecesGiveTheSameValue) {
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (byte)(i * 13 + 1);
    ByteDigest whole;
    whole.add(bytes.data(), bytes.size());
    for (size_t piece : {1, 7, 31, 32, 33, 64}) {
        ByteDigest pieces;
        for (size_t at = 0; at < bytes.size(); at += piece)
            pieces.add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(pieces.value(), whole.value()) << piece;
    }
    // A zero byte more, and the same bytes with two of them swapped, are other runs.
    Bytes longer = bytes;
    longer.push_back(0);
    Bytes swapped = bytes;
    std::swap(swapped[3], swapped[40]);
    for (const Bytes &other : {longer, swapped}) {
        ByteDigest digest;
        digest.add(other.data(), other.size());
        EXPECT_NE(digest.value(), whole.value());
    }
}

TEST(ArchiveWriterTest, RefusesWhatALayoutCannotHold) {
    // The resource number is an index into the list as the caller gave it, not into the order
    // grouped by type. For the duplicate it names the second occurrence, 2, and the HSPT with the
    // same id is no conflict.
    struct Case {
        ArchiveLayout layout;
        std::vector<ResourceToWrite> resources;
        int resource;
        const char *what;
    };
    const Case cases[] = {
        {ArchiveLayout::kMohawk,
         {resource(kTagCARD, 1, {}), resource(kTagHSPT, 1, {}), resource(kTagCARD, 1, {})},
         2,
         "is given twice; an archive holds each tag and id once"},
        {ArchiveLayout::kOldMohawkWindows,
         {resource(kTagCARD, 1, {}), resource(kTagCARD, 2, {}, "")},
         1,
         "has a name, and the Old Mohawk (Windows) layout holds none"},
        {ArchiveLayout::kCSWorldDeluxe,
         {resource(kTagCARD, 1, {}, nullptr, 0x10)},
         0,
         "has flags 10, and the CSWorld Deluxe layout holds none"},
    };
    for (const Case &c : cases) {
        WriteProblem problem = refused(c.layout, c.resources);
        EXPECT_FALSE(problem.readBackFailed);
        EXPECT_EQ(problem.resource, c.resource);
        EXPECT_EQ(problem.what, c.what);
    }

    ResourceToWrite zero = resource(kTagCARD, 2, {});
    zero.hasName = true;
    // The length is given explicitly because a plain C string would end at the zero, which is also
    // why the helper's name parameter cannot build this case.
    zero.name = std::string("a\0b", 3);
    WriteProblem problem = refused(ArchiveLayout::kMohawk, {resource(kTagCARD, 1, {}), zero});
    EXPECT_EQ(problem.resource, 1);
    EXPECT_EQ(problem.what, "has a name holding a zero byte, which ends names in the MHWK layout");
}

TEST(ArchiveWriterTest, DropsNamesAndFlagsWhenAsked) {
    WriteOptions options;
    options.dropNames = true;
    options.dropFlags = true;
    const std::vector<Read> want = {{kTagCARD, 1, "", 0, {4}}};
    // The name and the flags both come back empty while the data byte stays, so the options strip
    // only what they name.
    EXPECT_EQ(readAll(written(ArchiveLayout::kOldMohawkMacintosh, {resource(kTagCARD, 1, {4}, "hall", 0xF8)},
                              options),
                      ArchiveLayout::kOldMohawkMacintosh),
              want);
}

// The limits of the fields, each at the largest value a layout holds and one past it.
TEST(ArchiveWriterTest, SizeFieldsAtTheirLimit) {
    // Old Mohawk for Windows has no row here: its largest resource is bounded by the size of the
    // whole archive, which the next test covers.
    struct Case {
        ArchiveLayout layout;
        uint32 largest;
        const char *refusal;
    };
    const Case cases[] = {
        {ArchiveLayout::kMohawk, 0x07FFFFFF,
         "holds 134217728 bytes, more than the MHWK layout's 27-bit size field holds (at most 134217727)"},
        {ArchiveLayout::kOldMohawkMacintosh, 0xFFFFFF,
         "holds 16777216 bytes, more than the Old Mohawk (Macintosh) layout's 24-bit size field holds (at "
         "most "
         "16777215)"},
        {ArchiveLayout::kCSWorldDeluxe, 0xFFFFF,
         "holds 1048576 bytes, more than the CSWorld Deluxe layout's 20-bit size field holds (at most "
         "1048575)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(layoutName(c.layout));
        ArchiveDirectory directory;
        // One type with one row: id 1, pointing at entry 0 of the directory's data list.
        directory.types.push_back({kTagCARD, {{1, 0}}, {}});
        directory.data.push_back({sized(kTagCARD, 1, c.largest).data, 0});
        ArchivePlacement placement;
        WriteProblem problem;
        // The largest size is only placed, not written, since the stream behind it has no bytes to
        // copy.
        EXPECT_TRUE(placeArchive(c.layout, directory, placement, problem)) << problem.what;

        // A harmless HSPT goes first so that the reported index must be 1. An index left at zero
        // would not pass.
        problem = refused(c.layout, {resource(kTagHSPT, 1, {}), sized(kTagCARD, 1, c.largest + 1)});
        EXPECT_EQ(problem.resource, 1);
        EXPECT_EQ(problem.what, c.refusal);
    }
}

TEST(ArchiveWriterTest, ArchiveSizeAtTheReadersReach) {
    // Old Mohawk (Windows): 8 header bytes, one type entry (8), its table (2 + 12), then the data.
    const uint32 largest = 0x7FFFFFFF - 30;
    ArchiveDirectory directory;
    directory.types.push_back({kTagCARD, {{1, 0}}, {}});
    directory.data.push_back({sized(kTagCARD, 1, largest).data, 0});
    ArchivePlacement placement;
    WriteProblem problem;
    EXPECT_TRUE(placeArchive(ArchiveLayout::kOldMohawkWindows, directory, placement, problem))
        << problem.what;
    // 30 bytes of tables plus the largest data give exactly 2147483647.
    EXPECT_EQ(placement.size, 0x7FFFFFFFu);

    problem = refused(ArchiveLayout::kOldMohawkWindows, {sized(kTagCARD, 1, largest + 1)});
    // No single resource is at fault when the total is too large, so the index is -1.
    EXPECT_EQ(problem.resource, -1);
    EXPECT_EQ(problem.what,
              "the archive would take 2147483648 bytes, more than the readers reach (at most 2147483647)");
}

TEST(ArchiveWriterTest, MohawkTablesAtTheReachOfTheFileTableOffset) {
    // 4 + 8 (type table) + 2 + 4 (resource table) + 2 + 4 (name table) + the name and its zero.
    for (size_t length : {65510u, 65511u}) {
        const std::string name(length, 'n');
        std::vector<ResourceToWrite> list = {resource(kTagCARD, 1, {}, name.c_str())};
        if (length == 65510u) {
            // Using at() makes an empty result throw, which fails the test, where plain indexing
            // would be undefined.
            EXPECT_EQ(readAll(written(ArchiveLayout::kMohawk, list), ArchiveLayout::kMohawk).at(0).name,
                      name);
            continue;
        }
        WriteProblem problem = refused(ArchiveLayout::kMohawk, list);
        EXPECT_EQ(problem.what,
                  "the type, resource and name tables and the names would take 65536 bytes in front "
                  "of the file table, more than its 16-bit offset reaches (at most 65535)");
    }
}

TEST(ArchiveWriterTest, MohawkFileRowsAtTheReachOfTheirIndexes) {
    for (uint32 rows : {0xFFFFu, 0x10000u}) {
        ArchiveDirectory directory;
        // Rows without any types keep the other tables tiny, so only the row count can cause the
        // refusal. Row indexes start at 1, so 65535 rows use up the 16-bit values exactly.
        directory.data.resize(rows, ArchiveDirectory::Data{ResourceData(), 0});
        ArchivePlacement placement;
        WriteProblem problem;
        EXPECT_EQ(placeArchive(ArchiveLayout::kMohawk, directory, placement, problem), rows == 0xFFFFu);
        if (rows == 0x10000u) {
            EXPECT_EQ(problem.what,
                      "the archive would need 65536 file-table rows, more than its 16-bit indexes "
                      "reach (at most 65535)");
        }
    }
}

// `types` types, the first with `rows` resources of no bytes and the others with none: the last
// type's resource table is the farthest one.
ArchiveDirectory farTable(uint32 types, uint32 rows, uint32 tablePosition = 4) {
    ArchiveDirectory directory;
    directory.typeTablePosition = tablePosition;
    directory.types.resize(types, ArchiveDirectory::Type{kTagCARD, {}, {}});
    for (uint32 j = 0; j < rows; j++) {
        directory.types[0].rows.push_back({(uint16)j, j});
        directory.data.push_back({ResourceData(), 0});
    }
    return directory;
}

TEST(ArchiveWriterTest, OlderTablesAtTheReachOfTheirOffsets) {
    struct Case {
        ArchiveLayout layout;
        uint32 types, rows;
        uint32 lastTable; // its distance from the position offsets count from
        bool placed;
    };
    // Old Mohawk tables start at even positions (Macintosh ones 14 apart): the cases come as near to
    // the limit as they can.
    const Case cases[] = {
        {ArchiveLayout::kOldMohawkWindows, 2, 5459, 65534, true},
        {ArchiveLayout::kOldMohawkWindows, 7, 5455, 65536, false},
        {ArchiveLayout::kOldMohawkMacintosh, 2, 4678, 65526, true}, // then 14 bytes on
        {ArchiveLayout::kOldMohawkMacintosh, 2, 4679, 65540, false},
        {ArchiveLayout::kCSWorldDeluxe, 12, 5949, 65535, true},
        {ArchiveLayout::kCSWorldDeluxe, 8, 5952, 65536, false},
    };
    // For Windows with 2 types, 8 + 2 * 8 + 2 + 5459 * 12 = 65534. With 7 types and 5455 rows the
    // second table is at 65526, and five empty 2-byte tables push the last to 65536. The extra
    // empty types are thus a fine adjustment in steps the rows cannot make.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(layoutName(c.layout)) + " " + std::to_string(c.lastTable));
        ArchiveDirectory directory = farTable(c.types, c.rows);
        ArchivePlacement placement;
        WriteProblem problem;
        EXPECT_EQ(placeArchive(c.layout, directory, placement, problem), c.placed);
        // CSWorld offsets count from the type table at 4, so that much is taken off: 12 types and
        // 5949 rows put the last table at 65539, a distance of 65535. A refusal has no placement
        // to check, so its text must name the distance instead.
        if (c.placed)
            EXPECT_EQ(placement.resourceTableAt.back() - (c.layout == ArchiveLayout::kCSWorldDeluxe ? 4 : 0),
                      c.lastTable);
        else
            EXPECT_NE(problem.what.find(std::to_string(c.lastTable)), std::string::npos) << problem.what;
    }
}

TEST(ArchiveWriterTest, OlderResourceCountsAtTheirLimit) {
    for (ArchiveLayout layout : {ArchiveLayout::kOldMohawkWindows, ArchiveLayout::kCSWorldDeluxe}) {
        for (uint32 rows : {0xFFFFu, 0x10000u}) {
            // With a single type the only resource table comes right after the type table, so its
            // offset stays small and the count alone decides.
            ArchiveDirectory directory = farTable(1, rows);
            ArchivePlacement placement;
            WriteProblem problem;
            EXPECT_EQ(placeArchive(layout, directory, placement, problem), rows == 0xFFFFu);
            if (rows == 0x10000u) {
                // The index is that of the 65536th resource, the first one the count cannot
                // include.
                EXPECT_EQ(problem.resource, 0xFFFF);
                EXPECT_EQ(problem.what,
                          "is one of 65536 resources of a type, more than the 16-bit count holds (at "
                          "most 65535)");
            }
        }
    }
}

} // namespace
