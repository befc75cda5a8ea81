#include "tool/text_output.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/bytes.h"
#include "tests/support/script_data.h"
#include "tests/support/streams.h"
#include "tool/script_dumper.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

// A FILE that keeps what it is given and counts the writes that reach it; past `limit` bytes it
// refuses every write with ENOSPC, as a full disk does. Unbuffered, so each fwrite reaches it as one
// write (glibc may follow a refused one with a second, one-byte attempt).
class Sink {
public:
    explicit Sink(size_t limit = SIZE_MAX) : _limit(limit) {
        cookie_io_functions_t functions = {};
        functions.write = &Sink::writeFunction;
        _file = fopencookie(this, "w", functions);
        setvbuf(_file, nullptr, _IONBF, 0);
    }
    ~Sink() { fclose(_file); }
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;

    FILE *file() const { return _file; }
    const std::string &text() const { return _text; }
    size_t writes() const { return _writes; }
    size_t refusedWrites() const { return _refusedWrites; }
    size_t bytesOffered() const { return _bytesOffered; }

private:
    static ssize_t writeFunction(void *cookie, const char *data, size_t size) {
        Sink *sink = static_cast<Sink *>(cookie);
        sink->_writes++;
        sink->_bytesOffered += size;
        if (sink->_text.size() + size > sink->_limit) {
            sink->_refusedWrites++;
            errno = ENOSPC;
            // A short count (0, not -1) marks the stream in error: glibc's fwrite subtracts the
            // count it gets, so -1 would make it read one byte past the caller's data.
            return 0;
        }
        sink->_text.append(data, size);
        return (ssize_t)size;
    }

    FILE *_file;
    size_t _limit;
    std::string _text;
    size_t _writes = 0;
    size_t _refusedWrites = 0;
    size_t _bytesOffered = 0;
};

TEST(TextOutputTest, FormatsDecimalsTabsAndText) {
    Sink sink;
    {
        TextOutput out(sink.file(), "test sink");
        for (uint16 value : {0, 7, 9, 10, 42, 99, 100, 909, 999, 1000, 4464, 9999, 10000, 65535}) {
            out.decimal(value);
            out.character(' ');
        }
        for (uint8 count : {0, 1, 255})
            out.tabs(count);
        out.text("|name");
        out.write("s\0x", 3);
        out.flush();
    }
    EXPECT_EQ(sink.text(), "0 7 9 10 42 99 100 909 999 1000 4464 9999 10000 65535 " + std::string(256, '\t') +
                               std::string("|names\0x", 8));
}

TEST(TextOutputTest, WritesInLargeBlocksWhateverTheWayTheTextCameIn) {
    // Short writes, a write larger than the buffer, and repeated lines that fill many buffers.
    const std::string line = "\t\tempty();\n";
    const std::string large(3 * kTextOutputBufferSize + 5, 'x');
    const uint64 kRepeats = 100000;
    Sink sink;
    TextOutput out(sink.file(), "test sink");
    std::string expected;
    for (int i = 0; i < 10000; i++) {
        out.text("drawBitmap(");
        out.decimal((uint16)i);
        out.text(");\n");
        expected += "drawBitmap(" + std::to_string(i) + ");\n";
    }
    out.write(large.data(), large.size());
    expected += large;
    for (uint64 count : {(uint64)0, (uint64)1, (uint64)3, kRepeats}) {
        out.repeat(line.data(), line.size(), count);
        for (uint64 i = 0; i < count; i++)
            expected += line;
    }
    out.flush();
    EXPECT_EQ(sink.text(), expected);
    EXPECT_LE(sink.writes(), expected.size() / kTextOutputBufferSize + 4);
}

TEST(TextOutputTest, FirstFailedWriteEndsThroughError) {
    Sink sink(1 << 20);
    ErrorTrap trap;
    testing::internal::CaptureStderr();
    std::string message;
    try {
        TextOutput out(sink.file(), "test sink");
        const char line[] = "\tcase 0:\n\t\tbreak;\n";
        out.repeat(line, sizeof(line) - 1, (uint64)1 << 32);
        out.flush();
    } catch (const FatalError &e) {
        message = e.message;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Could not write to test sink: No space left on device!\n");
    EXPECT_EQ(message, "Could not write to test sink: No space left on device");
    EXPECT_GE(sink.refusedWrites(), 1u);
    EXPECT_LE(sink.bytesOffered(), (1u << 20) + 2 * kTextOutputBufferSize);
}

TEST(TextOutputTest, FailedFlushAtTheEndIsReported) {
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    ErrorTrap trap;
    testing::internal::CaptureStderr();
    std::string message;
    try {
        TextOutput out(full, "/dev/full");
        out.text("a few bytes\n");
        out.flush();
    } catch (const FatalError &e) {
        message = e.message;
    }
    testing::internal::GetCapturedStderr();
    fclose(full);
    EXPECT_EQ(message, "Could not write to /dev/full: No space left on device");
}

TEST(TextOutputTest, WarningsAndErrorsFlushTheTextBeforeTheirLine) {
    Sink outer, inner;
    TextOutput outerOut(outer.file(), "outer");
    outerOut.text("outer text\n");
    {
        TextOutput innerOut(inner.file(), "inner");
        innerOut.text("inner text\n");
        testing::internal::CaptureStderr();
        warning("a warning");
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(inner.text(), "inner text\n");
        EXPECT_EQ(outer.text(), "outer text\n");
        innerOut.text("more\n");
        ErrorTrap trap;
        testing::internal::CaptureStderr();
        EXPECT_THROW(error("an error"), FatalError);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(inner.text(), "inner text\nmore\n");
    }
    // With the inner output gone, the hook reaches the outer one alone.
    outerOut.text("after\n");
    testing::internal::CaptureStderr();
    warning("another warning");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(outer.text(), "outer text\nafter\n");
}

void markHook() {
    fputs("[hook]", stderr);
}

// Outputs may go in any order: the one that stays is still flushed before a warning, and the hook
// from before the first comes back when the last goes.
TEST(TextOutputTest, OutputsMayGoInAnyOrder) {
    OutputFlushHook before = setOutputFlushHook(markHook);
    Sink outer, inner;
    auto outerOut = std::make_unique<TextOutput>(outer.file(), "outer");
    auto innerOut = std::make_unique<TextOutput>(inner.file(), "inner");
    outerOut->text("outer\n");
    innerOut->text("inner\n");
    outerOut.reset(); // the outer one first
    EXPECT_EQ(outer.text(), "outer\n");
    innerOut->text("more\n");
    testing::internal::CaptureStderr();
    warning("w");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[hook]WARNING: w!\n");
    EXPECT_EQ(inner.text(), "inner\nmore\n");
    innerOut.reset();
    EXPECT_EQ(setOutputFlushHook(before), markHook);
}

// A ShortText holds its own room, so the fixed-size copy reads nothing past it.
TEST(TextOutputTest, ShortTextsAreWrittenWhole) {
    Sink sink;
    const std::string longest(ShortText::kCapacity, 'x');
    {
        TextOutput out(sink.file(), "test sink");
        out.write(std::string(kTextOutputBufferSize - 5, '.').data(), kTextOutputBufferSize - 5);
        out.writeShort(ShortText("drawBitmap")); // past the buffer's end: written out first
        out.writeShort(ShortText(""));
        out.writeShort(ShortText(longest.c_str()));
        out.flush();
    }
    EXPECT_EQ(sink.text(), std::string(kTextOutputBufferSize - 5, '.') + "drawBitmap" + longest);
    EXPECT_DEATH(ShortText((longest + "y").c_str()), "_size <= kCapacity");
}

// The fuzz targets' situation: a small input that owes gigabytes of lines, written to a sink that
// takes 1 MiB. The dump stops at the sink's first refusal, having offered it little more than that.
TEST(TextOutputTest, DumpOwingGigabytesStopsAtTheFirstRefusedWrite) {
    testing_support::ByteWriter w;
    w.u16be(1).u16be(0).u16be(0xFFFF);
    for (int level = 1; level + 2 <= kMaxIndent; level += 2)
        w.bytes(testing_support::wordsBE({8, 2, 0, 0xFFFF, 1, 0xFFFF}));
    testing_support::TempFile file(w.data());
    std::unique_ptr<Common::File> stream(file.newFile());
    Sink sink(1 << 20);
    ErrorTrap trap;
    NameList none;
    std::string message;
    testing::internal::CaptureStderr();
    try {
        TextOutput out(sink.file(), "the fuzz sink");
        dumpScriptList(stream.get(), none, none, 0, out);
        out.flush();
    } catch (const FatalError &e) {
        message = e.message;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Could not write to the fuzz sink: No space left on device!\n");
    EXPECT_EQ(message, "Could not write to the fuzz sink: No space left on device");
    EXPECT_GE(sink.refusedWrites(), 1u);
    EXPECT_LE(sink.bytesOffered(), (1u << 20) + 2 * kTextOutputBufferSize);
}

} // namespace
