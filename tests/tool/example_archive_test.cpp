// The example archive that the repository ships: it is what its generator writes, and the tool prints
// its scripts as the README shows.

#include "tests/support/files.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#ifndef MAKE_EXAMPLE_ARCHIVE_PATH
#error "MAKE_EXAMPLE_ARCHIVE_PATH names the example archive's generator (set by examples/CMakeLists.txt)"
#endif

using testing_support::CommandResult;
using testing_support::readFile;
using testing_support::runCommand;

namespace {

// Both tests use the copy in the source tree, so the file they check is the committed one.
const std::string kExamplePath = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";

// The whole file, or an empty string when it cannot be read.
// Standard error without the directory trace: everything after the last file-table line.
std::string afterTrace(const std::string &err) {
    // Searching from the end skips the whole trace, however many entries the archive has. Without
    // a trace line the full text comes back, so an error printed instead of the trace still
    // reaches the comparison.
    size_t last = err.rfind("DEBUG: File[");
    if (last == std::string::npos)
        return err;
    // For "DEBUG: File[...\nWARNING: x\n" this gives "WARNING: x\n". If the last trace line has no
    // newline, npos + 1 wraps to 0 and the whole text is returned.
    return err.substr(err.find('\n', last) + 1);
}

TEST(ExampleArchiveTest, CommittedFileIsWhatTheGeneratorWrites) {
    // The process id keeps test processes that run at the same time from writing to one another's
    // file.
    const std::string generated = testing::TempDir() + "example-" + std::to_string(getpid()) + ".mhk";
    CommandResult r = runCommand(MAKE_EXAMPLE_ARCHIVE_PATH, {"make-example-archive", generated});
    // A failed generator ends the test here and shows its own messages, before its output is read.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string expected = readFile(generated);
    // Removed before the next assertion, because a failing ASSERT returns at once and would leave
    // the file behind.
    unlink(generated.c_str());
    // Two empty strings would compare as equal, so empty output has to fail before the comparison.
    ASSERT_FALSE(expected.empty());
    // EXPECT_TRUE on the comparison, as EXPECT_EQ would print the contents of both binary files on
    // a mismatch.
    EXPECT_TRUE(readFile(kExamplePath) == expected) << "examples/example.mhk differs from the generator's "
                                                       "output; remake it with the example-archive target";
}

TEST(ExampleArchiveTest, ToolPrintsTheCardScripts) {
    struct Case {
        const char *tag;
        const char *id;
        const char *out;
    };
    // Output is compared byte for byte, blank lines and underlines included. Hotspot scripts stand
    // one tab deeper than card scripts, under their "Hotspot" heading.
    const Case cases[] = {
        {"CARD", "1",
         "\n\nDumping scripts for card 1!\n"
         "==================================\n\n"
         "Stream Type 1:\n"
         "\tdrawBitmap(1);\n"
         "\tswitch (doorOpen) {\n"
         "\t\tcase 0:\n"
         "\t\t\tplaySound(3);\n"
         "\t\t\tbreak;\n"
         "\t\tdefault:\n"
         "\t\t\tdrawBitmap(2);\n"
         "\t\t\tbreak;\n"
         "\t}\n"
         "\tactivateSLST(1);\n"
         "Stream Type 6:\n"
         "\tlampLit = 1;\n"
         "\tringBell(2);\n"},
        {"CARD", "2",
         "\n\nDumping scripts for card 2!\n"
         "==================================\n\n"
         "Stream Type 1:\n"
         "\tclockHour += 1;\n"
         "\tswitch (clockHour) {\n"
         "\t\tcase 12:\n"
         "\t\t\tclockHour = 0;\n"
         "\t\t\tswitch (lampLit) {\n"
         "\t\t\t\tcase 1:\n"
         "\t\t\t\t\tflickerLight(3, 250);\n"
         "\t\t\t\t\tbreak;\n"
         "\t\t\t\tdefault:\n"
         "\t\t\t\t\tbreak;\n"
         "\t\t\t}\n"
         "\t\t\tbreak;\n"
         "\t\tdefault:\n"
         "\t\t\tplaySound(7);\n"
         "\t\t\tbreak;\n"
         "\t}\n"
         "\tvisitedTower = 1;\n"},
        {"CARD", "3",
         "\n\nDumping scripts for card 3!\n"
         "==================================\n\n"
         "Stream Type 2:\n"
         "\ttransition(16);\n"
         "\tswitchCard(1);\n"},
        {"HSPT", "1",
         "\n\nDumping scripts for card 1 hotspots!\n"
         "===========================================\n\n"
         "Hotspot 0:\n"
         "\tStream Type 0:\n"
         "\t\tchangeCursor(3000);\n"
         "\tStream Type 4:\n"
         "\t\tdoorOpen = 1;\n"
         "\t\tswitchCard(2);\n"
         "Hotspot 1:\n"
         "\tStream Type 4:\n"
         "\t\topenDrawer();\n"
         "\t\tenableHotspot(3);\n"
         "Hotspot 2:\n"
         "\tStream Type 4:\n"
         "\t\tshowMap(1, 5);\n"},
    };
    for (const Case &c : cases) {
        // Each case is a run of its own, so every expected text starts with the heading of its
        // dump.
        CommandResult r = runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", kExamplePath, c.tag, c.id});
        EXPECT_EQ(r.out, c.out) << c.tag << " " << c.id;
        // Anything written after the trace, such as a warning, fails the case even when the output
        // matches.
        EXPECT_EQ(afterTrace(r.err), "") << c.tag << " " << c.id;
        EXPECT_EQ(r.exitStatus, 0) << c.tag << " " << c.id;
    }
}

} // namespace
