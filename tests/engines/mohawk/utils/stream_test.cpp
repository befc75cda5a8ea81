/*
 * Checks the reading streams: File over a C handle, windows over part of a parent stream,
 * MemoryReadStream over bytes, and BufferedReadStream over a parent. Small known contents make
 * each position and value predictable, often with the byte's value equal to its offset. Streams
 * stacked on a parent share its position, so many tests look at both ends after a step. The memory
 * and buffered streams are also run step by step beside a plain stream that serves as the model.
 * Misuse is tested in child processes, since it ends the process.
 */
#include "engines/mohawk/utils/stream.h"

#include "tests/support/streams.h"

#include <cerrno>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

using ::testing::ExitedWithCode;
using ::testing::StrEq;
using testing_support::Bytes;
using testing_support::CountingStream;
using testing_support::ReadCounts;
using testing_support::TempFile;

namespace {

// --- integer readers and File ---

TEST(FileTest, IntegerReadersInBothByteOrders) {
    // The thirteen bytes are used up exactly by reads of 2, 2, 4, 4 and 1 bytes. Each pattern
    // occurs twice, so both byte orders are seen on the same input.
    TempFile temp({0x12, 0x34, 0x12, 0x34, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x02, 0x03, 0xAB});
    Common::File file(temp.handle());
    EXPECT_EQ(file.readU16BE(), 0x1234);
    EXPECT_EQ(file.readU16LE(), 0x3412);
    EXPECT_EQ(file.readU32BE(), 0x00010203u);
    EXPECT_EQ(file.readU32LE(), 0x03020100u);
    EXPECT_EQ(file.readU8(), 0xAB);
    EXPECT_FALSE(file.hasError());
}

// A reader that runs short fills the missing bytes with 0 and still returns a value, so callers
// learn of the end from hasError() or atEnd(), not from the number.
TEST(FileTest, ReadersPastTheEndGiveZeros) {
    TempFile temp({0x7F});
    Common::File file(temp.handle());
    EXPECT_EQ(file.readU16BE(), 0x7F00) << "the one byte left, times 256";
    EXPECT_EQ(file.readU32BE(), 0u);
    EXPECT_EQ(file.readU8(), 0);
    EXPECT_TRUE(file.hasError());
    EXPECT_TRUE(file.atEnd());

    // In little-endian order the one byte left is the low one, so the missing high byte leaves
    // 0x007F where big-endian gave 0x7F00.
    TempFile one({0x7F});
    Common::File little(one.handle());
    EXPECT_EQ(little.readU16LE(), 0x007F);
}

// The count returned is what was really delivered, 3 of 8. Only clearError() resets the error
// flag, so a caller can make many reads and check once.
TEST(FileTest, ShortReadDeliversTheRestAndSetsTheStickyErrorFlag) {
    TempFile temp({1, 2, 3});
    Common::File file(temp.handle());
    byte buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 3u);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_TRUE(file.hasError());
    EXPECT_TRUE(file.atEnd());

    file.seek(0, SEEK_SET);
    EXPECT_EQ(file.read(buffer, 1), 1u);
    EXPECT_TRUE(file.hasError()) << "stays set through later successful reads and seeks";
    file.clearError();
    EXPECT_FALSE(file.hasError());
}

// readErrno() tells a refused read from a short one: both set hasError(), but running into the end
// leaves the reason at 0.
TEST(FileTest, ReadTheDeviceRefusesIsKeptWithItsReasonTheEndOfTheFileIsNot) {
    TempFile temp({1, 2, 3});
    Common::File file(temp.handle());
    byte buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 8), 3u);
    EXPECT_EQ(file.readErrno(), 0) << "the end of the file is no failure";

    // Reads of a folder opened for reading fail on Linux with EISDIR, as a failing disk fails them.
    FILE *folder = fopen(::testing::TempDir().c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    Common::File refused(folder);
    EXPECT_EQ(refused.read(buffer, 8), 0u);
    EXPECT_EQ(refused.readErrno(), EISDIR);
    refused.seek(-1, SEEK_SET); // a failed seek clears the handle's indicators, not the reason
    EXPECT_EQ(refused.readErrno(), EISDIR);
    // The File does not close its handle, so the test has to.
    fclose(folder);
}

// A count of 0 is answered without touching the buffer, which may be null, or the flags, even with
// the position at the end.
TEST(FileTest, ZeroByteReadChangesNothing) {
    TempFile temp({1});
    Common::File file(temp.handle());
    file.seek(0, SEEK_END);
    EXPECT_EQ(file.read(nullptr, 0), 0u);
    EXPECT_FALSE(file.hasError());
    EXPECT_FALSE(file.atEnd());
}

// The two-byte file is sought to 2, its size. Only the read that finds nothing there sets the
// indicator, so a loop that tests atEnd() before reading goes round once too often.
TEST(FileTest, AtEndTurnsTrueOnlyAfterAReadRanIntoTheEnd) {
    TempFile temp({1, 2});
    Common::File file(temp.handle());
    file.seek(2, SEEK_SET);
    EXPECT_EQ(file.pos(), file.size());
    EXPECT_FALSE(file.atEnd()) << "position equal to the size is not yet the end";
    file.readU8();
    EXPECT_TRUE(file.atEnd());
    file.seek(0, SEEK_SET);
    EXPECT_FALSE(file.atEnd()) << "a successful seek clears the end indicator";
}

// Finding the size of a handle means moving it, so the old position, 37 here, must be put back.
TEST(FileTest, SizeKeepsThePosition) {
    TempFile temp(Bytes(100, 0));
    Common::File file(temp.handle());
    file.seek(37, SEEK_SET);
    EXPECT_EQ(file.size(), 100);
    EXPECT_EQ(file.pos(), 37);
}

// A target before the start is refused, not clamped: -10 from the start and -3 from position 2
// both leave 2. After the byte 4 is read the position is 4, and skip(-2) goes back to 2, so skip
// accepts negative counts.
TEST(FileTest, FailedSeekIsIgnored) {
    TempFile temp({1, 2, 3, 4});
    Common::File file(temp.handle());
    file.seek(2, SEEK_SET);
    file.seek(-10, SEEK_SET);
    EXPECT_EQ(file.pos(), 2);
    file.seek(-3, SEEK_CUR);
    EXPECT_EQ(file.pos(), 2);
    EXPECT_FALSE(file.hasError());
    EXPECT_EQ(file.readU8(), 3);
    file.seek(-1, SEEK_END);
    EXPECT_EQ(file.readU8(), 4);
    file.skip(-2);
    EXPECT_EQ(file.pos(), 2);
}

// The File borrows the handle: the next byte can still be fetched from it after the File is gone.
TEST(FileTest, DestroyingTheFileLeavesTheHandleOpen) {
    TempFile temp({9, 8});
    { Common::File file(temp.handle()); }
    EXPECT_EQ(fgetc(temp.handle()), 9);
}

// Reading 5 bytes from a one-byte file sets the error flag first, to show that the flag survives
// detach(). isOpen(), hasError() and clearError() need no handle, unlike the calls in the next
// test.
TEST(FileTest, DetachedFileAnswersOnlyTheCheapQuestions) {
    TempFile temp({1});
    Common::File file(temp.handle());
    byte buffer[5];
    file.read(buffer, 5);
    file.detach();
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(file.hasError());
    file.clearError();
    EXPECT_FALSE(file.hasError());
}

// Even a read of 0 bytes is fatal without a handle, though harmless on an open file. The text ends
// in "!!" because error() adds its own mark, and atEnd() reports under the name of eof.
TEST(FileDeathTest, OperationsOnADetachedFileAreFatal) {
    TempFile temp({1});
    Common::File file(temp.handle());
    file.detach();
    byte b;
    EXPECT_EXIT(file.read(&b, 0), ExitedWithCode(1), StrEq("ERROR: File::read: File is not open!!\n"));
    EXPECT_EXIT(file.pos(), ExitedWithCode(1), StrEq("ERROR: File::pos: File is not open!!\n"));
    EXPECT_EXIT(file.size(), ExitedWithCode(1), StrEq("ERROR: File::size: File is not open!!\n"));
    EXPECT_EXIT(file.seek(0), ExitedWithCode(1), StrEq("ERROR: File::seek: File is not open!!\n"));
    EXPECT_EXIT(file.eof(), ExitedWithCode(1), StrEq("ERROR: File::eof: File is not open!!\n"));
    EXPECT_EXIT(file.atEnd(), ExitedWithCode(1), StrEq("ERROR: File::eof: File is not open!!\n"));
}

// --- windows ---

// Ten bytes 0..9 in a file, and a window [begin, end) over them.
struct WindowFixture {
    explicit WindowFixture(uint32 begin, uint32 end)
        : temp({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), file(temp.handle()), window(&file, begin, end) {}
    // The order of these members matters: file is built from temp's handle and window from the
    // address of file, and they are destroyed in the reverse order.
    TempFile temp;
    Common::File file;
    Common::SeekableSubReadStream window;
};

// Over [3, 7) the window counts from 0 and has the size 7 - 3 = 4, while the constructor moves the
// parent to 3 so that the first read finds the right byte.
TEST(WindowTest, ConstructionPositionsWindowAndParent) {
    WindowFixture f(3, 7);
    EXPECT_EQ(f.window.pos(), 0);
    EXPECT_EQ(f.window.size(), 4);
    EXPECT_EQ(f.file.pos(), 3);
    EXPECT_EQ(f.window.readU8(), 3);
}

// The file still has bytes from 5 on, but none belong to the window, so the count is 0 and the
// caller's byte stays as it was.
TEST(WindowTest, EmptyWindowReadsNothing) {
    WindowFixture f(5, 5);
    byte b = 0xEE;
    EXPECT_EQ(f.window.size(), 0);
    EXPECT_EQ(f.window.pos(), 0);
    EXPECT_EQ(f.window.read(&b, 1), 0u);
    EXPECT_EQ(b, 0xEE);
}

// Eight bytes are asked for, but [2, 5) holds only 2, 3 and 4. The parent stops at 5 and its next
// byte is not handed out. The window's atEnd() follows the parent, so it cannot be used to detect
// the window's own end.
TEST(WindowTest, ReadStopsAtTheWindowEnd) {
    WindowFixture f(2, 5);
    byte buffer[8] = {};
    EXPECT_EQ(f.window.read(buffer, 8), 3u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(buffer[2], 4);
    EXPECT_EQ(f.file.pos(), 5);
    EXPECT_FALSE(f.window.atEnd()) << "the file itself has not been read into its end";
    EXPECT_EQ(f.window.readU16BE(), 0) << "reads past the window give zeros";
}

// A SubReadStream takes a length and starts where its parent stands, here one byte at 8. The
// second byte of the 16-bit read is missing, giving 0x0800, and atEnd() turns true although the
// file has a byte left.
TEST(WindowTest, PlainSubStreamReportsItsOwnEnd) {
    WindowFixture f(0, 10);
    f.file.seek(8, SEEK_SET);
    Common::SubReadStream sub(&f.file, 1);
    EXPECT_FALSE(sub.atEnd());
    EXPECT_EQ(sub.readU16BE(), 0x0800);
    EXPECT_TRUE(sub.atEnd());
}

TEST(WindowTest, SeeksFromEachOrigin) {
    WindowFixture f(2, 8);
    struct Case {
        int32 offset;
        int whence;
        int32 pos;
    };
    // The window is 6 bytes long. The cases build on each other: from 4, +1 gives 5, and -2 gives
    // 3, which in the file is 2 + 3 = 5, the byte read at the end.
    const Case cases[] = {
        {0, SEEK_END, 6}, {-1, SEEK_END, 5}, {0, SEEK_SET, 0},
        {4, SEEK_SET, 4}, {1, SEEK_CUR, 5},  {-2, SEEK_CUR, 3},
    };
    for (const Case &c : cases) {
        f.window.seek(c.offset, c.whence);
        EXPECT_EQ(f.window.pos(), c.pos) << c.offset << " " << c.whence;
        EXPECT_EQ(f.file.pos(), 2 + c.pos);
    }
    EXPECT_EQ(f.window.readU8(), 5);
}

// 7 is none of the three origins, so the offset is dropped. The parent was moved to 0 behind the
// window's back, and the seek still returns it to 2 + 3 = 5, which makes any seek a way to realign
// the two.
TEST(WindowTest, UnknownWhenceKeepsPositionButResyncsTheParent) {
    WindowFixture f(2, 8);
    f.window.seek(3, SEEK_SET);
    f.file.seek(0, SEEK_SET);
    f.window.seek(1, 7);
    EXPECT_EQ(f.window.pos(), 3);
    EXPECT_EQ(f.file.pos(), 5);
}

// Unlike File, a window clamps: it never leaves its own range of 0 to 6, so the parent stays
// between 2 and 8.
TEST(WindowTest, SeeksOutsideTheWindowStopAtTheNearestBound) {
    WindowFixture f(2, 8);
    struct Case {
        int32 offset;
        int whence;
        int32 pos;
    };
    const Case cases[] = {
        {7, SEEK_SET, 6},
        {-1, SEEK_SET, 0},
        {1, SEEK_END, 6},
        {-7, SEEK_END, 0},
        {0x7FFFFFFF, SEEK_CUR, 6},
        {(int32)0x80000000, SEEK_CUR, 0},
        {(int32)0xFFFFFFF0, SEEK_SET, 0},
    };
    for (const Case &c : cases) {
        // Each case starts from 3, which matters for SEEK_CUR: 3 + 0x7FFFFFFF does not fit in 32
        // signed bits, and a sum that wrapped round would end at 0 and not at 6.
        f.window.seek(3, SEEK_SET);
        f.window.seek(c.offset, c.whence);
        EXPECT_EQ(f.window.pos(), c.pos) << c.offset << " " << c.whence;
        EXPECT_EQ(f.file.pos(), 2 + c.pos);
    }
    f.window.seek(100, SEEK_SET);
    EXPECT_EQ(f.window.readU8(), 0) << "a read at the end gives zero, never the parent's next byte";
}

// The file is left at 4 with six bytes to read, so a window that read on without checking the
// parent's position would deliver bytes that are not its own.
TEST(WindowTest, WindowTheParentCannotReachDeliversNothing) {
    // A window at 3 GiB over a ten-byte file: the parent's seek fails and it stays where it was.
    TempFile temp({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    Common::File file(temp.handle());
    file.seek(4, SEEK_SET);
    Common::SeekableSubReadStream window(&file, 0xC0000000u, 0xC0000010u);
    byte buffer[4] = {};
    EXPECT_EQ(window.read(buffer, 4), 0u);
    EXPECT_EQ(window.readU32BE(), 0u);
    window.seek(2, SEEK_SET);
    EXPECT_EQ(window.readU8(), 0);
}

// Without the fourth constructor argument the window does not own its parent, here an object on
// the stack that must not be deleted.
TEST(WindowTest, DeletingAWindowLeavesTheParentUsable) {
    TempFile temp({1, 2, 3});
    Common::File file(temp.handle());
    delete new Common::SeekableSubReadStream(&file, 1, 2);
    file.seek(0, SEEK_SET);
    EXPECT_EQ(file.readU8(), 1);
}

// The true passed last hands the File to the window. The handle itself still belongs to temp,
// which is declared first and so outlives both.
TEST(WindowTest, OwningWindowDeletesItsParent) {
    TempFile temp({1, 2, 3});
    // Under the sanitizer a missing delete shows as a leak; a double delete as a fault.
    std::unique_ptr<Common::SeekableSubReadStream> window(
        new Common::SeekableSubReadStream(new Common::File(temp.handle()), 0, 3, true));
    EXPECT_EQ(window->readU8(), 1);
}

// --- MemoryReadStream ---

TEST(MemoryStreamTest, ReadsLikeAFileOverTheSameBytes) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE};
    TempFile temp(bytes);
    Common::File file(temp.handle());
    Common::MemoryReadStream memory(bytes.data(), (uint32)bytes.size());

    // Each step on both streams, then the same answers from both.
    struct Step {
        enum { kRead, kSeek, kClearError } what;
        int32 offset; // the count of a read, or the offset of a seek
        int whence;
    };
    // The steps mix ordinary moves with the awkward ones. For example, the read of 4 at position 6
    // delivers only 1 of the 7 bytes and runs into the end; later seeks go before the start, to
    // 10, past the data, and to an unknown origin.
    const Step steps[] = {
        {Step::kRead, 3, 0},
        {Step::kSeek, 2, SEEK_CUR},
        {Step::kRead, 1, 0},
        {Step::kRead, 4, 0},
        {Step::kSeek, -2, SEEK_END},
        {Step::kRead, 0, 0},
        {Step::kRead, 2, 0},
        {Step::kRead, 1, 0},
        {Step::kClearError, 0, 0},
        {Step::kSeek, -1, SEEK_SET},
        {Step::kSeek, 10, SEEK_SET},
        {Step::kRead, 1, 0},
        {Step::kSeek, 1, SEEK_SET},
        {Step::kSeek, -5, SEEK_CUR},
        {Step::kSeek, 0, 7},
        {Step::kRead, 2, 0},
        {Step::kSeek, 0x7FFFFFFF, SEEK_SET},
        {Step::kSeek, 0, SEEK_END},
        {Step::kRead, 1, 0},
    };
    int index = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(index++);
        if (step.what == Step::kRead) {
            byte fromFile[8] = {};
            byte fromMemory[8] = {};
            // Stops the test on a difference, since the positions would no longer match in later
            // steps. The buffers are compared over all 8 bytes, so a write beyond the delivered
            // count shows too.
            ASSERT_EQ(memory.read(fromMemory, (uint32)step.offset), file.read(fromFile, (uint32)step.offset));
            EXPECT_EQ(Bytes(fromMemory, fromMemory + 8), Bytes(fromFile, fromFile + 8));
        } else if (step.what == Step::kSeek) {
            memory.seek(step.offset, step.whence);
            file.seek(step.offset, step.whence);
        } else {
            memory.clearError();
            file.clearError();
        }
        EXPECT_EQ(memory.pos(), file.pos());
        EXPECT_EQ(memory.atEnd(), file.atEnd());
        EXPECT_EQ(memory.hasError(), file.hasError());
    }
    // Asked last: File::size() moves the handle, which clears its end indicator.
    EXPECT_EQ(memory.size(), file.size());
}

// Positions past the data are allowed up to 0x7FFFFFFF. One more is refused, as are 3 + 0x7FFFFFFF
// from the end and -4 from the end, which would be -1. From the end, -3 gives 0, so the first byte
// is read.
TEST(MemoryStreamTest, SeeksBeyondTheLargestPositionAreIgnored) {
    const Bytes bytes = {1, 2, 3};
    Common::MemoryReadStream memory(bytes.data(), (uint32)bytes.size());
    memory.seek(0x7FFFFFFF, SEEK_SET);
    EXPECT_EQ(memory.pos(), 0x7FFFFFFF);
    memory.seek(1, SEEK_CUR);
    EXPECT_EQ(memory.pos(), 0x7FFFFFFF) << "a position a signed 32-bit pos() cannot give";
    memory.seek(0x7FFFFFFF, SEEK_END);
    EXPECT_EQ(memory.pos(), 0x7FFFFFFF);
    memory.seek(-4, SEEK_END);
    EXPECT_EQ(memory.pos(), 0x7FFFFFFF);
    memory.seek(-3, SEEK_END);
    EXPECT_EQ(memory.readU8(), 1);
}

TEST(MemoryStreamTest, IntegerReadersAndAnEmptyStream) {
    const Bytes bytes = {0x12, 0x34, 0x12, 0x34, 0x7F};
    Common::MemoryReadStream memory(bytes.data(), (uint32)bytes.size());
    EXPECT_EQ(memory.readU16BE(), 0x1234);
    EXPECT_EQ(memory.readU16LE(), 0x3412);
    EXPECT_EQ(memory.readU32BE(), 0x7F000000u) << "bytes past the end read as 0";
    EXPECT_TRUE(memory.atEnd());

    // A null pointer is accepted when the size is 0, and the stream then acts like one that has
    // been read to its end.
    Common::MemoryReadStream empty(nullptr, 0);
    byte b = 0xEE;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.read(&b, 1), 0u);
    EXPECT_EQ(b, 0xEE);
    EXPECT_TRUE(empty.atEnd());
}

TEST(MemoryStreamTest, WindowsOverMemory) {
    const Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Common::MemoryReadStream memory(bytes.data(), (uint32)bytes.size());
    Common::SeekableSubReadStream window(&memory, 3, 7);
    byte buffer[8] = {};
    EXPECT_EQ(window.read(buffer, 8), 4u);
    EXPECT_EQ(Bytes(buffer, buffer + 4), Bytes({3, 4, 5, 6}));
    EXPECT_EQ(memory.pos(), 7);

    // A window the parent cannot reach (beyond the largest position) delivers nothing.
    Common::SeekableSubReadStream far(&memory, 0x80000000u, 0x80000004u);
    // The parent refuses the seek and stays at 7 with three bytes left, which the window must not
    // pass off as its own.
    EXPECT_EQ(far.read(buffer, 4), 0u);
}

// Counts the seeks that reach the parent, as a window built where the parent already stands, or
// moved to where it already is, needs none.
TEST(WindowTest, WindowThatBeginsWhereTheParentStandsDoesNotSeekIt) {
    const Bytes bytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Common::MemoryReadStream memory(bytes.data(), (uint32)bytes.size());
    ReadCounts counts;
    CountingStream parent(new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size()), &counts);
    parent.seek(4, SEEK_SET);
    // Placing the parent was itself a seek, so the counter starts again from here.
    counts.seeks = 0;
    {
        Common::SeekableSubReadStream window(&parent, 4, 6);
        EXPECT_EQ(counts.seeks, 0u);
        EXPECT_EQ(window.readU16BE(), 0x0405);
        window.seek(0, SEEK_END);
        EXPECT_EQ(counts.seeks, 0u) << "the parent stood at the window's end already";
    }
    // The parent stands at 6 after the first window and this one begins at 8, so exactly one seek
    // is needed.
    Common::SeekableSubReadStream next(&parent, 8, 10);
    EXPECT_EQ(counts.seeks, 1u);
    EXPECT_EQ(parent.pos(), 8);

    // A parent that ran into the end of its data is sought again, which clears the indicator.
    parent.seek(0, SEEK_END);
    byte b;
    parent.read(&b, 1);
    ASSERT_TRUE(parent.atEnd());
    Common::SeekableSubReadStream atTheEnd(&parent, 10, 10);
    // The position alone would call for no seek, since the parent is at 10 and the window begins
    // at 10. Without one, the new window would report an end met by an earlier read.
    EXPECT_FALSE(atTheEnd.atEnd());
}

// length() is unsigned: from 16 to 0x80000010 it is 0x80000000, which no int32 can hold.
TEST(WindowTest, LengthCountsWindowsOf2GiBAndMore) {
    // The window's bounds are all it needs: it reads nothing to answer.
    Common::MemoryReadStream memory(nullptr, 0);
    const struct {
        uint32 begin, end;
    } cases[] = {{0, 0}, {16, 0x80000010u}, {0, 0xFFFFFFFFu}, {0x7FFFFFFFu, 0x80000000u}};
    for (const auto &c : cases) {
        Common::SeekableSubReadStream window(&memory, c.begin, c.end);
        EXPECT_EQ(window.length(), c.end - c.begin) << c.begin << " " << c.end;
    }
}

// Wrong arguments to the constructors stop the process with the broken condition in the output.
// The expected texts are regular expressions, hence the escaped bars.
TEST(WindowDeathTest, ProgrammingErrorsStop) {
    TempFile temp({1, 2, 3});
    Common::File file(temp.handle());
    EXPECT_DEATH(Common::SeekableSubReadStream(&file, 2, 1), "_begin <= _end");
    EXPECT_DEATH(Common::SubReadStream(nullptr, 1), "parentStream");
    EXPECT_DEATH(Common::MemoryReadStream(nullptr, 1), "data \\|\\| size == 0");
    // Gives a pointer that is not null, so the size limit is what stops the constructor. The one
    // byte behind it is enough, as the check comes before any read.
    static const byte kOne = 0;
    EXPECT_DEATH(Common::MemoryReadStream(&kOne, 0x80000000u), "size <= 0x7FFFFFFFu");
}

} // namespace

namespace {

// --- BufferedReadStream ---

// The same steps on a BufferedReadStream and on a bare stream over the same bytes give the same
// answers, with blocks small enough that the steps cross them.
TEST(BufferedStreamTest, AnswersAsItsParentWould) {
    const Bytes bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33};
    struct Step {
        enum { kRead, kSeek } what;
        int32 offset; // the count of a read, or the offset of a seek
        int whence;
    };
    // In the file of 11 bytes, the read of 8 from 3 ends exactly at the end, while the window of 9
    // bytes has only 6 left there. With blocks of 3 or 4 such a read has to be put together from
    // several.
    const Step steps[] = {
        {Step::kRead, 3, 0},         {Step::kSeek, 2, SEEK_CUR},  {Step::kRead, 1, 0},
        {Step::kRead, 6, 0},         {Step::kSeek, -2, SEEK_END}, {Step::kRead, 0, 0},
        {Step::kRead, 4, 0},         {Step::kRead, 1, 0},         {Step::kSeek, -1, SEEK_SET},
        {Step::kSeek, 20, SEEK_SET}, {Step::kRead, 1, 0},         {Step::kSeek, 1, SEEK_SET},
        {Step::kSeek, -5, SEEK_CUR}, {Step::kSeek, 0, 7},         {Step::kRead, 2, 0},
        {Step::kSeek, 3, SEEK_SET},  {Step::kRead, 8, 0},         {Step::kSeek, 0x7FFFFFFF, SEEK_SET},
        {Step::kSeek, 9, SEEK_SET},  {Step::kRead, 2, 0},         {Step::kSeek, 0, SEEK_SET},
        {Step::kRead, 8, 0},
    };
    TempFile bufferedTemp(bytes);
    TempFile plainTemp(bytes);
    Common::File bufferedFile(bufferedTemp.handle());
    Common::File plainFile(plainTemp.handle());
    // A window as parent clamps its seeks where a file refuses them.
    Common::MemoryReadStream bufferedMemory(bytes.data(), (uint32)bytes.size());
    Common::MemoryReadStream plainMemory(bytes.data(), (uint32)bytes.size());
    // The window covers bytes 1 to 9, so a seek to 20 stops at 9 where the file goes on to 20. The
    // buffer must therefore give its parent's answer and not apply a rule of its own.
    Common::SeekableSubReadStream bufferedWindow(&bufferedMemory, 1, 10);
    Common::SeekableSubReadStream plainWindow(&plainMemory, 1, 10);
    struct Pair {
        Common::SeekableReadStream *bufferedParent;
        Common::SeekableReadStream *plain;
    };
    for (const Pair &pair : {Pair{&bufferedFile, &plainFile}, Pair{&bufferedWindow, &plainWindow}}) {
        // Blocks of 1 make every longer read cross a border, 3 and 4 put the borders at different
        // places, and 64 holds all the data at once.
        for (uint32 blockSize : {1u, 3u, 4u, 64u}) {
            SCOPED_TRACE(blockSize);
            // Both streams start at 2, not 0, which shows that the buffer takes over the position
            // its parent has when it is built.
            pair.bufferedParent->seek(2, SEEK_SET);
            pair.plain->seek(2, SEEK_SET);
            Common::BufferedReadStream buffered(pair.bufferedParent, blockSize);
            int index = 0;
            for (const Step &step : steps) {
                SCOPED_TRACE(index++);
                if (step.what == Step::kRead) {
                    byte fromBuffered[8] = {};
                    byte fromPlain[8] = {};
                    ASSERT_EQ(buffered.read(fromBuffered, (uint32)step.offset),
                              pair.plain->read(fromPlain, (uint32)step.offset));
                    EXPECT_EQ(Bytes(fromBuffered, fromBuffered + 8), Bytes(fromPlain, fromPlain + 8));
                } else {
                    buffered.seek(step.offset, step.whence);
                    pair.plain->seek(step.offset, step.whence);
                }
                EXPECT_EQ(buffered.pos(), pair.plain->pos());
                // A window tells the end of its parent's data, not of its own.
                if (pair.plain == &plainFile) {
                    EXPECT_EQ(buffered.atEnd(), pair.plain->atEnd());
                }
            }
            // The integer readers ask for 4 + 2 + 1 + 4 = 11 bytes from position 1. The file has
            // 10 left and the window 8, so the last value is partly made of zeros in both.
            buffered.seek(1, SEEK_SET);
            pair.plain->seek(1, SEEK_SET);
            EXPECT_EQ(buffered.readU32BE(), pair.plain->readU32BE());
            EXPECT_EQ(buffered.readU16BE(), pair.plain->readU16BE());
            EXPECT_EQ(buffered.readU8(), pair.plain->readU8());
            EXPECT_EQ(buffered.readU32BE(), pair.plain->readU32BE()) << "past the end";
            // The buffer reads ahead, so its parent may stand elsewhere until finish() moves it to
            // the buffer's own position. Code that goes on with the parent directly has to call it
            // first.
            buffered.finish();
            EXPECT_EQ(pair.bufferedParent->pos(), pair.plain->pos());
        }
    }
}

// The counts show that the buffer keeps more than one block: with a single one, 50 rounds of
// alternating between two regions would cost 100 reads.
TEST(BufferedStreamTest, ReadsAndSeeksInsideItsBlocksDoNotReachTheParent) {
    Bytes bytes(1000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (byte)i;
    ReadCounts counts;
    CountingStream parent(new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size()), &counts);
    Common::BufferedReadStream buffered(&parent, 256);
    // Two regions, visited in turn, byte by byte: a table and the names it points at.
    for (int round = 0; round < 50; round++) {
        buffered.seek(10 + round * 4, SEEK_SET);
        // A byte holds its offset modulo 256. The offsets here run from 10 to 207 and those below
        // from 700 to 749, so each region fits in one block of 256; offset 700, for instance,
        // holds 700 - 512 = 188.
        EXPECT_EQ(buffered.readU16BE(), (uint16)(((10 + round * 4) & 0xFF) << 8 | ((11 + round * 4) & 0xFF)));
        buffered.seek(700 + round, SEEK_SET);
        EXPECT_EQ(buffered.readU8(), (byte)(700 + round));
    }
    // One read per region, however often it is visited, and none larger than the block size given
    // to the constructor.
    EXPECT_EQ(counts.reads, 2u);
    EXPECT_EQ(counts.largestRead, 256u);
    EXPECT_LE(counts.seeks, 2 * counts.reads) << "a block costs at most a move and a read";
}

} // namespace
