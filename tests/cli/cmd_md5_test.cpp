// `mohawk md5` run as a child process, against md5sum, and head -c N | md5sum for -n, on the example
// archive, an empty file and a file of several MiB.

#include "tests/support/bytes.h"
#include "tests/support/md5_fixtures.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using testing_support::Bytes;
using testing_support::CommandResult;
using testing_support::mohawk;
using testing_support::runShell;
using testing_support::shellQuoted;

namespace {

// The files, in a folder of their own that the shell commands run in.
class Md5CommandTest : public testing::Test {
protected:
    // The folder is made once and shared by the tests of the suite, so a test that writes into it
    // has to clean up after itself, as the md5sum -c check does with its sums file.
    static void SetUpTestSuite() {
        g_folder = new std::string(testing_support::makeTempFolder("mohawk-md5-"));
        // With an empty folder name the paths built below would begin at the root directory, so
        // the setup stops here before it copies or writes a file.
        ASSERT_FALSE(g_folder->empty());
        std::filesystem::copy_file(MOHAWK_SOURCE_DIR "/examples/example.mhk", *g_folder + "/example.mhk");
        write("empty", {});
        write("large", testing_support::largeMessage());
        // The name holds one backslash and the next one a real newline. md5sum escapes both
        // characters in its output and puts a backslash before the digest, which our output has to
        // copy.
        write("back\\slash", {'a'});
        write("new\nline", {'b'});
        // A folder is an operand that exists and still cannot be read as a file, unlike the
        // missing names used in the error cases.
        std::filesystem::create_directory(*g_folder + "/folder");
    }
    static void TearDownTestSuite() {
        std::filesystem::remove_all(*g_folder);
        delete g_folder;
        g_folder = nullptr;
    }

    // Runs the script in the folder.
    static CommandResult inFolder(const std::string &script) {
        // The scripts use bare file names, so the temporary path does not turn up in the output
        // that is compared. The && keeps the command after it from running in another folder when
        // cd fails.
        return runShell("cd " + shellQuoted(*g_folder) + " && " + script, MOHAWK_PATH);
    }

private:
    static void write(const std::string &name, const Bytes &bytes) {
        std::ofstream out(*g_folder + "/" + name, std::ios::binary);
        out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    }

    static std::string *g_folder;
};

std::string *Md5CommandTest::g_folder = nullptr;

// The expected side is either a real md5sum run or a result put together by hand. Its exit status
// is checked too, so that a reference command that failed is not taken as a model.
void expectSame(const CommandResult &ours, const CommandResult &theirs, const std::string &what) {
    EXPECT_EQ(ours.out, theirs.out) << what;
    EXPECT_EQ(ours.err, "") << what;
    EXPECT_EQ(ours.exitStatus, 0) << what;
    EXPECT_EQ(theirs.exitStatus, 0) << what;
}

TEST_F(Md5CommandTest, AgreesWithMd5sum) {
    // The shell sees single quotes around the last two names, so the backslash and the newline
    // reach both programs unchanged.
    const std::string files = "example.mhk empty large 'back\\slash' 'new\nline'";
    expectSame(inFolder("mohawk md5 " + files), inFolder("md5sum " + files), "files");
    expectSame(inFolder("mohawk md5 - <large"), inFolder("md5sum - <large"), "standard input");
    expectSame(inFolder("cat example.mhk | mohawk md5 -"), inFolder("cat example.mhk | md5sum"), "a pipe");

    // md5sum -c takes the output as it stands, escaped names included.
    CommandResult checked =
        inFolder("mohawk md5 " + files + " >sums && md5sum -c sums; s=$?; rm -f sums; exit $s");
    // The raw strings keep a backslash followed by n as two characters. The name with the newline
    // comes back escaped with a leading backslash, while the one with the backslash is printed
    // plainly.
    EXPECT_EQ(checked.out, "example.mhk: OK\nempty: OK\nlarge: OK\n"
                           R"(back\slash: OK)"
                           "\n"
                           R"(\new\nline: OK)"
                           "\n");
    // The script keeps the status in s across the rm, so this is the verdict on the sums and not
    // the status of removing the file.
    EXPECT_EQ(checked.exitStatus, 0);

    // This digest is a constant of the fixtures, so the check does not depend on the md5sum
    // installed.
    CommandResult large = inFolder("mohawk md5 large");
    EXPECT_EQ(large.out, std::string(testing_support::kLargeMessageMd5) + "  large\n");
}

TEST_F(Md5CommandTest, FirstBytesAgreeWithHead) {
    // With the multipliers that head -c takes too.
    const std::vector<std::string> counts = {"0",    "1",       "64",          "431", "432", "1000",
                                             "1001", "4194304", "99999999999", "1k",  "2b",  "1kB",
                                             "1KB",  "3KiB",    "1M",          "1mB"};
    // The counts include values past the end of the files: 99999999999 exceeds 32 bits and stands
    // for the whole file. The suffixes mix powers of 1024 and of 1000: 1k is 1024, 2b is 2 * 512 =
    // 1024, 1kB is 1000 and 3KiB is 3072.
    for (const std::string &n : counts) {
        for (const char *file : {"example.mhk", "empty", "large"}) {
            SCOPED_TRACE(std::string(file) + " -n " + n);
            CommandResult head = inFolder("head -c " + n + " " + file + " | md5sum");
            ASSERT_EQ(head.exitStatus, 0);
            // An MD5 digest is 16 bytes, hence 32 hex digits. The rest of the line names standard
            // input and is cut off, so that the name each form should print can be put after it.
            const std::string digest = head.out.substr(0, 32);
            expectSame(inFolder("mohawk md5 -n " + n + " " + file), {digest + "  " + file + "\n", "", 0, 0},
                       "file");
            expectSame(inFolder("mohawk md5 --bytes=" + n + " - <" + file), {digest + "  -\n", "", 0, 0},
                       "-");
        }
    }
    // -n counts for every file of the run, wherever it stands.
    CommandResult both = inFolder("mohawk md5 example.mhk large -n 0");
    // This is the MD5 of no bytes at all, expected for both files since -n 0 stands after them and
    // still applies.
    EXPECT_EQ(both.out,
              "d41d8cd98f00b204e9800998ecf8427e  example.mhk\nd41d8cd98f00b204e9800998ecf8427e  large\n");
}

TEST_F(Md5CommandTest, FilesThatCannotBeReadAreReportedAndTheOthersPrinted) {
    // The readable files alone give the expected output, in the order of the operands; a file that
    // fails adds no line to it.
    const std::string both = inFolder("md5sum example.mhk empty").out;
    // Even with -n 0, where no byte is needed, a missing file has to be reported, so the files
    // must still be opened.
    const std::string none =
        "d41d8cd98f00b204e9800998ecf8427e  example.mhk\nd41d8cd98f00b204e9800998ecf8427e  empty\n";
    const struct {
        const char *what;
        std::string script;
        std::string out;
        std::string err;
    } cases[] = {
        {"missing", "mohawk md5 example.mhk missing empty", both,
         "mohawk: missing: No such file or directory\n"},
        {"missing, -n 0", "mohawk md5 -n 0 example.mhk missing empty", none,
         "mohawk: missing: No such file or directory\n"},
        {"a folder", "mohawk md5 example.mhk folder empty", both,
         "mohawk: folder: cannot read: Is a directory\n"},
        {"first and last", "mohawk md5 x example.mhk empty y", both,
         "mohawk: x: No such file or directory\nmohawk: y: No such file or directory\n"},
    };
    // One unreadable file is enough for exit status 1, although the digests of the others are
    // printed. Two of them give two messages, in operand order.
    for (const auto &c : cases) {
        CommandResult r = inFolder(c.script);
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exitStatus, 1) << c.what;
    }
}

TEST_F(Md5CommandTest, WrongUsage) {
    const char kTry[] = "Try 'mohawk md5 --help'.\n";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"md5"}, "md5 takes at least one FILE"},
        {{"md5", "-n", "5"}, "md5 takes at least one FILE"},
        {{"md5", "-n"}, "option -n needs a BYTES"},
        {{"md5", "x", "-n", "abc"}, "BYTES must be a number of bytes, not 'abc'"},
        {{"md5", "x", "-n", "-1"}, "BYTES must be a number of bytes, not '-1'"},
        {{"md5", "x", "-n", "1kk"}, "BYTES must be a number of bytes, not '1kk'"},
        {{"md5", "x", "-n", "1iB"}, "BYTES must be a number of bytes, not '1iB'"},
        {{"md5", "x", "-n", "1Ki"}, "BYTES must be a number of bytes, not '1Ki'"},
        {{"md5", "x", "-n", "16E"}, "BYTES must be a number of bytes, not '16E'"},
        {{"md5", "x", "--bytes="}, "BYTES must be a number of bytes, not ''"},
        {{"md5", "x", "-n", "99999999999999999999"},
         "BYTES must be a number of bytes, not '99999999999999999999'"},
        {{"md5", "x", "-v"}, "unknown option '-v'"},
    };
    // The refused numbers include incomplete suffixes (1Ki lacks its B, 1iB its letter) and
    // overflow: 16E is 16 * 2^60 = 2^64, one more than 64 bits can hold. The operand x draws no
    // message of its own, because the usage error ends the run with status 2 first.
    for (const auto &c : cases) {
        CommandResult r = mohawk(c.arguments);
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "mohawk: " + c.message + "\n" + kTry);
        EXPECT_EQ(r.exitStatus, 2) << c.message;
    }
}

TEST_F(Md5CommandTest, StandardOutputThatCannotBeWritten) {
    // On Linux /dev/full can be opened but fails writes with ENOSPC, so the digest is computed and
    // the failure comes from the output side. It must show in the exit status too.
    CommandResult r = inFolder("mohawk md5 empty >/dev/full");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mohawk: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(r.exitStatus, 1);
}

} // namespace
