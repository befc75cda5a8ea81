#include "engines/mohawk/archive.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/streams.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <type_traits>

using ::testing::ExitedWithCode;
using ::testing::StrEq;
using testing_support::Bytes;
using testing_support::ByteWriter;
using testing_support::CountingStream;
using testing_support::DebugCapture;
using testing_support::MohawkArchiveBuilder;
using testing_support::MohawkLayout;
using testing_support::ReadCounts;
using testing_support::TempFile;

namespace {

const uint32 kTagABC = 0x00414243; // unprintable first byte

// An archive opened on a temporary file holding `bytes`. The trace of open() is kept in `trace`.
// The archive is destroyed before the file it reads.
struct OpenedArchive {
    explicit OpenedArchive(const Bytes &bytes) : file(bytes), archive(new MohawkArchive) {
        DebugCapture capture;
        archive->open(file.newFile());
        trace = capture.text();
    }

    TempFile file;
    std::unique_ptr<MohawkArchive> archive;
    std::string trace;
};

// What a window delivers when read from its position 0 to its end.
Bytes readWindow(Common::SeekableReadStream *stream) {
    stream->seek(0, SEEK_SET);
    Bytes data(stream->size());
    data.resize(stream->read(data.data(), (uint32)data.size()));
    return data;
}

Bytes slice(const Bytes &bytes, size_t begin, size_t end) {
    return Bytes(bytes.begin() + begin, bytes.begin() + end);
}

void expectEmpty(const ResourceEntry &entry) {
    EXPECT_EQ(entry.stream, nullptr);
    EXPECT_EQ(entry.tag, 0u);
    EXPECT_EQ(entry.id, 0u);
    EXPECT_EQ(entry.fileIndex, 0u);
    EXPECT_EQ(entry.flags, 0);
    EXPECT_TRUE(entry.name.isEmpty());
}

// A window that the caller owns, deleted when the test is done with it.
typedef std::unique_ptr<Common::SeekableSubReadStream> Window;

// --- tagToString ---

TEST(TagToStringTest, ShowsUnprintableBytesAsFullStops) {
    const struct {
        uint32 tag;
        const char *text;
    } cases[] = {
        {kTagCARD, "CARD"}, {kTagABC, ".ABC"}, {0x207E7F1F, " ~.."}, {0x80FF0A41, "...A"}, {0, "...."},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(tagToString(c.tag).c_str(), c.text) << std::hex << c.tag;
}

// --- open: the directory trace ---

TEST(MohawkArchiveOpenTest, TracesEveryRecordOfTheDirectory) {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1, 2, 3, 4}, "lobby");
    b.addResource(kTagCARD, 0x9000, {5, 6});
    b.addResource(kTagSND, 7, {7, 8, 9}, "");
    b.addType(kTagABC);
    const MohawkLayout at = b.layout();
    b.patchU8(at.files[1].flags, 0xFC); // size bit 26 set: 0x4000002
    b.patchU16(at.files[2].unk, 0xBEEF);
    b.patchU32(at.fileCount, 0x00010003); // only the low 16 bits count

    OpenedArchive opened(b.build());
    EXPECT_EQ(opened.trace,
              "DEBUG: Absolute Offset = 00000025!\n"
              "DEBUG: Name List Offset = 003c  Number of Resource Types = 0003!\n"
              "DEBUG: Type[00]: Tag = 'CARD' ResTable Offset = 001c  NameTable Offset = 0026!\n"
              "DEBUG: Resources = 0002!\n"
              "DEBUG: Entry[00]: ID = 0001 (1) Index = 0001!\n"
              "DEBUG: Entry[01]: ID = 9000 (36864) Index = 0002!\n"
              "DEBUG: Names = 0001!\n"
              "DEBUG: Entry[00]: Name List Offset = 0000  Index = 0001!\n"
              "DEBUG: Name = 'lobby'!\n"
              "DEBUG: \n!\n"
              "DEBUG: Type[01]: Tag = 'SND' ResTable Offset = 002c  NameTable Offset = 0032!\n"
              "DEBUG: Resources = 0001!\n"
              "DEBUG: Entry[00]: ID = 0007 (7) Index = 0003!\n"
              "DEBUG: Names = 0001!\n"
              "DEBUG: Entry[00]: Name List Offset = 0006  Index = 0003!\n"
              "DEBUG: Name = ''!\n"
              "DEBUG: \n!\n"
              "DEBUG: Type[02]: Tag = '.ABC' ResTable Offset = 0038  NameTable Offset = 003a!\n"
              "DEBUG: Resources = 0000!\n"
              "DEBUG: Names = 0000!\n"
              "DEBUG: \n!\n"
              "DEBUG: File[00]: Offset = 0000001c  DataSize = 0000004  Flags = 00  Unk = 0000!\n"
              "DEBUG: File[01]: Offset = 00000020  DataSize = 4000002  Flags = fc  Unk = 0000!\n"
              "DEBUG: File[02]: Offset = 00000022  DataSize = 0000003  Flags = 00  Unk = beef!\n");
}

TEST(MohawkArchiveOpenTest, NoTypesGoesStraightToTheFileTable) {
    MohawkArchiveBuilder b;
    OpenedArchive opened(b.build());
    EXPECT_EQ(opened.trace, "DEBUG: Absolute Offset = 0000001c!\n"
                            "DEBUG: Name List Offset = 0004  Number of Resource Types = 0000!\n");
    EXPECT_FALSE(opened.archive->hasResource(kTagCARD, 1));
}

TEST(MohawkArchiveOpenTest, TypeRowsAreReadInPlaceWhateverTheTablesBetweenThem) {
    // The second type's row follows the first one's even though the first type's tables were read
    // from elsewhere, and a name list offset pointing past the end reads the name as empty.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1}, "x");
    b.addResource(kTagHSPT, 2, {2});
    const MohawkLayout at = b.layout();
    b.patchU16(at.nameListOffset, 0xFFF0);
    OpenedArchive opened(b.build());
    EXPECT_THAT(opened.trace, ::testing::HasSubstr("DEBUG: Name = ''!\n"
                                                   "DEBUG: \n!\n"
                                                   "DEBUG: Type[01]: Tag = 'HSPT'"));
    Window w(opened.archive->getResource(kTagHSPT, 2).stream);
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(readWindow(w.get()), Bytes{2});
}

Bytes headerOnly(uint32 mhwk, uint32 rsrc, uint32 version) {
    ByteWriter w;
    w.tagBE(mhwk).u32be(0).tagBE(rsrc).u16be(version).u16be(0).u32be(0).u32be(28).u16be(0).u16be(0);
    w.u16be(0).u16be(0).u32be(0); // no types, no files
    return w.data();
}

TEST(MohawkArchiveOpenTest, UnsupportedHeadersEndTheProcess) {
    const struct {
        Bytes bytes;
        const char *output;
    } cases[] = {
        {Bytes(), "ERROR: Could not find tag 'MHWK'!\n"},
        {headerOnly(kTagRSRC, kTagRSRC, 0x0100), "ERROR: Could not find tag 'MHWK'!\n"},
        {headerOnly(kTagMHWK, kTagMHWK, 0x0100), "ERROR: Could not find tag 'RSRC'!\n"},
        {headerOnly(kTagMHWK, kTagRSRC, 0x0101), "ERROR: Unsupported Mohawk resource version 1.1!\n"},
        {headerOnly(kTagMHWK, kTagRSRC, 0x0201), "ERROR: Unsupported Mohawk resource version 2.1!\n"},
        {headerOnly(kTagMHWK, kTagRSRC, 0x0001), "ERROR: Unsupported Mohawk resource version 0.1!\n"},
    };
    for (const auto &c : cases) {
        TempFile file(c.bytes);
        EXPECT_EXIT(
            {
                MohawkArchive archive;
                archive.open(file.newFile());
            },
            ExitedWithCode(1), StrEq(c.output));
    }
    // The header itself is the only thing checked: version 1.0 with no directory opens.
    OpenedArchive opened(headerOnly(kTagMHWK, kTagRSRC, 0x0100));
    EXPECT_EQ(opened.archive->getNextResource().stream, nullptr);
}

// A stream that notes its own deletion, and at its first read whether another stream was gone.
class ProbeFile : public Common::File {
public:
    ProbeFile(FILE *handle, bool *deleted, const bool *otherDeleted)
        : Common::File(handle), _deleted(deleted), _otherDeleted(otherDeleted) {}
    ~ProbeFile() override { *_deleted = true; }
    uint32 read(void *dataPtr, uint32 dataSize) override {
        if (_otherDeleted && !_checked) {
            _checked = true;
            _otherWasDeletedFirst = *_otherDeleted;
        }
        return Common::File::read(dataPtr, dataSize);
    }
    bool otherWasDeletedFirst() const { return _otherWasDeletedFirst; }

private:
    bool *_deleted;
    const bool *_otherDeleted;
    bool _checked = false;
    bool _otherWasDeletedFirst = false;
};

TEST(MohawkArchiveOpenTest, ReopeningDeletesTheFirstStreamBeforeReadingTheSecond) {
    MohawkArchiveBuilder first, second;
    first.addResource(kTagCARD, 1, {1});
    second.addResource(kTagHSPT, 2, {2, 2});
    TempFile firstFile(first.build()), secondFile(second.build());
    bool firstDeleted = false, secondDeleted = false;
    DebugCapture quiet;
    {
        MohawkArchive archive;
        archive.open(new ProbeFile(firstFile.handle(), &firstDeleted, nullptr));
        delete archive.getNextResource().stream; // reopening starts the walk afresh
        ProbeFile *probe = new ProbeFile(secondFile.handle(), &secondDeleted, &firstDeleted);
        archive.open(probe);
        EXPECT_TRUE(probe->otherWasDeletedFirst());
        EXPECT_FALSE(secondDeleted);
        EXPECT_FALSE(archive.hasResource(kTagCARD, 1)) << "the first directory is gone";
        ResourceEntry entry = archive.getNextResource();
        Window w(entry.stream);
        ASSERT_NE(w.get(), nullptr);
        EXPECT_EQ(entry.tag, kTagHSPT);
        EXPECT_EQ(readWindow(w.get()), (Bytes{2, 2}));
    }
    EXPECT_TRUE(secondDeleted) << "the archive's destructor deletes its stream";
}

// --- lookups ---

// Three types: CARD (ids 1, 2 named, 2 again), an empty BLNK type, and tMOV (two movies).
class MohawkArchiveLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        b.addResource(kTagCARD, 1, {0x11, 0x12, 0x13}, "first card"); // file row 0
        b.addResource(kTagCARD, 2, {0x21}, "second card");            // file row 1
        b.addResource(kTagCARD, 2, {0x22});                           // file row 2: duplicate id
        blank = b.addType(makeTag('B', 'L', 'N', 'K'));
        b.addResource(kTagtMOV, 5, {0x51, 0x52, 0x53, 0x54}); // file row 3
        b.addResource(kTagtMOV, 6, {0x61, 0x62});             // file row 4, the last
        b.addName(0, 1, "alias of the first card"); // the same index as "first card": the first wins
        b.addName(0, 3, "third");                   // the duplicate id's row: only the walk reaches it
        b.addName(2, 5, "movie six");               // name row 0 names resource row 1
        at = b.layout();
    }

    void open() {
        bytes = b.build();
        opened.reset(new OpenedArchive(bytes));
    }
    MohawkArchive &archive() { return *opened->archive; }

    MohawkArchiveBuilder b;
    size_t blank = 0;
    MohawkLayout at;
    Bytes bytes;
    std::unique_ptr<OpenedArchive> opened;
};

TEST_F(MohawkArchiveLookupTest, FindsAResourceWithItsWindowAndFields) {
    b.patchU8(at.files[1].flags, 0xF0);
    open();

    ResourceEntry entry = archive().getResource(kTagCARD, 2);
    Window w(entry.stream);
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(entry.tag, kTagCARD);
    EXPECT_EQ(entry.id, 2u);
    EXPECT_EQ(entry.fileIndex, 1u) << "the first of the two rows with id 2";
    EXPECT_EQ(entry.flags, 0xF0);
    EXPECT_STREQ(entry.name.c_str(), "second card");
    EXPECT_EQ(w->size(), 1);
    EXPECT_EQ(w->pos(), 0);
    EXPECT_EQ(readWindow(w.get()), Bytes{0x21});
    w.reset();

    entry = archive().getResource(kTagCARD, 1);
    w.reset(entry.stream);
    EXPECT_STREQ(entry.name.c_str(), "first card");
    EXPECT_EQ(readWindow(w.get()), slice(bytes, at.files[0].data, at.files[0].data + 3));
    w.reset();

    entry = archive().getResource(kTagtMOV, 6);
    w.reset(entry.stream);
    EXPECT_STREQ(entry.name.c_str(), "movie six") << "found by index, not by row";
    entry = archive().getResource(kTagtMOV, 5);
    w.reset(entry.stream);
    EXPECT_TRUE(entry.name.isEmpty());
    EXPECT_TRUE(archive().hasResource(kTagtMOV, 6));
    EXPECT_EQ(archive().findTypeIndex(kTagtMOV), 2);
    EXPECT_EQ(archive().findResourceIndex(2, 6), 1);
}

TEST_F(MohawkArchiveLookupTest, MissingTagOrIdGivesTheEmptyEntry) {
    open();
    expectEmpty(archive().getResource(kTagHSPT, 1));
    expectEmpty(archive().getResource(kTagCARD, 3)); // the tag exists, the id does not
    expectEmpty(archive().getResource(makeTag('B', 'L', 'N', 'K'), 0));
    EXPECT_FALSE(archive().hasResource(kTagCARD, 3));
    EXPECT_FALSE(archive().hasResource(kTagHSPT, 1));
    EXPECT_EQ(archive().findTypeIndex(kTagHSPT), -1);
    EXPECT_EQ(archive().findResourceIndex(0, 3), -1);
}

TEST_F(MohawkArchiveLookupTest, SizeBitsOfTheFlagsByteAddToTheDataSize) {
    b.patchU16(at.files[0].sizeLow, 0x1234);
    b.patchU8(at.files[0].sizeHigh, 0x56);
    b.patchU8(at.files[0].flags, 0xFB);
    open();
    EXPECT_THAT(opened->trace,
                ::testing::HasSubstr("File[00]: Offset = 0000001c  DataSize = 3561234  Flags = fb"));
    ResourceEntry entry = archive().getResource(kTagCARD, 1);
    Window w(entry.stream);
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w->size(), 0x03561234);
    EXPECT_EQ(entry.flags, 0xFB);
    Bytes head(3);
    EXPECT_EQ(w->read(head.data(), 3), 3u);
    EXPECT_EQ(head, (Bytes{0x11, 0x12, 0x13}));
}

TEST_F(MohawkArchiveLookupTest, MovieWindowsRunToTheNextRowOrTheEndOfTheArchive) {
    b.patchU16(at.files[3].sizeLow, 1);      // not used for tMOV
    b.patchU16(at.files[4].sizeLow, 0xFFFF); // neither for the last row
    b.patchU32(at.files[4].offset, at.files[4].data - 1);
    open();

    Window middle(archive().getResource(kTagtMOV, 5).stream);
    ASSERT_NE(middle.get(), nullptr);
    EXPECT_EQ(readWindow(middle.get()), (Bytes{0x51, 0x52, 0x53})) << "ends where row 4's data begins";
    middle.reset();

    Window last(archive().getResource(kTagtMOV, 6).stream);
    ASSERT_NE(last.get(), nullptr);
    EXPECT_EQ(last->size(), (int32)(bytes.size() - at.files[4].data + 1));
    EXPECT_EQ(readWindow(last.get()), slice(bytes, at.files[4].data - 1, bytes.size()));
}

TEST_F(MohawkArchiveLookupTest, WalkVisitsEveryRowInDirectoryOrder) {
    open();
    struct Seen {
        uint32 tag, id, fileIndex;
        const char *name;
    };
    const Seen expected[] = {
        {kTagCARD, 1, 0, "first card"}, {kTagCARD, 2, 1, "second card"}, {kTagCARD, 2, 2, "third"},
        {kTagtMOV, 5, 3, ""},           {kTagtMOV, 6, 4, "movie six"},
    };
    for (size_t i = 0; i < 5; i++) {
        if (i == 2)
            delete archive().getResource(kTagtMOV, 6).stream; // lookups leave the walk alone
        ResourceEntry entry = archive().getNextResource();
        Window w(entry.stream);
        ASSERT_NE(w.get(), nullptr) << i;
        EXPECT_EQ(entry.tag, expected[i].tag) << i;
        EXPECT_EQ(entry.id, expected[i].id) << i;
        EXPECT_EQ(entry.fileIndex, expected[i].fileIndex) << i;
        EXPECT_STREQ(entry.name.c_str(), expected[i].name) << i;
        const MohawkLayout::FileRow &file = at.files[expected[i].fileIndex];
        // The last movie runs to the end of the archive.
        const size_t end = i == 4 ? bytes.size() : file.data + file.dataSize;
        EXPECT_EQ(readWindow(w.get()), slice(bytes, file.data, end)) << i;
    }
    for (int i = 0; i < 3; i++)
        expectEmpty(archive().getNextResource());
}

TEST(MohawkArchiveWalkTest, PassesOverTypesWithoutResources) {
    MohawkArchiveBuilder b;
    b.addType(kTagNAME);
    b.addResource(kTagCARD, 1, {1});
    b.addType(kTagHSPT);
    b.addType(kTagABC);
    b.addResource(kTagtMOV, 9, {9});
    b.addType(kTagSND);
    OpenedArchive opened(b.build());
    std::string walk;
    for (;;) {
        ResourceEntry entry = opened.archive->getNextResource();
        if (!entry.stream)
            break;
        delete entry.stream;
        walk += std::string(tagToString(entry.tag).c_str()) + " " + std::to_string(entry.id) + ";";
    }
    EXPECT_EQ(walk, "CARD 1;tMOV 9;");
}

// --- closed archives ---

TEST(MohawkArchiveClosedTest, EveryLookupIsEmpty) {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1});
    TempFile file(b.build());
    MohawkArchive archive;
    for (int round = 0; round < 2; round++) { // never opened, then opened and closed
        if (round == 1) {
            DebugCapture quiet;
            archive.open(file.newFile());
            ASSERT_TRUE(archive.hasResource(kTagCARD, 1));
            archive.close();
        }
        expectEmpty(archive.getResource(kTagCARD, 1));
        expectEmpty(archive.getNextResource());
        EXPECT_FALSE(archive.hasResource(kTagCARD, 1));
        EXPECT_EQ(archive.findTypeIndex(kTagCARD), -1);
        EXPECT_EQ(archive.findResourceIndex(0, 1), -1);
    }
}

// --- damaged resource rows ---

TEST(MohawkArchiveDamageTest, RowsWhoseDataCannotBeLocatedAreAbsent) {
    enum Damage { kIndexZero, kIndexPastTable, kMovieEndsBeforeBegin, kLastMoviePastEnd, kSizePast4GiB };
    const Damage damages[] = {kIndexZero, kIndexPastTable, kMovieEndsBeforeBegin, kLastMoviePastEnd,
                              kSizePast4GiB};
    for (Damage damage : damages) {
        MohawkArchiveBuilder b;
        b.addResource(kTagCARD, 1, {1}); // file row 0: damaged unless the tMOV row is
        b.addResource(kTagtMOV, 2, {2}); // file row 1
        b.addResource(kTagHSPT, 3, {3}); // file row 2: stays sound
        const MohawkLayout at = b.layout();
        uint32 damagedTag = kTagCARD;
        switch (damage) {
        case kIndexZero:
            b.patchU16(at.types[0].resources[0].index, 0);
            break;
        case kIndexPastTable:
            b.patchU16(at.types[0].resources[0].index, 4);
            break;
        case kMovieEndsBeforeBegin:
            b.patchU32(at.files[2].offset, at.files[1].data - 1);
            damagedTag = kTagtMOV;
            break;
        case kLastMoviePastEnd:
            b.patchU16(at.types[1].resources[0].index, 3); // the last file row
            b.patchU32(at.files[2].offset, at.end + 1);
            damagedTag = kTagtMOV;
            break;
        case kSizePast4GiB:
            b.patchU32(at.files[0].offset, 0xFFFFFFF0);
            b.patchU16(at.files[0].sizeLow, 0x10);
            break;
        }
        OpenedArchive opened(b.build());
        MohawkArchive &archive = *opened.archive;
        expectEmpty(archive.getResource(damagedTag, damagedTag == kTagCARD ? 1 : 2));

        std::string walk;
        for (;;) {
            ResourceEntry entry = archive.getNextResource();
            if (!entry.stream)
                break;
            delete entry.stream;
            walk += tagToString(entry.tag).c_str();
        }
        EXPECT_EQ(walk, damagedTag == kTagCARD ? "tMOVHSPT" : "CARDHSPT") << damage;
    }
}

TEST(MohawkArchiveDamageTest, DataAtTwoGiBOrBeyondReadsAsNothing) {
    // The window fits in 32 bits but the stream cannot be moved there: it delivers no bytes at all,
    // neither the archive's first ones nor any other.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1, 2, 3, 4});
    b.addResource(kTagHSPT, 1, {5});
    const MohawkLayout at = b.layout();
    b.patchU32(at.files[0].offset, 0x80000000);
    OpenedArchive opened(b.build());
    Window w(opened.archive->getResource(kTagCARD, 1).stream);
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w->size(), 4);
    EXPECT_EQ(readWindow(w.get()), Bytes());
    w.reset();
    Window other(opened.archive->getResource(kTagHSPT, 1).stream);
    EXPECT_EQ(readWindow(other.get()), Bytes{5}) << "the archive stays usable";
}

// --- the directory budget ---

// The 32-byte archive of the guard: name-list offset and type count 0xFFFF, nothing else. Every type
// row reads as zeros, so every type would read the type table itself as a table of 65535 rows.
Bytes thirtyTwoByteArchive() {
    ByteWriter w;
    w.tagBE(kTagMHWK).u32be(0).tagBE(kTagRSRC).u16be(0x0100).u16be(0).u32be(0).u32be(28).u16be(0).u16be(0);
    w.u16be(0xFFFF).u16be(0xFFFF);
    return w.data();
}

const char kThirtyTwoByteTrace[] = "DEBUG: Absolute Offset = 0000001c!\n"
                                   "DEBUG: Name List Offset = ffff  Number of Resource Types = ffff!\n";

TEST(MohawkArchiveBudgetTest, ThirtyTwoByteFileStopsAtOnce) {
    Bytes bytes = thirtyTwoByteArchive();
    ASSERT_EQ(bytes.size(), 32u);
    TempFile file(bytes);
    ErrorTrap trap;
    DebugCapture capture;
    std::unique_ptr<MohawkArchive> archive(new MohawkArchive);
    ReadCounts counts;
    try {
        archive->open(new CountingStream(file.newFile(), &counts));
        FAIL() << "open returned";
    } catch (const FatalError &e) {
        EXPECT_EQ(e.message, "Resource directory is damaged");
    }
    // The header and the two words at absOffset, one read a byte; not one of the 65535 type rows.
    EXPECT_EQ(counts.bytes, 32u);
    EXPECT_LE(counts.reads, 32u);
    EXPECT_EQ(capture.text(), kThirtyTwoByteTrace);
}

TEST(MohawkArchiveBudgetTest, DamagedDirectoryEndsTheProcess) {
    TempFile file(thirtyTwoByteArchive());
    EXPECT_EXIT(
        {
            MohawkArchive archive;
            archive.open(file.newFile());
        },
        ExitedWithCode(1),
        StrEq(std::string(kThirtyTwoByteTrace) + "ERROR: Resource directory is damaged!\n"));
}

// Two types sharing one resource table of `rows` rows (beyond the end of the file, so read as zeros);
// no names, no files. The file is 52 bytes: a budget of 52 / 4 + 1024 = 1037 rows, of which the two
// types take 2; the shared table counts once per type.
Bytes twoTypesSharingRows(uint32 rows) {
    ByteWriter w;
    w.tagBE(kTagMHWK).u32be(0).tagBE(kTagRSRC).u16be(0x0100).u16be(0).u32be(0).u32be(28).u16be(22).u16be(0);
    w.u16be(0).u16be(2);
    w.tagBE(kTagCARD).u16be(20).u16be(22);
    w.tagBE(kTagHSPT).u16be(20).u16be(22);
    w.u16be(rows).u16be(0); // the resource table's count, then the name table's (and the file table's)
    return w.data();
}

// One type whose two name rows point at offsets 0 and `secondOffset` of a run of `run` non-zero bytes
// that goes on to the end of the file; each name read reads the rest of the run and then the zero
// that a read at the end gives. The file is 52 + run bytes.
Bytes twoNamesInARun(uint32 run, uint16 secondOffset) {
    ByteWriter w;
    w.tagBE(kTagMHWK).u32be(0).tagBE(kTagRSRC).u16be(0x0100).u16be(0).u32be(0).u32be(28).u16be(0).u16be(0);
    w.u16be(24).u16be(1);                  // name list at 28 + 24 = 52
    w.tagBE(kTagCARD).u16be(12).u16be(14); // resource table at 40, name table at 42
    w.u16be(0);
    w.u16be(2).u16be(0).u16be(1).u16be(secondOffset).u16be(2);
    EXPECT_EQ(w.size(), 52u);
    w.text(std::string(run, 'a'), false);
    return w.data();
}

TEST(MohawkArchiveBudgetTest, RowsAndNameBytesAreBudgetedByTheFileSize) {
    const struct {
        Bytes bytes;
        bool opens;
    } cases[] = {
        {twoTypesSharingRows(517), true},  // 2 + 2 * 517 = 1036 rows
        {twoTypesSharingRows(518), false}, // 1038 rows
        // Offsets 0 and 1: (run + 1) + run name bytes, against a budget of 52 + run + 65536.
        {twoNamesInARun(65587, 1), true},  // 131175 bytes, budget 131175
        {twoNamesInARun(65588, 1), false}, // 131177 bytes, budget 131176
        // The second row reuses the name at offset 0: run + 1 bytes.
        {twoNamesInARun(65588, 0), true},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        TempFile file(cases[i].bytes);
        ErrorTrap trap;
        DebugCapture quiet;
        std::unique_ptr<MohawkArchive> archive(new MohawkArchive);
        bool opened = true;
        try {
            archive->open(file.newFile());
        } catch (const FatalError &e) {
            EXPECT_EQ(e.message, "Resource directory is damaged") << i;
            opened = false;
        }
        EXPECT_EQ(opened, cases[i].opens) << i;
    }
}

// 3000 cards whose name rows all point at one 200-byte name: about 69 KB, of which 603000 name bytes
// would be read if every row read its name again.
TEST(MohawkArchiveBudgetTest, RowsSharingOneNameReadItOnce) {
    const std::string name(200, 'n');
    const uint16 kCards = 3000;
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1, 2, 3, 4}, name);
    for (uint16 id = 2; id <= kCards; id++) {
        b.addResource(kTagCARD, id, {1, 2, 3, 4});
        b.addName(0, id, "");
    }
    const MohawkLayout at = b.layout();
    for (const MohawkLayout::NameRow &row : at.types[0].names)
        b.patchU16(row.nameOffset, 0);
    Bytes bytes = b.build();
    ASSERT_LT(bytes.size(), 72u * 1024);

    TempFile file(bytes);
    DebugCapture capture;
    ReadCounts counts;
    MohawkArchive archive;
    archive.open(new CountingStream(file.newFile(), &counts));
    EXPECT_LE(counts.bytes, bytes.size()) << "no byte of the directory is read twice";
    std::string trace = capture.text();
    const std::string nameLine = "DEBUG: Name = '" + name + "'!\n";
    size_t nameLines = 0;
    for (size_t at = trace.find(nameLine); at != std::string::npos; at = trace.find(nameLine, at + 1))
        nameLines++;
    EXPECT_EQ(nameLines, kCards) << "every row is traced with its name";

    uint16 walked = 0;
    for (ResourceHolder r(archive.getNextResource()); r; r = ResourceHolder(archive.getNextResource())) {
        walked++;
        EXPECT_STREQ(r.entry().name.c_str(), name.c_str());
    }
    EXPECT_EQ(walked, kCards);
}

// The writes that reach a FILE, counted (a glibc cookie stream).
struct WriteCounts {
    uint64 writes = 0;
    uint64 bytes = 0;
};

FILE *newCountingSink(WriteCounts *counts) {
    cookie_io_functions_t functions = {};
    functions.write = [](void *cookie, const char *, size_t size) -> ssize_t {
        WriteCounts *c = static_cast<WriteCounts *>(cookie);
        c->writes++;
        c->bytes += size;
        return (ssize_t)size;
    };
    FILE *sink = fopencookie(counts, "w", functions);
    setvbuf(sink, nullptr, _IONBF, 0); // as standard error is
    return sink;
}

// An open of 20,000 rows (resources and files): the directory comes in blocks and its trace in buffers, not
// row by row.
TEST(MohawkArchiveTest, LargeDirectoryIsReadAndTracedInLargePieces) {
    const uint16 kCards = 10000;
    MohawkArchiveBuilder b;
    for (uint16 id = 1; id <= kCards; id++) {
        if (id % 10 == 0)
            b.addResource(kTagCARD, id, {1}, "card " + std::to_string(id));
        else
            b.addResource(kTagCARD, id, {1});
    }
    Bytes bytes = b.build();
    TempFile file(bytes);

    WriteCounts writes;
    FILE *sink = newCountingSink(&writes);
    FILE *previous = setDebugOutput(sink);
    ReadCounts counts;
    MohawkArchive archive;
    archive.open(new CountingStream(file.newFile(), &counts));
    const WriteCounts afterOpen = writes;
    setDebugOutput(previous);
    fclose(sink);

    const uint64 kBlockSize = uint64(64) * 1024;
    const uint64 blocks = bytes.size() / kBlockSize + 1;
    EXPECT_LE(counts.reads, blocks + 4);
    EXPECT_LE(counts.seeks, 2 * counts.reads + 2);
    // Every row has its trace line, all of them written by the time open() returns.
    EXPECT_GT(afterOpen.bytes, 40u * (2u * kCards + kCards / 10));
    EXPECT_LE(afterOpen.writes, afterOpen.bytes / Mohawk::kDebugBufferSize + 1);
    EXPECT_EQ(writes.writes, afterOpen.writes);
    EXPECT_EQ(ResourceHolder(archive.getResource(kTagCARD, kCards)).entry().name, String("card 10000"));
}

// --- a fatal error that a handler unwinds out of open() ---

TEST(MohawkArchiveErrorTest, CaughtErrorLeavesTheArchiveClosedAndUsable) {
    // The budget runs out in the second type, when the first type's tables and names are held and the
    // type count is set; or the header is refused before any table exists.
    MohawkArchiveBuilder overBudget;
    overBudget.addResource(kTagCARD, 1, {1}, std::string(40, 'n'));
    overBudget.addResource(kTagHSPT, 1, {1});
    overBudget.patchU16(overBudget.layout().types[1].resourceCount, 0xFFFF);
    MohawkArchiveBuilder badVersion;
    badVersion.addResource(kTagCARD, 1, {1});
    badVersion.patchU16(badVersion.layout().header.version, 0x0101);
    MohawkArchiveBuilder valid;
    valid.addResource(kTagCARD, 7, {'s', 'e', 'v', 'e', 'n'}, "seven");
    TempFile validFile(valid.build());

    for (const Bytes &damaged : {overBudget.build(), badVersion.build()}) {
        TempFile file(damaged);
        ErrorTrap trap;
        DebugCapture quiet;
        MohawkArchive archive;
        EXPECT_THROW(archive.open(file.newFile()), FatalError);

        EXPECT_FALSE(archive.hasResource(kTagCARD, 1));
        expectEmpty(archive.getResource(kTagCARD, 1));
        expectEmpty(archive.getNextResource());
        EXPECT_EQ(archive.findTypeIndex(kTagCARD), -1);
        EXPECT_EQ(archive.findResourceIndex(0, 1), -1);

        archive.open(validFile.newFile());
        ResourceHolder seven(archive.getResource(kTagCARD, 7));
        ASSERT_TRUE(seven);
        EXPECT_STREQ(seven.entry().name.c_str(), "seven");
        EXPECT_EQ(readWindow(seven.stream()), Bytes({'s', 'e', 'v', 'e', 'n'}));
        rewind(validFile.handle());
    }
}

// --- what owns memory is never copied ---

static_assert(!std::is_copy_constructible<MohawkArchive>::value &&
                  !std::is_copy_assignable<MohawkArchive>::value,
              "an archive owns its stream and tables");
static_assert(!std::is_copy_constructible<LivingBooksArchive_v1>::value,
              "an archive owns its stream and tables");
static_assert(!std::is_copy_constructible<CSWorldDeluxeArchive>::value,
              "an archive owns its stream and tables");
static_assert(!std::is_copy_constructible<Common::SeekableSubReadStream>::value &&
                  !std::is_copy_assignable<Common::SeekableSubReadStream>::value,
              "a window may own its parent");
static_assert(!std::is_copy_constructible<ResourceHolder>::value &&
                  std::is_move_constructible<ResourceHolder>::value &&
                  std::is_move_assignable<ResourceHolder>::value,
              "a holder owns its window");

TEST(ResourceHolderTest, OwnsTheWindowOfItsEntryUntilItIsMovedOn) {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1, 2}).addResource(kTagCARD, 2, {3});
    OpenedArchive opened(b.build());
    ResourceHolder first(opened.archive->getResource(kTagCARD, 1));
    Common::SeekableSubReadStream *window = first.stream();
    ASSERT_NE(window, nullptr);

    ResourceHolder moved(std::move(first));
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_FALSE(first) << "the moved-from holder has no window";
    EXPECT_EQ(moved.stream(), window);
    EXPECT_EQ(moved.entry().id, 1u);
    // Taking another entry deletes the window held so far (the sanitizers and valgrind see a leak or
    // a double delete).
    moved = ResourceHolder(opened.archive->getResource(kTagCARD, 2));
    EXPECT_EQ(readWindow(moved.stream()), Bytes({3}));
    EXPECT_FALSE(ResourceHolder(opened.archive->getResource(kTagCARD, 3)));
}

TEST(ArchiveLayoutTest, EveryLayoutHasItsDisplayName) {
    EXPECT_STREQ(layoutName(ArchiveLayout::kMohawk), "Mohawk (MHWK/RSRC)");
    EXPECT_STREQ(layoutName(ArchiveLayout::kOldMohawkMacintosh), "Old Mohawk (Macintosh)");
    EXPECT_STREQ(layoutName(ArchiveLayout::kOldMohawkWindows), "Old Mohawk (Windows)");
    EXPECT_STREQ(layoutName(ArchiveLayout::kCSWorldDeluxe), "CSWorld Deluxe");
    EXPECT_EQ(MohawkArchive().layout(), ArchiveLayout::kMohawk);
}

} // namespace

namespace {

// A walk over many resources of a type with many name rows must not compare every resource with
// every name row: with 65535 of each and no name matching, that was over four billion comparisons
// (the benchmark measures the speed; here the walk has to give every row, without names).
Bytes manyResourcesWithUnmatchedNames() {
    const uint32 kRows = 0xFFFF;
    const uint32 kResourceTable = 26;
    const uint32 kNameTable = kResourceTable + 2 + 4 * kRows;
    ByteWriter w;
    w.tagBE(kTagMHWK).u32be(0).tagBE(kTagRSRC).u16be(0x0100).u16be(0).u32be(0);
    w.u32be(28).u16be(12).u16be(0); // absOffset; the file table at +12
    w.u16be(0).u16be(1);            // names at +0: every name offset 1 reads the zero at 29
    w.tagBE(kTagCARD).u16be(kResourceTable).u16be(kNameTable);
    w.u32be(1).u32be(0).u16be(4).u8(0).u8(0).u16be(0); // one file row: 4 bytes at 0
    w.u16be(kRows);
    for (uint32 j = 0; j < kRows; j++)
        w.u16be(j).u16be(1); // every resource has index 1
    w.u16be(kRows);
    for (uint32 k = 0; k < kRows; k++)
        w.u16be(1).u16be(k + 2); // no name row has index 1
    return w.data();
}

TEST(MohawkArchiveWalkTest, NameLookupDoesNotGrowWithResourcesTimesNames) {
    const uint32 kRows = 0xFFFF;
    OpenedArchive opened(manyResourcesWithUnmatchedNames());

    uint32 count = 0;
    for (;;) {
        ResourceHolder resource(opened.archive->getNextResource());
        if (!resource)
            break;
        EXPECT_EQ(resource.entry().id, count);
        EXPECT_TRUE(resource.entry().name.isEmpty());
        count++;
    }
    EXPECT_EQ(count, kRows);
}

} // namespace
