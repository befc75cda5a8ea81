// The built mohawk run as a child process on archives of every layout written to temporary
// files: its standard output, standard error and exit status compared with the text a person at the
// console would see, and the bytes it extracts compared with those the archive was built from.

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using testing_support::Bytes;
using testing_support::CommandResult;
using testing_support::MohawkArchiveBuilder;
using testing_support::OldArchiveBuilder;
using testing_support::OldLayout;
using testing_support::runCommand;

namespace {

const char kPrefix[] = "mohawk: ";
const char kMainUsage[] = "Usage: mohawk COMMAND [OPTION...] [ARGUMENT...]\n"
                          "       mohawk --help | --version\n"
                          "\n"
                          "Reads Mohawk archives (MHWK, Old Mohawk or CSWorld Deluxe layout).\n"
                          "\n"
                          "Commands:\n"
                          "  list     list the resources of archives\n"
                          "  extract  write resources to a file, standard output or a folder\n"
                          "  xref     cross-reference the variables, commands and card links of scripts\n"
                          "  map      draw the card links as a graph (DOT or SVG)\n"
                          "  md5      print the MD5 digests of files\n"
                          "  help     show the usage of a command\n"
                          "\n"
                          "  -h, --help     show this help and exit\n"
                          "  -V, --version  show the version and exit\n"
                          "\n"
                          "Run 'mohawk help COMMAND' for the usage of one command.\n";
const char kListUsage[] = "Usage: mohawk list [-v] ARCHIVE...\n"
                          "\n"
                          "Lists the resources of each ARCHIVE in directory order: tag, id, size, flags\n"
                          "and name. ARCHIVE '-' is standard input.\n"
                          "\n"
                          "  -v, --verbose  show the archive's directory trace on standard error\n"
                          "  -h, --help     show this help and exit\n"
                          "\n"
                          "Tags and names show a backslash as \\\\ and every byte that cannot be printed\n"
                          "as \\xHH, the way TAG arguments are typed.\n";
const char kExtractUsage[] = "Usage: mohawk extract [-v] ARCHIVE TAG ID [-o FILE]\n"
                             "       mohawk extract [-v] ARCHIVE -d DIR [TAG]\n"
                             "\n"
                             "Writes the bytes of one resource to standard output or to FILE, or every\n"
                             "resource (of TAG) into DIR as DIR/<TAG>/<ID>, with DIR/index.tsv listing\n"
                             "them. No existing file is overwritten. ARCHIVE '-' is standard input.\n"
                             "\n"
                             "  -o, --output FILE    write the resource to FILE ('-': standard output)\n"
                             "  -d, --directory DIR  write every resource into DIR\n"
                             "  -v, --verbose        show the archive's directory trace on standard error\n"
                             "  -h, --help           show this help and exit\n"
                             "\n"
                             "TAG is taken from its first four bytes, case included; \\xHH stands for any\n"
                             "byte and \\\\ for a backslash. ID is a number from 0 to 65535.\n";
const char kMd5Usage[] = "Usage: mohawk md5 [-n BYTES] FILE...\n"
                         "\n"
                         "Prints the MD5 digest of each FILE in the format of md5sum. FILE '-' is\n"
                         "standard input.\n"
                         "\n"
                         "  -n, --bytes BYTES  digest only the first BYTES bytes of each file\n"
                         "  -h, --help         show this help and exit\n";
const char kHelpUsage[] = "Usage: mohawk help [COMMAND]\n"
                          "\n"
                          "Shows the usage of COMMAND, or the list of commands.\n";
const char kTryHelp[] = "Try 'mohawk --help'.\n";
const char kTryList[] = "Try 'mohawk list --help'.\n";
const char kTryExtract[] = "Try 'mohawk extract --help'.\n";

// Tags with bytes that cannot be shown, and one whose last byte is zero.
const uint32 kTagOdd = makeTag('\xFF', 'S', 'N', '\x01');
const uint32 kTagBMP = makeTag('B', 'M', 'P', '\0');
const uint32 kTagDATA = makeTag('D', 'A', 'T', 'A');

// A flags byte with the upper bits set and no size bits, and one whose size bits add 3 << 24 bytes.
const uint8 kHighFlags = 0xF8;
const uint8 kSizeBitsFlags = 0xFB;

// Large resources of several MiB where the layout's size field allows it; CSWorld Deluxe sizes have
// 20 bits, and that one is the largest it can hold.
const size_t kMhwkLarge = 5 * 1024 * 1024 + 3;
const size_t kMacintoshLarge = 0x123456;
const size_t kWindowsLarge = 0x400001;
const size_t kCSWorldLargest = 0xFFFFF;

// Bytes that differ from their neighbours and repeat only every 128 KiB, so that a dropped, doubled
// or shifted chunk of a copy is noticed.
Bytes pattern(size_t size, uint8 seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++)
        bytes[i] = (uint8)(i * 31 + (i >> 9) + seed);
    return bytes;
}

std::string asText(const Bytes &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// One resource of a test archive and the TAG argument that names it.
struct Resource {
    uint32 tag;
    std::string tagArgument;
    uint16 id;
    Bytes data;
    std::string name;
};

std::vector<Resource> mhwkResources() {
    return {{kTagCARD, "CARD", 1, pattern(12, 1), "entrance hall"},
            {kTagCARD, "CARD", 2, {}, ""},
            {kTagOdd, "\xFFSN\x01", 7, pattern(5, 2), "odd"},
            {kTagDATA, "DATA", 300, pattern(kMhwkLarge, 3), ""}};
}

std::vector<Resource> macintoshResources() {
    return {{kTagCARD, "CARD", 1, pattern(10, 4), ""},
            {kTagCARD, "CARD", 2, {}, ""},
            {kTagDATA, "DATA", 40000, pattern(kMacintoshLarge, 5), ""}};
}

std::vector<Resource> windowsResources() {
    return {{kTagCARD, "CARD", 3, pattern(kWindowsLarge, 6), ""},
            {kTagCARD, "CARD", 0, {}, ""},
            {kTagBMP, "BMP", 65535, pattern(7, 7), ""}};
}

std::vector<Resource> csworldResources() {
    return {{kTagHSPT, "HSPT", 5, pattern(3, 8), ""},
            {kTagDATA, "DATA", 1, pattern(kCSWorldLargest, 9), ""},
            {kTagDATA, "DATA", 2, {}, ""}};
}

Bytes mhwkArchive() {
    MohawkArchiveBuilder b;
    for (const Resource &r : mhwkResources()) {
        if (r.name.empty())
            b.addResource(r.tag, r.id, r.data);
        else
            b.addResource(r.tag, r.id, r.data, r.name);
    }
    b.patchU8(b.layout().files[2].flags, kHighFlags);
    return b.build();
}

// Resources of one type follow each other, so a new tag starts a new type.
Bytes oldArchive(OldLayout layout, const std::vector<Resource> &resources) {
    OldArchiveBuilder b(layout);
    if (layout == OldLayout::kCSWorldDeluxe)
        b.typeTableAt(16);
    for (size_t i = 0; i < resources.size(); i++) {
        if (i == 0 || resources[i].tag != resources[i - 1].tag)
            b.type(resources[i].tag);
        b.resource(resources[i].id, resources[i].data);
    }
    return b.build().bytes();
}

// One resource of four bytes whose flags byte states 3 << 24 bytes more than the file holds.
MohawkArchiveBuilder pastEndBuilder() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 9, pattern(4, 10));
    b.patchU8(b.layout().files[0].flags, kSizeBitsFlags);
    return b;
}

Bytes tinyArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {0x2A});
    return b.build();
}

Bytes archiveWithoutResources() {
    MohawkArchiveBuilder b;
    b.addType(kTagCARD);
    return b.build();
}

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
    b.patchU16(b.layout().types[0].resourceCount, 0xFFFF);
    b.patchU16(b.layout().types[1].resourceCount, 0xFFFF);
    return b.build();
}

Bytes mhwkWithoutRsrc() {
    MohawkArchiveBuilder b;
    b.addResource(kTagCARD, 1, {1});
    b.patchU32(b.layout().header.rsrcTag, makeTag('R', 'S', 'R', 'X'));
    return b.build();
}

// No types; padded, since a file that ends with the type count is not taken for this layout.
Bytes emptyCSWorldArchive() {
    return OldArchiveBuilder(OldLayout::kCSWorldDeluxe).build().resize(8).bytes();
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Byte-for-byte equality that reports where two long byte strings part, not their whole text.
testing::AssertionResult sameBytes(const std::string &actual, const Bytes &expected) {
    size_t common = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < common; i++)
        if ((uint8)actual[i] != expected[i])
            return testing::AssertionFailure() << "first difference at byte " << i;
    if (actual.size() != expected.size())
        return testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size();
    return testing::AssertionSuccess();
}

CommandResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "mohawk");
    return runCommand(MOHAWK_PATH, arguments);
}

struct Case {
    const char *what;
    std::vector<std::string> arguments; // after the command name
    std::string out;
    std::string err;
    int status;
};

void check(const Case &c) {
    CommandResult r = run(c.arguments);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.exitStatus, c.status) << c.what;
}

// The archives of the cases, written once into a directory of their own, which also takes the
// files that -o writes.
class MohawkCommandTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = testing::TempDir() + "mohawk-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr) << "cannot create " << pattern;
        g_directory = new std::string(name.data());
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
    }
    static void TearDownTestSuite() {
        if (g_directory)
            std::filesystem::remove_all(*g_directory);
        delete g_directory;
        g_directory = nullptr;
    }

    static std::string path(const std::string &name) { return *g_directory + "/" + name; }

private:
    static void write(const std::string &name, const Bytes &bytes) { writeFile(path(name), asText(bytes)); }

    static std::string *g_directory;
};

std::string *MohawkCommandTest::g_directory = nullptr;

TEST_F(MohawkCommandTest, ListsEveryLayout) {
    const char *const header = "TAG      ID        SIZE  FLAGS  NAME\n";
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
        {"flags with size bits",
         {"list", path("past-end.mhk")},
         std::string("Layout: Mohawk (MHWK/RSRC)\n") + header +
             "CARD      9    50331652  fb\n"
             "1 resource, 50331652 bytes\n",
         "",
         0},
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
            SCOPED_TRACE(std::string(archive.file) + " " + r.tagArgument + " " + std::to_string(r.id));
            const std::vector<std::string> arguments = {"extract", path(archive.file), r.tagArgument,
                                                        std::to_string(r.id)};

            CommandResult toStdout = run(arguments);
            EXPECT_TRUE(sameBytes(toStdout.out, r.data));
            EXPECT_EQ(toStdout.err, "");
            EXPECT_EQ(toStdout.exitStatus, 0);

            std::vector<std::string> withFile = arguments;
            withFile.insert(withFile.end(), {"-o", output});
            CommandResult toFile = run(withFile);
            EXPECT_EQ(toFile.out, "");
            EXPECT_EQ(toFile.err, "");
            EXPECT_EQ(toFile.exitStatus, 0);
            EXPECT_TRUE(sameBytes(readFile(output), r.data));
            std::filesystem::remove(output);
        }
    }
}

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
         std::string(kPrefix) + "no 'card' resource with id 1 in '" + mhwk + "'\n",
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
           std::string(kPrefix) + "'" + existing + "' already exists; not overwriting it\n",
           1});
    EXPECT_EQ(readFile(existing), kept);

    // Even an empty resource leaves an existing file alone.
    check({"empty resource",
           {"extract", path("mhwk.mhk"), "CARD", "2", "-o", existing},
           "",
           std::string(kPrefix) + "'" + existing + "' already exists; not overwriting it\n",
           1});
    EXPECT_EQ(readFile(existing), kept);
    std::filesystem::remove(existing);

    const std::string noDirectory = path("no-such-directory/out");
    check({"file in a missing directory",
           {"extract", path("mhwk.mhk"), "CARD", "1", "-o", noDirectory},
           "",
           std::string(kPrefix) + "cannot create '" + noDirectory + "': No such file or directory\n",
           1});

    // A resource that is not there creates no file.
    const std::string output = path("not-created");
    check({"missing resource",
           {"extract", path("mhwk.mhk"), "CARD", "3", "-o", output},
           "",
           std::string(kPrefix) + "no 'CARD' resource with id 3 in '" + path("mhwk.mhk") + "'\n",
           1});
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, ResourceRunningPastTheEndOfTheFile) {
    // The window starts at the data and states 50331652 bytes; the file holds the data and the
    // directory after it.
    MohawkArchiveBuilder b = pastEndBuilder();
    const Bytes file = b.build();
    const size_t dataAt = b.layout().files[0].data;
    const std::string held(file.begin() + dataAt, file.end());
    const std::string message = std::string(kPrefix) + "resource 'CARD' 9 ends early: the archive holds " +
                                std::to_string(held.size()) + " of its 50331652 bytes\n";

    // Standard output has already taken what the archive holds when the shortfall shows.
    check({"to standard output", {"extract", path("past-end.mhk"), "CARD", "9"}, held, message, 1});

    const std::string output = path("partial");
    check({"to a file", {"extract", path("past-end.mhk"), "CARD", "9", "-o", output}, "", message, 1});
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, ArchivesThatCannotBeRead) {
    const std::string missing = path("no-such-file.mhk");
    const std::string cannotOpen =
        std::string(kPrefix) + "cannot open '" + missing + "': No such file or directory\n";
    auto unknownLayout = [](const std::string &file) {
        return std::string(kPrefix) + "'" + file + "' is not a Mohawk archive of any known layout\n";
    };
    const Case cases[] = {
        {"list, no such file", {"list", missing}, "", cannotOpen, 1},
        {"extract, no such file", {"extract", missing, "CARD", "1"}, "", cannotOpen, 1},
        {"a directory",
         {"list", path("")},
         "",
         std::string(kPrefix) + "cannot open '" + path("") + "': Is a directory\n",
         1},
        {"text", {"list", path("text.txt")}, "", unknownLayout(path("text.txt")), 1},
        {"empty file", {"extract", path("empty"), "CARD", "1"}, "", unknownLayout(path("empty")), 1},
        {"MHWK without RSRC", {"list", path("no-rsrc.mhk")}, "", unknownLayout(path("no-rsrc.mhk")), 1},
        {"unsupported version",
         {"list", path("version.mhk")},
         "",
         std::string(kPrefix) + "ERROR: Unsupported Mohawk resource version 1.1!\n",
         1},
        {"damaged directory",
         {"extract", path("damaged.mhk"), "CARD", "1"},
         "",
         std::string(kPrefix) + "ERROR: Resource directory is damaged!\n",
         1},
        {"missing id",
         {"extract", path("mhwk.mhk"), "CARD", "3"},
         "",
         std::string(kPrefix) + "no 'CARD' resource with id 3 in '" + path("mhwk.mhk") + "'\n",
         1},
        {"missing tag, old layout",
         {"extract", path("windows.mhk"), "HSPT", "3"},
         "",
         std::string(kPrefix) + "no 'HSPT' resource with id 3 in '" + path("windows.mhk") + "'\n",
         1},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, WrongUsage) {
    const std::string mhwk = path("mhwk.mhk");
    const std::string output = path("never-written");
    struct UsageCase {
        std::vector<std::string> arguments;
        std::string message;
        const char *tryLine;
    };
    const UsageCase cases[] = {
        {{}, "no command given", kTryHelp},
        {{"show", mhwk}, "unknown command 'show'", kTryHelp},
        {{"-v", "list", mhwk}, "unknown command '-v'", kTryHelp},
        {{"list"}, "list takes at least one ARCHIVE", kTryList},
        {{"extract", mhwk, "CARD"}, "extract takes ARCHIVE TAG ID", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "2"}, "extract takes ARCHIVE TAG ID", kTryExtract},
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
        {{"list", mhwk, "--verbose=yes"}, "unknown option '--verbose=yes'", kTryList},
        {{"list", mhwk, "--verb"}, "unknown option '--verb'", kTryList},
        {{"list", mhwk, "-vv"}, "unknown option '-vv'", kTryList},
        {{"extract", mhwk, "CARD", "1", "-o"}, "option -o needs a FILE", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "--output"}, "option --output needs a FILE", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "-o", output, "-o", output}, "option -o given twice", kTryExtract},
        {{"extract", mhwk, "CARD", "1", "-o", output, "--output=" + output},
         "option --output given twice",
         kTryExtract},
        {{"extract", mhwk, "CARD", "1", "-v", "--verbose"}, "option --verbose given twice", kTryExtract},
    };
    for (const UsageCase &c : cases) {
        std::string what;
        for (const std::string &argument : c.arguments)
            what += " '" + argument + "'";
        check({what.c_str(), c.arguments, "", std::string(kPrefix) + c.message + "\n" + c.tryLine, 2});
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(MohawkCommandTest, HelpAndVersion) {
    const std::string version = std::string("mohawk ") + MOHAWK_VERSION + "\n";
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
    const Case cases[] = {
        {"list",
         {"list", "-v", tiny},
         "Layout: Mohawk (MHWK/RSRC)\nTAG      ID        SIZE  FLAGS  NAME\nCARD      1           1  00\n"
         "1 resource, 1 byte\n",
         trace,
         0},
        {"extract", {"extract", tiny, "CARD", "1", "-v"}, "*", trace, 0},
        {"missing resource",
         {"extract", tiny, "-v", "CARD", "2"},
         "",
         trace + "mohawk: no 'CARD' resource with id 2 in '" + tiny + "'\n",
         1},
        {"old layout",
         {"list", path("empty-csworld.mhk"), "-v"},
         "Layout: CSWorld Deluxe\nTAG      ID        SIZE  FLAGS  NAME\n0 resources, 0 bytes\n",
         "mohawk: DEBUG: CSWorld Deluxe File: Number of Resource Types = 0000!\n",
         0},
    };
    for (const Case &c : cases)
        check(c);
}

TEST_F(MohawkCommandTest, StandardOutputThatCannotBeWritten) {
    const std::string command = std::string("exec '") + MOHAWK_PATH + "' ";
    const std::string failure =
        std::string(kPrefix) + "cannot write 'standard output': No space left on device\n";
    for (const std::string &arguments :
         {"list '" + path("mhwk.mhk") + "'", "extract '" + path("mhwk.mhk") + "' CARD 1"}) {
        CommandResult r = runCommand("/bin/sh", {"sh", "-c", command + arguments + " >/dev/full"});
        EXPECT_EQ(r.out, "") << arguments;
        EXPECT_EQ(r.err, failure) << arguments;
        EXPECT_EQ(r.exitStatus, 1) << arguments;
    }
}

} // namespace
