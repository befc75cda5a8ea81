// The built mohawk run as a child process on archives of every layout written to temporary
// files: its standard output, standard error and exit status compared with the text a person at the
// console would see, and the bytes it extracts compared with those the archive was built from.

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using testing_support::Bytes;
using testing_support::CommandResult;
using testing_support::mohawk;
using testing_support::MohawkArchiveBuilder;
using testing_support::mohawkUsage;
using testing_support::OldArchiveBuilder;
using testing_support::OldLayout;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::runShell;
using testing_support::shellQuoted;
using testing_support::writeFile;

namespace {

// Expected messages are built by joining onto this array, so one operand of the first plus must
// already be a std::string. That is why most expressions wrap it as std::string(kPrefix), while
// kPrefix + path(...) compiles without the wrapper.
const char kPrefix[] = "mohawk: ";
// The main help is compared as a whole, so a command added to the program, or one reworded,
// reordered or realigned, has to be changed here in the same way. HelpAndVersion expects this same
// text from --help, from -h and from help without an operand.
const char kMainUsage[] =
    "Usage: mohawk COMMAND [OPTION...] [ARGUMENT...]\n"
    "       mohawk --help | --version\n"
    "\n"
    "Reads and writes Mohawk archives (MHWK, Old Mohawk or CSWorld Deluxe layout).\n"
    "\n"
    "Commands:\n"
    "  list     list the resources of archives\n"
    "  check    read every resource of archives and report the damage found\n"
    "  extract  write resources to a file, standard output or a folder\n"
    "  scripts  print the scripts of every card, as text or JSON\n"
    "  assemble write the CARD and HSPT resources of a scripts JSON document\n"
    "  compile  compile the scripts text of cards back into CARD and HSPT resources\n"
    "  xref     cross-reference the variables, commands and card links of scripts\n"
    "  lint     report what the scripts of a title leave broken, unreachable or unused\n"
    "  map      draw the card links as a graph (DOT or SVG)\n"
    "  site     write the scripts as a folder of linked HTML pages\n"
    "  pack     write an archive of the resources of a folder\n"
    "  replace  write an archive with some resources replaced\n"
    "  md5      print the MD5 digests of files\n"
    "  help     show the usage of a command\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Run 'mohawk help COMMAND' for the usage of one command.\n";
// These four strings are computed during static initialisation, before any suite has set up its
// folder, so nothing used here may depend on path() or on the archives written by SetUpTestSuite.
const std::string kListUsage = mohawkUsage("list");
const std::string kExtractUsage = mohawkUsage("extract");
const std::string kMd5Usage = mohawkUsage("md5");
const std::string kHelpUsage = mohawkUsage("help");
// Second line of a usage error. Which of these follows depends on how far the command line was
// understood: without a usable command it is the general hint, and after a known command it is the
// hint of that command.
const char kTryHelp[] = "Try 'mohawk --help'.\n";
const char kTryList[] = "Try 'mohawk list --help'.\n";
const char kTryExtract[] = "Try 'mohawk extract --help'.\n";

// Tags with bytes that cannot be shown, and one whose last byte is zero.
const uint32 kTagOdd = makeTag('\xFF', 'S', 'N', '\x01');
// The zero byte has two faces in the tests: the listing shows this tag as BMP\x00, while on the
// command line the three letters BMP are enough, because a shorter argument is padded with zero
// bytes.
const uint32 kTagBMP = makeTag('B', 'M', 'P', '\0');
const uint32 kTagDATA = makeTag('D', 'A', 'T', 'A');

// A flags byte with the upper bits set and no size bits, and one whose size bits add 3 << 24 bytes.
const uint8 kHighFlags = 0xF8;
// The low bits of 0xFB give 3, and 3 << 24 is 50331648. Added to the four real bytes of a patched
// resource this makes the 50331652 that the listings and the messages about short resources state.
// 0xF8 has those low bits clear, so the size stays what it was.
const uint8 kSizeBitsFlags = 0xFB;

// Large resources of several MiB where the layout's size field allows it; CSWorld Deluxe sizes have
// 20 bits, and that one is the largest it can hold.
const size_t kMhwkLarge = 5 * 1024 * 1024 + 3;
// 0x123456 is 1193046 in decimal, and 0x400001 below is 4194305. The listings in ListsEveryLayout
// spell the sizes out in decimal, so a changed constant needs its line and the total of its
// archive changed as well.
const size_t kMacintoshLarge = 0x123456;
const size_t kWindowsLarge = 0x400001;
const size_t kCSWorldLargest = 0xFFFFF;

// Bytes that differ from their neighbours and repeat only every 128 KiB, so that a dropped, doubled
// or shifted chunk of a copy is noticed.
Bytes pattern(size_t size, uint8 seed) {
    // The first term alone repeats after 256 bytes. The second adds one more after each 512 bytes,
    // so the whole repeats after 512 * 256 = 131072. With seed 1, byte 0 is 1, byte 1 is 32 and
    // byte 512 is 2, since 512 * 31 is a multiple of 256. The cast keeps the low eight bits.
    // Different seeds keep the resources of an archive apart, so that bytes taken from the wrong
    // one are noticed too.
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8)(i * 31 + (i >> 9) + seed);
    return bytes;
}

std::string asText(const Bytes &bytes) {
    // Built from a range, so zero bytes in the data are kept. A string made from a plain char
    // pointer would end at the first of them, and comparisons with captured output would then see
    // too little.
    return std::string(bytes.begin(), bytes.end());
}

// One resource of a test archive and the TAG argument that names it.
struct Resource {
    uint32 tag;
    // Given to the program as it stands, without escapes: the odd tag is passed as its four raw
    // bytes, and BMP as three letters that the program has to pad.
    std::string tagArgument;
    uint16 id;
    Bytes data;
    // Empty stands for a resource without a name, which the MHWK builders add through the call
    // that takes no name. oldArchive() does not read this field.
    std::string name;
};

// The order matters: it is the order of the rows in the directory and in the listing, and tests
// pick resources by position. Index 0 is the named card of 12 bytes, 2 the one whose flags are
// patched and 3 the large one. The sizes add up to 12 + 0 + 5 + 5242883 = 5242900, the total that
// the listing states.
std::vector<Resource> mhwkResources() {
    return {{kTagCARD, "CARD", 1, pattern(12, 1), "entrance hall"},
            {kTagCARD, "CARD", 2, {}, ""},
            {kTagOdd, "\xFFSN\x01", 7, pattern(5, 2), "odd"},
            {kTagDATA, "DATA", 300, pattern(kMhwkLarge, 3), ""}};
}

// The id 40000 does not fit in a signed 16-bit number, so it would come out negative if ids were
// handled as signed somewhere between the directory and the output.
std::vector<Resource> macintoshResources() {
    return {{kTagCARD, "CARD", 1, pattern(10, 4), ""},
            {kTagCARD, "CARD", 2, {}, ""},
            {kTagDATA, "DATA", 40000, pattern(kMacintoshLarge, 5), ""}};
}

// Ids 0 and 65535 are the two ends of the range. Card 3 stands before card 0 on purpose of the
// expected text: listings and index files keep the order of the rows and do not sort by id.
std::vector<Resource> windowsResources() {
    return {{kTagCARD, "CARD", 3, pattern(kWindowsLarge, 6), ""},
            {kTagCARD, "CARD", 0, {}, ""},
            {kTagBMP, "BMP", 65535, pattern(7, 7), ""}};
}

// The largest size the layout can state, 1048575, is followed by an empty resource, so the row
// after the extreme value is checked as well. Together with the three bytes of HSPT the listing
// totals 1048578.
std::vector<Resource> csworldResources() {
    return {{kTagHSPT, "HSPT", 5, pattern(3, 8), ""},
            {kTagDATA, "DATA", 1, pattern(kCSWorldLargest, 9), ""},
            {kTagDATA, "DATA", 2, {}, ""}};
}

// The same resources are laid out again by mhwkBuilder(), from which the JSON and TSV tests take
// the data offsets. A change in how resources are added here has to be made there too, or the
// expected offsets no longer describe this archive.
Bytes mhwkArchive() {
    MohawkArchiveBuilder b;
    for (const Resource &r : mhwkResources()) {
        if (r.name.empty())
            b.addResource(r.tag, r.id, r.data);
        else
            b.addResource(r.tag, r.id, r.data, r.name);
    }
    // The position of the flags byte is asked for after the last resource has been added, so it
    // belongs to the finished layout. Row 2 is the odd tag: it is then listed with flags f8, or
    // 248 in JSON, and still with its size of 5 bytes.
    b.patchU8(b.layout().files[2].flags, kHighFlags);
    return b.build();
}

// Resources of one type follow each other, so a new tag starts a new type.
Bytes oldArchive(OldLayout layout, const std::vector<Resource> &resources) {
    OldArchiveBuilder b(layout);
    if (layout == OldLayout::kCSWorldDeluxe)
        b.typeTableAt(16);
    // For CARD, CARD, BMP this starts a type before the first and the third resource and adds the
    // second to the type already open. The test for i == 0 comes first because there is no element
    // before the first one to compare with. A tag that came back after another one would start a
    // second type of the same tag, so the lists keep equal tags together.
    for (size_t i = 0; i < resources.size(); i++) {
        if (i == 0 || resources[i].tag != resources[i - 1].tag)
            b.type(resources[i].tag);
        b.resource(resources[i].id, resources[i].data);
    }
    return b.build().bytes();
}

// One resource of four bytes whose flags byte states 3 << 24 bytes more than the file holds.
MohawkArchiveBuilder pastEndBuilder() {
    // The builder is returned instead of the bytes, so that a test can ask layout() where the data
    // lies and work out how much of the stated size the file really holds.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 9, pattern(4, 10));
    b.patchU8(b.layout().files[0].flags, kSizeBitsFlags);
    return b;
}

// The single byte 0x2A is an asterisk in ASCII, which is why tests that extract card 1 of this
// archive expect the text "*". Its listing also covers the singular forms "1 resource" and "1
// byte".
Bytes tinyArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {0x2A});
    return b.build();
}

// The directory names the type CARD but has no row for it. Listing it gives a total of zero with
// success, and extracting it into a folder gives an index without rows and no CARD folder.
Bytes archiveWithoutResources() {
    MohawkArchiveBuilder b;
    b.addType(kTagCARD);
    return b.build();
}

// The two bytes of 0x0101 appear in the expected message as version 1.1. The rest of the archive
// is left as built, so the version is the one thing that can be refused.
Bytes unsupportedVersion() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1});
    b.patchU16(b.layout().header.version, 0x0101);
    return b.build();
}

// Two resource tables of 65535 rows each: more rows than a file of this size can describe.
Bytes damagedDirectory() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1});
    b.addResource(kTagHSPT, 1, {1});
    // The tables keep their single rows and only the counts grow, so the directory claims 2 *
    // 65535 = 131070 rows in a file of a few dozen bytes. The expected outcome is a message about
    // a damaged directory, from list as well as from extract.
    b.patchU16(b.layout().types[0].resourceCount, 0xFFFF);
    b.patchU16(b.layout().types[1].resourceCount, 0xFFFF);
    return b.build();
}

Bytes mhwkWithoutRsrc() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1});
    // Only the second tag of the header is spoiled. The file still begins as an MHWK archive does,
    // and the expected answer is nevertheless that it has no known layout, not that it is damaged.
    b.patchU32(b.layout().header.rsrcTag, makeTag('R', 'S', 'R', 'X'));
    return b.build();
}

// No types; padded, since a file that ends with the type count is not taken for this layout.
Bytes emptyCSWorldArchive() {
    return OldArchiveBuilder(OldLayout::kCSWorldDeluxe).build().resize(8).bytes();
}

// Tags with a slash, a backslash and a tab, and names with bytes that cannot be printed.
const uint32 kTagSlash = makeTag('a', '/', '\\', '\t');

// The second name is given with its length: c, a, f, the byte E9, a backslash and a tab make six.
// The names and tags here need escaping in the listing, the tags also in folder names, and the
// sizes 3 and 4 give the 7 bytes of the total.
Bytes oddNamesArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagSlash, 1, pattern(3, 11), "two\nlines");
    b.addResource(kTagOdd, 7, pattern(4, 12), std::string("caf\xE9\\\t", 6));
    return b.build();
}

// A resource whose stated size runs past the end of the file between two whole ones.
MohawkArchiveBuilder mixedBuilder() {
    // The damaged row stands in the middle so that a test can tell whether extraction goes on
    // after it: HSPT 1 must still be written. The patched row again states 50331652 bytes, four
    // real ones plus 3 << 24.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, pattern(5, 13), "first");
    b.addResource(kTagCARD, 9, pattern(4, 10));
    b.addResource(kTagHSPT, 1, pattern(6, 14));
    b.patchU8(b.layout().files[1].flags, kSizeBitsFlags);
    return b;
}

// Two directory rows with the same tag and id.
Bytes twiceArchive() {
    // The two resources differ in both size and content, two bytes against three, so the file that
    // is written shows which of the rows was taken.
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 4, pattern(2, 15));
    b.addResource(kTagCARD, 4, pattern(3, 16));
    return b.build();
}

// Byte-for-byte equality that reports where two long byte strings part, not their whole text.
testing::AssertionResult sameBytes(const std::string &actual, const Bytes &expected) {
    // The shared length is compared first and the sizes afterwards, so output that stops early but
    // is right so far is reported by its size, for example "5 bytes instead of 12". The cast
    // matters where char is signed: the byte FF would otherwise be compared as -1 with 255 and
    // seem different. Two empty strings count as the same.
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++)
        if ((uint8)actual[i] != expected[i])
            return testing::AssertionFailure() << "first difference at byte " << i;
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size();
    return testing::AssertionSuccess();
}

// One run of the program and the three things compared afterwards. The outputs are matched in
// full, so an expected string left empty means that the stream must stay silent.
struct Case {
    // A borrowed pointer, mostly to a literal. A caller that builds the text at run time has to
    // keep its string alive until check() returns, as WrongUsage does.
    const char *what;
    std::vector<std::string> arguments; // after the command name
    std::string out;
    std::string err;
    // The cases here follow one scheme: 0 for success, 1 when an archive, a resource or an output
    // fails, even if other results were printed, and 2 when the command line itself is wrong.
    int status;
};

// The three comparisons are expectations, not assertions, so a failing case shows its output, its
// messages and its status together, and the cases after it still run. The text in what tells which
// entry of a table failed.
void check(const Case &c) {
    CommandResult r = mohawk(c.arguments);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exitStatus, c.status) << c.what;
}

// The archives of the cases, written once into a directory of their own, which also takes the
// files that -o writes.
class MohawkCommandTest : public testing::Test {
protected:
    // GoogleTest calls this once for a suite, not for each test. ExtractToFolderTest inherits it,
    // so that suite writes its own set of the same archives into another folder. Tests within a
    // suite share the files and must leave them as they found them.
    static void SetUpTestSuite() {
        g_directory = new std::string(testing_support::makeTempFolder("mohawk-"));
        // An empty folder name ends the set-up here, before path() could turn the names below into
        // files directly under the root directory.
        ASSERT_FALSE(g_directory->empty());
        write("mhwk.mhk", mhwkArchive());
        write("macintosh.mhk", oldArchive(OldLayout::kMacintosh, macintoshResources()));
        write("windows.mhk", oldArchive(OldLayout::kWindows, windowsResources()));
        write("csworld.mhk", oldArchive(OldLayout::kCSWorldDeluxe, csworldResources()));
        write("past-end.mhk", pastEndBuilder().build());
        write("tiny.mhk", tinyArchive());
        write("no-resources.mhk", archiveWithoutResources());
        write("empty-csworld.mhk", emptyCSWorldArchive());
        write("version.mhk", unsupportedVersion());
        write("damaged.mhk", damagedDirectory());
        write("no-rsrc.mhk", mhwkWithoutRsrc());
        write("text.txt", {'n', 'o', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e', '\n'});
        write("empty", {});
        write("odd-names.mhk", oddNamesArchive());
        write("mixed.mhk", mixedBuilder().build());
        write("twice.mhk", twiceArchive());
    }
    static void TearDownTestSuite() {
        // The folder goes first, while its name is still held, and the pointer is cleared last, so
        // that the next suite that inherits this fixture starts from the same state. The test for
        // null covers a set-up that never assigned the name.
        if (g_directory)
            std::filesystem::remove_all(*g_directory);
        delete g_directory;
        g_directory = nullptr;
    }

    // Usable only between the set-up and the tear-down of the suite, since it reads the folder
    // name through the pointer. An empty name gives the folder itself with a slash at the end,
    // which some tests use as a directory argument or to go through its contents.
    static std::string path(const std::string &name) { return *g_directory + "/" + name; }

private:
    static void write(const std::string &name, const Bytes &bytes) { writeFile(path(name), asText(bytes)); }

    static std::string *g_directory;
};

std::string *MohawkCommandTest::g_directory = nullptr;

// Checks the column layout along with the contents. The id is right-aligned in seven places after
// the tag, so an escaped tag such as \xFFSN\x01 pushes the rest of its row to the right instead of
// being cut. A row without a name ends after the flags, with no blanks behind them.
TEST_F(MohawkCommandTest, ListsEveryLayout) {
    const char *const header = "TAG      ID        SIZE  FLAGS  NAME\n";
    // The total adds up the sizes the directory states, not the bytes present: the cut archive
    // counts 50331652 although 38 are held. It is still listed in full on standard output, with
    // the warning on standard error and status 1. The last case reads an archive from the source
    // tree, so changing that example means changing its six rows and the total of 431 bytes here.
    const Case cases[] = {
        {"MHWK",
         {"list", path("mhwk.mhk")},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header +
             "CARD      1          12  00     entrance hall\n"
             "CARD      2           0  00\n"
             "\\xFFSN\\x01      7           5  f8     odd\n"
             "DATA    300     5242883  00\n"
             "4 resources, 5242900 bytes\n",
         "",
         0},
        {"flags with size bits, data past the end of the file",
         {"list", path("past-end.mhk")},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header +
             "CARD      9    50331652  fb  [cut: 38 of 50331652 bytes]\n"
             "1 resource, 50331652 bytes\n",
         std::string(kPrefix) + path("past-end.mhk") +
             ": cut short: 1 resource runs past the end of the file\n",
         1},
        {"one byte",
         {"list", path("tiny.mhk")},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header +
             "CARD      1           1  00\n"
             "1 resource, 1 byte\n",
         "",
         0},
        {"a type without resources",
         {"list", path("no-resources.mhk")},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header + "0 resources, 0 bytes\n",
         "",
         0},
        {"Old Mohawk Macintosh",
         {"list", path("macintosh.mhk")},
         std::string("Layout: Old Mohawk (Macintosh)\n") + header +
             "CARD      1          10  00\n"
             "CARD      2           0  00\n"
             "DATA  40000     1193046  00\n"
             "3 resources, 1193056 bytes\n",
         "",
         0},
        {"Old Mohawk Windows",
         {"list", path("windows.mhk")},
         std::string("Layout: Old Mohawk (Windows)\n") + header +
             "CARD      3     4194305  00\n"
             "CARD      0           0  00\n"
             "BMP\\x00  65535           7  00\n"
             "3 resources, 4194312 bytes\n",
         "",
         0},
        {"CSWorld Deluxe",
         {"list", path("csworld.mhk")},
         std::string("Layout: CSWorld Deluxe\n") + header +
             "HSPT      5           3  00\n"
             "DATA      1     1048575  00\n"
             "DATA      2           0  00\n"
             "3 resources, 1048578 bytes\n",
         "",
         0},
        {"CSWorld Deluxe without types",
         {"list", path("empty-csworld.mhk")},
         std::string("Layout: CSWorld Deluxe\n") + header + "0 resources, 0 bytes\n",
         "",
         0},
        {"the example archive",
         {"list", MOHAWK_SOURCE_DIR "/examples/example.mhk"},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header +
             "NAME      3          59  00\n"
             "NAME      4          58  00\n"
             "CARD      1          72  00     entrance hall\n"
             "CARD      2          84  00     clock tower\n"
             "CARD      3          22  00     cellar\n"
             "HSPT      1         136  00\n"
             "6 resources, 431 bytes\n",
         "",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

// Each resource is fetched twice, once through standard output and once through -o, and both
// copies are compared with the data the archive was built from. The large resources show whether
// chunks are lost on either way, the empty ones whether nothing at all is handled as success.
TEST_F(MohawkCommandTest, ExtractsEveryResourceByteForByte) {
    struct Archive {
        const char *file;
        std::vector<Resource> resources;
    };
    const Archive archives[] = {{"mhwk.mhk", mhwkResources()},
                                {"macintosh.mhk", macintoshResources()},
                                {"windows.mhk", windowsResources()},
                                {"csworld.mhk", csworldResources()}};
    const std::string output = path("extracted");
    for (const Archive &archive : archives) {
        for (const Resource &r : archive.resources) {
            // The comparison reports only a byte position or two sizes, so the trace adds the
            // archive, the tag and the id to a failure.
            SCOPED_TRACE(std::string(archive.file) + " " + r.tagArgument + " " + std::to_string(r.id));
            const std::vector<std::string> arguments = {"extract", path(archive.file), r.tagArgument,
                                                        std::to_string(r.id)};

            CommandResult toStdout = mohawk(arguments);
            EXPECT_TRUE(sameBytes(toStdout.out, r.data));
            EXPECT_EQ(toStdout.err, "");
            EXPECT_EQ(toStdout.exitStatus, 0);

            std::vector<std::string> withFile = arguments;
            // The option goes after the operands, on a copy of the arguments of the first run, so
            // the two runs differ in nothing but their destination.
            withFile.insert(withFile.end(), {"-o", output});
            CommandResult toFile = mohawk(withFile);
            EXPECT_EQ(toFile.out, "");
            EXPECT_EQ(toFile.err, "");
            EXPECT_EQ(toFile.exitStatus, 0);
            EXPECT_TRUE(sameBytes(readFile(output), r.data));
            // The same output name is used for each resource, and without -f the program refuses a
            // file that exists. If this file stayed, the next round would fail.
            std::filesystem::remove(output);
        }
    }
}

// The argument is cut or padded to four bytes before it is looked up: CARDS finds CARD, and BMP
// finds the tag that ends in a zero byte. Letters are compared exactly, so card finds nothing. The
// id is read as a decimal number, which makes 00001 the same as 1.
TEST_F(MohawkCommandTest, TagIsTheFirstFourBytesOfItsArgumentAndIdAnyDecimalNumber) {
    const std::string card1 = asText(mhwkResources()[0].data);
    const std::string mhwk = path("mhwk.mhk");
    const Case cases[] = {
        {"longer argument", {"extract", mhwk, "CARDS", "1"}, card1, "", 0},
        {"options first", {"extract", "--", mhwk, "CARD", "1"}, card1, "", 0},
        {"leading zeros", {"extract", mhwk, "CARD", "00001"}, card1, "", 0},
        {"exact case",
         {"extract", mhwk, "card", "1"},
         "",
         std::string(kPrefix) + mhwk + ": no 'card' resource with id 1\n",
         1},
        {"shorter argument, padded with zero bytes",
         {"extract", path("windows.mhk"), "BMP", "65535"},
         asText(windowsResources()[2].data),
         "",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, OutputFileIsNeverOverwritten) {
    const std::string existing = path("existing");
    const std::string kept = "kept as it was\n";
    writeFile(existing, kept);
    check({"existing file",
           {"extract", path("mhwk.mhk"), "CARD", "1", "-o", existing},
           "",
           std::string(kPrefix) + existing + ": already exists; use -f to replace it\n",
           1});
    // The message alone would not prove that the file was spared, because it could have been
    // emptied before the refusal. The contents are therefore read back after both attempts.
    EXPECT_EQ(readFile(existing), kept);

    // Even an empty resource leaves an existing file alone.
    check({"empty resource",
           {"extract", path("mhwk.mhk"), "CARD", "2", "-o", existing},
           "",
           std::string(kPrefix) + existing + ": already exists; use -f to replace it\n",
           1});
    EXPECT_EQ(readFile(existing), kept);

    // -f replaces it, through a temporary file that does not stay.
    for (const char *force : {"-f", "--force"}) {
        // The old text is put back before each spelling of the option. Otherwise the second round
        // would find the card already there from the first, and would pass even if --force wrote
        // nothing.
        writeFile(existing, kept);
        check({force, {"extract", path("mhwk.mhk"), "CARD", "1", "-o", existing, force}, "", "", 0});
        EXPECT_EQ(readFile(existing), asText(mhwkResources()[0].data));
    }
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the name begins with .mohawk- and a temporary file was left behind. The whole shared
    // folder is looked through, since the output was written directly into it.
    for (const auto &entry : std::filesystem::directory_iterator(path("")))
        EXPECT_NE(entry.path().filename().string().rfind(".mohawk-", 0), 0u) << entry.path();
    std::filesystem::remove(existing);

    // Only the last part of the path may be new: the folder that is to hold the file is not
    // created for the caller, and the system's own reason ends the message.
    const std::string noDirectory = path("no-such-directory/out");
    check({"file in a missing directory",
           {"extract", path("mhwk.mhk"), "CARD", "1", "-o", noDirectory},
           "",
           std::string(kPrefix) + noDirectory + ": cannot create: No such file or directory\n",
           1});

    // A resource that is not there creates no file.
    const std::string output = path("not-created");
    // The resource is looked up before the output is created, so a wrong id does not leave an
    // empty file behind.
    check({"missing resource",
           {"extract", path("mhwk.mhk"), "CARD", "3", "-o", output},
           "",
           std::string(kPrefix) + path("mhwk.mhk") + ": no 'CARD' resource with id 3\n",
           1});
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, ResourceRunningPastTheEndOfTheFile) {
    // The window starts at the data and states 50331652 bytes; the file holds the data and the
    // directory after it.
    MohawkArchiveBuilder b = pastEndBuilder();
    // Everything from the start of the data to the end of the file counts as held, which is the
    // four bytes of the resource and the directory that follows them, 38 bytes in all. The
    // expected output is cut from the built bytes instead of being written out, so it follows the
    // builder if the layout changes.
    const Bytes file = b.build();
    const size_t dataAt = b.layout().files[0].data;
    const std::string held(file.begin() + dataAt, file.end());
    // The archive is reported cut short first, as every command that opens it reports it.
    const std::string message = std::string(kPrefix) + path("past-end.mhk") +
                                ": cut short: 1 resource runs past the end of the file\n" + kPrefix +
                                path("past-end.mhk") + ": resource 'CARD' 9 ends early: the archive holds " +
                                std::to_string(held.size()) + " of its 50331652 bytes\n";

    // Standard output has already taken what the archive holds when the shortfall shows.
    check({"to standard output", {"extract", path("past-end.mhk"), "CARD", "9"}, held, message, 1});

    const std::string output = path("partial");
    // Unlike standard output, a file can be withdrawn. The messages and the status are the same as
    // above, but the partial file must be gone afterwards.
    check({"to a file", {"extract", path("past-end.mhk"), "CARD", "9", "-o", output}, "", message, 1});
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, ArchivesThatCannotBeRead) {
    const std::string missing = path("no-such-file.mhk");
    const std::string cannotOpen = std::string(kPrefix) + missing + ": No such file or directory\n";
    auto unknownLayout = [](const std::string &file) {
        return std::string(kPrefix) + file + ": not a Mohawk archive of any known layout\n";
    };
    // Three kinds of failure are kept apart by their wording: the system cannot open or read the
    // path, the bytes fit no known layout, or the layout is recognised but its header or directory
    // is refused, which carries the word ERROR. In each of them standard output stays empty. The
    // last two cases open the archive and fail only at the lookup.
    const Case cases[] = {
        {"list, no such file", {"list", missing}, "", cannotOpen, 1},
        {"extract, no such file", {"extract", missing, "CARD", "1"}, "", cannotOpen, 1},
        {"a directory", {"list", path("")}, "", std::string(kPrefix) + path("") + ": Is a directory\n", 1},
        {"text", {"list", path("text.txt")}, "", unknownLayout(path("text.txt")), 1},
        {"empty file", {"extract", path("empty"), "CARD", "1"}, "", unknownLayout(path("empty")), 1},
        {"MHWK without RSRC", {"list", path("no-rsrc.mhk")}, "", unknownLayout(path("no-rsrc.mhk")), 1},
        {"unsupported version",
         {"list", path("version.mhk")},
         "",
         std::string(kPrefix) + path("version.mhk") + ": ERROR: Unsupported Mohawk resource version 1.1!\n",
         1},
        {"damaged directory",
         {"extract", path("damaged.mhk"), "CARD", "1"},
         "",
         std::string(kPrefix) + path("damaged.mhk") + ": ERROR: Resource directory is damaged!\n",
         1},
        {"missing id",
         {"extract", path("mhwk.mhk"), "CARD", "3"},
         "",
         std::string(kPrefix) + path("mhwk.mhk") + ": no 'CARD' resource with id 3\n",
         1},
        {"missing tag, old layout",
         {"extract", path("windows.mhk"), "HSPT", "3"},
         "",
         std::string(kPrefix) + path("windows.mhk") + ": no 'HSPT' resource with id 3\n",
         1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, WrongUsage) {
    const std::string mhwk = path("mhwk.mhk");
    const std::string output = path("never-written");
    // Leaves out what is the same for every wrong command line: the loop below adds the prefix, an
    // empty standard output and status 2.
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
        const char *tryLine;
    };
    // Some refusals depend on position. -1 is taken as an option, but after -- it is an operand
    // and so a bad id. In -vx the v is accepted and the x is named. A -v before the command is
    // allowed by itself, so -v alone complains about the missing command. A near miss such as lsit
    // gets a suggestion, while tsil is too far from list to get one. The id with twenty digits is
    // larger than a 64-bit number can hold.
    const UsageCase cases[] = {
        {{}, "no command given", kTryHelp},
        {{"show", mhwk}, "unknown command 'show'", kTryHelp},
        {{"list"}, "list takes at least one ARCHIVE", kTryList},
        {{"extract", mhwk, "CARD"}, "extract takes ARCHIVE TAG ID [TAG ID...]", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "2"}, "extract takes ARCHIVE TAG ID [TAG ID...]", kTryExtract},
        {{"extract", mhwk, "CARD", "70000", "-o", output},
         "ID must be a number from 0 to 65535, not '70000'",
         kTryExtract},
        {{"extract", mhwk, "CARD", "65536"}, "ID must be a number from 0 to 65535, not '65536'", kTryExtract},
        {{"extract", mhwk, "CARD", "99999999999999999999"},
         "ID must be a number from 0 to 65535, not '99999999999999999999'",
         kTryExtract},
        {{"extract", mhwk, "CARD", "abc"}, "ID must be a number from 0 to 65535, not 'abc'", kTryExtract},
        {{"extract", mhwk, "CARD", "1x"}, "ID must be a number from 0 to 65535, not '1x'", kTryExtract},
        {{"extract", mhwk, "CARD", ""}, "ID must be a number from 0 to 65535, not ''", kTryExtract},
        {{"extract", mhwk, "CARD", "-1"}, "unknown option '-1'", kTryExtract},
        {{"extract", "--", mhwk, "CARD", "-1"}, "ID must be a number from 0 to 65535, not '-1'", kTryExtract},
        {{"list", "-x", mhwk}, "unknown option '-x'", kTryList},
        {{"list", mhwk, "-o", output}, "unknown option '-o'", kTryList},
        {{"list", mhwk, "--verbose=yes"}, "option --verbose takes no value", kTryList},
        {{"list", mhwk, "--help=1"}, "option --help takes no value", kTryList},
        {{"list", mhwk, "--verb"}, "unknown option '--verb'", kTryList},
        {{"list", mhwk, "-vx"}, "unknown option '-x'", kTryList},
        {{"extract", mhwk, "CARD", "1", "-o"}, "option -o needs a FILE", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "-vo"}, "option -o needs a FILE", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "--output"}, "option --output needs a FILE", kTryExtract},
        {{"-o", output, "list", mhwk}, "option '-o' goes after the COMMAND", kTryHelp},
        {{"--json", "list", mhwk}, "option '--json' goes after the COMMAND", kTryHelp},
        {{"-v", "md5", mhwk}, "unknown option '-v'", "Try 'mohawk md5 --help'.\n"},
        {{"-v"}, "no command given", kTryHelp},
        {{"lsit", mhwk}, "unknown command 'lsit'; did you mean 'list'?", kTryHelp},
        {{"extrat", mhwk}, "unknown command 'extrat'; did you mean 'extract'?", kTryHelp},
        {{"mapp", mhwk}, "unknown command 'mapp'; did you mean 'map'?", kTryHelp},
        {{"md", mhwk}, "unknown command 'md'; did you mean 'md5'?", kTryHelp},
        {{"lists", mhwk}, "unknown command 'lists'; did you mean 'list'?", kTryHelp},
        {{"tsil", mhwk}, "unknown command 'tsil'", kTryHelp},
        {{"help", "scirpts"},
         "unknown command 'scirpts'; did you mean 'scripts'?",
         "Try 'mohawk help --help'.\n"},
    };
    for (const UsageCase &c : cases) {
        // The label is the command line itself, each argument in quotes so that an empty one still
        // shows as ''. The string is declared outside the call because the case holds just a
        // pointer to its characters.
        std::string what;
        for (const std::string &argument : c.arguments)
            what += " '" + argument + "'";
        check({what.c_str(), c.arguments, "", std::string(kPrefix) + c.message + "\n" + c.tryLine, 2});
    }
    // Some of the cases name an output file along with their mistake. None of them may get as far
    // as creating it.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, HelpAndVersion) {
    // The number comes from the build through a macro, so a new version needs no change in this
    // test.
    const std::string version = std::string("mohawk ") + MOHAWK_VERSION + "\n";
    // Help is a success and goes to standard output, while a wrong request for help goes to
    // standard error with status 2. In the case with operands a and b, the -h wins and neither
    // name is opened as an archive. --version belongs to the program as a whole, so after a
    // command it is an unknown option.
    const Case cases[] = {
        {"--help", {"--help"}, kMainUsage, "", 0},
        {"-h", {"-h"}, kMainUsage, "", 0},
        {"help", {"help"}, kMainUsage, "", 0},
        {"--version", {"--version"}, version, "", 0},
        {"-V", {"-V"}, version, "", 0},
        {"list --help", {"list", "--help"}, kListUsage, "", 0},
        {"help list", {"help", "list"}, kListUsage, "", 0},
        {"-h after operands", {"extract", "a", "b", "-h"}, kExtractUsage, "", 0},
        {"help extract", {"help", "extract"}, kExtractUsage, "", 0},
        {"md5 -h", {"md5", "-h"}, kMd5Usage, "", 0},
        {"help md5", {"help", "md5"}, kMd5Usage, "", 0},
        {"help help", {"help", "help"}, kHelpUsage, "", 0},
        {"help -h", {"help", "-h"}, kHelpUsage, "", 0},
        {"help of an unknown command",
         {"help", "show"},
         "",
         std::string(kPrefix) + "unknown command 'show'\nTry 'mohawk help --help'.\n",
         2},
        {"help of two commands",
         {"help", "list", "md5"},
         "",
         std::string(kPrefix) + "help takes at most one COMMAND\nTry 'mohawk help --help'.\n",
         2},
        {"--version after a command",
         {"list", "--version"},
         "",
         std::string(kPrefix) + "unknown option '--version'\n" + kTryList,
         2},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, VerboseShowsTheDirectoryTrace) {
    // The numbers belong together. The one data byte lies at 0x1c, so the directory after it
    // starts at 0x1d. Within the directory the resource table at 0x0c takes six bytes, a count of
    // two and one row of four, which puts the name table at 0x12. That table is just its count of
    // two bytes, so the name list offset is 0x14. A change to tinyArchive() shifts these values.
    const std::string trace = "mohawk: DEBUG: Absolute Offset = 0000001d!\n"
                              "mohawk: DEBUG: Name List Offset = 0014  Number of Resource Types = 0001!\n"
                              "mohawk: DEBUG: Type[00]: Tag = 'CARD' ResTable Offset = 000c  "
                              "NameTable Offset = 0012!\n"
                              "mohawk: DEBUG: Resources = 0001!\n"
                              "mohawk: DEBUG: Entry[00]: ID = 0001 (1) Index = 0001!\n"
                              "mohawk: DEBUG: Names = 0000!\n"
                              "mohawk: DEBUG: \n!\n"
                              "mohawk: DEBUG: File[00]: Offset = 0000001c  DataSize = 0000001  "
                              "Flags = 00  Unk = 0000!\n";
    const std::string tiny = path("tiny.mhk");
    const std::string tinyTrace = testing_support::namingArchive(tiny, trace);
    // The trace goes to standard error, so the listing or the extracted byte on standard output is
    // the same as without -v. It comes before the message about a missing resource, as the
    // directory is read before the lookup. In -vo- the letters are grouped and the last dash is
    // the value of -o, meaning standard output.
    const Case cases[] = {
        {"list",
         {"list", "-v", tiny},
         "Layout: Mohawk (MHWK/RSRC)\nTAG      ID        SIZE  FLAGS  NAME\nCARD      1           1  00\n"
         "1 resource, 1 byte\n",
         tinyTrace,
         0},
        {"extract", {"extract", tiny, "CARD", "1", "-v"}, "*", tinyTrace, 0},
        {"before the command", {"--verbose", "extract", tiny, "CARD", "1"}, "*", tinyTrace, 0},
        {"grouped", {"extract", "-vo-", tiny, "CARD", "1"}, "*", tinyTrace, 0},
        {"missing resource",
         {"extract", tiny, "-v", "CARD", "2"},
         "",
         tinyTrace + "mohawk: " + tiny + ": no 'CARD' resource with id 2\n",
         1},
        {"old layout",
         {"list", path("empty-csworld.mhk"), "-v"},
         "Layout: CSWorld Deluxe\nTAG      ID        SIZE  FLAGS  NAME\n0 resources, 0 bytes\n",
         "mohawk: " + path("empty-csworld.mhk") +
             ": DEBUG: CSWorld Deluxe File: Number of Resource Types = 0000!\n",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, StandardOutputThatCannotBeWritten) {
    // exec replaces the shell with the program, so the status that comes back is the program's
    // own. The path is put between single quotes and must not contain one itself.
    const std::string command = std::string("exec '") + MOHAWK_PATH + "' ";
    const std::string failure =
        std::string(kPrefix) + "standard output: cannot write: No space left on device\n";
    // Besides the listing and the extracted bytes this covers help and version texts, which are
    // short enough to sit in a buffer until the end, so that the failure may show only when they
    // are flushed. The plain words are wrapped as std::string because the elements of a braced
    // list in a range-for must share one type.
    for (const std::string &arguments :
         {"list '" + path("mhwk.mhk") + "'", "extract '" + path("mhwk.mhk") + "' CARD 1",
          std::string("--help"), std::string("-V"), std::string("list -h"), std::string("help list"),
          std::string("help")}) {
        // Writing to /dev/full fails with the error for a full device, without needing a full
        // disk. The shell makes the redirection, so nothing arrives in the captured output and the
        // message is all there is to see.
        CommandResult r = runCommand("/bin/sh", {"sh", "-c", command + arguments + " >/dev/full"});
        EXPECT_EQ(r.out, "") << arguments;
        EXPECT_EQ(r.err, failure) << arguments;
        EXPECT_EQ(r.exitStatus, 1) << arguments;
    }
}

// The cross-reference's reports are written a block at a time: a write that fails is reported once,
// after the archive's own warnings (this one has no name lists), and nothing is written after it.
TEST_F(MohawkCommandTest, CrossReferenceToStandardOutputThatCannotBeWritten) {
    const std::string archive = path("mhwk.mhk");
    // The order is part of the expectation: first the two warnings given while the archive is
    // read, then a single line about the output. A second report of the same failure, from a later
    // block or at the end, would make the text differ.
    const std::string failure = kPrefix + archive + ": WARNING: No 'NAME' resource with id 3!\n" + kPrefix +
                                archive + ": WARNING: No 'NAME' resource with id 4!\n" + kPrefix +
                                "standard output: cannot write: No space left on device\n";
    for (const char *command : {"xref", "xref --json", "map"}) {
        CommandResult r = runCommand("/bin/sh", {"sh", "-c",
                                                 std::string("exec '") + MOHAWK_PATH + "' " + command + " '" +
                                                     archive + "' >/dev/full"});
        EXPECT_EQ(r.err, failure) << command;
        EXPECT_EQ(r.exitStatus, 1) << command;
    }
}

// With more than one archive, each listing gets its path as a heading and a blank line goes
// between two listings. An archive that cannot be read leaves neither heading nor blank line on
// standard output, so the good ones look as if they had been given alone. One failure is enough
// for status 1, wherever it stands in the list.
TEST_F(MohawkCommandTest, ListsSeveralArchivesAndGoesOnPastOnesThatFail) {
    const std::string tiny = path("tiny.mhk");
    const std::string csworld = path("empty-csworld.mhk");
    const std::string missing = path("no-such-file.mhk");
    const std::string header = "TAG      ID        SIZE  FLAGS  NAME\n";
    // The listing as it is printed for this archive alone, without a heading. The cases put the
    // path line in front and the blank line between.
    const std::string tinyListing =
        "Layout: Mohawk (MHWK/RSRC)\n" + header + "CARD      1           1  00\n1 resource, 1 byte\n";
    const std::string csworldListing = "Layout: CSWorld Deluxe\n" + header + "0 resources, 0 bytes\n";
    const Case cases[] = {
        {"two",
         {"list", tiny, csworld},
         tiny + ":\n" + tinyListing + "\n" + csworld + ":\n" + csworldListing,
         "",
         0},
        {"the same one twice",
         {"list", tiny, "--", tiny},
         tiny + ":\n" + tinyListing + "\n" + tiny + ":\n" + tinyListing,
         "",
         0},
        {"failures before, between and after",
         {"list", missing, tiny, path("version.mhk"), csworld, path("text.txt")},
         tiny + ":\n" + tinyListing + "\n" + csworld + ":\n" + csworldListing,
         std::string(kPrefix) + missing + ": No such file or directory\n" + kPrefix + path("version.mhk") +
             ": ERROR: Unsupported Mohawk resource version 1.1!\n" + kPrefix + path("text.txt") +
             ": not a Mohawk archive of any known layout\n",
         1},
        {"a damaged directory among good archives",
         {"list", path("damaged.mhk"), tiny},
         tiny + ":\n" + tinyListing,
         std::string(kPrefix) + path("damaged.mhk") + ": ERROR: Resource directory is damaged!\n",
         1},
        {"every one fails",
         {"list", missing, missing},
         "",
         std::string(kPrefix) + missing + ": No such file or directory\n" + kPrefix + missing +
             ": No such file or directory\n",
         1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, TagsAndNamesAreListedAsTheyAreTyped) {
    // Escapes are written as two upper-case hex digits, and a backslash is doubled, so the text
    // can be typed back as a TAG. The slash stays as it is in a listing and is escaped only where
    // a tag becomes a folder name. Raw strings keep the backslashes here as they are printed.
    check({"list",
           {"list", path("odd-names.mhk")},
           "Layout: Mohawk (MHWK/RSRC)\n"
           "TAG      ID        SIZE  FLAGS  NAME\n"
           R"(a/\\\x09      1           3  00     two\x0Alines)"
           "\n"
           R"(\xFFSN\x01      7           4  00     caf\xE9\\\x09)"
           "\n2 resources, 7 bytes\n",
           "",
           0});

    const std::string odd = path("odd-names.mhk");
    // The escapes are undone first and the result is then cut to four bytes, so the fifth byte of
    // the long tag is dropped after decoding. Hex digits are accepted in lower case too, and a raw
    // tab works as well as \x09. The message about a missing tag shows it in the escaped form.
    const Case typed[] = {
        {"slash, backslash and tab", {"extract", odd, R"(a/\\\x09)", "1"}, asText(pattern(3, 11)), "", 0},
        {"lowercase hex", {"extract", odd, R"(\xffSN\x01)", "7"}, asText(pattern(4, 12)), "", 0},
        {"the tab as itself", {"extract", odd, "a/\\\\\t", "1"}, asText(pattern(3, 11)), "", 0},
        {"a zero byte typed",
         {"extract", path("windows.mhk"), R"(BMP\x00)", "65535"},
         asText(windowsResources()[2].data),
         "",
         0},
        {"bytes past the fourth are left out",
         {"extract", odd, R"(\xFFSN\x01\x02)", "7"},
         asText(pattern(4, 12)),
         "",
         0},
        {"missing, named as typed",
         {"extract", odd, R"(\x00SND)", "7"},
         "",
         std::string(kPrefix) + odd + R"(: no '\x00SND' resource with id 7)" + "\n",
         1},
    };
    for (const Case &c : typed)
        check(c);

    // In turn: an unknown letter, one hex digit where two are needed, a digit that is not hex, a
    // backslash at the end, and an upper-case X. The fourth is refused although CARD already fills
    // the four bytes, so the whole argument is checked, not just the part that is used.
    for (const char *bad : {R"(CA\q)", R"(CA\x4)", R"(CA\x4G)", R"(CARD\)", R"(\X41)"}) {
        check({bad,
               {"extract", odd, bad, "1"},
               "",
               std::string(kPrefix) + "TAG '" + bad + R"(' has a backslash that is neither \\ nor \xHH)" +
                   "\n" + kTryExtract,
               2});
    }
}

// Standard output a terminal: the raw bytes of a resource go there only when -o - asks for it.
TEST_F(MohawkCommandTest, RawBytesAreRefusedOnATerminal) {
    // The test holds the master side of a new pseudo-terminal, and the commands write to the other
    // side by its name. O_NOCTTY keeps it from becoming the controlling terminal of the test
    // process. Access has to be granted and the pair unlocked before the other side can be opened,
    // hence the order of the next calls.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    // ptsname returns a pointer to storage that a later call may overwrite, so the name is copied
    // at once.
    const std::string device = ptsname(terminal);
    const std::string mhwk = shellQuoted(path("mhwk.mhk"));
    CommandResult refused = runShell("mohawk extract " + mhwk + " CARD 1 >" + device, MOHAWK_PATH);
    EXPECT_EQ(
        refused.err,
        std::string(kPrefix) +
            "not writing a resource's bytes to a terminal; give -o FILE, or -o - to write them there\n");
    EXPECT_EQ(refused.exitStatus, 1);
    // The same command with nothing added but -o -, which is taken as the explicit wish to write
    // there. The bytes go to the terminal and not into the captured output, so just the silence
    // and the status are checked.
    CommandResult asked = runShell("mohawk extract " + mhwk + " CARD 1 -o - >" + device, MOHAWK_PATH);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.exitStatus, 0);
    // The list is text: a terminal takes it.
    EXPECT_EQ(runShell("mohawk list " + mhwk + " >" + device, MOHAWK_PATH).exitStatus, 0);
    // Kept open until the last command has finished, since closing the master hangs up the other
    // side and later writes to it would fail.
    close(terminal);
}

// The builder that mhwkArchive() builds from, for where it laid the data out.
MohawkArchiveBuilder mhwkBuilder() {
    // The flags byte that mhwkArchive() changes is left alone here. That change replaces one byte
    // in place and moves nothing, so the data offsets of this builder hold for the archive on
    // disk.
    MohawkArchiveBuilder b;
    for (const Resource &r : mhwkResources()) {
        if (r.name.empty())
            b.addResource(r.tag, r.id, r.data);
        else
            b.addResource(r.tag, r.id, r.data, r.name);
    }
    return b;
}

TEST_F(MohawkCommandTest, ListAsJsonOrTsvAndFiltered) {
    const std::string mhwk = path("mhwk.mhk");
    const std::string tiny = path("tiny.mhk");
    const MohawkArchiveBuilder b = mhwkBuilder();
    // Gives the offset of a row's data as text, by the row's position in mhwkResources(). The
    // builder is captured by reference and lives until the end of the test.
    auto at = [&b](size_t row) { return std::to_string(b.layout().files[row].data); };
    const std::string header = "Layout: Mohawk (MHWK/RSRC)\nTAG      ID        SIZE  FLAGS  NAME\n";
    // An archive in which no resource passes the filter stays in the JSON with an empty list,
    // while one that cannot be opened is left out and reported on standard error. Flags are a
    // decimal number in JSON and hex digits in TSV, 248 and f8. Filters combine: odd ends in d but
    // is no CARD, and the named card does not end in d, so nothing is left. An empty pattern
    // matches just the resources without a name.
    const Case cases[] = {
        {"json",
         {"list", "--json", tiny, path("no-such-file.mhk"), mhwk, "--tag=\\xFFSN\\x01"},
         "{\n"
         "  \"archives\": [\n"
         "    {\n"
         "      \"path\": \"" +
             tiny +
             "\",\n"
             "      \"layout\": \"Mohawk (MHWK/RSRC)\",\n"
             "      \"resources\": []\n"
             "    },\n"
             "    {\n"
             "      \"path\": \"" +
             mhwk +
             "\",\n"
             "      \"layout\": \"Mohawk (MHWK/RSRC)\",\n"
             "      \"resources\": [\n"
             "        {\n"
             "          \"tag\": \"\\\\xFFSN\\\\x01\",\n"
             "          \"id\": 7,\n"
             "          \"size\": 5,\n"
             "          \"offset\": " +
             at(2) +
             ",\n"
             "          \"flags\": 248,\n"
             "          \"name\": \"odd\"\n"
             "        }\n"
             "      ]\n"
             "    }\n"
             "  ]\n"
             "}\n",
         std::string(kPrefix) + path("no-such-file.mhk") + ": No such file or directory\n",
         1},
        {"tsv",
         {"list", "--tsv", mhwk},
         "tag\tid\tflags\tname\tpath\tsize\toffset\n"
         "CARD\t1\t00\tentrance hall\tCARD/1\t12\t" +
             at(0) +
             "\n"
             "CARD\t2\t00\t\tCARD/2\t0\t" +
             at(1) + "\n" + "\\xFFSN\\x01\t7\tf8\todd\t\\xFFSN\\x01/7\t5\t" + at(2) +
             "\n"
             "DATA\t300\t00\t\tDATA/300\t" +
             std::to_string(kMhwkLarge) + "\t" + at(3) + "\n",
         "",
         0},
        {"one tag",
         {"list", "-tCARD", mhwk},
         header + "CARD      1          12  00     entrance hall\nCARD      2           0  00\n2 resources, "
                  "12 bytes\n",
         "",
         0},
        {"names by a pattern",
         {"list", mhwk, "--name", "[eo]*"},
         header +
             "CARD      1          12  00     entrance hall\n\\xFFSN\\x01      7           5  f8     odd\n2 "
             "resources, 17 bytes\n",
         "",
         0},
        {"both filters", {"list", mhwk, "--name=*d", "-t", "CARD"}, header + "0 resources, 0 bytes\n", "", 0},
        {"an empty pattern: the resources without a name",
         {"list", "--tsv", "--name=", mhwk, "-t", "DATA"},
         "tag\tid\tflags\tname\tpath\tsize\toffset\nDATA\t300\t00\t\tDATA/300\t" +
             std::to_string(kMhwkLarge) + "\t" + at(3) + "\n",
         "",
         0},
        {"tsv of two",
         {"list", "--tsv", mhwk, tiny},
         "",
         std::string(kPrefix) + "list --tsv takes one ARCHIVE\n" + kTryList,
         2},
        {"json and tsv",
         {"list", "--tsv", "--json", mhwk},
         "",
         std::string(kPrefix) + "list takes --json or --tsv, not both\n" + kTryList,
         2},
        {"a bad tag",
         {"list", "-t", "C\\q", mhwk},
         "",
         std::string(kPrefix) + "TAG 'C\\q' has a backslash that is neither \\\\ nor \\xHH\n" + kTryList,
         2},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, ExtractsSeveralResourcesOneAfterTheOther) {
    const std::string mhwk = path("mhwk.mhk");
    const std::string card1 = asText(mhwkResources()[0].data);
    const std::string odd = asText(mhwkResources()[2].data);
    // The pairs are served in the order given and may repeat. Card 2 is empty and adds nothing, so
    // it leaves no trace between the two copies of card 1.
    check({"to standard output",
           {"extract", mhwk, "\\xFFSN\\x01", "7", "CARD", "1", "CARD", "2", "CARD", "1"},
           odd + card1 + card1,
           "",
           0});
    const std::string output = path("several.bin");
    // The option stands between two pairs, which shows that the pairs are collected from the
    // operands on both sides of it.
    check({"to a file", {"extract", mhwk, "CARD", "1", "-o", output, "\\xFFSN\\x01", "7"}, "", "", 0});
    EXPECT_EQ(readFile(output), card1 + odd);
    std::filesystem::remove(output);
    // The pairs are looked up before anything is written. Both missing resources are therefore
    // reported in one run, and card 1, which is there, does not end up in a file of its own.
    check({"one missing: nothing written",
           {"extract", mhwk, "CARD", "1", "CARD", "5", "-o", output, "HSPT", "1"},
           "",
           std::string(kPrefix) + mhwk + ": no 'CARD' resource with id 5\n" + kPrefix + mhwk +
               ": no 'HSPT' resource with id 1\n",
           1});
    EXPECT_FALSE(std::filesystem::exists(output));
    // The same short resource is asked for twice, but the message about it is expected once: the
    // extraction stops at the first one that ends early. The number of bytes held is the size of
    // the file less the offset of the data, taken from two builders that lay out the same archive.
    check({"one ends early: no file",
           {"extract", path("past-end.mhk"), "CARD", "9", "CARD", "9", "-o", output},
           "",
           std::string(kPrefix) + path("past-end.mhk") +
               ": cut short: 1 resource runs past the end of the file\n" + kPrefix + path("past-end.mhk") +
               ": resource 'CARD' 9 ends early: the archive holds " +
               std::to_string(pastEndBuilder().build().size() - pastEndBuilder().layout().files[0].data) +
               " of its 50331652 bytes\n",
           1});
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A name is printed on one line whatever it holds: control bytes as \xHH, a backslash doubled.
TEST_F(MohawkCommandTest, FileNamesWithControlBytesArePrintedEscaped) {
    // The name holds a line feed, a tab and a backslash, which are shown below as \x0A, \x09 and a
    // doubled backslash. Printed raw, the line feed would split a heading or a message in two.
    const std::string odd = path("two\nlines\t\\.mhk");
    const std::string shown = path("two\\x0Alines\\x09\\\\.mhk");
    std::filesystem::copy_file(path("tiny.mhk"), odd);
    const std::string tinyListing = "Layout: Mohawk (MHWK/RSRC)\nTAG      ID        SIZE  FLAGS  NAME\n"
                                    "CARD      1           1  00\n1 resource, 1 byte\n";
    check({"list heading",
           {"list", odd, odd},
           shown + ":\n" + tinyListing + "\n" + shown + ":\n" + tinyListing,
           "",
           0});
    check({"archive message",
           {"extract", odd, "CARD", "5"},
           "",
           std::string(kPrefix) + shown + ": no 'CARD' resource with id 5\n",
           1});
    // The output is the archive that is being read. It is refused like any other file that exists,
    // so the archive is still whole when it is removed below.
    check({"output message",
           {"extract", odd, "CARD", "1", "-o", odd},
           "",
           std::string(kPrefix) + shown + ": already exists; use -f to replace it\n",
           1});
    // Removed so that the next check can get the system's message for a missing file with this
    // name in it, from a command that does not read archives.
    std::filesystem::remove(odd);
    check({"missing file",
           {"md5", odd},
           "",
           std::string(kPrefix) + shown + ": No such file or directory\n",
           1});
}

TEST_F(MohawkCommandTest, StandardInputAndStandardOutput) {
    const std::string tiny = shellQuoted(path("tiny.mhk"));
    const std::string tinyListing = "Layout: Mohawk (MHWK/RSRC)\nTAG      ID        SIZE  FLAGS  NAME\n"
                                    "CARD      1           1  00\n1 resource, 1 byte\n";
    // Messages call it standard input, but the heading of a listing shows the dash as it was
    // typed. The cases with one and several inputs cover both.
    const std::string notAnArchive =
        std::string(kPrefix) + "standard input: not a Mohawk archive of any known layout\n";
    struct ShellCase {
        const char *what;
        std::string script;
        std::string out;
        std::string err;
        int status;
    };
    // A pipe or a FIFO cannot be read out of order, yet must give the same result as a file. The
    // scripts that make a temporary folder save the status in s before rm and exit with it, or the
    // status of rm would hide it. In the case with abc in front, head consumes those three bytes
    // first, so the archive has to be read from the current position and not from the start of the
    // file. With both streams joined, a message must appear between the listings it belongs
    // between.
    const ShellCase cases[] = {
        {"list from a pipe", "cat " + tiny + " | mohawk list -", tinyListing, "", 0},
        {"list from a FIFO",
         "d=$(mktemp -d) && mkfifo \"$d/fifo\" && { cat " + tiny +
             " >\"$d/fifo\" & } && mohawk list - <\"$d/fifo\"; s=$?; "
             "rm -r \"$d\"; exit $s",
         tinyListing, "", 0},
        {"a FIFO by its name",
         "d=$(mktemp -d) && mkfifo \"$d/fifo\" && { cat " + tiny +
             " >\"$d/fifo\" & } && mohawk list \"$d/fifo\"; "
             "s=$?; rm -r \"$d\"; exit $s",
         tinyListing, "", 0},
        {"list from a file redirected to it", "mohawk list - <" + tiny, tinyListing, "", 0},
        {"a redirected file read past its start",
         "d=$(mktemp -d) && { printf abc; cat " + tiny +
             "; } >\"$d/p\" && { head -c 3 >/dev/null; mohawk list -; } <\"$d/p\"; "
             "s=$?; rm -r \"$d\"; exit $s",
         tinyListing, "", 0},
        {"replace from a redirected file",
         "d=$(mktemp -d) && printf x >\"$d/x\" && mohawk replace - -o \"$d/a.mhk\" CARD 1 \"$d/x\" <" + tiny +
             " && mohawk replace " + tiny +
             " -o \"$d/b.mhk\" CARD 1 \"$d/x\" && cmp \"$d/a.mhk\" \"$d/b.mhk\"; "
             "s=$?; rm -r \"$d\"; exit $s",
         "", "", 0},
        {"standard input among files", "cat " + tiny + " | mohawk list " + tiny + " -",
         path("tiny.mhk") + ":\n" + tinyListing + "\n-:\n" + tinyListing, "", 0},
        {"messages in order with the listings on one stream",
         "mohawk list " + tiny + " no-such-file " + tiny + " 2>&1",
         path("tiny.mhk") + ":\n" + tinyListing + std::string(kPrefix) +
             "no-such-file: No such file or directory\n\n" + path("tiny.mhk") + ":\n" + tinyListing,
         "", 1},
        {"extract from a pipe", "cat " + tiny + " | mohawk extract - CARD 1", "*", "", 0},
        {"-o -", "mohawk extract " + tiny + " CARD 1 -o -", "*", "", 0},
        {"--output=-", "cat " + tiny + " | mohawk extract --output=- - CARD 1", "*", "", 0},
        {"not an archive", "cat " + shellQuoted(path("text.txt")) + " | mohawk list -", "", notAnArchive, 1},
        {"nothing at all", "mohawk list - </dev/null", "", notAnArchive, 1},
        {"a missing resource names standard input", "cat " + tiny + " | mohawk extract - CARD 2", "",
         std::string(kPrefix) + "standard input: no 'CARD' resource with id 2\n", 1},
        {"a damaged directory", "cat " + shellQuoted(path("damaged.mhk")) + " | mohawk list -", "",
         std::string(kPrefix) + "standard input: ERROR: Resource directory is damaged!\n", 1},
    };
    for (const ShellCase &c : cases) {
        CommandResult r = runShell(c.script, MOHAWK_PATH);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exitStatus, c.status) << c.what;
    }

    // Every resource of an archive of several MiB, read through standard input.
    for (const Resource &r : mhwkResources()) {
        // The tag holds raw bytes that mean something to neither the shell nor cat, but it is
        // quoted all the same, as the script is one string that the shell splits into words.
        CommandResult piped = runShell("cat " + shellQuoted(path("mhwk.mhk")) + " | mohawk extract - " +
                                           shellQuoted(r.tagArgument) + " " + std::to_string(r.id),
                                       MOHAWK_PATH);
        EXPECT_TRUE(sameBytes(piped.out, r.data)) << r.id;
        EXPECT_EQ(piped.exitStatus, 0);
    }
}

// Every file under a folder, by its path from the folder, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string &folder) {
    // Folders get a marker in place of contents, so a folder left empty shows up as well. Two of
    // these maps can be compared directly, which finds missing, extra and changed files in one
    // step. The folder must exist, since the iterator throws otherwise.
    std::map<std::string, std::string> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().lexically_relative(folder).string()] =
            entry.is_directory() ? std::string("(folder)") : readFile(entry.path().string());
    return files;
}

// Inherits the archives of the base fixture and adds one folder path for each test. The folder is
// not created here: most tests expect the program to make it, and those that need it beforehand
// create it themselves.
class ExtractToFolderTest : public MohawkCommandTest {
protected:
    // The number rises from test to test, so none of them meets the leftovers of another under the
    // same name.
    void SetUp() override { folder = path("folder-" + std::to_string(g_next++)); }
    // A folder that was never created is no error here, so tests that end without one need no
    // special case.
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string folder;

private:
    // Static because GoogleTest makes a new fixture object for each test; a plain member would
    // start from the same number again.
    static int g_next;
};

int ExtractToFolderTest::g_next = 0;

// The first five columns of list --tsv, without the size and the offset.
const char kIndexHeader[] = "tag\tid\tflags\tname\tpath\n";

TEST_F(ExtractToFolderTest, EveryResourceWithItsIndex) {
    check({"whole archive", {"extract", path("mhwk.mhk"), "-d", folder}, "", "", 0});
    const std::vector<Resource> resources = mhwkResources();
    std::map<std::string, std::string> files = filesUnder(folder);
    // Three folders, four resources and the index make eight. The count is taken before the
    // lookups because operator[] adds an empty entry for a path that is not there. It also catches
    // a missing CARD/2, whose empty contents would otherwise look the same as no file.
    EXPECT_EQ(files.size(), 8u);
    EXPECT_EQ(files["CARD"], "(folder)");
    EXPECT_EQ(files[R"(\xFFSN\x01)"], "(folder)");
    EXPECT_EQ(files["DATA"], "(folder)");
    EXPECT_TRUE(sameBytes(files["CARD/1"], resources[0].data));
    EXPECT_TRUE(sameBytes(files["CARD/2"], resources[1].data));
    EXPECT_TRUE(sameBytes(files[R"(\xFFSN\x01/7)"], resources[2].data));
    EXPECT_TRUE(sameBytes(files["DATA/300"], resources[3].data));
    EXPECT_EQ(files["index.tsv"], std::string(kIndexHeader) + "CARD\t1\t00\tentrance hall\tCARD/1\n"
                                                              "CARD\t2\t00\t\tCARD/2\n"
                                                              R"(\xFFSN\x01)"
                                                              "\t7\tf8\todd\t"
                                                              R"(\xFFSN\x01/7)"
                                                              "\n"
                                                              "DATA\t300\t00\t\tDATA/300\n");
}

TEST_F(ExtractToFolderTest, OneTagIntoAFolderThatIsThere) {
    // An existing folder is accepted as the destination, and what counts is whether the files to
    // be written are already in it. Four entries follow: the CARD folder, its two cards and the
    // index.
    std::filesystem::create_directory(folder);
    check({"CARD", {"extract", "--directory", folder, path("windows.mhk"), "CARD"}, "", "", 0});
    std::map<std::string, std::string> files = filesUnder(folder);
    EXPECT_EQ(files.size(), 4u);
    EXPECT_TRUE(sameBytes(files["CARD/3"], windowsResources()[0].data));
    EXPECT_EQ(files["CARD/0"], "");
    EXPECT_EQ(files["index.tsv"],
              std::string(kIndexHeader) + "CARD\t3\t00\t\tCARD/3\nCARD\t0\t00\t\tCARD/0\n");

    // A second tag into the same folder: its index is there already, so nothing is written.
    check({"again",
           {"extract", path("windows.mhk"), "-d", folder, R"(BMP\x00)"},
           "",
           std::string(kPrefix) + folder + "/index.tsv: already exists; use -f to replace it\n",
           1});
    EXPECT_EQ(filesUnder(folder), files);
}

TEST_F(ExtractToFolderTest, TagsBecomeFileNames) {
    // The folder is given with a slash at the end, and the paths inside it must come out the same
    // as without one.
    check({"escaped", {"extract", path("odd-names.mhk"), "-d", folder + "/"}, "", "", 0});
    std::map<std::string, std::string> files = filesUnder(folder);
    EXPECT_EQ(files.size(), 5u);
    // A slash in a tag would open a further folder level, so it becomes \x2F in the path. The
    // index keeps both forms: the tag column has the plain slash, as a listing does, and the path
    // column the name on disk.
    EXPECT_TRUE(sameBytes(files[R"(a\x2F\\\x09/1)"], pattern(3, 11)));
    EXPECT_TRUE(sameBytes(files[R"(\xFFSN\x01/7)"], pattern(4, 12)));
    EXPECT_EQ(files["index.tsv"], std::string(kIndexHeader) + R"(a/\\\x09)"
                                                              "\t1\t00\t"
                                                              R"(two\x0Alines)"
                                                              "\t"
                                                              R"(a\x2F\\\x09/1)"
                                                              "\n"
                                                              R"(\xFFSN\x01)"
                                                              "\t7\t00\t"
                                                              R"(caf\xE9\\\x09)"
                                                              "\t"
                                                              R"(\xFFSN\x01/7)"
                                                              "\n");
}

TEST_F(ExtractToFolderTest, NothingExistingIsOverwritten) {
    // The file in the way belongs to the second resource. Comparing the whole folder afterwards
    // shows that card 1 was not written either, so the names are checked before the first file is
    // created.
    std::filesystem::create_directories(folder + "/CARD");
    writeFile(folder + "/CARD/2", "kept\n");
    check({"one file there",
           {"extract", path("mhwk.mhk"), "-d", folder},
           "",
           std::string(kPrefix) + folder + "/CARD/2: already exists; use -f to replace it\n",
           1});
    std::map<std::string, std::string> kept = {{"CARD", "(folder)"}, {"CARD/2", "kept\n"}};
    EXPECT_EQ(filesUnder(folder), kept);

    // Only the files to be written count: another tag's file does not stop the extraction.
    check({"another tag", {"extract", path("mhwk.mhk"), "-d", folder, "DATA"}, "", "", 0});
    // The CARD folder with its kept file, the DATA folder with its one resource, and the index,
    // which the refused run before did not leave behind.
    EXPECT_EQ(filesUnder(folder).size(), 5u);

    const std::string file = path("tiny.mhk");
    check({"a file as the folder",
           {"extract", path("mhwk.mhk"), "-d", file},
           "",
           std::string(kPrefix) + file + ": cannot create the folder: Not a directory\n",
           1});
    // One new level is created when needed, but its parent has to be there already, just as with
    // -o.
    const std::string deep = path("no-such-folder/inside");
    check({"a folder in a missing folder",
           {"extract", path("mhwk.mhk"), "-d", deep},
           "",
           std::string(kPrefix) + deep + ": cannot create the folder: No such file or directory\n",
           1});
}

TEST_F(ExtractToFolderTest, ShortResourcesAndRepeatedRowsAreSkipped) {
    MohawkArchiveBuilder b = mixedBuilder();
    // Measured from the data of the short resource to the end of the file, so it includes the HSPT
    // data and the directory behind it.
    const size_t held = b.build().size() - b.layout().files[1].data;
    const std::string shortMessage = "resource 'CARD' 9 ends early: the archive holds " +
                                     std::to_string(held) + " of its 50331652 bytes\n";
    // The short resource is missing from the folder and from the index alike, so the index names
    // only files that exist. The rows before and after it are written in full, and the status of 1
    // tells that something was left out.
    const std::map<std::string, std::string> written = {
        {"CARD", "(folder)"},
        {"CARD/1", asText(pattern(5, 13))},
        {"HSPT", "(folder)"},
        {"HSPT/1", asText(pattern(6, 14))},
        {"index.tsv", std::string(kIndexHeader) + "CARD\t1\t00\tfirst\tCARD/1\nHSPT\t1\t00\t\tHSPT/1\n"}};

    const std::string cutLine = ": cut short: 1 resource runs past the end of the file\n";
    check({"from a file",
           {"extract", path("mixed.mhk"), "-d", folder},
           "",
           kPrefix + path("mixed.mhk") + cutLine + kPrefix + path("mixed.mhk") + ": " + shortMessage,
           1});
    EXPECT_EQ(filesUnder(folder), written);
    // The second run must start without the folder. Its index.tsv would otherwise stop the run
    // before anything is extracted.
    std::filesystem::remove_all(folder);

    // The same archive through a pipe has to give the same files and the same messages, with the
    // words standard input in place of the path.
    CommandResult piped =
        runShell("cat " + shellQuoted(path("mixed.mhk")) + " | mohawk extract - -d " + shellQuoted(folder),
                 MOHAWK_PATH);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, kPrefix + std::string("standard input") + cutLine + kPrefix +
                             "standard input: " + shortMessage);
    EXPECT_EQ(piped.exitStatus, 1);
    EXPECT_EQ(filesUnder(folder), written);
    std::filesystem::remove_all(folder);

    check({"a row twice",
           {"extract", path("twice.mhk"), "-d", folder},
           "",
           std::string(kPrefix) + path("twice.mhk") +
               ": resource 'CARD' 4 stands more than once in the directory; only the first is written\n",
           1});
    // The two bytes of the first row are kept, not the three of the second, and the index has one
    // line for the pair. The repeated row is reported and makes the status 1.
    const std::map<std::string, std::string> first = {
        {"CARD", "(folder)"},
        {"CARD/4", asText(pattern(2, 15))},
        {"index.tsv", std::string(kIndexHeader) + "CARD\t4\t00\t\tCARD/4\n"}};
    EXPECT_EQ(filesUnder(folder), first);
}

TEST_F(ExtractToFolderTest, WrongUsageWritesNothing) {
    const std::string mhwk = path("mhwk.mhk");
    // The first six are mistakes in the command line and give status 2 with the hint for extract.
    // The last two are found only after the archive has been looked at and give status 1. The
    // check after the loop covers both kinds: the folder is created late enough that none of them
    // leaves it behind.
    const Case cases[] = {
        {"-o and -d",
         {"extract", mhwk, "-d", folder, "-o", path("x")},
         "",
         std::string(kPrefix) + "extract takes -o FILE or -d DIR, not both\n" + kTryExtract,
         2},
        {"no DIR",
         {"extract", mhwk, "-d"},
         "",
         std::string(kPrefix) + "option -d needs a DIR\n" + kTryExtract,
         2},
        {"empty DIR",
         {"extract", mhwk, "--directory="},
         "",
         std::string(kPrefix) + "DIR must not be empty\n" + kTryExtract,
         2},
        {"no ARCHIVE",
         {"extract", "-d", folder},
         "",
         std::string(kPrefix) + "extract -d DIR takes ARCHIVE [TAG]\n" + kTryExtract,
         2},
        {"an ID too",
         {"extract", "-d", folder, mhwk, "CARD", "1"},
         "",
         std::string(kPrefix) + "extract -d DIR takes ARCHIVE [TAG]\n" + kTryExtract,
         2},
        {"a bad TAG",
         {"extract", "-d", folder, mhwk, R"(\)"},
         "",
         std::string(kPrefix) + R"(TAG '\' has a backslash that is neither \\ nor \xHH)" + "\n" + kTryExtract,
         2},
        {"a TAG the archive lacks",
         {"extract", "-d", folder, mhwk, "HSPT"},
         "",
         std::string(kPrefix) + mhwk + ": no 'HSPT' resources\n",
         1},
        {"not an archive",
         {"extract", "-d", folder, path("text.txt")},
         "",
         std::string(kPrefix) + path("text.txt") + ": not a Mohawk archive of any known layout\n",
         1},
    };
    for (const Case &c : cases)
        check(c);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(ExtractToFolderTest, AnArchiveWithoutResourcesGivesAnIndexAlone) {
    check({"empty", {"extract", path("no-resources.mhk"), "-d", folder}, "", "", 0});
    // The header line alone, with no CARD folder, although the directory names that type. Having
    // nothing to extract is a success, unlike asking for a TAG that the archive lacks.
    const std::map<std::string, std::string> index = {{"index.tsv", kIndexHeader}};
    EXPECT_EQ(filesUnder(folder), index);
}

} // namespace
