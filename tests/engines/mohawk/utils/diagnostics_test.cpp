/*
 * Checks the exact bytes that error, warning and debug write to standard error, and what happens
 * to the process afterwards. Cases that end a process, or that need its whole output, run as death
 * tests in a child, where the exit status tells a return from a fatal stop and StrEq compares the
 * complete output. The others swap one of the process-wide settings: debug output, message sink,
 * prefix, flush hook or the handler an ErrorTrap installs. Such a setting outlives the statement
 * that makes it, so a test has to put it back before the next one compares its lines.
 */
#include "engines/mohawk/utils/diagnostics.h"

#include "tests/support/streams.h"

#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

using ::testing::ExitedWithCode;
using ::testing::StrEq;

namespace {

// Ends a child process of a death test normally, so that only what the statement wrote is compared.
#define THEN_EXIT_0(statement)                                                                               \
    do {                                                                                                     \
        statement;                                                                                           \
        fflush(stderr);                                                                                      \
        exit(0);                                                                                             \
    } while (0)

// The format arguments are filled in first, then "ERROR: " goes in front and "!" with a newline
// behind.
TEST(DiagnosticsTest, ErrorWritesItsLineAndExitsWithStatus1) {
    EXPECT_EXIT(error("Could not find tag '%s'", "MHWK"), ExitedWithCode(1),
                StrEq("ERROR: Could not find tag 'MHWK'!\n"));
}

// Had error returned, "after" would follow the line and the comparison of the whole output would
// fail.
TEST(DiagnosticsTest, NothingRunsAfterError) {
    EXPECT_EXIT(
        {
            error("stop");
            fprintf(stderr, "after");
        },
        ExitedWithCode(1), StrEq("ERROR: stop!\n"));
}

TEST(DiagnosticsTest, MessageEndingInExclamationMarkGetsASecondOne) {
    EXPECT_EXIT(error("File::read: File is not open!"), ExitedWithCode(1),
                StrEq("ERROR: File::read: File is not open!!\n"));
}

// Status 0 can only come from the exit in THEN_EXIT_0, which is reached only if warning returns.
TEST(DiagnosticsTest, WarningWritesItsLineAndReturns) {
    EXPECT_EXIT(THEN_EXIT_0(warning("if-then-else unknown value is not %d", 2)), ExitedWithCode(0),
                StrEq("WARNING: if-then-else unknown value is not 2!\n"));
}

// Levels 0, 4 and -7 all print, so the first argument filters nothing.
TEST(DiagnosticsTest, DebugIgnoresItsLevel) {
    EXPECT_EXIT(THEN_EXIT_0({
                    debug(0, "Resources = %04x", 3u);
                    debug(4, "Resources = %04x", 3u);
                    debug(-7, "Resources = %04x", 3u);
                }),
                ExitedWithCode(0),
                StrEq("DEBUG: Resources = 0003!\nDEBUG: Resources = 0003!\nDEBUG: Resources = 0003!\n"));
}

// The closing "!" is added after the message's own newline and so lands on a line of its own.
TEST(DiagnosticsTest, NewlineMessageSpreadsOverTwoLines) {
    EXPECT_EXIT(THEN_EXIT_0(debug(3, "\n")), ExitedWithCode(0), StrEq("DEBUG: \n!\n"));
}

// 1023 characters pass whole, 1024 lose one and 5000 lose the rest, while the prefix and the
// closing "!" are not counted.
TEST(DiagnosticsTest, LongMessagesAreCutTo1023Characters) {
    const std::string kept(1023, 'a');
    for (size_t length : {1023u, 1024u, 5000u}) {
        std::string message(length, 'a');
        EXPECT_EXIT(THEN_EXIT_0(warning("%s", message.c_str())), ExitedWithCode(0),
                    StrEq("WARNING: " + kept + "!\n"))
            << length;
    }
    // The limit holds for the formatted result, not for one argument: 1023 characters plus "tail"
    // make 1027, and the tail is dropped.
    EXPECT_EXIT(error("%s%s", kept.c_str(), "tail"), ExitedWithCode(1), StrEq("ERROR: " + kept + "!\n"));
}

TEST(DiagnosticsTest, DebugOutputCanBeRoutedAndSilenced) {
    {
        // The inner scope ends the capture before the child below starts, whose last line must
        // reach standard error again.
        testing_support::DebugCapture capture;
        debug(3, "Names = %04x", 2u);
        EXPECT_EQ(capture.text(), "DEBUG: Names = 0002!\n");
    }
    // A null output silences debug but not warning, and the value returned by setDebugOutput is
    // what brings debug back.
    EXPECT_EXIT(THEN_EXIT_0({
                    FILE *previous = setDebugOutput(nullptr);
                    debug(0, "hidden");
                    warning("shown");
                    setDebugOutput(previous);
                    debug(0, "back");
                }),
                ExitedWithCode(0), StrEq("WARNING: shown!\nDEBUG: back!\n"));
}

TEST(DiagnosticsTest, FatalErrorHandlerReplacesTheExit) {
    ErrorTrap trap;
    try {
        error("Unsupported Mohawk resource version %d.%d", 2, 1);
        FAIL() << "error() returned";
    } catch (const FatalError &e) {
        // The exception carries the bare message, without the "ERROR: " and "!" of the written
        // line.
        EXPECT_EQ(e.message, "Unsupported Mohawk resource version 2.1");
    }
}

// A trap still writes the line, gives the message back, nests, and leaves the exit in place when it
// goes, also when the error unwound through it.
TEST(DiagnosticsTest, ErrorTrapGivesTheMessageBackAndPutsTheExitBack) {
    std::string message;
    testing::internal::CaptureStderr();
    // False means that the callable ended in error(), and the message is then stored through the
    // second argument.
    EXPECT_FALSE(ErrorTrap::run([] { error("Bad tag %d", 7); }, &message));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Bad tag 7!\n");
    EXPECT_EQ(message, "Bad tag 7");
    EXPECT_TRUE(ErrorTrap::run([] {}, &message));
    {
        // The trap inside run must hand back to the outer one when it goes, so the next error
        // still throws and does not end the test process.
        ErrorTrap outer;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(ErrorTrap::run([] { error("inner"); }));
        EXPECT_THROW(error("outer"), FatalError);
        testing::internal::GetCapturedStderr();
    }
    EXPECT_EXIT(error("after"), ExitedWithCode(1), StrEq("ERROR: after!\n"));
}

// Appends one entry per message to the string behind context: warning("odd %d", 1) becomes "W:odd
// 1|".
void collect(void *context, DiagnosticKind kind, const char *message) {
    *static_cast<std::string *>(context) +=
        (kind == DiagnosticKind::Error ? "E:" : "W:") + std::string(message) + "|";
}

// The sink takes the bare messages in place of the lines; the error still goes on to its handler.
TEST(DiagnosticsTest, MessageSinkTakesWarningsAndErrorsInsteadOfStandardError) {
    std::string got;
    // The prefix is set to show that it is part of the written line only: the sink's entries lack
    // it.
    setDiagnosticPrefix("p: ");
    testing::internal::CaptureStderr();
    MessageSink previous = setMessageSink({collect, &got});
    EXPECT_EQ(previous.function, nullptr);
    warning("odd %d", 1);
    EXPECT_FALSE(ErrorTrap::run([] { error("bad"); }));
    setMessageSink(previous);
    warning("back");
    // The prefix is process-wide, so it is emptied before the comparisons; later tests expect
    // lines without it.
    setDiagnosticPrefix("");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "p: WARNING: back!\n");
    EXPECT_EQ(got, "W:odd 1|E:bad|");
}

TEST(DiagnosticsTest, HandlerThatReturnsIsFollowedByExit1) {
    // The handler is installed inside the statement, thus in the child only, and this process
    // keeps its own.
    EXPECT_EXIT(
        {
            setFatalErrorHandler([](const char *) {});
            error("still fatal");
        },
        ExitedWithCode(1), StrEq("ERROR: still fatal!\n"));
}

} // namespace

namespace {

// Marks on standard error where the hook ran: before the line of a warning or an error.
void recordHook() {
    // No newline is written, so the mark and the line after it compare as one string.
    fputs("[hook]", stderr);
}

TEST(DiagnosticsTest, WarningAndErrorCallTheFlushHookBeforeTheirLine) {
    OutputFlushHook previous = setOutputFlushHook(recordHook);
    EXPECT_EQ(previous, nullptr);
    // The child starts with the hook in place. The debug line has no mark before it, as debug does
    // not call the hook.
    EXPECT_EXIT(THEN_EXIT_0({
                    warning("w");
                    debug(0, "d");
                }),
                ExitedWithCode(0), StrEq("[hook]WARNING: w!\nDEBUG: d!\n"));
    EXPECT_EXIT(error("e"), ExitedWithCode(1), StrEq("[hook]ERROR: e!\n"));
    // Taking the hook out returns it, which shows that it was still installed, and leaves none
    // behind for later tests.
    EXPECT_EQ(setOutputFlushHook(nullptr), recordHook);
    EXPECT_EXIT(THEN_EXIT_0(warning("w")), ExitedWithCode(0), StrEq("WARNING: w!\n"));
}

} // namespace
