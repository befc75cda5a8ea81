// The built mohawk-scripts run as a child process on archives written to temporary files, its standard
// output, standard error and exit status compared with the text a person at the console would see.

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::archiveWithDamagedNames;
using testing_support::Bytes;
using testing_support::ByteWriter;
using testing_support::card;
using testing_support::CommandResult;
using testing_support::concat;
using testing_support::hotspotRecord;
using testing_support::MohawkArchiveBuilder;
using testing_support::nameResource;
using testing_support::nestedOpening;
using testing_support::nestedSwitches;
using testing_support::runCommand;
using testing_support::wordsBE;

namespace {

// Builds small archives in memory, writes them to temporary files and runs the tool on them,
// comparing what the child process leaves behind. The builder functions return archive bytes,
// TempArchive puts them on disk, and ToolTest keeps one shared set of files for its whole suite.
// Table-driven tests pick a file by its Archive value and hand each case to check, which runs the
// tool and compares three results. Tests that need a special archive or output target make their
// own file and call runTool or runCommand directly. Expected texts depend on the words in the
// builders, so the two must change together.
const uint16 kDefault = 0xFFFF;
const char *const kUsage = "Usage: mohawk-scripts <mohawk archive> [CARD or HSPT] [id]\n";
// Expected on standard output with status 0, whereas a missing CARD or HSPT resource is an error
// with status 1.
const char *const kNoScripts = "That resource (if it exists) doesn't contain script data!\n";

// The id is the 16-bit number the tool looked up, not the argument as typed: the argument -1 gives
// a banner with 65535.
std::string cardBanner(const std::string &id) {
    return "\n\nDumping scripts for card " + id + "!\n==================================\n\n";
}

std::string hotspotBanner(const std::string &id) {
    return "\n\nDumping scripts for card " + id +
           " hotspots!\n===========================================\n\n";
}

Bytes text(const std::string &s) {
    return Bytes(s.begin(), s.end());
}

// One script of type 2 with 4 commands. 7, 2, 1, 5 sets variable 1 to 5, and 1, 1, 3 is drawBitmap
// with one argument. 8, 2, 0, 2 opens a branch on variable 0 with two cases: value 1 holds one
// command, 17, 0, 0, 2, 7, 8, which calls external name 0 with 7 and 8, and the default holds
// none. 24, 2, 1, 1 adds 1 to variable 1.
const Bytes kWorkedExample =
    wordsBE({1, 2, 4, 7, 2, 1, 5, 1, 1, 3, 8, 2, 0, 2, 1, 1, 17, 0, 0, 2, 7, 8, kDefault, 0, 24, 2, 1, 1});
const char *const kWorkedExampleText = "Stream Type 2:\n"
                                       "\tbeta = 5;\n"
                                       "\tdrawBitmap(3);\n"
                                       "\tswitch (alpha) {\n"
                                       "\t\tcase 1:\n"
                                       "\t\t\tgamma(7, 8);\n"
                                       "\t\t\tbreak;\n"
                                       "\t\tdefault:\n"
                                       "\t\t\tbreak;\n"
                                       "\t}\n"
                                       "\tbeta += 1;\n";

// Cards and hotspot resources for most cases, with the names of the worked example and a few more.
Bytes standardArchive() {
    MohawkArchiveBuilder b;
    // NAME 3 supplies the names of external commands and NAME 4 those of variables, both by
    // position from 0. Cases rely on this order and on the lengths: card 6 uses command 3 and
    // variables 9 and 12 because these lie past the two lists.
    b.addResource(kTagNAME, 3, nameResource({"gamma", "flicker"}));
    b.addResource(kTagNAME, 4, nameResource({"alpha", "beta", "lampLit"}));
    b.addResource(kTagCARD, 1, card(kWorkedExample), "worked example");
    // Several scripts, one of them empty.
    b.addResource(kTagCARD, 2, card(wordsBE({3, 0,     1,  1, 1, 1, 1, 0, 9,  3,   7, 0,
                                             2, 65535, 17, 0, 1, 0, 4, 3, 12, 256, 0})));
    // Nested branches, several default cases, empty bodies.
    b.addResource(kTagCARD, 3, card(wordsBE({1, 4, 2,        8,        2, 0,  3,  1,    1, 8, 2,
                                             1, 3, kDefault, 0,        2, 1,  24, 0,    1, 1, kDefault,
                                             0, 0, 0,        kDefault, 1, 13, 1,  4000, 1, 1, 65535})));
    // A branch whose first word is not 2.
    b.addResource(kTagCARD, 4, card(wordsBE({1, 1, 1, 8, 0, 1, 1, 3, 0})));
    // Data that ends in the middle of a command list.
    b.addResource(kTagCARD, 5, card(wordsBE({1, 5, 3, 14, 2, 7})));
    // Numbers without names.
    b.addResource(kTagCARD, 6,
                  card(wordsBE({1, 2, 4, 7, 0, 12, 5, 17, 0, 3, 2, 1, 2, 51, 1, 7, 8, 2, 9, 0})));
    // Branches nested deeper than 255 tabs can show.
    b.addResource(kTagCARD, 7, card(concat({wordsBE({1, 0}), nestedSwitches(128, wordsBE({0}))})));
    // Cards 0, 4464 and 65535 are the ids that unusual id arguments come down to. Each holds a
    // different command, so the dump shows which card was really read.
    b.addResource(kTagCARD, 0, card(wordsBE({1, 0, 1, 12, 0})));
    b.addResource(kTagCARD, 4464, card(wordsBE({1, 0, 1, 14, 1, 4464})));
    b.addResource(kTagCARD, 65535, card(wordsBE({1, 0, 1, 45, 0})));
    // Three records with one script, none, and two. The last record's second script is empty, so
    // its heading must still be printed.
    b.addResource(
        kTagHSPT, 1,
        concat({wordsBE({3}), hotspotRecord(wordsBE({1, 6, 1, 9, 1, 2})), hotspotRecord(wordsBE({0})),
                hotspotRecord(wordsBE({2, 1, 1, 17, 0, 0, 1, 5, 3, 0}))}));
    // A count of zero is valid and leaves the banner as the whole output.
    b.addResource(kTagHSPT, 2, wordsBE({0}));
    // A count of three with one record; the archive's directory follows the resource's bytes.
    b.addResource(kTagHSPT, 3, concat({wordsBE({3}), hotspotRecord(wordsBE({1, 2, 1, 10, 1, 4}))}));
    return b.build();
}

Bytes archiveWithoutNames() {
    MohawkArchiveBuilder b;
    // Sets variable 0 and calls external command 0, the first entry of each list, so even the
    // lowest number needs its fallback name here.
    b.addResource(kTagCARD, 1, card(wordsBE({1, 3, 2, 7, 0, 0, 1, 17, 0, 0, 0})));
    return b.build();
}

// 2000 variable numbers whose offsets all point at one 60-byte name; read 2000 times, its bytes would
// be far more than the 8063-byte resource's size + 65536.
Bytes archiveWithSharedNames() {
    ByteWriter names;
    // The resource takes 2 + 8000 + 61 = 8063 bytes. Reading the name again for each number would
    // take 120000 bytes, well over 8063 + 65536 = 73599, so the list loads only if a repeated
    // offset is not charged again.
    names.u16be(2000).zeros(size_t(4) * 2000).text(std::string(60, 'v'), true); // both tables: offset 0
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 4, names.data());
    // Variable 1999 is the last of the 2000, so the dump shows that the list was filled to its
    // end.
    b.addResource(kTagCARD, 1, card(wordsBE({1, 3, 1, 7, 0, 1999, 1})));
    return b.build();
}

// A card whose resource-table row names file-table row 0, which does not exist.
Bytes archiveWithBadIndex() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, card(wordsBE({0})));
    // File-table rows are numbered from 1 in the resource table: index 1 is the row the trace
    // prints as File[00]. The patch needs the finished layout, so it has to follow addResource.
    b.patchU16(b.layout().types[0].resources[0].index, 0);
    return b.build();
}

// Kept to three resources because the trace test spells out the offsets and sizes. A longer name
// or one more word here shifts the numbers expected there.
Bytes minimalArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 3, nameResource({"gamma"}));
    b.addResource(kTagNAME, 4, nameResource({"alpha"}));
    b.addResource(kTagCARD, 1, card(wordsBE({1, 0, 1, 19, 0})), "hall");
    return b.build();
}

// A file that is removed when this object goes.
class TempArchive {
public:
    explicit TempArchive(const Bytes &bytes) {
        // mkstemp requires the path to end in six X characters, which it replaces to make a unique
        // name.
        std::string pattern = testing::TempDir() + "mohawk-scripts-XXXXXX";
        // mkstemp changes its argument in place, so it needs a writable copy with its own
        // terminating zero.
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        int fd = mkstemp(path.data());
        // GoogleTest's fatal assertions cannot be used in a constructor, so a failure is recorded
        // and the write is skipped.
        EXPECT_GE(fd, 0) << "cannot create " << pattern;
        if (fd >= 0) {
            // One call has to take the whole buffer; a short write is reported as a failure. Empty
            // input writes 0 bytes and passes.
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
            close(fd);
        }
        // Must come after mkstemp, since only then does the buffer hold the real file name.
        _path = path.data();
    }
    ~TempArchive() { unlink(_path.c_str()); }
    // A copy would remove the same file twice, the first time while the other object still refers
    // to it.
    TempArchive(const TempArchive &) = delete;
    TempArchive &operator=(const TempArchive &) = delete;

    const std::string &path() const { return _path; }

private:
    std::string _path;
};

// Takes the list by value because it puts the program name in front, the place of argv[0]. Callers
// pass just what follows it.
CommandResult runTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "mohawk-scripts");
    return runCommand(MOHAWK_SCRIPTS_PATH, arguments);
}

// Standard error without the directory trace that every run on an archive starts with: everything after
// the last file-table line.
std::string afterTrace(const std::string &err) {
    // The search runs from the end because the trace has one such line for each file-table row.
    size_t last = err.rfind("DEBUG: File[");
    if (last == std::string::npos)
        return err;
    size_t lineEnd = err.find('\n', last);
    // A last trace line without its newline has nothing after it. Text without any trace line is
    // returned whole, so runs that fail before the trace are compared in full.
    return lineEnd == std::string::npos ? "" : err.substr(lineEnd + 1);
}

// Lets a case table name a file whose path is not known until mkstemp has chosen it. A new value
// also needs an add call in SetUpTestSuite.
enum class Archive {
    kStandard,
    kWithoutNames,
    kDamagedNames,
    kSharedNames,
    kBadIndex,
    kNotAnArchive,
    kEmptyFile
};

// The archive files of the cases, written once.
class ToolTest : public testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the tests share these files
    // and must not change them.
    static void SetUpTestSuite() {
        g_archives = new std::map<Archive, std::unique_ptr<TempArchive>>();
        add(Archive::kStandard, standardArchive());
        add(Archive::kWithoutNames, archiveWithoutNames());
        add(Archive::kDamagedNames, archiveWithDamagedNames());
        add(Archive::kSharedNames, archiveWithSharedNames());
        add(Archive::kBadIndex, archiveWithBadIndex());
        add(Archive::kNotAnArchive, text("This is not an archive.\n"));
        add(Archive::kEmptyFile, {});
    }
    static void TearDownTestSuite() {
        // Destroying the map destroys the TempArchive objects it owns, and their destructors
        // remove the files.
        delete g_archives;
        g_archives = nullptr;
    }
    // The map's operator[] would insert a null pointer for a value that was not added, and the
    // dereference would then fail. The seven values are added before the tests run.
    static const std::string &pathOf(Archive archive) { return (*g_archives)[archive]->path(); }

private:
    static void add(Archive archive, const Bytes &bytes) {
        (*g_archives)[archive] = std::make_unique<TempArchive>(bytes);
    }
    // The map holds pointers because TempArchive can be neither copied nor moved.
    static std::map<Archive, std::unique_ptr<TempArchive>> *g_archives;
};

std::map<Archive, std::unique_ptr<TempArchive>> *ToolTest::g_archives = nullptr;

// One run of the tool with everything it should leave behind. The text in what labels a failure,
// since one test runs many cases.
struct Case {
    const char *what;
    Archive archive;
    std::vector<std::string> arguments; // after the archive path
    std::string out;
    std::string errAfterTrace; // all of standard error when the run writes no trace
    int status;
};

// Puts the archive path in front of the arguments, and runTool then puts the program name before
// that. The checks are not fatal, so one bad case reports its output, errors and status together
// and the next case still runs.
void check(const Case &c, const std::string &path) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), path);
    CommandResult r = runTool(arguments);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(afterTrace(r.err), c.errAfterTrace) << c.what;
    EXPECT_EQ(r.exitStatus, c.status) << c.what;
}

// Where an error ends a run, the text before it is expected too. The banner comes before the card
// is looked up, so a missing card still has one, but the name lists are loaded earlier still, so a
// damaged list leaves standard output empty.
TEST_F(ToolTest, DumpsCardScripts) {
    // Words past the end of the data count as 0: card 5 promises 3 commands but holds 14, 2, 7,
    // which gives delay(7, 0) and then two commands numbered 0, shown as empty(). The value 65535
    // means default only as a case value; as an argument or an assigned value it is printed as a
    // number. In card 7 each branch adds two tabs, so the 128th switch stands at 255 tabs and its
    // first case would need 256, where the run stops.
    const Case cases[] = {
        {"worked example", Archive::kStandard, {"CARD", "1"}, cardBanner("1") + kWorkedExampleText, "", 0},
        {"several scripts",
         Archive::kStandard,
         {"CARD", "2"},
         cardBanner("2") + "Stream Type 0:\n\tdrawBitmap(1);\nStream Type 1:\nStream Type 9:\n"
                           "\tlampLit = 65535;\n\tflicker();\n\tplaySound(12, 256, 0);\n",
         "",
         0},
        {"nested branches, defaults, empty bodies",
         Archive::kStandard,
         {"CARD", "3"},
         cardBanner("3") + "Stream Type 4:\n"
                           "\tswitch (alpha) {\n"
                           "\t\tcase 1:\n"
                           "\t\t\tswitch (beta) {\n"
                           "\t\t\t\tdefault:\n"
                           "\t\t\t\t\tbreak;\n"
                           "\t\t\t\tcase 2:\n"
                           "\t\t\t\t\tbeta += 1;\n"
                           "\t\t\t\t\tbreak;\n"
                           "\t\t\t\tdefault:\n"
                           "\t\t\t\t\tbreak;\n"
                           "\t\t\t}\n"
                           "\t\t\tbreak;\n"
                           "\t\tcase 0:\n"
                           "\t\t\tbreak;\n"
                           "\t\tdefault:\n"
                           "\t\t\tchangeCursor(4000);\n"
                           "\t\t\tbreak;\n"
                           "\t}\n"
                           "\tdrawBitmap(65535);\n",
         "",
         0},
        {"branch marker not 2",
         Archive::kStandard,
         {"CARD", "4"},
         cardBanner("4") + "Stream Type 1:\n\tswitch (beta) {\n\t\tcase 3:\n\t\t\tbreak;\n\t}\n",
         "WARNING: if-then-else unknown value is not 2!\n",
         0},
        {"data ends early",
         Archive::kStandard,
         {"CARD", "5"},
         cardBanner("5") + "Stream Type 5:\n\tdelay(7, 0);\n\tempty();\n\tempty();\n",
         "",
         0},
        {"numbers without names",
         Archive::kStandard,
         {"CARD", "6"},
         cardBanner("6") +
             "Stream Type 2:\n\tvar_12 = 5;\n\txcmd_3(1, 2);\n\topcode_51(7);\n\tswitch (var_9) {\n\t}\n",
         "",
         0},
        {"nesting too deep",
         Archive::kStandard,
         {"CARD", "7"},
         cardBanner("7") + "Stream Type 0:\n" + nestedOpening(127, 1) + std::string(255, '\t') +
             "switch (alpha) {\n",
         "ERROR: Script nesting too deep!\n",
         1},
        {"no such card",
         Archive::kStandard,
         {"CARD", "9"},
         cardBanner("9"),
         "ERROR: No 'CARD' resource with id 9!\n",
         1},
        {"card row without file row",
         Archive::kBadIndex,
         {"CARD", "1"},
         cardBanner("1"),
         "WARNING: No 'NAME' resource with id 3!\nWARNING: No 'NAME' resource with id 4!\n"
         "ERROR: No 'CARD' resource with id 1!\n",
         1},
        {"no name lists",
         Archive::kWithoutNames,
         {"CARD", "1"},
         cardBanner("1") + "Stream Type 3:\n\tvar_0 = 1;\n\txcmd_0();\n",
         "WARNING: No 'NAME' resource with id 3!\nWARNING: No 'NAME' resource with id 4!\n",
         0},
        {"damaged name list",
         Archive::kDamagedNames,
         {"CARD", "1"},
         "",
         "ERROR: 'NAME' resource 3 is damaged!\n",
         1},
        {"names shared by many numbers",
         Archive::kSharedNames,
         {"CARD", "1"},
         cardBanner("1") + "Stream Type 3:\n\t" + std::string(60, 'v') + " = 1;\n",
         "WARNING: No 'NAME' resource with id 3!\n",
         0},
    };
    for (const Case &c : cases)
        check(c, pathOf(c.archive));
}

TEST_F(ToolTest, DumpsHotspotScripts) {
    // The count decides how many headings appear. Resource 3 claims three hotspots with one
    // record, so hotspots 1 and 2 are printed without scripts, and nothing from the bytes behind
    // the resource may show up in them.
    const Case cases[] = {
        {"several hotspots",
         Archive::kStandard,
         {"HSPT", "1"},
         hotspotBanner("1") + "Hotspot 0:\n\tStream Type 6:\n\t\tenableHotspot(2);\nHotspot 1:\nHotspot 2:\n"
                              "\tStream Type 1:\n\t\tgamma(5);\n\tStream Type 3:\n",
         "",
         0},
        {"no hotspots", Archive::kStandard, {"HSPT", "2"}, hotspotBanner("2"), "", 0},
        {"count larger than the records",
         Archive::kStandard,
         {"HSPT", "3"},
         hotspotBanner("3") +
             "Hotspot 0:\n\tStream Type 2:\n\t\tdisableHotspot(4);\nHotspot 1:\nHotspot 2:\n",
         "",
         0},
        {"no such hotspot resource",
         Archive::kStandard,
         {"HSPT", "9"},
         hotspotBanner("9"),
         "ERROR: No 'HSPT' resource with id 9!\n",
         1},
    };
    for (const Case &c : cases)
        check(c, pathOf(c.archive));
}

// The comparison is case-sensitive and needs all four bytes: CARDS and CARD1 select cards, while
// card and CA select nothing. An unsuitable tag is not an error, so the status stays 0.
TEST_F(ToolTest, TagIsTheFirstFourBytesOfItsArgument) {
    const Case cases[] = {
        {"CARDS", Archive::kStandard, {"CARDS", "1"}, cardBanner("1") + kWorkedExampleText, "", 0},
        {"CARD1", Archive::kStandard, {"CARD1", "1"}, cardBanner("1") + kWorkedExampleText, "", 0},
        {"HSPTs", Archive::kStandard, {"HSPTs", "2"}, hotspotBanner("2"), "", 0},
        {"lower case", Archive::kStandard, {"card", "1"}, kNoScripts, "", 0},
        {"two letters", Archive::kStandard, {"CA", "1"}, kNoScripts, "", 0},
        {"empty", Archive::kStandard, {"", "1"}, kNoScripts, "", 0},
        {"another tag", Archive::kStandard, {"NAME", "3"}, kNoScripts, "", 0},
        // The name lists are loaded before the tag is looked at.
        {"another tag, no name lists",
         Archive::kWithoutNames,
         {"NAME", "3"},
         kNoScripts,
         "WARNING: No 'NAME' resource with id 3!\nWARNING: No 'NAME' resource with id 4!\n",
         0},
    };
    for (const Case &c : cases)
        check(c, pathOf(c.archive));
}

// 70000 - 65536 = 4464, and -1 has its low 16 bits all set, giving 65535. Text without digits
// counts as 0, and text after the digits is ignored. The last two cases expect a number outside
// the range of long to be held at its nearest limit: the low 16 bits of the largest long are
// 65535, those of the smallest are 0.
TEST_F(ToolTest, IdIsTheLow16BitsOfTheNumber) {
    const std::string zero = "Stream Type 0:\n\tstopSound();\n";
    const std::string last = "Stream Type 0:\n\tzipMode();\n";
    const Case cases[] = {
        {"-1", Archive::kStandard, {"CARD", "-1"}, cardBanner("65535") + last, "", 0},
        {"70000",
         Archive::kStandard,
         {"CARD", "70000"},
         cardBanner("4464") + "Stream Type 0:\n\tdelay(4464);\n",
         "",
         0},
        {"abc", Archive::kStandard, {"CARD", "abc"}, cardBanner("0") + zero, "", 0},
        {"trailing text", Archive::kStandard, {"CARD", "65535x"}, cardBanner("65535") + last, "", 0},
        {"beyond any long",
         Archive::kStandard,
         {"CARD", "99999999999999999999"},
         cardBanner("65535") + last,
         "",
         0},
        {"below any long",
         Archive::kStandard,
         {"CARD", "-99999999999999999999"},
         cardBanner("0") + zero,
         "",
         0},
    };
    for (const Case &c : cases)
        check(c, pathOf(c.archive));
}

// Runs the tool with 0, 2, 4 and 5 arguments after the program name; the accepted number is 3.
TEST_F(ToolTest, WrongArgumentCountPrintsUsage) {
    const std::vector<std::vector<std::string>> argumentLists = {
        {}, {"CARD"}, {"CARD", "1", "extra"}, {"CARD", "1", "extra", "more"}};
    for (const std::vector<std::string> &arguments : argumentLists) {
        // Given an archive path first, so a run that opened it would write its trace.
        std::vector<std::string> withPath = arguments;
        // The empty list stays empty, so that one run gets the program name alone.
        if (!arguments.empty())
            withPath.insert(withPath.begin(), pathOf(Archive::kStandard));
        CommandResult r = runTool(withPath);
        EXPECT_EQ(r.out, kUsage) << withPath.size();
        EXPECT_EQ(r.err, "") << withPath.size();
        EXPECT_EQ(r.exitStatus, 1) << withPath.size();
    }
}

// A file that cannot be opened is reported on standard output, while one that opens without the
// expected tag is reported on standard error. Both end with status 1.
TEST_F(ToolTest, FilesThatAreNoArchive) {
    // The parent directory does not exist either, so no file left over from another run can make
    // this path open.
    const std::string missing = testing::TempDir() + "no-such-directory/archive.mhk";
    CommandResult r = runTool({missing, "CARD", "1"});
    EXPECT_EQ(r.out, "Could not open '" + missing + "'\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 1);

    // An empty file has no tag to read and must give the same message as a file with the wrong
    // one.
    for (Archive archive : {Archive::kNotAnArchive, Archive::kEmptyFile}) {
        r = runTool({pathOf(archive), "CARD", "1"});
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ERROR: Could not find tag 'MHWK'!\n");
        EXPECT_EQ(r.exitStatus, 1);
    }
}

TEST_F(ToolTest, WritesTheDirectoryTraceThenTheDump) {
    TempArchive archive(minimalArchive());
    CommandResult r = runTool({archive.path(), "CARD", "1"});
    EXPECT_EQ(r.out, cardBanner("1") + "Stream Type 0:\n\trefreshCard();\n");
    // The file rows can be checked by adding up: data starts at 0x1c = 28, and the sizes 12, 12
    // and 14 put the rows at 28, 40 and 52. The data ends at 66 = 0x42, the absolute offset of the
    // directory. The directory's other offsets count from there: 4 bytes and two 8-byte type rows
    // put the first resource table at 20 = 0x14.
    EXPECT_EQ(r.err, "DEBUG: Absolute Offset = 00000042!\n"
                     "DEBUG: Name List Offset = 002c  Number of Resource Types = 0002!\n"
                     "DEBUG: Type[00]: Tag = 'NAME' ResTable Offset = 0014  NameTable Offset = 001e!\n"
                     "DEBUG: Resources = 0002!\n"
                     "DEBUG: Entry[00]: ID = 0003 (3) Index = 0001!\n"
                     "DEBUG: Entry[01]: ID = 0004 (4) Index = 0002!\n"
                     "DEBUG: Names = 0000!\n"
                     "DEBUG: \n!\n"
                     "DEBUG: Type[01]: Tag = 'CARD' ResTable Offset = 0020  NameTable Offset = 0026!\n"
                     "DEBUG: Resources = 0001!\n"
                     "DEBUG: Entry[00]: ID = 0001 (1) Index = 0003!\n"
                     "DEBUG: Names = 0001!\n"
                     "DEBUG: Entry[00]: Name List Offset = 0000  Index = 0003!\n"
                     "DEBUG: Name = 'hall'!\n"
                     "DEBUG: \n!\n"
                     "DEBUG: File[00]: Offset = 0000001c  DataSize = 000000c  Flags = 00  Unk = 0000!\n"
                     "DEBUG: File[01]: Offset = 00000028  DataSize = 000000c  Flags = 00  Unk = 0000!\n"
                     "DEBUG: File[02]: Offset = 00000034  DataSize = 000000e  Flags = 00  Unk = 0000!\n");
    EXPECT_EQ(r.exitStatus, 0);
}

// How the dump reads a large resource (forward, in small steps) is counted in the dumper's tests;
// here the whole of it reaches standard output.
TEST_F(ToolTest, LargeResourceIsDumpedWhole) {
    // One script of 65535 commands of 60 arguments (about 8 MiB).
    ByteWriter script;
    // Writes the four bytes that stand before a card's scripts by hand, then one script of type 0
    // and its command count, the largest a 16-bit word can hold.
    script.u32be(0).u16be(1).u16be(0).u16be(65535);
    for (uint32 i = 0; i < 65535; i++) {
        script.u16be(1).u16be(60);
        // Sixty arguments of two bytes each, which the dump prints as 0.
        script.zeros(120);
    }
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, script.data());
    TempArchive large(b.build());
    CommandResult largeRun = runTool({large.path(), "CARD", "1"});
    ASSERT_EQ(largeRun.exitStatus, 0);
    // The heading "Stream Type 0:" with its newline is 15 bytes. A command line has 12 bytes up to
    // the parenthesis, 60 digits, 59 separators of two bytes and 3 closing bytes: 12 + 60 + 118 +
    // 3 = 193. Comparing sizes avoids building a second text of over 12 million bytes.
    EXPECT_EQ(largeRun.out.size(), cardBanner("1").size() + 15 + size_t(65535) * 193);
}

// A card whose text is several times the size of the tool's output buffer, and one whose data ends
// right after a count of 65535 scripts nested 127 branches deep: it owes some 3.4 GB of lines.
Bytes archiveWithLargeCards() {
    // Each of the 20000 commands prints as a 22-byte line, 440000 bytes in all, so the output has
    // to be flushed many times during the dump.
    ByteWriter large;
    large.u16be(1).u16be(0).u16be(20000);
    for (int i = 0; i < 20000; i++)
        large.bytes(wordsBE({1, 3, 1, 2, 3}));
    ByteWriter owing;
    owing.u16be(1).u16be(0).u16be(0xFFFF);
    // The level goes from 1 to 253 in steps of two, which makes 127 branches and puts the
    // innermost commands at 255 tabs. One more branch would run into the nesting error instead of
    // owing lines.
    for (int level = 1; level + 2 <= 255; level += 2)
        owing.bytes(wordsBE({8, 2, 0, 0xFFFF, 1, 0xFFFF}));
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 3, nameResource({"gamma"}));
    b.addResource(kTagNAME, 4, nameResource({"alpha"}));
    b.addResource(kTagCARD, 1, card(large.data()));
    b.addResource(kTagCARD, 2, card(owing.data()));
    return b.build();
}

// Failure to write overrides the result the run would otherwise have: even dumps that normally end
// with status 0 must end with 1 and a message naming the cause.
TEST_F(ToolTest, StandardOutputThatCannotBeWrittenEndsWithStatus1) {
    TempArchive large(archiveWithLargeCards());
    // The endings of these two messages are the system's texts for ENOSPC and EBADF.
    const std::string kFull = "ERROR: Could not write to standard output: No space left on device!\n";
    const std::string kClosed = "ERROR: Could not write to standard output: Bad file descriptor!\n";
    // Has no expected output or status: the output cannot be delivered, and the status is 1 for
    // every case.
    struct WriteCase {
        const char *what;
        testing_support::OutputTarget target;
        std::vector<std::string> arguments;
        std::string errAfterTrace;
    };
    using testing_support::OutputTarget;
    const WriteCase cases[] = {
        {"full, card", OutputTarget::kDeviceFull, {pathOf(Archive::kStandard), "CARD", "1"}, kFull},
        {"full, hotspots", OutputTarget::kDeviceFull, {pathOf(Archive::kStandard), "HSPT", "1"}, kFull},
        {"full, no scripts", OutputTarget::kDeviceFull, {pathOf(Archive::kStandard), "NAME", "1"}, kFull},
        {"full, usage", OutputTarget::kDeviceFull, {}, kFull},
        {"full, cannot open",
         OutputTarget::kDeviceFull,
         {testing::TempDir() + "no/such.mhk", "CARD", "1"},
         kFull},
        {"full, many buffers", OutputTarget::kDeviceFull, {large.path(), "CARD", "1"}, kFull},
        // Stops at the first failed write instead of formatting gigabytes into the dead stream.
        {"full, lines owed", OutputTarget::kDeviceFull, {large.path(), "CARD", "2"}, kFull},
        // The message of the error that flushed the text first is not reached.
        {"full, then an error", OutputTarget::kDeviceFull, {pathOf(Archive::kStandard), "CARD", "9"}, kFull},
        {"closed, card", OutputTarget::kClosed, {pathOf(Archive::kStandard), "CARD", "1"}, kClosed},
        {"closed, lines owed", OutputTarget::kClosed, {large.path(), "CARD", "2"}, kClosed},
    };
    for (const WriteCase &c : cases) {
        // These lists already contain the archive path, and runTool has no parameter for the
        // output target, so the program name is added here.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "mohawk-scripts");
        CommandResult r = runCommand(MOHAWK_SCRIPTS_PATH, arguments, c.target);
        // The usage and cannot-open runs write no trace, so for them this compares all of standard
        // error.
        EXPECT_EQ(afterTrace(r.err), c.errAfterTrace) << c.what;
        EXPECT_EQ(r.exitStatus, 1) << c.what;
    }
}

TEST_F(ToolTest, ClosedPipeEndsTheDumpQuietly) {
    TempArchive large(archiveWithLargeCards());
    // Card 1 has a finite text larger than the buffer, and card 2 owes gigabytes. Both must stop
    // once the reader is gone.
    for (const char *id : {"1", "2"}) {
        CommandResult r = runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", large.path(), "CARD", id},
                                     testing_support::OutputTarget::kPipeClosedByReader);
        // The signal ends the process before it can exit by itself, so the signal is checked in
        // place of an exit status.
        EXPECT_EQ(r.signal, SIGPIPE) << id;
        EXPECT_EQ(afterTrace(r.err), "") << id;
    }
}

} // namespace
