#include "tool/name_list.h"

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::Bytes;
using testing_support::ByteWriter;
using testing_support::DebugCapture;
using testing_support::MohawkArchiveBuilder;
using testing_support::TempFile;

namespace {

// A NAME resource: the count, the offsets, a second table (of the same length unless given otherwise)
// and the string area.
Bytes nameResource(const std::vector<uint16> &offsets, const Bytes &strings,
                   const std::vector<uint16> &secondTable = {}) {
    ByteWriter w;
    w.u16be(offsets.size());
    for (uint16 offset : offsets)
        w.u16be(offset);
    for (size_t i = 0; i < offsets.size(); i++)
        w.u16be(i < secondTable.size() ? secondTable[i] : 0);
    w.bytes(strings);
    return w.data();
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

std::vector<std::string> toVector(const NameList &names) {
    std::vector<std::string> result;
    for (const String &name : names)
        result.emplace_back(name.c_str(), name.size());
    return result;
}

// An open archive over built bytes, with its directory trace kept off standard error.
class OpenArchive {
public:
    explicit OpenArchive(const Bytes &bytes) : _file(bytes) { _archive.open(_file.newFile()); }
    MohawkArchive *get() { return &_archive; }

private:
    DebugCapture _trace;
    TempFile _file;
    MohawkArchive _archive;
};

// Loads NAME resource 3 of an archive that holds `data` as that resource, followed by another resource
// whose bytes must never leak into the names.
std::vector<std::string> loadFrom(const Bytes &data) {
    MohawkArchiveBuilder builder;
    builder.addResource(kTagNAME, 3, data).addResource(kTagCARD, 1, text("NEXT"));
    OpenArchive archive(builder.build());
    return toVector(loadNameList(archive.get(), 3));
}

typedef std::vector<std::string> Names;

TEST(NameListTest, ReadsOneNameForEachOffset) {
    struct Case {
        const char *what;
        Bytes data;
        Names expected;
    };
    const Case cases[] = {
        {"no names", nameResource({}, {}), {}},
        {"in order", nameResource({0, 5}, text(std::string("door\0lamp\0", 10))), {"door", "lamp"}},
        {"out of order, shared and empty",
         nameResource({5, 0, 5, 4}, text(std::string("door\0lamp\0", 10))),
         {"lamp", "door", "lamp", ""}},
        {"inside another name", nameResource({2}, text(std::string("hello\0", 6))), {"llo"}},
        {"bytes taken as they are", nameResource({0}, Bytes{0xC4, 0x01, 0x7F, 0x00}), {"\xC4\x01\x7F"}},
        {"last name without its zero ends with the resource",
         nameResource({0, 4}, text(std::string("abc\0defg", 8))),
         {"abc", "defg"}},
        {"offset past the end", nameResource({0, 40000}, text(std::string("x\0", 2))), {"x", ""}},
        {"count larger than the data", Bytes{0x00, 0x03, 0x00, 0x00}, {"", "", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(loadFrom(c.data), c.expected) << c.what;
}

TEST(NameListTest, ListIsAllocatedOnceForItsCount) {
    // A count far beyond the data, not a power of two: growing one name at a time would leave room
    // for 8192.
    MohawkArchiveBuilder builder;
    builder.addResource(kTagNAME, 3, Bytes{0x13, 0x88, 0x00, 0x00, 0x01});
    OpenArchive archive(builder.build());
    NameList names = loadNameList(archive.get(), 3);
    ASSERT_EQ(names.size(), 5000u);
    EXPECT_EQ(names.capacity(), 5000u);
    for (const String &name : names)
        EXPECT_EQ(name.size(), 0u);
}

TEST(NameListTest, SecondTableHasNoEffect) {
    Bytes strings = text(std::string("on\0off\0", 7));
    Names expected = {"on", "off"};
    EXPECT_EQ(loadFrom(nameResource({0, 3}, strings, {0, 0})), expected);
    EXPECT_EQ(loadFrom(nameResource({0, 3}, strings, {0xFFFF, 1})), expected);
}

TEST(NameListTest, MissingResourceWarnsAndGivesAnEmptyList) {
    MohawkArchiveBuilder builder;
    builder.addResource(kTagNAME, 3, nameResource({0}, text(std::string("x\0", 2))));
    OpenArchive archive(builder.build());
    testing::internal::CaptureStderr();
    NameList names = loadNameList(archive.get(), 4);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: No 'NAME' resource with id 4!\n");
    EXPECT_EQ(names.size(), 0u);
}

TEST(NameListTest, OffsetsReadBeforeCostNothing) {
    // 2000 numbers for one 60-byte name: 120000 name bytes if each were read again, from a resource
    // of 8063 bytes.
    const std::string name(60, 'v');
    const std::vector<uint16> offsets(2000, 0);
    Bytes data = nameResource(offsets, text(name + '\0'));
    ASSERT_EQ(data.size(), 8063u);
    EXPECT_EQ(loadFrom(data), Names(2000, name));
}

TEST(NameListTest, NameBytesReadAtDistinctOffsetsAreBudgetedByTheResourceSize) {
    // Two distinct offsets into one run of R bytes without a zero: the names take R + (R - 1) bytes
    // from a resource of 10 + R bytes. R = 65547 spends the budget of 65557 + 65536 bytes exactly;
    // one byte more in the run spends one byte more than its budget.
    const std::string run(65547, 'a');
    EXPECT_EQ(loadFrom(nameResource({0, 1}, text(run))), Names({run, run.substr(1)}));
    EXPECT_EQ(loadFrom(nameResource({0, 0, 0}, text(run + run))), Names(3, run + run)) << "one offset";

    MohawkArchiveBuilder builder;
    builder.addResource(kTagNAME, 3, nameResource({0, 1}, text(run + "a")));
    OpenArchive archive(builder.build());
    ErrorTrap trap;
    testing::internal::CaptureStderr();
    std::string message;
    try {
        loadNameList(archive.get(), 3);
    } catch (const FatalError &e) {
        message = e.message;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: 'NAME' resource 3 is damaged!\n");
    EXPECT_EQ(message, "'NAME' resource 3 is damaged");
}

} // namespace
