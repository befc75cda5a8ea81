// Archives cut short, or whose directory or resource data runs past the end of the file, run through
// mohawk: each is reported once, naming the file and what is missing, every command that reads it
// ends with exit status 1, and its output is what the reader makes of the bytes that are there
// (check, which reports each problem on a line of its own, is tested in check_test.cpp).

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testing_support::archiveOf;
using testing_support::Bytes;
using testing_support::CommandResult;
using testing_support::mohawk;

namespace {

void writeBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

const char kHeading[] = "TAG      ID        SIZE  FLAGS  NAME\n";

std::string firstLine(const std::string &text) {
    return text.substr(0, text.find('\n') + 1);
}

class CutArchiveTest : public testing::Test {
protected:
    void SetUp() override { _folder = testing_support::makeTempFolder("cut"); }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    std::string _folder;
};

// Every length from 0 to the example archive's size, in eight runs of the test that CTest may run at
// the same time: each length below the full size fails, list with one message naming the file, check
// with lines that all name it, ending in the archive's summary.
class ExampleCutTest : public CutArchiveTest, public testing::WithParamInterface<int> {};
const int kExampleCutRuns = 8;

TEST_P(ExampleCutTest, EveryCutFailsNamingTheFile) {
    std::ifstream in(MOHAWK_SOURCE_DIR "/examples/example.mhk", std::ios::binary);
    const std::string example((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(example.size(), 632u);
    const std::string path = _folder + "/cut.mhk";
    for (size_t length = GetParam(); length <= example.size(); length += kExampleCutRuns) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        writeBytes(path, example.substr(0, length));
        const CommandResult list = mohawk({"list", path});
        const CommandResult check = mohawk({"check", path});
        if (length == example.size()) {
            EXPECT_EQ(list.err, "");
            EXPECT_EQ(list.exitStatus, 0);
            EXPECT_EQ(check.out, path + ": OK (6 resources, 431 bytes)\n");
            EXPECT_EQ(check.err, "");
            EXPECT_EQ(check.exitStatus, 0);
            continue;
        }
        EXPECT_EQ(list.exitStatus, 1);
        EXPECT_EQ(list.err.rfind("mohawk: " + path + ": ", 0), 0u) << list.err;
        EXPECT_EQ(list.err.find('\n'), list.err.size() - 1) << "one message: " << list.err;

        EXPECT_EQ(check.exitStatus, 1);
        // Problems and the summary on standard output; an archive that does not open is reported on
        // standard error too, in one message.
        std::vector<std::string> lines;
        for (size_t start = 0; start < check.out.size(); start = check.out.find('\n', start) + 1)
            lines.push_back(check.out.substr(start, check.out.find('\n', start) - start));
        ASSERT_FALSE(lines.empty());
        for (const std::string &line : lines)
            EXPECT_EQ(line.rfind(path + ": ", 0), 0u) << line;
        const std::string summary = lines.back().substr(path.size() + 2);
        if (check.err.empty()) {
            EXPECT_EQ(summary, std::to_string(lines.size() - 1) +
                                   (lines.size() == 2 ? " problem (" : " problems (") +
                                   summary.substr(summary.find('(') + 1));
        } else {
            EXPECT_EQ(summary, "not checked");
            EXPECT_EQ(check.err.rfind("mohawk: " + path + ": ", 0), 0u) << check.err;
            EXPECT_EQ(check.err.find('\n'), check.err.size() - 1) << "one message: " << check.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ExampleCutTest, testing::Range(0, kExampleCutRuns));

// Files of 2 GiB and more, made sparse so that they take no room on the disk: the stream's size is
// a signed 32-bit number and the file's is not, and data past 2 GiB is where no window reaches.
TEST_F(CutArchiveTest, FilesOf2GiBAndMore) {
    const std::string path = _folder + "/large.mhk";
    const std::string listed = "Layout: Old Mohawk (Windows)\n"
                               "TAG      ID        SIZE  FLAGS  NAME\n"
                               "CARD      1           6  00\n"
                               "1 resource, 6 bytes\n";
    testing_support::OldArchive archive =
        testing_support::OldArchiveBuilder(testing_support::OldLayout::kWindows)
            .type(kTagCARD)
            .resource(1, {0, 0, 0, 0, 0, 0})
            .build();
    writeBytes(path, std::string(archive.bytes().begin(), archive.bytes().end()));
    std::filesystem::resize_file(path, 3ULL << 30);
    const CommandResult whole = mohawk({"list", path});
    EXPECT_EQ(whole.out, listed);
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(whole.exitStatus, 0);
    const CommandResult wholeCheck = mohawk({"check", path});
    EXPECT_EQ(wholeCheck.out, path + ": OK (1 resource, 6 bytes)\n");
    EXPECT_EQ(wholeCheck.err, "");
    EXPECT_EQ(wholeCheck.exitStatus, 0);

    // The card's data at 2.5 GiB: listed, and reported by every command.
    archive.setStoredDataPosition(0, 0, 0xA0000000u);
    writeBytes(path, std::string(archive.bytes().begin(), archive.bytes().end()));
    std::filesystem::resize_file(path, 3ULL << 30);
    const std::string message = "mohawk: " + path + ": 1 resource lies past 2 GiB, where it cannot be read\n";
    const CommandResult list = mohawk({"list", path});
    EXPECT_EQ(list.out, listed);
    EXPECT_EQ(list.err, message);
    EXPECT_EQ(list.exitStatus, 1);
    const CommandResult scripts = mohawk({"scripts", path});
    EXPECT_EQ(firstLine(scripts.err), message);
    EXPECT_EQ(scripts.exitStatus, 1);
    const CommandResult check = mohawk({"check", path});
    EXPECT_EQ(check.out, path + ": resource 'CARD' 1 lies past 2 GiB, where it cannot be read\n" + path +
                             ": 1 problem (1 resource, 6 bytes)\n");
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.exitStatus, 1);
}

// A movie in the last file-table row runs to the end of the file, also in a file of 2 GiB or more
// (for one of 4 GiB or more, to the last position a window's end can say): it is listed, and
// reported as lying where no window reaches.
TEST_F(CutArchiveTest, MovieInTheLastRowOfAFileOf2GiBAndMore) {
    const std::string path = _folder + "/movie.mhk";
    testing_support::MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {0, 0, 0, 0, 0, 0});
    b.addResource(kTagtMOV, 1, {1, 2, 3, 4});
    const Bytes bytes = b.build();
    ASSERT_EQ(b.layout().files[1].data, 34u);
    const struct {
        unsigned long long fileSize;
        const char *rows;
    } sizes[] = {
        {3ULL << 30, "CARD      1           6  00\n"
                     "tMOV      1  3221225438  00\n"
                     "2 resources, 3221225444 bytes\n"},
        {5ULL << 30, "CARD      1           6  00\n"
                     "tMOV      1  4294967261  00\n"
                     "2 resources, 4294967267 bytes\n"},
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.fileSize);
        writeBytes(path, std::string(bytes.begin(), bytes.end()));
        std::filesystem::resize_file(path, size.fileSize);
        const CommandResult list = mohawk({"list", path});
        EXPECT_EQ(list.out, std::string("Layout: Mohawk (MHWK/RSRC)\n") + kHeading + size.rows);
        EXPECT_EQ(list.err, "mohawk: " + path + ": 1 resource lies past 2 GiB, where it cannot be read\n");
        EXPECT_EQ(list.exitStatus, 1);
    }
}

// A card of no scripts and a hotspot list of none, in each layout, cut to `length` bytes.
struct CutCase {
    const char *name;
    ArchiveLayout layout;
    size_t length;
    std::string listOut;
    const char *message; // after "mohawk: <path>: "
};

std::ostream &operator<<(std::ostream &out, const CutCase &c) {
    return out << c.name;
}

class CutLayoutTest : public CutArchiveTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutLayoutTest, ReportedOnceByEveryCommand) {
    const CutCase &c = GetParam();
    const Bytes whole = archiveOf(c.layout, {{kTagCARD, 1, {0, 0, 0, 0, 0, 0}}, {kTagHSPT, 1, {0, 0}}});
    ASSERT_LT(c.length, whole.size());
    const std::string path = _folder + "/cut.mhk";
    writeBytes(path, std::string(whole.begin(), whole.begin() + (long)c.length));
    const std::string message = "mohawk: " + path + ": " + c.message + "\n";

    const CommandResult list = mohawk({"list", path});
    EXPECT_EQ(list.out, c.listOut);
    EXPECT_EQ(list.err, message);
    EXPECT_EQ(list.exitStatus, 1);
    // The others print or write what they make of any archive, after the one message.
    const std::vector<std::vector<std::string>> others = {
        {"scripts", path},
        {"xref", path},
        {"map", path},
        {"extract", path, "-d", _folder + "/all"},
        {"site", path, "-o", _folder + "/site"},
        {"replace", "-f", path, "-o", _folder + "/new.mhk"}};
    const auto removeOutputs = [&] {
        for (const char *output : {"/all", "/site"})
            std::filesystem::remove_all(_folder + output);
    };
    for (const std::vector<std::string> &command : others) {
        SCOPED_TRACE(command[0]);
        removeOutputs();
        const CommandResult result = mohawk(command);
        EXPECT_EQ(firstLine(result.err), message);
        EXPECT_EQ(result.err.find(c.message, message.size()), std::string::npos) << "reported once";
        EXPECT_EQ(result.exitStatus, 1);
    }

    // Whole, the archive is no failure (the missing name lists are warnings).
    writeBytes(path, std::string(whole.begin(), whole.end()));
    for (const std::vector<std::string> &command : others) {
        SCOPED_TRACE(command[0]);
        removeOutputs();
        const CommandResult result = mohawk(command);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
    }
}

const std::string kWholeRows = std::string(kHeading) + "CARD      1           6  00\n"
                                                       "HSPT      1           2  00\n"
                                                       "2 resources, 8 bytes\n";
const std::string kLastByteRows = std::string(kHeading) + "CARD      1           6  00\n"
                                                          "HSPT      1           2  00  [cut: 1 of 2 bytes]\n"
                                                          "2 resources, 8 bytes\n";
const char kPastEnd[] = "cut short: 1 resource runs past the end of the file";

const CutCase kCutCases[] = {
    // The MHWK header states the archive's length: its directory, after the data, is what goes.
    {"MohawkLastByte", ArchiveLayout::kMohawk, 95, "Layout: Mohawk (MHWK/RSRC)\n" + kWholeRows,
     "cut short: 1 of the 96 bytes its header states are missing"},
    {"MohawkDirectory", ArchiveLayout::kMohawk, 60,
     std::string("Layout: Mohawk (MHWK/RSRC)\n") + kHeading + "0 resources, 0 bytes\n",
     "cut short: 36 of the 96 bytes its header states are missing"},
    // The older layouts state no length: their directory comes first, the data last.
    {"MacintoshLastByte", ArchiveLayout::kOldMohawkMacintosh, 71,
     "Layout: Old Mohawk (Macintosh)\n" + kLastByteRows, kPastEnd},
    {"MacintoshDirectory", ArchiveLayout::kOldMohawkMacintosh, 16,
     std::string("Layout: Old Mohawk (Macintosh)\n") + kHeading +
         "\\x00\\x00\\x00\\x00  17217        6656  00  [cut: 0 of 6656 bytes]\n"
         "\\x00\\x00\\x00\\x00      0           0  00\n"
         "2 resources, 6656 bytes\n",
     "the resource directory runs past the end of the file (16 bytes)"},
    {"WindowsLastByte", ArchiveLayout::kOldMohawkWindows, 59,
     "Layout: Old Mohawk (Windows)\n" + kLastByteRows, kPastEnd},
    {"WindowsDirectory", ArchiveLayout::kOldMohawkWindows, 16,
     std::string("Layout: Old Mohawk (Windows)\n") + kHeading +
         "\\x00\\x00\\x00\\x00  21060           0  00\n"
         "\\x00\\x00\\x00\\x00      0           0  00\n"
         "2 resources, 0 bytes\n",
     "the resource directory runs past the end of the file (16 bytes)"},
    {"CSWorldDeluxeLastByte", ArchiveLayout::kCSWorldDeluxe, 51, "Layout: CSWorld Deluxe\n" + kLastByteRows,
     kPastEnd},
    {"CSWorldDeluxeDirectory", ArchiveLayout::kCSWorldDeluxe, 34,
     std::string("Layout: CSWorld Deluxe\n") + kHeading +
         "CARD      1           6  00  [cut: 0 of 6 bytes]\n"
         "HSPT      1           0  00\n"
         "2 resources, 6 bytes\n",
     "the resource directory runs past the end of the file (34 bytes)"},
};

std::string caseName(const testing::TestParamInfo<CutCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutLayoutTest, testing::ValuesIn(kCutCases), caseName);

} // namespace
