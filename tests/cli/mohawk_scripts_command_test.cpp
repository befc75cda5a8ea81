// `mohawk scripts` run as a child process: its text compared with the runs of mohawk-scripts it stands
// for on every test archive, its files with -o, its JSON parsed and rebuilt into the exact bytes of
// each resource, and its messages and exit status for damaged cards, missing ids, a damaged name
// list, standard input from a pipe and a full disk.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"
#include "tests/support/script_rebuilder.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// Holds the scripts command against a second program, mohawk-scripts, which dumps one resource per
// run: a dump must equal the right runs joined in the right order. The fixture writes the archives
// into a temporary folder shared by its tests, and tests that write output use folder names of
// their own inside it. Since mohawk-scripts reads one layout only, archives in the others are
// repacked through the library first. The JSON form is instead parsed, rebuilt into resources and
// compared with the bytes the library reads.
const std::string kScriptsUsage = mohawkUsage("scripts");
const char kTryScripts[] = "Try 'mohawk scripts --help'.\n";
// For an archive that has neither name list. The expected messages here leave out the archive's
// path; namingArchive() puts it in after the program's name.
const char kNoNames[] = "mohawk: WARNING: No 'NAME' resource with id 3!\n"
                        "mohawk: WARNING: No 'NAME' resource with id 4!\n";
const char kTooDeep6[] = "mohawk: card 6: ERROR: Script nesting too deep!\n";

Bytes asBytes(const std::string &text) {
    return Bytes(text.begin(), text.end());
}

// A resource read through the library: its tag, id, directory name and bytes.
struct StoredResource {
    uint32 tag;
    uint16 id;
    std::string name;
    Bytes bytes;
};

// Reads the resources in the order getNextResource() gives them, until it gives none. An archive
// that cannot be opened fails the expectation and yields an empty list.
std::vector<StoredResource> resourcesOf(const Bytes &archiveBytes) {
    // Declared before the archive so that it is destroyed after it: the archive's resources are
    // read from this file.
    TempFile file(archiveBytes);
    std::unique_ptr<MohawkArchive> archive(createArchive(file.newFile()));
    EXPECT_TRUE(archive);
    std::vector<StoredResource> resources;
    while (archive) {
        ResourceHolder resource(archive->getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        StoredResource stored{
            entry.tag, (uint16)entry.id, std::string(entry.name.c_str(), entry.name.size()), {}};
        byte chunk[4096];
        // A round gives at most one buffer and 0 means the end, so a resource of 5000 bytes takes
        // at least two rounds.
        while (uint32 got = resource.stream()->read(chunk, sizeof chunk))
            stored.bytes.insert(stored.bytes.end(), chunk, chunk + got);
        resources.push_back(stored);
    }
    return resources;
}

// The same resources as an MHWK archive, the one layout mohawk-scripts reads.
Bytes mhwkCopy(const Bytes &archiveBytes) {
    // Keeps the order, tags, ids, names and bytes of the resources. One without a name goes
    // through the overload that takes none.
    MohawkArchiveBuilder builder;
    for (const StoredResource &r : resourcesOf(archiveBytes)) {
        if (r.name.empty())
            builder.addResource(r.tag, r.id, r.bytes);
        else
            builder.addResource(r.tag, r.id, r.bytes, r.name);
    }
    return builder.build();
}

// NAME lists missing; a branch whose marker is not 2 (card 2); a card nested too deeply (3) whose
// hotspots are sound; good cards around them.
Bytes mixedArchive() {
    // After a card's leading words come the script count, the script type, the command count and
    // the commands, each an opcode, an argument count and the arguments. Card 1 is thus one script
    // of type 6 with one command: opcode 1 with the argument 3.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, card(wordsBE({1, 6, 1, 1, 1, 3})), "first");
    // Opcode 8 is the branch, and the 3 after it stands where a 2 belongs. Then come variable 0,
    // one case, its value 1 and an empty command list. The text form warns about the marker; the
    // JSON form shows it without a warning.
    b.addResource(kTagCARD, 2, card(wordsBE({1, 1, 1, 8, 3, 0, 1, 1, 0})));
    // One script of type 1 with switches nested 128 deep, more than the reader accepts. The
    // hotspots of the same card and card 4 must still be dumped after this failure.
    b.addResource(kTagCARD, 3, card(concat({wordsBE({1, 1}), nestedSwitches(128, wordsBE({0}))})));
    b.addResource(kTagHSPT, 3, concat({wordsBE({1}), hotspotRecord(wordsBE({1, 2, 1, 14, 1, 9}))}));
    b.addResource(kTagCARD, 4, card(wordsBE({1, 2, 1, 12, 0})));
    return b.build();
}

// The smallest archive that shows every part of the JSON document: a card with a name, an HSPT
// without a card, an external-command list with bytes that JSON escapes, no variable list.
Bytes tinyArchive() {
    MohawkArchiveBuilder b;
    // Bytes 01 and FF and the quote are escaped in the JSON form, while the text form prints them
    // raw. The second name is empty and must still appear in the list.
    b.addResource(kTagNAME, 3, nameResource({"bell\x01\xff\"", ""}));
    // One script of type 6 with one command: opcode 17, an ignored 9, external command 0, one
    // argument, 4. With the two leading words from card() that makes 10 words, the 20 bytes (hex
    // 14) that the verbose trace gives as its size.
    b.addResource(kTagCARD, 1, card(wordsBE({1, 6, 1, 17, 9, 0, 1, 4})), "hall\xe9");
    b.addResource(kTagHSPT, 2, wordsBE({0}));
    return b.build();
}

CommandResult shell(const std::string &script) {
    return runShell(script, MOHAWK_PATH);
}

// What mohawk-scripts prints for each of the runs, one after the other, and whether any failed.
struct Runs {
    std::string out;
    bool failed = false;
};

// Starts a process per run, with arguments such as ARCHIVE CARD 1. A failed run still adds what it
// printed and does not stop the later ones. Its messages are dropped, so callers state the
// expected ones themselves.
Runs mohawkScripts(const std::string &archive, const std::vector<std::pair<std::string, int>> &runs) {
    Runs result;
    for (const auto &run : runs) {
        CommandResult r = runCommand(MOHAWK_SCRIPTS_PATH,
                                     {"mohawk-scripts", archive, run.first, std::to_string(run.second)});
        result.out += r.out;
        result.failed = result.failed || r.exitStatus != 0;
    }
    return result;
}

// The archives are written once for the whole suite, so no test may change them. path() and
// directory() dereference g_directory, which is null before SetUpTestSuite and after
// TearDownTestSuite; tables that use them must be built inside a test.
class ScriptsCommandTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        g_directory = new std::string(makeTempFolder("mohawk-scripts-"));
        FILE *previousDebug = setDebugOutput(nullptr); // the copies are made through the readers
        for (const auto &archive : scriptTestArchives()) {
            std::string file = fileName(archive.first);
            writeFile(path(file), archive.second);
            writeFile(path("copy-" + file), mhwkCopy(archive.second));
        }
        writeFile(path("mixed.mhk"), mixedArchive());
        writeFile(path("tiny.mhk"), tinyArchive());
        writeFile(path("damaged-names.mhk"), archiveWithDamagedNames());
        setDebugOutput(previousDebug);
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*g_directory);
        delete g_directory;
        g_directory = nullptr;
    }

    // "old layout 1" is written as old-layout-1.mhk.
    static std::string fileName(std::string archiveName) {
        for (char &c : archiveName)
            if (c == ' ')
                c = '-';
        return archiveName + ".mhk";
    }
    static const std::string &directory() { return *g_directory; }
    static std::string path(const std::string &name) { return *g_directory + "/" + name; }
    static std::string example() { return std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk"; }

private:
    static std::string *g_directory;
};

std::string *ScriptsCommandTest::g_directory = nullptr;

// Each test archive, the archive of the same resources that mohawk-scripts reads, the runs of
// mohawk-scripts that `mohawk scripts` stands for, in order, and the messages it writes.
struct Concatenation {
    std::string archive;
    std::string copy;
    std::vector<std::pair<std::string, int>> runs;
    std::string err;
};

// `directory` holds the files that SetUpTestSuite writes.
std::vector<Concatenation> concatenations(const std::string &directory, const std::string &example) {
    const std::vector<std::pair<std::string, int>> oldRuns = {{"CARD", 1}, {"HSPT", 1}, {"CARD", 2}};
    // A card's CARD run comes before its HSPT run. A card that has only hotspots follows all those
    // with a CARD resource, hence HSPT 4 after card 7 in MHWK.mhk.
    std::vector<Concatenation> list = {
        {directory + "/MHWK.mhk",
         directory + "/MHWK.mhk",
         {{"CARD", 1},
          {"HSPT", 1},
          {"CARD", 2},
          {"CARD", 3},
          {"HSPT", 3},
          {"CARD", 5},
          {"CARD", 6},
          {"CARD", 7},
          {"HSPT", 4}},
         kTooDeep6},
        {example, example, {{"CARD", 1}, {"HSPT", 1}, {"CARD", 2}, {"CARD", 3}}, ""},
        {directory + "/mixed.mhk",
         directory + "/mixed.mhk",
         {{"CARD", 1}, {"CARD", 2}, {"CARD", 3}, {"HSPT", 3}, {"CARD", 4}},
         std::string(kNoNames) + "mohawk: card 2: WARNING: if-then-else unknown value is not 2!\n" +
             "mohawk: card 3: ERROR: Script nesting too deep!\n"},
    };
    // The command is given the old layout itself, and mohawk-scripts the repacked copy.
    for (int layout = 0; layout < 3; layout++) {
        std::string file = "old-layout-" + std::to_string(layout) + ".mhk";
        list.push_back({directory + "/" + file, directory + "/copy-" + file, oldRuns, kNoNames});
    }
    return list;
}

TEST_F(ScriptsCommandTest, TextIsTheConcatenationOfTheMohawkScriptsRuns) {
    const std::vector<Concatenation> list = concatenations(directory(), example());
    // The two extra entries are example.mhk and mixed.mhk. An archive added to
    // scriptTestArchives() but not to the table fails here instead of going uncompared.
    ASSERT_EQ(list.size(), scriptTestArchives().size() + 2);
    for (const Concatenation &c : list) {
        SCOPED_TRACE(c.archive);
        Runs expected = mohawkScripts(c.copy, c.runs);
        // Two empty outputs would compare equal and prove nothing.
        ASSERT_FALSE(expected.out.empty());
        CommandResult r = mohawk({"scripts", c.archive});
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, namingArchive(c.archive, c.err));
        // One failed card makes the status 1 although the others are still dumped, as with card 6
        // of MHWK.mhk.
        EXPECT_EQ(r.exitStatus, expected.failed ? 1 : 0);
    }
}

TEST_F(ScriptsCommandTest, TraceOnlyWithVerboseAndOnce) {
    // The external command's name appears with its raw bytes. Card 2 has a hotspot resource
    // without records, so only its heading is printed.
    const std::string text = "\n\nDumping scripts for card 1!\n==================================\n\n"
                             "Stream Type 6:\n\tbell\x01\xff\"(4);\n"
                             "\n\nDumping scripts for card 2 hotspots!\n"
                             "===========================================\n\n";
    const std::string warning = "mohawk: WARNING: No 'NAME' resource with id 4!\n";
    CommandResult quiet = mohawk({"scripts", path("tiny.mhk")});
    EXPECT_EQ(quiet.out, text);
    EXPECT_EQ(quiet.out, mohawkScripts(path("tiny.mhk"), {{"CARD", 1}, {"HSPT", 2}}).out);
    EXPECT_EQ(quiet.err, namingArchive(path("tiny.mhk"), warning));
    EXPECT_EQ(quiet.exitStatus, 0);

    // The directory is read once for both cards.
    const std::string trace =
        "mohawk: DEBUG: Absolute Offset = 00000045!\n"
        "mohawk: DEBUG: Name List Offset = 0038  Number of Resource Types = 0003!\n"
        "mohawk: DEBUG: Type[00]: Tag = 'NAME' ResTable Offset = 001c  NameTable Offset = 0022!\n"
        "mohawk: DEBUG: Resources = 0001!\n"
        "mohawk: DEBUG: Entry[00]: ID = 0003 (3) Index = 0001!\n"
        "mohawk: DEBUG: Names = 0000!\n"
        "mohawk: DEBUG: \n!\n"
        "mohawk: DEBUG: Type[01]: Tag = 'CARD' ResTable Offset = 0024  NameTable Offset = 002a!\n"
        "mohawk: DEBUG: Resources = 0001!\n"
        "mohawk: DEBUG: Entry[00]: ID = 0001 (1) Index = 0002!\n"
        "mohawk: DEBUG: Names = 0001!\n"
        "mohawk: DEBUG: Entry[00]: Name List Offset = 0000  Index = 0002!\n"
        "mohawk: DEBUG: Name = 'hall\xE9'!\n"
        "mohawk: DEBUG: \n!\n"
        "mohawk: DEBUG: Type[02]: Tag = 'HSPT' ResTable Offset = 0030  NameTable Offset = 0036!\n"
        "mohawk: DEBUG: Resources = 0001!\n"
        "mohawk: DEBUG: Entry[00]: ID = 0002 (2) Index = 0003!\n"
        "mohawk: DEBUG: Names = 0000!\n"
        "mohawk: DEBUG: \n!\n"
        "mohawk: DEBUG: File[00]: Offset = 0000001c  DataSize = 0000013  Flags = 00  Unk = 0000!\n"
        "mohawk: DEBUG: File[01]: Offset = 0000002f  DataSize = 0000014  Flags = 00  Unk = 0000!\n"
        "mohawk: DEBUG: File[02]: Offset = 00000043  DataSize = 0000002  Flags = 00  Unk = 0000!\n";
    // The trace goes to standard error and leaves standard output as it was. Its offsets follow
    // from tinyArchive(): the data starts at hex 1c, and the sizes 13, 14 and 2 lead to 2f, 43 and
    // 45. Changing a resource there moves them.
    CommandResult verbose = mohawk({"scripts", "-v", path("tiny.mhk")});
    EXPECT_EQ(verbose.out, text);
    EXPECT_EQ(verbose.err, namingArchive(path("tiny.mhk"), trace + warning));
    EXPECT_EQ(verbose.exitStatus, 0);
}

TEST_F(ScriptsCommandTest, OnlyTheCardsAskedFor) {
    const std::string mhwk = path("MHWK.mhk");
    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, int>> runs;
        std::string err;
        int status;
    };
    // The ids select cards and do not order them: 4 1 1 dumps card 1 once and then card 4. Ids
    // that are not there are reported in ascending order, 8 before 9 although 9 was asked for
    // first; card 3 is still dumped, but the status is 1.
    const Case cases[] = {
        {"in the order of a whole dump, each once",
         {"4", "1", "1"},
         {{"CARD", 1}, {"HSPT", 1}, {"HSPT", 4}},
         "",
         0},
        {"a card without hotspots", {"2"}, {{"CARD", 2}}, "", 0},
        {"ids that have neither resource",
         {"9", "3", "8"},
         {{"CARD", 3}, {"HSPT", 3}},
         "mohawk: no 'CARD' or 'HSPT' resource with id 8\n"
         "mohawk: no 'CARD' or 'HSPT' resource with id 9\n",
         1},
        {"the damaged card among good ones",
         {"7", "6", "5"},
         {{"CARD", 5}, {"CARD", 6}, {"CARD", 7}},
         kTooDeep6,
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"scripts", mhwk};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        CommandResult r = mohawk(arguments);
        EXPECT_EQ(r.out, mohawkScripts(mhwk, c.runs).out);
        EXPECT_EQ(r.err, namingArchive(mhwk, c.err));
        EXPECT_EQ(r.exitStatus, c.status);
    }
}

TEST_F(ScriptsCommandTest, UsageErrors) {
    const std::string tiny = path("tiny.mhk");
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
    // 65536 is one above the largest 16-bit id. Usage errors leave standard output empty and give
    // 2, help goes to standard output with 0, and a file that cannot be opened gives 1 without a
    // pointer to the help.
    const Case cases[] = {
        {{"scripts"}, "", std::string("mohawk: scripts takes ARCHIVE [ID...]\n") + kTryScripts, 2},
        {{"scripts", tiny, "1", "x1"},
         "",
         std::string("mohawk: ID must be a number from 0 to 65535, not 'x1'\n") + kTryScripts,
         2},
        {{"scripts", tiny, "65536"},
         "",
         std::string("mohawk: ID must be a number from 0 to 65535, not '65536'\n") + kTryScripts,
         2},
        {{"scripts", "--json", "-o", path("json-folder"), tiny},
         "",
         std::string("mohawk: --json writes one document to standard output, not to -o DIR\n") + kTryScripts,
         2},
        {{"scripts", "--output=", tiny}, "", std::string("mohawk: DIR must not be empty\n") + kTryScripts, 2},
        {{"scripts", "-j", tiny}, "", std::string("mohawk: unknown option '-j'\n") + kTryScripts, 2},
        {{"scripts", "--help"}, kScriptsUsage, "", 0},
        {{"help", "scripts"}, kScriptsUsage, "", 0},
        {{"scripts", path("missing.mhk")},
         "",
         "mohawk: " + path("missing.mhk") + ": No such file or directory\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        CommandResult r = mohawk(c.arguments);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.status);
    }
    // The combination of --json and -o has to be refused before the folder is created.
    EXPECT_FALSE(std::filesystem::exists(path("json-folder")));
}

TEST_F(ScriptsCommandTest, DamagedNameListStopsEveryCardOnce) {
    const std::string err = "mohawk: ERROR: 'NAME' resource 3 is damaged!\n"
                            "mohawk: no card dumped: the scripts of every card refer to the name lists\n";
    // Neither form may print anything on standard output; with --json that includes the opening of
    // the document.
    for (const char *form : {"--verbose", "--json"}) {
        SCOPED_TRACE(form);
        CommandResult r = mohawk({"scripts", form, path("damaged-names.mhk")});
        EXPECT_EQ(r.out, "");
        const std::string named = namingArchive(path("damaged-names.mhk"), err);
        // With --json the messages stand alone. With --verbose the trace precedes them, so the
        // comparison starts at the first error's line: the position of the error mark in the
        // expected text is the length of what precedes it there, and stepping back that far from
        // the same mark in the output lands on the start of the line. Everything after it must
        // match, so a repeated message fails.
        if (std::string(form) == "--json")
            EXPECT_EQ(r.err, named);
        else
            EXPECT_EQ(r.err.substr(r.err.find(": ERROR") - named.find(": ERROR")), named);
        EXPECT_EQ(r.exitStatus, 1);
    }
}

TEST_F(ScriptsCommandTest, StandardInputFromAPipe) {
    const std::string mhwk = path("MHWK.mhk");
    // A dash takes the place of the archive path and ids may follow it. Going through cat makes
    // the input a pipe; a redirection would hand over the file itself.
    CommandResult piped = shell("cat " + shellQuoted(mhwk) + " | mohawk scripts - 1 4");
    EXPECT_EQ(piped.out, mohawkScripts(mhwk, {{"CARD", 1}, {"HSPT", 1}, {"HSPT", 4}}).out);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.exitStatus, 0);

    CommandResult missing = shell("cat " + shellQuoted(mhwk) + " | mohawk scripts - 8");
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "mohawk: standard input: no 'CARD' or 'HSPT' resource with id 8\n");
    EXPECT_EQ(missing.exitStatus, 1);

    // The document gives the path as it was typed, a dash, while messages say standard input.
    CommandResult json = shell("cat " + shellQuoted(path("tiny.mhk")) + " | mohawk scripts --json -");
    EXPECT_EQ(nlohmann::json::parse(json.out).at("archive").at("path"), "-");
    EXPECT_EQ(json.exitStatus, 0);
}

TEST_F(ScriptsCommandTest, AFullDiskStopsTheRunAtTheFirstCard) {
    const std::string full = "No space left on device";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    // A dash after -o means standard output, so that form fails like the plain one. MHWK.mhk also
    // holds the card nested too deeply, and the expected text lacks its error: the run has to end
    // before it reaches card 6.
    const Case cases[] = {
        {{"scripts", path("MHWK.mhk")}, "mohawk: standard output: cannot write: " + full + "\n"},
        {{"scripts", "-o", "-", example()}, "mohawk: standard output: cannot write: " + full + "\n"},
        {{"scripts", "--json", path("MHWK.mhk")}, "mohawk: standard output: cannot write: " + full + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        CommandResult r = mohawk(c.arguments, OutputTarget::kDeviceFull);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, 1);
    }
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> filesIn(const std::string &folder) {
    // The map sorts by name, so the order in which the folder is listed does not matter, and
    // comparing two maps also shows a file too many.
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = readFile(entry.path().string());
    return files;
}

// The folder is not there before the run. The damaged card 6 still gets a file with what could be
// dumped, the cards after it are written as well, and the status is 1.
TEST_F(ScriptsCommandTest, OneFilePerCardInAFolderItCreates) {
    const std::string folder = path("folder-created");
    const std::string mhwk = path("MHWK.mhk");
    CommandResult r = mohawk({"scripts", "-o", folder, mhwk});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, namingArchive(mhwk, kTooDeep6));
    EXPECT_EQ(r.exitStatus, 1);
    // A file holds the card's own dump followed by its hotspots. Card 4 has hotspots only and
    // still gets a file.
    const std::map<std::string, std::string> expected = {
        {"card-1.txt", mohawkScripts(mhwk, {{"CARD", 1}, {"HSPT", 1}}).out},
        {"card-2.txt", mohawkScripts(mhwk, {{"CARD", 2}}).out},
        {"card-3.txt", mohawkScripts(mhwk, {{"CARD", 3}, {"HSPT", 3}}).out},
        {"card-4.txt", mohawkScripts(mhwk, {{"HSPT", 4}}).out},
        {"card-5.txt", mohawkScripts(mhwk, {{"CARD", 5}}).out},
        // What the text form prints up to the line that was too deep.
        {"card-6.txt", mohawkScripts(mhwk, {{"CARD", 6}}).out},
        {"card-7.txt", mohawkScripts(mhwk, {{"CARD", 7}}).out},
    };
    EXPECT_EQ(filesIn(folder), expected);
    // Checks one file against literal text, since the comparison above would also accept two empty
    // outputs. The 30 characters are two line ends, the 27 of the heading and one more line end.
    EXPECT_EQ(expected.at("card-1.txt").substr(0, 30), "\n\nDumping scripts for card 1!\n");
}

TEST_F(ScriptsCommandTest, SelectedCardsIntoAFolderThatIsThere) {
    const std::string folder = path("folder-there");
    std::filesystem::create_directory(folder);
    // A folder that exists and a slash at its end are both accepted. No card-2.txt may appear, as
    // card 2 was not asked for.
    CommandResult r = mohawk({"scripts", "--output=" + folder + "/", example(), "3", "1"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    const std::map<std::string, std::string> expected = {
        {"card-1.txt", mohawkScripts(example(), {{"CARD", 1}, {"HSPT", 1}}).out},
        {"card-3.txt", mohawkScripts(example(), {{"CARD", 3}}).out},
    };
    EXPECT_EQ(filesIn(folder), expected);
}

TEST_F(ScriptsCommandTest, AFileThatIsThereStopsTheRunBeforeAnythingIsWritten) {
    const std::string folder = path("folder-refused");
    std::filesystem::create_directory(folder);
    // Card 3 is the last one in example.mhk. Checking each file just before writing it would leave
    // card-1.txt and card-2.txt behind; the folder must hold only this file, with its bytes
    // unchanged.
    writeFile(folder + "/card-3.txt", asBytes("keep"));
    CommandResult r = mohawk({"scripts", "-o", folder, example()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mohawk: " + folder + "/card-3.txt: already exists; use -f to replace it\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(filesIn(folder), (std::map<std::string, std::string>{{"card-3.txt", "keep"}}));

    // A file in place of the folder.
    const std::string file = folder + "/card-3.txt";
    CommandResult notAFolder = mohawk({"scripts", "-o", file, example()});
    EXPECT_EQ(notAFolder.err, "mohawk: " + file + ": cannot create the folder: Not a directory\n");
    EXPECT_EQ(notAFolder.exitStatus, 1);
}

// The cards of a document by id, in document order.
std::vector<int> cardIds(const nlohmann::json &document) {
    std::vector<int> ids;
    for (const nlohmann::json &card : document.at("cards"))
        ids.push_back(card.at("id").get<int>());
    return ids;
}

// The document must lose nothing: turned back into resources, it has to give the archive's bytes,
// also for a card whose text dump stops early, such as card 6 of MHWK.mhk, and for the wrong
// branch marker in mixed.mhk.
TEST_F(ScriptsCommandTest, JsonOfEveryTestArchiveRebuildsEveryResource) {
    struct Case {
        std::string archive;
        std::string layout;
        nlohmann::json externalCommandNames;
        nlohmann::json variableNames;
        std::vector<int> ids; // every card, also one that cannot be dumped in full
        std::string err;
        int status;
    };
    // An archive without a name list gives null, which is not the same as an empty list.
    const nlohmann::json none = nullptr;
    const std::vector<Case> cases = {
        {path("MHWK.mhk"),
         "Mohawk (MHWK/RSRC)",
         {"x\"open\"", "x\\close"},
         // Parsed, byte 0xE9 is the code point U+00E9, here in UTF-8.
         {"door\n", "light\xc3\xa9\x01", "clock"},
         {1, 2, 3, 5, 6, 7, 4},
         kTooDeep6,
         1},
        {path("old-layout-0.mhk"), "Old Mohawk (Macintosh)", none, none, {1, 2}, kNoNames, 0},
        {path("old-layout-1.mhk"), "Old Mohawk (Windows)", none, none, {1, 2}, kNoNames, 0},
        {path("old-layout-2.mhk"), "CSWorld Deluxe", none, none, {1, 2}, kNoNames, 0},
        {example(),
         "Mohawk (MHWK/RSRC)",
         {"ringBell", "openDrawer", "showMap", "flickerLight"},
         {"doorOpen", "lampLit", "clockHour", "visitedTower"},
         {1, 2, 3},
         "",
         0},
        {path("mixed.mhk"),
         "Mohawk (MHWK/RSRC)",
         none,
         none,
         {1, 2, 3, 4},
         // The marker of card 2 stands in the JSON: no warning.
         std::string(kNoNames) + "mohawk: card 3: ERROR: Script nesting too deep!\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        CommandResult r = mohawk({"scripts", "--json", c.archive});
        EXPECT_EQ(r.err, namingArchive(c.archive, c.err));
        EXPECT_EQ(r.exitStatus, c.status);
        const nlohmann::json document = nlohmann::json::parse(r.out);
        const nlohmann::json &archive = document.at("archive");
        EXPECT_EQ(archive.at("path"), c.archive);
        EXPECT_EQ(archive.at("layout"), c.layout);
        EXPECT_EQ(archive.at("external_command_names"), c.externalCommandNames);
        EXPECT_EQ(archive.at("variable_names"), c.variableNames);
        EXPECT_EQ(cardIds(document), c.ids);

        // Every CARD and HSPT resource of a card in the document comes back byte for byte, and a
        // card's resource that the archive lacks is null.
        std::map<std::pair<uint32, int>, Bytes> stored;
        std::map<int, std::string> names;
        for (const StoredResource &resource : resourcesOf(asBytes(readFile(c.archive)))) {
            stored[{resource.tag, resource.id}] = resource.bytes;
            // A card is named after its CARD resource, and after its HSPT only if it has no CARD.
            // This works in either order: a CARD overwrites a name taken from an HSPT, and an HSPT
            // leaves a name that is there alone.
            if (resource.tag == kTagCARD || (resource.tag == kTagHSPT && names.count(resource.id) == 0))
                names[resource.id] = resource.name;
        }
        int rebuilt = 0;
        for (const nlohmann::json &card : document.at("cards")) {
            const int id = card.at("id").get<int>();
            SCOPED_TRACE(id);
            const std::string name = card.at("name");
            // The parsed name is UTF-8 and the stored one raw bytes, so they can be equal only for
            // ASCII names. Byte E9, as in tinyArchive(), would come back as the two bytes C3 A9.
            EXPECT_EQ(name, names[id]);
            for (const auto &member :
                 {std::make_pair("card", kTagCARD), std::make_pair("hotspots", kTagHSPT)}) {
                auto found = stored.find({member.second, id});
                if (found == stored.end()) {
                    // A resource that is absent is null; one that is there but empty is an object
                    // with a count of 0.
                    EXPECT_TRUE(card.at(member.first).is_null());
                    continue;
                }
                Bytes bytes = member.second == kTagCARD ? rebuildCardResource(card.at(member.first))
                                                        : rebuildHotspotResource(card.at(member.first));
                EXPECT_TRUE(bytes == found->second) << member.first;
                rebuilt++;
            }
        }
        // Each card has at least one of the two resources, so a lower count means that lookups
        // failed. MHWK.mhk has 7 cards and 9 such resources, as cards 1 and 3 have both.
        EXPECT_GE(rebuilt, (int)c.ids.size());
    }
}

TEST_F(ScriptsCommandTest, JsonDocumentOfASmallArchive) {
    CommandResult r = mohawk({"scripts", "--json", path("tiny.mhk"), "2", "1"});
    EXPECT_EQ(r.err, "mohawk: " + path("tiny.mhk") + ": WARNING: No 'NAME' resource with id 4!\n");
    EXPECT_EQ(r.exitStatus, 0);
    // The ids were given as 2 1, yet card 1 comes first. Its members follow the words of the
    // resource: 1 script, type 6, 1 command, opcode 17, ignored 9, external command 0, 1 argument,
    // 4. Names are written in ASCII with escapes. Card 2 shows a missing resource as null and its
    // empty hotspot list as an object with a count of 0.
    EXPECT_EQ(r.out, "{\n"
                     "  \"archive\": {\n"
                     "    \"path\": \"" +
                         path("tiny.mhk") +
                         "\",\n"
                         "    \"layout\": \"Mohawk (MHWK/RSRC)\",\n"
                         "    \"external_command_names\": [\n"
                         "      \"bell\\u0001\\u00ff\\\"\",\n"
                         "      \"\"\n"
                         "    ],\n"
                         "    \"variable_names\": null\n"
                         "  },\n"
                         "  \"cards\": [\n"
                         "    {\n"
                         "      \"id\": 1,\n"
                         "      \"name\": \"hall\\u00e9\",\n"
                         "      \"card\": {\n"
                         "        \"leading_words\": [51966, 61453],\n"
                         "        \"scripts\": {\n"
                         "          \"count\": 1,\n"
                         "          \"items\": [\n"
                         "            {\n"
                         "              \"type\": 6,\n"
                         "              \"commands\": {\n"
                         "                \"count\": 1,\n"
                         "                \"items\": [\n"
                         "                  {\n"
                         "                    \"opcode\": 17,\n"
                         "                    \"opcode_name\": \"runExternalCommand\",\n"
                         "                    \"ignored\": 9,\n"
                         "                    \"external_command\": 0,\n"
                         "                    \"external_command_name\": \"bell\\u0001\\u00ff\\\"\",\n"
                         "                    \"arguments\": {\n"
                         "                      \"count\": 1,\n"
                         "                      \"items\": [4]\n"
                         "                    }\n"
                         "                  }\n"
                         "                ]\n"
                         "              }\n"
                         "            }\n"
                         "          ]\n"
                         "        },\n"
                         "        \"truncated\": false,\n"
                         "        \"trailing\": \"\"\n"
                         "      },\n"
                         "      \"hotspots\": null\n"
                         "    },\n"
                         "    {\n"
                         "      \"id\": 2,\n"
                         "      \"name\": \"\",\n"
                         "      \"card\": null,\n"
                         "      \"hotspots\": {\n"
                         "        \"records\": {\n"
                         "          \"count\": 0,\n"
                         "          \"items\": []\n"
                         "        },\n"
                         "        \"truncated\": false,\n"
                         "        \"trailing\": \"\"\n"
                         "      }\n"
                         "    }\n"
                         "  ]\n"
                         "}\n");
    // Also guards the literal above: a syntax slip shared by it and the command would pass the
    // comparison but not this.
    EXPECT_TRUE(nlohmann::json::accept(r.out));
}

} // namespace

namespace {

// The README's example of the JSON document is what the command prints.
TEST(ScriptsReadmeTest, JsonExampleIsTheOutput) {
    const std::string readme = readFile(std::string(MOHAWK_SOURCE_DIR) + "/README.md");
    // Must match the README's line to the letter, prompt and build path included. It serves only
    // to find the example; the run below starts the program under test.
    const std::string command = "$ build/default/cli/mohawk scripts --json examples/example.mhk 3\n";
    const size_t start = readme.find(command);
    // Stops the test when the line is not found, because the positions below are counted from it.
    ASSERT_NE(start, std::string::npos);
    const size_t begin = start + command.size();
    const std::string shown = readme.substr(begin, readme.find("```\n", begin) - begin);

    // Run from the source folder because the document repeats the archive path as typed, and the
    // README shows the relative one.
    CommandResult r =
        runShell("cd " + shellQuoted(MOHAWK_SOURCE_DIR) + " && mohawk scripts --json examples/example.mhk 3",
                 MOHAWK_PATH);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(shown, r.out);
}

} // namespace
