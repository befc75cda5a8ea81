// mohawk reading standard input into memory: an allocation that fails is reported with the input's
// name, and the input takes little more than its own size at the peak (a file redirected to it,
// read in place, nothing of its size); a JSON document's white space costs no memory.

#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/resource.h>

using testing_support::CommandResult;
using testing_support::runShell;

namespace {

// Under AddressSanitizer a process reserves terabytes of address space and its own memory besides,
// which no limit or peak below allows for.
#if defined(__SANITIZE_ADDRESS__)
const bool kSanitized = true;
#else
const bool kSanitized = false;
#endif

TEST(MemoryTest, AnAllocationThatFailsIsReported) {
    if (kSanitized)
        GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
    const CommandResult result =
        runShell("ulimit -v 200000; head -c 400000000 /dev/zero | mohawk list -", MOHAWK_PATH);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "mohawk: standard input: not enough memory to read it\n");
    EXPECT_EQ(result.exitStatus, 1);
}

TEST(MemoryTest, StandardInputTakesLittleMoreThanItsSize) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' own memory would be counted";
    const long long kInput = 256LL << 20;
    const CommandResult result =
        runShell("head -c " + std::to_string(kInput) + " /dev/zero | mohawk list -", MOHAWK_PATH);
    EXPECT_NE(result.exitStatus, -1) << "ended by a signal";
    // The largest resident size of the processes this test waited for, the shell's own children
    // included: mohawk's. A tenth of the input above it, and 16 MiB for the program itself.
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LE((long long)usage.ru_maxrss * 1024, kInput + kInput / 10 + (16LL << 20));
}

// A regular file redirected to standard input is read in place, as a named file is: 256 MiB of it
// (a sparse file of zeros, which read as an empty archive of the CSWorld layout) cost nothing of
// their size.
TEST(MemoryTest, ARedirectedFileIsReadInPlace) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' own memory would be counted";
    const std::string folder = testing_support::makeTempFolder("memory-redirect");
    const CommandResult result = runShell("cd " + testing_support::shellQuoted(folder) +
                                              " && truncate -s 256M big && mohawk list - <big",
                                          MOHAWK_PATH);
    EXPECT_EQ(result.out,
              "Layout: CSWorld Deluxe\nTAG      ID        SIZE  FLAGS  NAME\n0 resources, 0 bytes\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    struct rusage usage;
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LE((long long)usage.ru_maxrss * 1024, 16LL << 20);
    std::filesystem::remove_all(folder);
}

// The JSON document's parser takes the white space out as it reads, from a file as from a pipe: a
// gigabyte of it costs no memory, in a complete document and in one cut short inside it (whose
// message then names where the document ends, and repeats none of it).
TEST(MemoryTest, WhiteSpaceInADocumentTakesNoMemory) {
    if (kSanitized)
        GTEST_SKIP() << "address space limits do not apply under AddressSanitizer";
    const std::string folder = testing_support::makeTempFolder("memory-json");
    const std::string kSpace = "head -c 1073741824 /dev/zero | tr '\\0' '\\t'";
    const std::string limited = "cd " + testing_support::shellQuoted(folder) + " && ulimit -v 200000; ";
    CommandResult result = runShell(limited + "{ printf '{\"archive\": {}, \"cards\": ['; " + kSpace +
                                        "; printf ']}'; } | mohawk assemble -o piped -",
                                    MOHAWK_PATH);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    result = runShell(limited + "{ printf '{\"archive\": {}, \"cards\": ['; " + kSpace +
                          "; } >cut.json && mohawk assemble -o cut cut.json",
                      MOHAWK_PATH);
    EXPECT_EQ(result.err, "mohawk: cut.json: line 1, column 1073741851: syntax error while parsing value - "
                          "unexpected end of input; expected '[', '{', or a literal\n");
    EXPECT_EQ(result.exitStatus, 1);
    std::filesystem::remove_all(folder);
}

} // namespace
