// mohawk check: a table of damaged archives of every layout, each with the exact lines its check
// prints, and the forms around it (several archives, one that cannot be opened, JSON, usage).

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using testing_support::archiveOf;
using testing_support::Bytes;
using testing_support::CommandResult;
using testing_support::MohawkArchiveBuilder;
using testing_support::OldArchive;
using testing_support::OldArchiveBuilder;
using testing_support::OldLayout;
using testing_support::wordsBE;

namespace {

// Binary mode keeps a 0x0A byte in an archive from being widened to two bytes on Windows. The
// stream is a temporary, so it is flushed and closed at the end of the statement, before a test
// runs the command on the file. An empty `bytes` leaves an empty file, which SeveralArchives
// relies on.
void writeBytes(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary).write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

// Every '@' of the text replaced by the archive's path.
std::string at(const std::string &text, const std::string &path) {
    // The result is built apart from `text`, so an '@' inside the path itself is copied as it is
    // and not expanded again.
    std::string result;
    for (char c : text)
        result += c == '@' ? path : std::string(1, c);
    return result;
}

// A card without scripts, and a hotspot list of none.
const Bytes kCard = {0, 0, 0, 0, 0, 0};
// The last word of a card is its script count, big-endian: 0 in kCard, 2 in kCardEndingEarly.
// Being all zero, kCard also reads the same from a position shifted by two bytes into a
// neighbouring card, which the overlap cases depend on.
const Bytes kHotspots = {0, 0};
// A card whose script list claims two scripts and holds none.
const Bytes kCardEndingEarly = {0, 0, 0, 0, 0, 2};

// Gives each test a temporary folder of its own, made before the body and removed with all it
// holds afterwards, even when an assertion has failed. Tests write their archives there and run
// the command through check().
class CheckTest : public testing::Test {
protected:
    void SetUp() override { _folder = testing_support::makeTempFolder("check"); }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    // Runs `mohawk check` with the given arguments, options as well as paths, and returns its
    // standard output, standard error and exit status for the test to compare.
    CommandResult check(const std::vector<std::string> &arguments) {
        std::vector<std::string> argv = {"check"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testing_support::mohawk(argv);
    }

    // Has no trailing separator, so tests append "/name.mhk" to it.
    std::string _folder;
};

// One row of the table: a damaged or whole archive and the complete standard output expected for
// it. The name also becomes part of the test's name, so it has to be unique in the table and made
// of letters, digits and underscores.
struct CheckCase {
    std::string name;
    // A function instead of finished bytes, so the archive is built only when its own test runs.
    std::function<Bytes()> archive;
    std::string out; // '@' for the archive's path
};

// GoogleTest prints a parameter through this operator; without it, the raw bytes of the struct
// would be dumped in listings and failure messages. It has to stay in the namespace of CheckCase
// to be found.
std::ostream &operator<<(std::ostream &out, const CheckCase &c) {
    return out << c.name;
}

// Adds the parameter to the fixture for TEST_P, while the tests below that need no table row use
// CheckTest directly.
class CheckLayoutTest : public CheckTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckLayoutTest, EachProblemOnItsLine) {
    const CheckCase &c = GetParam();
    const std::string path = _folder + "/a.mhk";
    writeBytes(path, c.archive());
    const CommandResult result = check({path});
    // The whole output is compared, so the order of the problem lines and the closing summary
    // count as much as their wording.
    EXPECT_EQ(result.out, at(c.out, path));
    // Damage inside an archive that can be opened belongs on standard output; standard error stays
    // empty.
    EXPECT_EQ(result.err, "");
    // The expected status is derived from the expected text: a row whose output has ": OK (" must
    // exit with 0, any other row with 1. A new row therefore needs no status of its own.
    EXPECT_EQ(result.exitStatus, c.out.find(": OK (") == std::string::npos ? 1 : 0);
}

// --- MHWK ---

Bytes mohawkPair() {
    return archiveOf(ArchiveLayout::kMohawk, {{kTagCARD, 1, kCard, "hall"}, {kTagHSPT, 1, kHotspots}});
}

// Two cards, the second one's data as given.
MohawkArchiveBuilder twoMohawkCards() {
    // The builder is returned unbuilt so that a case can look up positions with layout() and patch
    // the directory before calling build(). Both cards hold the six bytes of kCard, so neither
    // adds a script problem to the one the patch causes.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, kCard);
    b.addResource(kTagCARD, 2, kCard);
    return b;
}

// The totals in the last line count the rows that locate data, each with its own size. Two cards
// sharing six bytes still make 12 bytes, while a row that locates nothing is left out of both
// numbers.
std::vector<CheckCase> mohawkCases() {
    return {
        {"MohawkWhole", mohawkPair, "@: OK (2 resources, 8 bytes)\n"},
        {"MohawkLastByte",
         [] {
             // The directory ends the file in this layout, so losing one byte damages it and not
             // the data: 104 of 105 bytes remain, two problems are printed, and both resources are
             // still counted with their 8 bytes.
             Bytes whole = mohawkPair();
             whole.pop_back();
             return whole;
         },
         "@: cut short: 1 of the 105 bytes its header states are missing\n"
         "@: the resource directory runs past the end of the file (104 bytes)\n"
         "@: 2 problems (2 resources, 8 bytes)\n"},
        // The header's length made to match a file whose file table is cut off.
        {"MohawkDirectory",
         [] {
             MohawkArchiveBuilder b;
             b.addResource(kTagCARD, 1, kCard);
             const size_t fileTable = b.layout().fileTable;
             // The file table starts at 54, so the cut leaves 56 bytes, and the patched length is
             // 54 - 6 = 48, the file's size less 8. Without the patch the header would state more
             // bytes than the file has, and a "cut short" line would be printed as in
             // MohawkLastByte.
             return b.truncate(fileTable + 2)
                 .patchU32(b.layout().header.headerUnk1, (uint32_t)fileTable - 6)
                 .build();
         },
         "@: the resource directory runs past the end of the file (56 bytes)\n"
         "@: resource 'CARD' 1 has a directory row that locates no data\n"
         "@: 2 problems (0 resources, 0 bytes)\n"},
        // The second row, which no lookup reaches, is not decoded.
        {"MohawkDuplicate",
         [] {
             MohawkArchiveBuilder b;
             b.addResource(kTagCARD, 1, kCard);
             // This data would print "the data ends before the scripts do" if it were decoded, so
             // the absence of that line shows that the row was skipped. Its 6 bytes are still in
             // the total: 6 + 6 = 12.
             b.addResource(kTagCARD, 1, kCardEndingEarly);
             return b.build();
         },
         "@: resource 'CARD' 1 stands more than once in the directory; a lookup finds the first\n"
         "@: 1 problem (2 resources, 12 bytes)\n"},
        {"MohawkShared",
         [] {
             MohawkArchiveBuilder b = twoMohawkCards();
             // The index in a resource row counts from 1, so 1 sends CARD 2 to the first file
             // entry, the one CARD 1 already uses.
             return b.patchU16(b.layout().types[0].resources[1].index, 1).build();
         },
         "@: resource 'CARD' 1 and resource 'CARD' 2 share their data: 6 bytes at 28\n"
         "@: 1 problem (2 resources, 12 bytes)\n"},
        {"MohawkOverlap",
         [] {
             MohawkArchiveBuilder b = twoMohawkCards();
             // CARD 1 covers bytes 28 to 33. Moved to 30, CARD 2 covers 30 to 35, which leaves 30
             // to 33, four bytes, in both.
             return b.patchU32(b.layout().files[1].offset, 30).build();
         },
         "@: resource 'CARD' 1 and resource 'CARD' 2 overlap: 4 bytes at 30 belong to both\n"
         "@: 1 problem (2 resources, 12 bytes)\n"},
        {"MohawkAbsentRow",
         [] {
             MohawkArchiveBuilder b = twoMohawkCards();
             // As indexes count from 1, 0 points at no file entry. Only CARD 2 is left in the
             // totals.
             return b.patchU16(b.layout().types[0].resources[0].index, 0).build();
         },
         "@: resource 'CARD' 1 has a directory row that locates no data\n"
         "@: 1 problem (1 resource, 6 bytes)\n"},
        // A card nested one level too deep, data that ends early (CARD 3, HSPT 3, the empty CARD 7);
        // bytes after the structure (CARD 2) and a hotspot resource without a card (HSPT 4) are no
        // problem.
        {"MohawkScripts", [] { return testing_support::scriptTestArchives()[0].second; },
         "@: card 3: resource 'CARD' 3: the data ends before the scripts do\n"
         "@: card 6: resource 'CARD' 6: Script nesting too deep\n"
         "@: card 7: resource 'CARD' 7: the data ends before the scripts do\n"
         "@: card 3: resource 'HSPT' 3: the data ends before the scripts do\n"
         "@: 4 problems (11 resources, 3432 bytes)\n"},
        {"MohawkNamesOverBudget", testing_support::archiveWithDamagedNames,
         "@: resource 'NAME' 3 is damaged: its names add up to more than its size + 65536 bytes\n"
         "@: 1 problem (2 resources, 40020 bytes)\n"},
        {"MohawkNamesPastTheEnd",
         [] {
             MohawkArchiveBuilder b;
             // The first word claims two names, but the four bytes have room for only one more
             // word after it.
             b.addResource(kTagNAME, 4, wordsBE({2, 0}));
             return b.build();
         },
         "@: resource 'NAME' 4 is damaged: its count or an offset runs past the end of its data\n"
         "@: 1 problem (1 resource, 4 bytes)\n"},
    };
}

// --- Old Mohawk (Macintosh, Windows) and CSWorld Deluxe ---

// A card and its hotspots in the layout; with `secondCard`, a CARD 2 after CARD 1.
OldArchive oldArchive(OldLayout layout, bool secondCard = false) {
    // resource() adds to the type begun last, so CARD 2 has to be added before type(kTagHSPT) is
    // called.
    OldArchiveBuilder b(layout);
    b.type(kTagCARD).resource(1, kCard);
    if (secondCard)
        b.resource(2, kCard);
    return b.type(kTagHSPT).resource(1, kHotspots).build();
}

// The data position of CARD 2 moved to `position`, stored as the layout stores it.
Bytes movedSecondCard(OldLayout layout, size_t position) {
    OldArchive archive = oldArchive(layout, true);
    // CSWorld Deluxe stores a data position less 1, the other two layouts store it unchanged.
    // `position` is the real place in the file, as dataAt() gives it and as the check prints it.
    const uint32_t stored = (uint32_t)position - (layout == OldLayout::kCSWorldDeluxe ? 1 : 0);
    // Type 0 is CARD and its resource 1, counted from 0, is CARD 2.
    return archive.setStoredDataPosition(0, 1, stored).bytes();
}

// `directoryCut`: what the archive cut to `directoryLength` bytes, in its directory, prints.
std::vector<CheckCase> oldCases(OldLayout layout, size_t directoryLength, const std::string &directoryCut) {
    const std::string name = testing_support::oldLayoutName(layout);
    return {
        {name + "Whole", [=] { return oldArchive(layout).bytes(); }, "@: OK (2 resources, 8 bytes)\n"},
        {name + "LastByte",
         [=] {
             OldArchive archive = oldArchive(layout);
             // Here the last byte belongs to the data of HSPT 1, not to the directory as in MHWK,
             // so a single resource is reported. The total keeps the size the directory states, 6
             // + 2 = 8, and the shortened hotspot list gets no second line as a script problem.
             return archive.resize(archive.bytes().size() - 1).bytes();
         },
         "@: resource 'HSPT' 1 ends early: the archive holds 1 of its 2 bytes\n"
         "@: 1 problem (2 resources, 8 bytes)\n"},
        {name + "Directory", [=] { return oldArchive(layout).resize(directoryLength).bytes(); },
         directoryCut},
        {name + "Duplicate",
         [=] {
             return OldArchiveBuilder(layout)
                 .type(kTagCARD)
                 .resource(1, kCard)
                 .resource(1, kCard)
                 .build()
                 .bytes();
         },
         "@: resource 'CARD' 1 stands more than once in the directory; a lookup finds the first\n"
         "@: 1 problem (2 resources, 12 bytes)\n"},
        {name + "Shared", [=] { return movedSecondCard(layout, oldArchive(layout, true).dataAt(0, 0)); },
         "@: resource 'CARD' 1 and resource 'CARD' 2 share their data: 6 bytes at " +
             std::to_string(oldArchive(layout, true).dataAt(0, 0)) +
             "\n@: 1 problem (3 resources, 14 bytes)\n"},
        {name + "Overlap", [=] { return movedSecondCard(layout, oldArchive(layout, true).dataAt(0, 0) + 2); },
         "@: resource 'CARD' 1 and resource 'CARD' 2 overlap: 4 bytes at " +
             std::to_string(oldArchive(layout, true).dataAt(0, 0) + 2) +
             " belong to both\n@: 1 problem (3 resources, 14 bytes)\n"},
        // Data whose end does not fit in 32 bits.
        {name + "AbsentRow",
         [=] {
             OldArchive archive = oldArchive(layout);
             // 0xFFFFFF00 + 0x1000 is 0x100000F00, which would wrap around to 0xF00 in 32 bits and
             // look like a small, valid end. The row must count as locating no data instead,
             // leaving HSPT 1 with its 2 bytes.
             return archive.setStoredDataPosition(0, 0, 0xFFFFFF00u).setStoredSize(0, 0, 0x1000).bytes();
         },
         "@: resource 'CARD' 1 has a directory row that locates no data\n"
         "@: 1 problem (1 resource, 2 bytes)\n"},
    };
}

// Joins the MHWK rows with those of the three old layouts; each old row's name starts with its
// layout's name, which keeps the names distinct.
std::vector<CheckCase> allCases() {
    std::vector<CheckCase> cases = mohawkCases();
    struct OldLayoutCut {
        OldLayout layout;
        size_t directoryLength;
        std::string directoryCut;
    };
    // Each length ends the file inside the directory, and the rows are still reported from what
    // could be read. The totals follow the sizes read there, not the bytes held: 6656 is counted
    // for Macintosh although none of them are in the file. For CSWorld Deluxe, HSPT 1 adds 0 bytes
    // and so fails as a script, too short for its count.
    const OldLayoutCut layouts[] = {
        {OldLayout::kMacintosh, 16,
         "@: the resource directory runs past the end of the file (16 bytes)\n"
         "@: resource '\\x00\\x00\\x00\\x00' 17217 ends early: the archive holds 0 of its 6656 bytes\n"
         "@: 2 problems (2 resources, 6656 bytes)\n"},
        {OldLayout::kWindows, 16,
         "@: the resource directory runs past the end of the file (16 bytes)\n"
         "@: resource '\\x00\\x00\\x00\\x00' 21060 ends early: the archive holds 0 of its 61166 bytes\n"
         "@: 2 problems (2 resources, 61166 bytes)\n"},
        {OldLayout::kCSWorldDeluxe, 34,
         "@: the resource directory runs past the end of the file (34 bytes)\n"
         "@: resource 'CARD' 1 ends early: the archive holds 0 of its 6 bytes\n"
         "@: card 1: resource 'HSPT' 1: the data ends before the scripts do\n"
         "@: 3 problems (2 resources, 6 bytes)\n"},
    };
    for (const OldLayoutCut &cut : layouts)
        for (CheckCase &c : oldCases(cut.layout, cut.directoryLength, cut.directoryCut))
            cases.push_back(c);
    return cases;
}

// Makes the tests appear as Layouts/CheckLayoutTest.EachProblemOnItsLine/MohawkWhole instead of by
// number, so that one case can be picked with a filter.
std::string caseName(const testing::TestParamInfo<CheckCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, CheckLayoutTest, testing::ValuesIn(allCases()), caseName);

// Several archives: every one is checked, one that cannot be opened is reported on standard error
// and summed up as not checked, and one problem anywhere makes the exit status 1.
TEST_F(CheckTest, SeveralArchives) {
    const std::string good = _folder + "/good.mhk";
    const std::string empty = _folder + "/empty.mhk";
    const std::string missing = _folder + "/missing.mhk";
    writeBytes(good, mohawkPair());
    writeBytes(empty, {});
    // The good archive stands first and last to show that a failure in between does not stop the
    // run, and that results come in the order of the arguments, a repeated path included.
    const CommandResult result = check({good, missing, empty, good});
    EXPECT_EQ(result.out, good + ": OK (2 resources, 8 bytes)\n" + missing + ": not checked\n" + empty +
                              ": not checked\n" + good + ": OK (2 resources, 8 bytes)\n");
    EXPECT_EQ(result.err, "mohawk: " + missing + ": No such file or directory\nmohawk: " + empty +
                              ": not a Mohawk archive of any known layout\n");
    EXPECT_EQ(result.exitStatus, 1);

    // Without the two failing paths the status is 0, so the 1 above came from them; an archive
    // that was not checked counts as a failure even though no problem was found in it.
    const CommandResult both = check({good, good});
    EXPECT_EQ(both.err, "");
    EXPECT_EQ(both.exitStatus, 0);
}

// Every member of the document, for a problem of two resources, one of a card, and an archive that
// cannot be opened.
TEST_F(CheckTest, Json) {
    const std::string damaged = _folder + "/damaged.mhk";
    const std::string missing = _folder + "/missing.mhk";
    MohawkArchiveBuilder b = twoMohawkCards();
    // One byte is too short for the count of a hotspot list, which gives the script problem. It is
    // reported although the archive has no card 9.
    b.addResource(kTagHSPT, 9, Bytes{0});
    // CARD 2 is pointed at the data of CARD 1, as in MohawkShared. The sizes still add up by row:
    // 6 + 6 + 1 = 13 bytes.
    writeBytes(damaged, b.patchU16(b.layout().types[0].resources[1].index, 1).build());
    const CommandResult result = check({"--json", damaged, missing});
    // The text is compared whole, so member order and indentation are fixed too. Script problems
    // come before shared data. A problem that belongs to no card has a null "card", and an archive
    // that was not opened keeps every member, with a null layout, no problems and zero totals.
    EXPECT_EQ(result.out, "{\n"
                          "  \"archives\": [\n"
                          "    {\n"
                          "      \"path\": \"" +
                              damaged +
                              "\",\n"
                              "      \"checked\": true,\n"
                              "      \"layout\": \"Mohawk (MHWK/RSRC)\",\n"
                              "      \"problems\": [\n"
                              "        {\n"
                              "          \"kind\": \"script\",\n"
                              "          \"message\": \"card 9: resource 'HSPT' 9: the data ends before the "
                              "scripts do\",\n"
                              "          \"card\": 9,\n"
                              "          \"resources\": [\n"
                              "            {\n"
                              "              \"tag\": \"HSPT\",\n"
                              "              \"id\": 9\n"
                              "            }\n"
                              "          ]\n"
                              "        },\n"
                              "        {\n"
                              "          \"kind\": \"shared\",\n"
                              "          \"message\": \"resource 'CARD' 1 and resource 'CARD' 2 share their "
                              "data: 6 bytes at 28\",\n"
                              "          \"card\": null,\n"
                              "          \"resources\": [\n"
                              "            {\n"
                              "              \"tag\": \"CARD\",\n"
                              "              \"id\": 1\n"
                              "            },\n"
                              "            {\n"
                              "              \"tag\": \"CARD\",\n"
                              "              \"id\": 2\n"
                              "            }\n"
                              "          ]\n"
                              "        }\n"
                              "      ],\n"
                              "      \"resources\": 3,\n"
                              "      \"bytes\": 13\n"
                              "    },\n"
                              "    {\n"
                              "      \"path\": \"" +
                              missing +
                              "\",\n"
                              "      \"checked\": false,\n"
                              "      \"layout\": null,\n"
                              "      \"problems\": [],\n"
                              "      \"resources\": 0,\n"
                              "      \"bytes\": 0\n"
                              "    }\n"
                              "  ]\n"
                              "}\n");
    // The JSON option leaves standard error as plain text, so the document on standard output
    // stays parseable.
    EXPECT_EQ(result.err, "mohawk: " + missing + ": No such file or directory\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST_F(CheckTest, Usage) {
    const CommandResult none = check({});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "mohawk: check takes at least one ARCHIVE\nTry 'mohawk check --help'.\n");
    // Status 2 sets wrong usage apart from 1, which stands for problems or archives not checked.
    EXPECT_EQ(none.exitStatus, 2);
    const CommandResult help = check({"--help"});
    // rfind with position 0 matches only at the start, so the usage line must come first while the
    // rest of the help may change freely. The text is printed on failure.
    EXPECT_EQ(help.out.rfind("Usage: mohawk check [-v] [--json] ARCHIVE...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.exitStatus, 0);
}

} // namespace
