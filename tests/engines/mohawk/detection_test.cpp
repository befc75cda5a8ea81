#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"

#include "tests/support/old_archive_builder.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>

using testing_support::Bytes;
using testing_support::ByteWriter;
using testing_support::DebugCapture;
using testing_support::OldArchiveBuilder;
using testing_support::OldLayout;
using testing_support::TempFile;

namespace {

// The dynamic type of a reader (typeid of a plain reference, which has no side effect to evaluate).
const std::type_info &readerType(const MohawkArchive &archive) {
    return typeid(archive);
}

// The smallest MHWK archive: header, a type table without types at 28, a file table without rows.
Bytes minimalMohawk(uint32 rsrcTag = kTagRSRC, uint16 version = 0x0100) {
    ByteWriter w;
    w.tagBE(kTagMHWK).u32be(36).tagBE(rsrcTag).u16be(version).u16be(0).u32be(0).u32be(28).u16be(4).u16be(0);
    w.u16be(0).u16be(0); // name list offset, type count
    w.u32be(0);          // file-table rows
    return w.data();
}

// A CSWorld Deluxe candidate of `size` bytes: T, then zeros, with `words` (little-endian 16-bit
// values) written from position T on.
Bytes csworld(uint32 typeTable, size_t size, std::initializer_list<uint32> words = {}) {
    ByteWriter w;
    w.u32le(typeTable);
    Bytes bytes = w.data();
    if (words.size() > 0) {
        ByteWriter table;
        for (uint32 word : words)
            table.u16le(word);
        bytes.resize(typeTable, 0);
        bytes.insert(bytes.end(), table.data().begin(), table.data().end());
    }
    bytes.resize(size, 0);
    return bytes;
}

enum class Reader { kNone, kMohawk, kOldMohawk, kCSWorldDeluxe };

struct DetectionCase {
    const char *name;
    Bytes bytes;
    Reader reader;
    const char *firstTraceLine; // of the reader's open(), which starts from position 0
    long positionAfter;         // null: rewound to 0; otherwise where the reader's open() stopped
};

void PrintTo(const DetectionCase &c, std::ostream *os) {
    *os << c.name;
}

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, PicksTheReaderFromTheFirstBytes) {
    const DetectionCase &c = GetParam();
    TempFile temp(c.bytes);
    Common::File *file = temp.newFile();
    DebugCapture capture;
    std::unique_ptr<MohawkArchive> archive(createArchive(file));
    std::string trace = capture.text();

    switch (c.reader) {
    case Reader::kNone:
        EXPECT_EQ(archive, nullptr);
        EXPECT_EQ(trace, "");
        break;
    case Reader::kMohawk:
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(readerType(*archive), typeid(MohawkArchive));
        break;
    case Reader::kOldMohawk:
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(readerType(*archive), typeid(LivingBooksArchive_v1));
        break;
    case Reader::kCSWorldDeluxe:
        ASSERT_NE(archive, nullptr);
        EXPECT_EQ(readerType(*archive), typeid(CSWorldDeluxeArchive));
        break;
    }
    if (archive) {
        EXPECT_EQ(trace.substr(0, trace.find('\n') + 1), c.firstTraceLine);
    }
    EXPECT_EQ(ftell(temp.handle()), c.positionAfter);

    if (!archive)
        delete file; // a refused stream stays with the caller
}

const char *const kNoTrace = "";

INSTANTIATE_TEST_SUITE_P(
    Layouts, DetectionTest,
    ::testing::Values(
        DetectionCase{"MhwkRsrc", minimalMohawk(), Reader::kMohawk, "DEBUG: Absolute Offset = 0000001c!\n",
                      36},
        DetectionCase{"MhwkWithoutRsrc", minimalMohawk(makeTag('R', 'S', 'R', 'X')), Reader::kNone, kNoTrace,
                      0},
        DetectionCase{"MhwkCutShort", {'M', 'H', 'W', 'K'}, Reader::kNone, kNoTrace, 0},
        DetectionCase{
            "SixBigEndian",
            OldArchiveBuilder(OldLayout::kMacintosh).type(kTagCARD).resource(1, {1}).build().bytes(),
            Reader::kOldMohawk, "DEBUG: Old Mohawk File (Macintosh): Number of Resource Types = 0001!\n", 20},
        DetectionCase{"SixLittleEndian",
                      OldArchiveBuilder(OldLayout::kWindows).type(kTagCARD).resource(1, {1}).build().bytes(),
                      Reader::kOldMohawk,
                      "DEBUG: Old Mohawk File (Windows): Number of Resource Types = 0001!\n", 16},
        // A CSWorld Deluxe archive with its type table at 6 begins with 06 00 00 00.
        DetectionCase{"CSWorldDeluxeTableAt6",
                      OldArchiveBuilder(OldLayout::kCSWorldDeluxe)
                          .typeTableAt(6)
                          .type(kTagCARD)
                          .resource(1, {1})
                          .build()
                          .bytes(),
                      Reader::kOldMohawk,
                      "DEBUG: Old Mohawk File (Windows): Number of Resource Types = 0001!\n", 16},
        // Not 6 in either order, and T = 0x00060000 lies far beyond the end.
        DetectionCase{"SixInTheThirdByte", {0x00, 0x00, 0x06, 0x00, 0, 0, 0, 0}, Reader::kNone, kNoTrace, 0},
        DetectionCase{"CSWorldDeluxeWithoutTypes", csworld(8, 16, {0}), Reader::kCSWorldDeluxe,
                      "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0000!\n", 10},
        DetectionCase{"CSWorldDeluxe",
                      OldArchiveBuilder(OldLayout::kCSWorldDeluxe)
                          .type(kTagCARD)
                          .resource(1, {1})
                          .type(kTagHSPT)
                          .resource(2, {2})
                          .build()
                          .bytes(),
                      Reader::kCSWorldDeluxe,
                      "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0002!\n", 18},
        // T + 2 must lie below the size: the count must be there in full.
        DetectionCase{"TypeCountReachesTheEnd", csworld(8, 10), Reader::kNone, kNoTrace, 0},
        DetectionCase{"TypeCountJustInside", csworld(8, 11), Reader::kCSWorldDeluxe,
                      "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0000!\n", 10},
        // 0xFFFFFFFE + 2 is 0 in 32 bits; the exact sum lies far beyond the end.
        DetectionCase{"TypeTableSumWraps", csworld(0xFFFFFFFE, 16), Reader::kNone, kNoTrace, 0},
        // One type entry, 6 bytes from position 6: T + 2 + 6 must lie below the size.
        DetectionCase{"TypeEntriesReachTheEnd", csworld(4, 12, {1, 0, 0, 0}), Reader::kNone, kNoTrace, 0},
        DetectionCase{"TypeEntriesJustInside", csworld(4, 13, {1, 0, 0, 0}), Reader::kCSWorldDeluxe,
                      "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0001!\n", 12},
        // Two types: the first table at T + 0, the second at T + 16 = 20, which is the size.
        DetectionCase{"SecondResourceTableAtTheEnd", csworld(4, 20, {2, 0, 0, 0, 0, 0, 16}), Reader::kNone,
                      kNoTrace, 0},
        DetectionCase{"SecondResourceTableJustInside", csworld(4, 20, {2, 0, 0, 0, 0, 0, 15}),
                      Reader::kCSWorldDeluxe,
                      "DEBUG: CSWorld Deluxe File: Number of Resource Types = 0002!\n", 18},
        DetectionCase{"EmptyStream", {}, Reader::kNone, kNoTrace, 0}),
    [](const ::testing::TestParamInfo<DetectionCase> &info) { return info.param.name; });

TEST(CreateArchiveTest, ReturnedReaderServesTheResources) {
    TempFile temp(
        OldArchiveBuilder(OldLayout::kCSWorldDeluxe).type(kTagCARD).resource(5, {'h', 'i'}).build().bytes());
    DebugCapture quiet;
    std::unique_ptr<MohawkArchive> archive(createArchive(temp.newFile()));
    ASSERT_NE(archive, nullptr);

    ResourceEntry entry = archive->getResource(kTagCARD, 5);
    ASSERT_NE(entry.stream, nullptr);
    std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
    char data[3] = {};
    EXPECT_EQ(window->read(data, 3), 2u);
    EXPECT_STREQ(data, "hi");
}

// The chosen reader owns the stream once its open() is entered: when that open() stops through an
// error() that unwinds, the stream goes with the reader and nothing is left to the caller.
TEST(CreateArchiveTest, StreamGoesWithTheReaderWhenItsOpenStops) {
    TempFile temp(minimalMohawk(kTagRSRC, 0x0101));
    bool deleted = false;
    struct TrackedFile : Common::File {
        TrackedFile(FILE *handle, bool *deleted) : Common::File(handle), _deleted(deleted) {}
        ~TrackedFile() override { *_deleted = true; }
        bool *_deleted;
    };
    ErrorTrap trap;
    try {
        createArchive(new TrackedFile(temp.handle(), &deleted));
        FAIL() << "createArchive returned";
    } catch (const FatalError &e) {
        EXPECT_EQ(e.message, "Unsupported Mohawk resource version 1.1");
    }
    EXPECT_TRUE(deleted);
}

} // namespace
