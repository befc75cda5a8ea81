/*
 * Checks how the readers of the older layouts, LivingBooksArchive_v1 for Macintosh and Windows and
 * CSWorldDeluxeArchive for the third, decode a directory and serve its resources. The bytes come
 * from OldArchiveBuilder or, where field widths matter, from ByteWriter by hand; they go into a
 * TempFile, a reader opens it, and the debug trace, the lookups and the walk are compared with
 * expected values. The reader owns the stream given to open(), while the window in a returned
 * entry belongs to the test, which has to delete it. Tests that expect open() to stop set up an
 * ErrorTrap first, so that error() throws FatalError instead of ending the process.
 */
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include "tests/support/old_archive_builder.h"
#include "tests/support/streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using ::testing::ExitedWithCode;
using ::testing::StrEq;
using testing_support::Bytes;
using testing_support::ByteWriter;
using testing_support::DebugCapture;
using testing_support::OldArchive;
using testing_support::OldArchiveBuilder;
using testing_support::OldLayout;
using testing_support::TempFile;

namespace {

// The leading zero byte makes the tag unprintable in part, which is what the '.SND' lines of the
// expected traces rest on.
const uint32 kTagSNDWithZero = makeTag('\0', 'S', 'N', 'D');
const uint32 kTagJUNK = makeTag('J', 'U', 'N', 'K');

// A File that reports its deletion, to see who deletes the streams handed to open().
class TrackedFile : public Common::File {
public:
    // The destructor writes through the pointer, so the flag has to outlive the file. The tests
    // declare the flag before the archive that comes to own the file.
    TrackedFile(FILE *handle, bool *deleted) : Common::File(handle), _deleted(deleted) {}
    ~TrackedFile() override { *_deleted = true; }

private:
    bool *_deleted;
};

// One class serves both Macintosh and Windows, because it finds the byte order itself from the
// header word, which reads as 6 in one order or the other. The caller owns the reader.
MohawkArchive *newReaderFor(OldLayout layout) {
    if (layout == OldLayout::kCSWorldDeluxe)
        return new CSWorldDeluxeArchive();
    return new LivingBooksArchive_v1();
}

// The whole window of an entry, read from its position 0; the window is deleted.
Bytes takeContents(ResourceEntry &entry) {
    // Ownership moves out of the entry, and its pointer is cleared so that the caller's entry does
    // not keep pointing at a deleted window.
    std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
    entry.stream = nullptr;
    // The size is the one the directory claims, which can exceed what the file holds. The buffer
    // is therefore cut to the count actually read: a window of 15 bytes placed far beyond the end
    // gives an empty result, not 15 zeros.
    Bytes bytes(window->size());
    if (!bytes.empty())
        bytes.resize(window->read(bytes.data(), (uint32)bytes.size()));
    return bytes;
}

// A lookup without a result clears the whole entry, so tag and id are 0 and not the values asked
// for. The null stream is what tells an absent resource from one of size 0, which still has a
// window.
void expectEmpty(const ResourceEntry &entry) {
    EXPECT_EQ(entry.stream, nullptr);
    EXPECT_EQ(entry.tag, 0u);
    EXPECT_EQ(entry.id, 0u);
    EXPECT_EQ(entry.fileIndex, 0u);
    EXPECT_EQ(entry.flags, 0);
    EXPECT_STREQ(entry.name.c_str(), "");
}

// An archive file and the reader opened on it. The reader goes before the file.
class OldArchiveTest : public ::testing::Test {
protected:
    // Keeps the bytes in a file and `reader` (not yet opened) as the archive.
    void prepare(MohawkArchive *reader, const Bytes &bytes) {
        // The old reader has to go first, since the stream it owns works on the old file; only
        // then may the file be replaced.
        _archive.reset();
        _file.reset(new TempFile(bytes));
        _archive.reset(reader);
    }
    void prepare(const OldArchive &archive) { prepare(newReaderFor(archive.layout()), archive.bytes()); }
    // Kept apart from prepare() so that a test can set up an ErrorTrap or a DebugCapture between
    // the two, or call it inside a try block.
    void openPrepared() { _archive->open(_file->newFile()); }

    // Opens the bytes with `reader` and returns the trace of open().
    std::string open(MohawkArchive *reader, const Bytes &bytes) {
        prepare(reader, bytes);
        // Capturing starts just before the reader opens and is read before any lookup, so the
        // returned text holds the lines of open() alone.
        DebugCapture capture;
        openPrepared();
        return capture.text();
    }
    std::string open(const OldArchive &archive) {
        return open(newReaderFor(archive.layout()), archive.bytes());
    }

    // The reader's stream works on this same handle, so the value shows where the reader last left
    // the file.
    long filePosition() const { return ftell(_file->handle()); }

    // Members are destroyed in reverse order of declaration. The file has to stay declared before
    // the archive so that the reader is gone before the file is.
    std::unique_ptr<TempFile> _file;
    std::unique_ptr<MohawkArchive> _archive;
};

// --- directory traces ---

// Two types: CARD with ids 1 and 0x8001 (printed unsigned), and 00 'S' 'N' 'D' (no special case here,
// unlike the MHWK reader: the zero byte shows as a full stop).
OldArchive twoTypes(OldLayout layout) {
    // Each resource belongs to the type named last before it. The lengths 3, 2 and 1 differ so
    // that the positions in the traces can be told apart: on Macintosh the data lies at 0x4e, then
    // 0x4e + 3 = 0x51, then 0x51 + 2 = 0x53.
    return OldArchiveBuilder(layout)
        .type(kTagCARD)
        .resource(1, {'a', 'b', 'c'})
        .resource(0x8001, {0x10, 0x20})
        .type(kTagSNDWithZero)
        .resource(7, {0x99})
        .build();
}

struct TraceCase {
    const char *name;
    OldLayout layout;
    const char *trace;
    long positionAfterOpen; // just behind the last type entry
};

// GoogleTest finds this by its name and signature and uses it to show the parameter in failure
// messages, in place of a dump of its bytes.
void PrintTo(const TraceCase &c, std::ostream *os) {
    *os << c.name;
}

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class TraceTest : public OldArchiveTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, TracesEveryRecordAndStopsBehindTheLastTypeEntry) {
    EXPECT_EQ(open(twoTypes(GetParam().layout)), GetParam().trace);
    // The trace shows the rows of each type right after its entry, so the reader visits a table in
    // between and has to come back to the type entries. With two types it ends at 8 + 2 * 12 = 32
    // on Macintosh, 8 + 2 * 8 = 24 on Windows and 6 + 2 * 6 = 18 for CSWorld Deluxe.
    EXPECT_EQ(filePosition(), GetParam().positionAfterOpen);
}

// Macintosh: entries of 12 bytes from 8, tables from 32 (14-byte rows), data from 78.
// Windows: entries of 8 bytes from 8, tables from 24 (12-byte rows), data from 64.
// CSWorld Deluxe: type table at 4, entries of 6 bytes from 6, tables from 18 (shown relative to 4),
// 11-byte rows, data from 55.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TraceTest,
    ::testing::Values(TraceCase{"Macintosh", OldLayout::kMacintosh,
                                "DEBUG: Old Mohawk File (Macintosh): Number of Resource Types = 0002!\n"
                                "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 0020!\n"
                                "DEBUG: Entry[00]: ID = 0001 (1)\tOffset = 0000004e, Size = 00000003!\n"
                                "DEBUG: Entry[01]: ID = 8001 (32769)\tOffset = 00000051, Size = 00000002!\n"
                                "DEBUG: \n!\n"
                                "DEBUG: Type[01]: Tag = '.SND'  ResTable Offset = 003e!\n"
                                "DEBUG: Entry[00]: ID = 0007 (7)\tOffset = 00000053, Size = 00000001!\n"
                                "DEBUG: \n!\n",
                                32},
                      TraceCase{"Windows", OldLayout::kWindows,
                                "DEBUG: Old Mohawk File (Windows): Number of Resource Types = 0002!\n"
                                "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 0018!\n"
                                "DEBUG: Entry[00]: ID = 0001 (1)\tOffset = 00000040, Size = 00000003!\n"
                                "DEBUG: Entry[01]: ID = 8001 (32769)\tOffset = 00000043, Size = 00000002!\n"
                                "DEBUG: \n!\n"
                                "DEBUG: Type[01]: Tag = '.SND'  ResTable Offset = 0032!\n"
                                "DEBUG: Entry[00]: ID = 0007 (7)\tOffset = 00000045, Size = 00000001!\n"
                                "DEBUG: \n!\n",
                                24},
                      TraceCase{"CSWorldDeluxe", OldLayout::kCSWorldDeluxe,
                                "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0002!\n"
                                "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 000e!\n"
                                "DEBUG: Entry[00]: ID = 0001 (1)\tOffset = 00000037, Size = 00000003!\n"
                                "DEBUG: Entry[01]: ID = 8001 (32769)\tOffset = 0000003a, Size = 00000002!\n"
                                "DEBUG: \n!\n"
                                "DEBUG: Type[01]: Tag = '.SND'  ResTable Offset = 0026!\n"
                                "DEBUG: Entry[00]: ID = 0007 (7)\tOffset = 0000003c, Size = 00000001!\n"
                                "DEBUG: \n!\n",
                                18}),
    [](const ::testing::TestParamInfo<TraceCase> &info) { return info.param.name; });

// Hand-written files, independent of the builder, for the fields' widths, order and arithmetic.

TEST_F(OldArchiveTest, MacintoshSizesAre24BitsAndTableOffsetsWrapAt64K) {
    // The values 0xABCD, 0xFFFFFFFF and 0xEE fill fields that must not influence the result. The
    // table starts at 20 and takes 2 bytes for the count and 2 * 14 for the rows, so the data
    // begins at 50 and the file ends at 54.
    ByteWriter w;
    w.u32be(6).u16be(0xABCD).u16be(1);
    w.tagBE(kTagCARD).u32be(0x0001000E).u32be(0xFFFFFFFF); // (0x1000E + 6) mod 65536 = 20
    w.u16be(2);
    // The size is stored as a high byte followed by a 16-bit word, here 0x01 and 0x0203, which
    // make 0x010203 = 66051. A reader that took only the word would give 515.
    w.u16be(5).u32be(50).u8(0x01).u16be(0x0203).bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    w.u16be(6).u32be(53).u8(0x00).u16be(0x0001).bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    w.text("xyzw", false);
    ASSERT_EQ(w.size(), 54u);

    EXPECT_EQ(open(new LivingBooksArchive_v1(), w.data()),
              "DEBUG: Old Mohawk File (Macintosh): Number of Resource Types = 0001!\n"
              "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 0014!\n"
              "DEBUG: Entry[00]: ID = 0005 (5)\tOffset = 00000032, Size = 00010203!\n"
              "DEBUG: Entry[01]: ID = 0006 (6)\tOffset = 00000035, Size = 00000001!\n"
              "DEBUG: \n!\n");

    ResourceEntry first = _archive->getResource(kTagCARD, 5);
    ASSERT_NE(first.stream, nullptr);
    // The window keeps the size from the directory although the file has only 54 bytes; it is not
    // shortened to what is there.
    EXPECT_EQ(first.stream->size(), 66051);
    delete first.stream;
    ResourceEntry second = _archive->getResource(kTagCARD, 6);
    // The second position, 53, is the last byte of the text, so a single 'w' shows that position
    // and size were both taken from the right row.
    EXPECT_EQ(takeContents(second), Bytes({'w'}));
}

TEST_F(OldArchiveTest, WindowsTagsStandReversedAndTablesCountFromPosition6) {
    ByteWriter w;
    w.u32le(6).u16le(0xABCD).u16le(1);
    // Read as a little-endian 32-bit value, the bytes D, R, A, C give the same number as the
    // big-endian tag CARD. The stored table offset 10 counts from position 6, hence 16, right
    // behind this 8-byte entry.
    w.bytes({0x44, 0x52, 0x41, 0x43}).u16le(10).u16le(0xEEEE); // CARD, table at 16
    w.u16le(2);
    w.u16le(5).u32le(44).u32le(3).u16le(0xEEEE);
    w.u16le(6).u32le(47).u32le(1).u16le(0xEEEE);
    // The two filler bytes bring the data to 44: the table at 16 takes 2 + 2 * 12 = 26 bytes and
    // ends at 42.
    w.bytes({0xEE, 0xEE}).text("xyzw", false);
    ASSERT_EQ(w.size(), 48u);

    EXPECT_EQ(open(new LivingBooksArchive_v1(), w.data()),
              "DEBUG: Old Mohawk File (Windows): Number of Resource Types = 0001!\n"
              "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 0010!\n"
              "DEBUG: Entry[00]: ID = 0005 (5)\tOffset = 0000002c, Size = 00000003!\n"
              "DEBUG: Entry[01]: ID = 0006 (6)\tOffset = 0000002f, Size = 00000001!\n"
              "DEBUG: \n!\n");

    EXPECT_EQ(_archive->findTypeIndex(kTagCARD), 0);
    ResourceEntry first = _archive->getResource(kTagCARD, 5);
    EXPECT_EQ(takeContents(first), Bytes({'x', 'y', 'z'}));
}

TEST_F(OldArchiveTest, CSWorldDeluxeAddsOneToPositionsAndKeeps20SizeBits) {
    ByteWriter w;
    // The first word gives the position of the type table, and the table offsets count from there.
    // With the type table at 16, the stored offset 8 leads to 24, while the trace shows the 8 as
    // stored.
    w.u32le(16).bytes(Bytes(12, 0xEE));                  // type table at 16
    w.u16le(1).bytes({0x44, 0x52, 0x41, 0x43}).u16le(8); // CARD, table at 16 + 8
    w.u16le(2);
    // The stored 511 stands for position 512. The size 1048577 is 0x100001, and its low 20 bits
    // leave 1; in the next row all bits are set and 0xFFFFF remains. The upper 12 bits must have
    // no effect.
    w.u16le(5).u32le(511).u32le(1048577).u8(0xEE);    // data at 512, size 1
    w.u16le(6).u32le(512).u32le(0xFFFFFFFF).u8(0xEE); // data at 513, size 0xFFFFF
    w.zeros(512 - w.size()).text("AB", false);
    ASSERT_EQ(w.size(), 514u);

    EXPECT_EQ(open(new CSWorldDeluxeArchive(), w.data()),
              "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0001!\n"
              "DEBUG: Type[00]: Tag = 'CARD'  ResTable Offset = 0008!\n"
              "DEBUG: Entry[00]: ID = 0005 (5)\tOffset = 00000200, Size = 00000001!\n"
              "DEBUG: Entry[01]: ID = 0006 (6)\tOffset = 00000201, Size = 000fffff!\n"
              "DEBUG: \n!\n");
    // The single type entry runs from 18 to 24. The resource table happens to begin there too, but
    // the reader has already read through it to position 48 and come back.
    EXPECT_EQ(filePosition(), 24);

    ResourceEntry first = _archive->getResource(kTagCARD, 5);
    EXPECT_EQ(takeContents(first), Bytes({'A'}));
}

TEST_F(OldArchiveTest, NoTypesWritesOnlyTheCountLine) {
    EXPECT_EQ(open(OldArchiveBuilder(OldLayout::kMacintosh).build()),
              "DEBUG: Old Mohawk File (Macintosh): Number of Resource Types = 0000!\n");
    // Without types the finder gives -1 and the walk is at its end from the first call.
    EXPECT_EQ(_archive->findTypeIndex(kTagCARD), -1);
    expectEmpty(_archive->getNextResource());
    expectEmpty(_archive->getResource(kTagCARD, 1));
}

TEST_F(OldArchiveTest, HeaderWordNot6InEitherByteOrderIsFatal) {
    Bytes bytes = {0x00, 0x00, 0x06, 0x00, 0, 0, 0, 0};
    // No ErrorTrap is active here, so error() ends the process with code 1; EXPECT_EXIT therefore
    // runs the call in a child process and compares everything it wrote to stderr. The word reads
    // as 0x600 in big-endian and 0x60000 in little-endian order, and neither is 6.
    EXPECT_EXIT(open(new LivingBooksArchive_v1(), bytes), ExitedWithCode(1),
                StrEq("ERROR: Could not determine type of Old Mohawk resource!\n"));
}

// --- lookups and the walk, the same in every layout ---

class LayoutTest : public OldArchiveTest, public ::testing::WithParamInterface<OldLayout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutTest,
                         ::testing::Values(OldLayout::kMacintosh, OldLayout::kWindows,
                                           OldLayout::kCSWorldDeluxe),
                         [](const ::testing::TestParamInfo<OldLayout> &info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // among the layouts and made of letters, digits or underscores only.
                             return testing_support::oldLayoutName(info.param);
                         });

TEST_P(LayoutTest, GetResourceGivesTheDataWindowAndTheRowWithinItsType) {
    OldArchive archive = OldArchiveBuilder(GetParam())
                             .type(kTagNAME)
                             .resource(3, {'n'})
                             .type(kTagCARD)
                             .resource(1, {'o', 'n', 'e'})
                             .resource(2, {})
                             .resource(9, {'n', 'i', 'n', 'e'})
                             .build();
    open(archive);

    ResourceEntry entry = _archive->getResource(kTagCARD, 9);
    ASSERT_NE(entry.stream, nullptr);
    EXPECT_EQ(entry.tag, kTagCARD);
    EXPECT_EQ(entry.id, 9u);
    // Ids 1, 2 and 9 fill rows 0, 1 and 2 of CARD. The row counts from 0 within the type, so the
    // resource of NAME stored before them adds nothing.
    EXPECT_EQ(entry.fileIndex, 2u) << "the row within its type";
    EXPECT_EQ(entry.flags, 0);
    EXPECT_STREQ(entry.name.c_str(), "");
    EXPECT_EQ(entry.stream->pos(), 0);
    // The lookup leaves the archive's stream at the first byte of the data, while the window,
    // which counts from its own start, stands at 0.
    EXPECT_EQ(filePosition(), (long)archive.dataAt(1, 2)) << "the window moved the archive's stream";
    EXPECT_EQ(takeContents(entry), Bytes({'n', 'i', 'n', 'e'}));

    ResourceEntry empty = _archive->getResource(kTagCARD, 2);
    // A resource of size 0 exists: it comes with an empty window. Callers can rely on a null
    // stream to mean that there is nothing to return.
    ASSERT_NE(empty.stream, nullptr);
    EXPECT_EQ(takeContents(empty), Bytes());

    EXPECT_TRUE(_archive->hasResource(kTagNAME, 3));
    EXPECT_FALSE(_archive->hasResource(kTagNAME, 4));
    expectEmpty(_archive->getResource(kTagCARD, 4)); // known tag, unknown id: tag 0 all the same
    expectEmpty(_archive->getResource(kTagHSPT, 1));
}

TEST_P(LayoutTest, FirstOfDuplicateTypesAndIdsWins) {
    open(OldArchiveBuilder(GetParam())
             .type(kTagCARD)
             .resource(1, {'a'})
             .resource(1, {'b'})
             .type(kTagCARD)
             .resource(2, {'c'})
             .build());

    // Ids are searched in stored order and the search stops at the first match, so the row holding
    // 'b' is out of reach for getResource().
    ResourceEntry first = _archive->getResource(kTagCARD, 1);
    EXPECT_EQ(takeContents(first), Bytes({'a'}));
    EXPECT_EQ(_archive->findTypeIndex(kTagCARD), 0);
    expectEmpty(_archive->getResource(kTagCARD, 2)); // the second CARD type is never consulted
}

// One step of the walk with its data copied out, so that whole walks can be compared by value
// after the windows are deleted.
struct Visit {
    uint32 tag;
    uint32 id;
    uint32 fileIndex;
    Bytes data;
};

bool operator==(const Visit &a, const Visit &b) {
    return a.tag == b.tag && a.id == b.id && a.fileIndex == b.fileIndex && a.data == b.data;
}

// GoogleTest uses this operator to print the visits when two walks differ.
std::ostream &operator<<(std::ostream &os, const Visit &v) {
    return os << tagToString(v.tag).c_str() << " " << v.id << " fileIndex " << v.fileIndex << " ("
              << v.data.size() << " bytes)";
}

// The rest of the walk.
std::vector<Visit> walk(MohawkArchive &archive) {
    // Collects from wherever the cursors stand up to the first entry without a stream, which marks
    // the end. Calling it after some getNextResource() calls therefore gives the remainder only.
    std::vector<Visit> visits;
    for (;;) {
        ResourceEntry entry = archive.getNextResource();
        if (!entry.stream)
            return visits;
        // These checks have to be of the EXPECT kind: a failing ASSERT returns without a value,
        // which does not compile in a function that returns a vector.
        EXPECT_EQ(entry.flags, 0);
        EXPECT_STREQ(entry.name.c_str(), "");
        Visit visit{entry.tag, entry.id, entry.fileIndex, {}};
        visit.data = takeContents(entry);
        visits.push_back(visit);
    }
}

TEST_P(LayoutTest, WalkPassesOverTypesWithoutResourcesAndGivesTheTypePositionAsFileIndex) {
    open(OldArchiveBuilder(GetParam())
             .type(kTagJUNK) // empty first type
             .type(kTagCARD)
             .resource(4, {'x'})
             .resource(1, {'y', 'z'})
             .type(kTagHSPT) // empty type in the middle
             .type(kTagNAME)
             .resource(3, {'n'})
             .type(kTagtMOV) // empty last type
             .build());

    // CARD is the type at position 1 and NAME the one at position 3, because empty types are
    // passed over but still counted. Within CARD, id 4 comes before id 1: the walk keeps the
    // stored order and does not sort.
    std::vector<Visit> expected = {
        {kTagCARD, 4, 1, {'x'}}, {kTagCARD, 1, 1, {'y', 'z'}}, {kTagNAME, 3, 3, {'n'}}};
    EXPECT_EQ(walk(*_archive), expected);
    // Asking twice shows that the walk stays at its end and does not start over.
    expectEmpty(_archive->getNextResource());
    expectEmpty(_archive->getNextResource());
}

TEST_P(LayoutTest, GetResourceAndTheWalkGiveDifferentFileIndexesForTheSameResource) {
    open(OldArchiveBuilder(GetParam())
             .type(kTagNAME)
             .resource(3, {})
             .type(kTagCARD)
             .resource(1, {})
             .resource(2, {})
             .resource(7, {'7'})
             .build());

    // This uses up the only resource of NAME, so the rest of the walk has to begin with the first
    // row of CARD.
    ResourceEntry first = _archive->getNextResource();
    EXPECT_EQ(first.id, 3u);
    delete first.stream;

    // In the middle of the walk: neither this nor the finders move the cursors.
    ResourceEntry byId = _archive->getResource(kTagCARD, 7);
    // Id 7 sits in row 2 of its type, and its type has position 1. The lookup reports the 2, and
    // the walk below reports the 1 for the same resource.
    EXPECT_EQ(byId.fileIndex, 2u);
    delete byId.stream;

    std::vector<Visit> expected = {{kTagCARD, 1, 1, {}}, {kTagCARD, 2, 1, {}}, {kTagCARD, 7, 1, {'7'}}};
    EXPECT_EQ(walk(*_archive), expected);
}

TEST_P(LayoutTest, ResourceWhoseEndPassesFourGigabytesIsAbsent) {
    OldArchive archive = OldArchiveBuilder(GetParam())
                             .type(kTagCARD)
                             .resource(1, {})
                             .resource(2, {})
                             .resource(3, {'3'})
                             .build();
    // The CSWorld Deluxe reader adds 1 to each stored position, so 1 is taken off here to reach
    // the same final position in all three layouts.
    uint32 bias = GetParam() == OldLayout::kCSWorldDeluxe ? 1 : 0;
    // 0xFFFFFFF0 + 0x0F is 0xFFFFFFFF, the highest end that fits 32 bits. With 0x10 in the next
    // line the sum would wrap to 0, which is why that resource has to be refused.
    archive.setStoredDataPosition(0, 0, 0xFFFFFFF0 - bias).setStoredSize(0, 0, 0x0F); // ends at 2^32 - 1
    archive.setStoredDataPosition(0, 1, 0xFFFFFFF0 - bias).setStoredSize(0, 1, 0x10); // would end at 2^32
    open(archive);

    ResourceEntry last = _archive->getResource(kTagCARD, 1);
    ASSERT_NE(last.stream, nullptr) << "the last position a window can end at";
    EXPECT_EQ(last.stream->size(), 0x0F);
    EXPECT_EQ(takeContents(last), Bytes()) << "far beyond the file, nothing to read";

    expectEmpty(_archive->getResource(kTagCARD, 2));

    // Id 2 is missing, but id 3 still follows. The walk must not hand out an entry without a
    // stream for id 2, because callers would take it for the end and lose the rest.
    std::vector<Visit> expected = {{kTagCARD, 1, 0, {}}, {kTagCARD, 3, 0, {'3'}}};
    EXPECT_EQ(walk(*_archive), expected) << "the walk passes over the resource without a window";
}

TEST_P(LayoutTest, RowsFrom32768OnAreFoundOnlyByTheWalk) {
    OldArchiveBuilder builder(GetParam());
    builder.type(kTagCARD);
    // The ids run from 0 to 32768 inclusive, which makes 32769 rows in which each id equals its
    // row number. The last row is the first one that a signed 16-bit index cannot hold.
    for (uint32 id = 0; id <= 32768; id++)
        builder.resource((uint16)id, {});
    open(builder.build());

    ResourceEntry lastFound = _archive->getResource(kTagCARD, 32767);
    ASSERT_NE(lastFound.stream, nullptr);
    EXPECT_EQ(lastFound.fileIndex, 32767u);
    delete lastFound.stream;
    expectEmpty(_archive->getResource(kTagCARD, 32768));
    // The row comes back as a signed 16-bit number: 32768 - 65536 = -32768. Being negative, it
    // counts as not found in getResource(), just as the usual -1 does.
    EXPECT_EQ(_archive->findResourceIndex(0, 32768), -32768);

    // Both the count and the last id are kept, to show that the walk goes past row 32767 and ends
    // exactly at row 32768.
    uint32 walked = 0;
    uint32 lastId = 0;
    for (ResourceEntry entry = _archive->getNextResource(); entry.stream;
         entry = _archive->getNextResource()) {
        walked++;
        lastId = entry.id;
        delete entry.stream;
    }
    EXPECT_EQ(walked, 32769u);
    EXPECT_EQ(lastId, 32768u);
}

// --- lifecycle ---

TEST(OldArchiveLifecycleTest, NeverOpenedArchiveIsEmpty) {
    LivingBooksArchive_v1 old;
    CSWorldDeluxeArchive csworld;
    // The casts give both pointers one common type, without which the type of the braced list
    // could not be deduced.
    for (MohawkArchive *archive : {(MohawkArchive *)&old, (MohawkArchive *)&csworld}) {
        expectEmpty(archive->getResource(kTagCARD, 1));
        expectEmpty(archive->getNextResource());
        EXPECT_EQ(archive->findTypeIndex(kTagCARD), -1);
        EXPECT_FALSE(archive->hasResource(kTagCARD, 1));
    }
}

TEST_F(OldArchiveTest, OpenAgainDeletesTheFirstStreamAndStartsTheWalkOver) {
    // The two files differ in layout as well as in content, so the second open() also has to work
    // out the byte order anew.
    TempFile first(OldArchiveBuilder(OldLayout::kWindows).type(kTagCARD).resource(1, {'1'}).build().bytes());
    TempFile second(OldArchiveBuilder(OldLayout::kMacintosh)
                        .type(kTagHSPT)
                        .resource(2, {'2'})
                        .resource(3, {'3'})
                        .build()
                        .bytes());
    bool firstDeleted = false;
    bool secondDeleted = false;
    DebugCapture quiet;
    {
        LivingBooksArchive_v1 archive;
        archive.open(new TrackedFile(first.handle(), &firstDeleted));
        // Moves the walk past the only resource of the first file. If open() kept the cursors, the
        // walk over the second file would not begin at its first resource.
        delete archive.getNextResource().stream;
        EXPECT_FALSE(firstDeleted);

        archive.open(new TrackedFile(second.handle(), &secondDeleted));
        EXPECT_TRUE(firstDeleted);
        // CARD existed only in the first file, so finding nothing shows that the old directory
        // went together with its stream.
        expectEmpty(archive.getResource(kTagCARD, 1));
        std::vector<Visit> expected = {{kTagHSPT, 2, 0, {'2'}}, {kTagHSPT, 3, 0, {'3'}}};
        EXPECT_EQ(walk(archive), expected);
        EXPECT_FALSE(secondDeleted);
    }
    EXPECT_TRUE(secondDeleted) << "destroying the archive deletes its stream";
}

// The archive owns the stream from the moment open() is entered; an error() that unwinds out of open()
// leaves it closed, its stream deleted, and ready for the next open().
TEST_F(OldArchiveTest, ArchiveIsClosedWhenOpenStops) {
    TempFile temp({0x00, 0x00, 0x06, 0x00});
    bool deleted = false;
    // With the trap in place error() throws, and the message is the bare text, without the "ERROR:
    // " before it and the exclamation mark and newline behind it that the exiting case prints.
    ErrorTrap trap;
    std::unique_ptr<MohawkArchive> archive(new LivingBooksArchive_v1());
    try {
        archive->open(new TrackedFile(temp.handle(), &deleted));
        FAIL() << "open() returned";
    } catch (const FatalError &e) {
        EXPECT_EQ(e.message, "Could not determine type of Old Mohawk resource");
    }
    EXPECT_TRUE(deleted);
    expectEmpty(archive->getNextResource());
}

// The first type's table is held and the type count set when the budget runs out in the second.
TEST_P(LayoutTest, CaughtErrorLeavesTheArchiveClosedAndUsable) {
    // The second type's count is raised to 65535 rows. The budget for so small a file is only a
    // little above 1024, so open() stops in that table after the first one was read without
    // trouble.
    OldArchive damaged =
        OldArchiveBuilder(GetParam()).type(kTagCARD).resource(1, {'x'}).type(kTagHSPT).build();
    damaged.setResourceCount(1, 0xFFFF);
    OldArchive valid = OldArchiveBuilder(GetParam()).type(kTagHSPT).resource(4, {'o', 'k'}).build();
    prepare(damaged);
    TempFile validFile(valid.bytes());

    ErrorTrap trap;
    DebugCapture quiet;
    EXPECT_THROW(openPrepared(), FatalError);
    EXPECT_FALSE(_archive->hasResource(kTagCARD, 1));
    expectEmpty(_archive->getResource(kTagCARD, 1));
    expectEmpty(_archive->getNextResource());
    EXPECT_EQ(_archive->findTypeIndex(kTagCARD), -1);
    // Type index 0 was valid while the first table was held. The answer -1 shows that the partly
    // built directory was dropped and not left behind for later lookups.
    EXPECT_EQ(_archive->findResourceIndex(0, 1), -1);

    // The same reader object is used again, to show that a failed open() leaves nothing that
    // disturbs the next one.
    _archive->open(validFile.newFile());
    ResourceHolder ok(_archive->getResource(kTagHSPT, 4));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok.entry().tag, kTagHSPT);
    Bytes contents(2);
    EXPECT_EQ(ok.stream()->read(contents.data(), 2), 2u);
    EXPECT_EQ(contents, Bytes({'o', 'k'}));
}

TEST_P(LayoutTest, ReaderNamesItsLayoutAndFindsNoRowOutsideItsTables) {
    OldArchive archive = OldArchiveBuilder(GetParam()).type(kTagCARD).resource(1, {'x'}).build();
    open(archive);
    // Indexed by the numeric value of OldLayout, so the entries have to stay in the order of that
    // enum.
    const ArchiveLayout expected[] = {ArchiveLayout::kOldMohawkMacintosh, ArchiveLayout::kOldMohawkWindows,
                                      ArchiveLayout::kCSWorldDeluxe};
    EXPECT_EQ(_archive->layout(), expected[(int)GetParam()]);
    EXPECT_EQ(_archive->findResourceIndex(0, 1), 0);
    // Index 1 lies just behind the only type and -1 is what findTypeIndex() gives for an unknown
    // tag, so the result of a failed type search can be passed on directly.
    EXPECT_EQ(_archive->findResourceIndex(1, 1), -1);
    EXPECT_EQ(_archive->findResourceIndex(-1, 1), -1);
}

// --- the directory budget: types and resource rows together at most size / 4 + 1024 ---

// Two types sharing one table, with as many rows as half the budget: the first type's rows fit, the
// same rows counted again for the second do not.
TEST_P(LayoutTest, SharedTableCountsOnceForEachType) {
    OldArchive archive = OldArchiveBuilder(GetParam()).type(kTagCARD).type(kTagHSPT).build();
    bool csworld = GetParam() == OldLayout::kCSWorldDeluxe;
    // The offset as the file stores it, counted from the type table in CSWorld Deluxe and from
    // position 6 otherwise, so that it can be written unchanged into the second type's entry.
    uint32 firstTable = (uint32)(archive.resourceTableAt(0) - (csworld ? archive.typeTableAt() : 6));
    uint32 budget = (uint32)archive.bytes().size() / 4 + 1024;
    // For the 28-byte Windows file the budget is 1031 and half of it 515. The 2 types and the
    // first 515 rows make 517, which fits; the same rows counted again make 1032, one too many.
    archive.setResourceCount(0, budget / 2).setStoredTableOffset(1, firstTable);
    prepare(archive);

    ErrorTrap trap;
    DebugCapture capture;
    try {
        openPrepared();
        FAIL() << "open() returned";
    } catch (const FatalError &e) {
        EXPECT_EQ(e.message, "Resource directory is damaged");
    }
    // The table is shown as the reader keeps it: absolute (Old Mohawk) or relative to T.
    char lastLine[80];
    // The second type's own line is expected last: it is written before its rows are counted
    // against the budget, and none of those rows may be traced.
    snprintf(lastLine, sizeof lastLine, "DEBUG: Type[01]: Tag = 'HSPT'  ResTable Offset = %04x!\n",
             csworld ? firstTable : firstTable + 6);
    EXPECT_THAT(capture.text(), ::testing::EndsWith(lastLine)) << "the trace up to the overrun stays";
}

// Windows, 28 bytes: 7 + 1024 = 1031 rows allowed. Two types (2 rows), tables of 1000 and M rows.
TEST_F(OldArchiveTest, BudgetCountsTypesAndRowsExactly) {
    // With 29 rows the sum is 2 + 1000 + 29 = 1031, exactly the budget, and open() has to succeed;
    // with 30 it is 1032 and has to stop. Both tables run far past the 28 bytes of the file, which
    // alone does not make open() stop.
    for (uint32 secondCount : {29u, 30u}) {
        OldArchive archive = OldArchiveBuilder(OldLayout::kWindows).type(kTagCARD).type(kTagHSPT).build();
        ASSERT_EQ(archive.bytes().size(), 28u);
        archive.setResourceCount(0, 1000).setResourceCount(1, secondCount);
        prepare(archive);

        ErrorTrap trap;
        DebugCapture quiet;
        bool stopped = false;
        try {
            openPrepared();
        } catch (const FatalError &e) {
            EXPECT_EQ(e.message, "Resource directory is damaged");
            stopped = true;
        }
        // Comparing the flag with the count checks both directions: a stop at 29 fails the test
        // just as a missing stop at 30 does.
        EXPECT_EQ(stopped, secondCount == 30) << "second table of " << secondCount << " rows";
    }
}

} // namespace
