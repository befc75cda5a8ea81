// mohawk reading standard input into memory: an allocation that fails is reported with the input's
// name, and the input takes little more than its own size at the peak.

#include "tests/support/run_command.h"

#include <gtest/gtest.h>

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

} // namespace
