// The parts the subcommands of `mohawk` share, tested where running the program cannot reach them
// cheaply: the typed and printed form of tags, options, the bound on what is read into memory, and
// copies of windows of 2 GiB and more.

#include "cli/command.h"

#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using testing_support::Bytes;

namespace {

TEST(TagTextTest, TypedTagsAndTheirPrintedForm) {
    const struct {
        const char *typed;
        uint32 tag;
        const char *printed;
        const char *fileName;
    } cases[] = {
        {"CARD", makeTag('C', 'A', 'R', 'D'), "CARD", "CARD"},
        {"BMP", makeTag('B', 'M', 'P', '\0'), R"(BMP\x00)", R"(BMP\x00)"},
        {"", 0, R"(\x00\x00\x00\x00)", R"(\x00\x00\x00\x00)"},
        {R"(\x00SND)", makeTag('\0', 'S', 'N', 'D'), R"(\x00SND)", R"(\x00SND)"},
        {R"(a\\b/)", makeTag('a', '\\', 'b', '/'), R"(a\\b/)", R"(a\\b\x2F)"},
        {R"(\xfF\x7f\x20~)", makeTag('\xFF', '\x7F', ' ', '~'), R"(\xFF\x7F ~)", R"(\xFF\x7F ~)"},
        {"..\x01.", makeTag('.', '.', '\x01', '.'), R"(..\x01.)", R"(..\x01.)"},
    };
    // Tags shorter than four characters are filled with zero bytes, so BMP prints with a trailing
    // \x00 and the empty text is tag 0. Hex digits are read in either case and printed in upper
    // case, and \x20 comes back as a plain space. The file name differs from the printed form for
    // the slash, which becomes \x2F because it would separate folders.
    for (const auto &c : cases) {
        // Starting from 1 shows that parseTag stores its result even for the empty text, whose tag
        // is 0.
        uint32 tag = 1;
        ASSERT_TRUE(cli::parseTag(c.typed, tag)) << c.typed;
        EXPECT_EQ(tag, c.tag) << c.typed;
        EXPECT_EQ(escapeTag(c.tag), c.printed) << c.typed;
        EXPECT_EQ(cli::tagFileName(c.tag), c.fileName) << c.typed;
        // What is printed reads back as the same tag.
        ASSERT_TRUE(cli::parseTag(escapeTag(c.tag).c_str(), tag));
        EXPECT_EQ(tag, c.tag) << c.printed;
    }
    // A backslash must be followed by another backslash or by a lower-case x with two hex digits.
    // These break that rule: nothing after the backslash, another letter, too few digits, a digit
    // that is not hex, and a capital X.
    for (const char *bad : {R"(\)", R"(\q)", R"(\x)", R"(\x1)", R"(\xG0)", R"(\X41)", R"(ab\)"}) {
        uint32 tag = 0;
        EXPECT_FALSE(cli::parseTag(bad, tag)) << bad;
    }
}

TEST(TagTextTest, NamesKeepEveryByteOnOneLine) {
    // The length is given because the name contains a zero byte, where a plain C string would end.
    // The 12 bytes are a, tab, b, newline, c, backslash, d, 0x7F, 0x80, 0xFF, 0 and e.
    const std::string name("a\tb\nc\\d\x7F\x80\xFF\0e", 12);
    EXPECT_EQ(escapeBytes(name.data(), name.size()), R"(a\x09b\x0Ac\\d\x7F\x80\xFF\x00e)");
}

// What parse() brings back from a run of parseOptions, in a form that the table of cases can write
// down as its expected value.
struct Parsed {
    int status;
    std::vector<std::string> operands;
    std::string output; // the value of -o, "(none)" when not given
    bool verbose;
};

// The arguments are taken by value because argv needs pointers to writable characters. They end
// with this call, so operands and values are copied into strings before it returns.
Parsed parse(std::vector<std::string> arguments) {
    std::vector<char *> argv;
    argv.reserve(arguments.size());
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    cli::ParsedOptions options;
    const cli::AcceptedOption output = {'o', true, "output", "FILE"};
    // The false makes this option long only: in the cases below --json is accepted and -j is a
    // usage error. With no value name it also refuses --json=1.
    const cli::AcceptedOption json = {'j', false, "json", nullptr};
    // Usage text and error messages are caught to keep them out of the test log; the cases compare
    // the status and the parsed options, not the wording.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Parsed parsed;
    parsed.status = cli::parseOptions((int)argv.size(), argv.data(), {cli::kVerboseOption, output, json},
                                      "usage\n", options);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    parsed.operands.assign(options.operands.begin(), options.operands.end());
    // A null value means that -o was not given, which has to stay apart from the empty value of
    // --output=.
    parsed.output = options.value('o') ? options.value('o') : "(none)";
    parsed.verbose = options.isSet('v');
    return parsed;
}

TEST(OptionsTest, GetoptFormsAnywhereAfterTheSubcommand) {
    const struct {
        std::vector<std::string> arguments;
        Parsed expected;
    } cases[] = {
        {{"x", "a", "-v", "b"}, {cli::kGoOn, {"a", "b"}, "(none)", true}},
        {{"x", "--verbose", "a"}, {cli::kGoOn, {"a"}, "(none)", true}},
        {{"x", "-o", "f", "a"}, {cli::kGoOn, {"a"}, "f", false}},
        {{"x", "a", "--output", "f"}, {cli::kGoOn, {"a"}, "f", false}},
        {{"x", "--output=f=g", "a"}, {cli::kGoOn, {"a"}, "f=g", false}},
        {{"x", "--output=", "a"}, {cli::kGoOn, {"a"}, "", false}},
        {{"x", "-o", "-v"}, {cli::kGoOn, {}, "-v", false}},
        {{"x", "-", "--", "-v", "--"}, {cli::kGoOn, {"-", "-v", "--"}, "(none)", false}},
        {{"x", "--json", "a"}, {cli::kGoOn, {"a"}, "(none)", false}},
        {{"x", "-j"}, {cli::kExitUsage, {}, "(none)", false}},
        {{"x", "--json=1"}, {cli::kExitUsage, {}, "(none)", false}},
        {{"x", "--verbose="}, {cli::kExitUsage, {}, "(none)", false}},
        {{"x", "-vo", "f", "a"}, {cli::kGoOn, {"a"}, "f", true}},
        {{"x", "-ofile", "a"}, {cli::kGoOn, {"a"}, "file", false}},
        {{"x", "-vofile"}, {cli::kGoOn, {}, "file", true}},
        {{"x", "-ov", "a"}, {cli::kGoOn, {"a"}, "v", false}},
        {{"x", "-vv", "--verbose"}, {cli::kGoOn, {}, "(none)", true}},
        {{"x", "-o", "f", "--output=g", "-oh"}, {cli::kGoOn, {}, "h", false}},
        {{"x", "-vq"}, {cli::kExitUsage, {}, "(none)", true}},
        {{"x", "-vh"}, {cli::kExitSuccess, {}, "(none)", true}},
        {{"x", "-o"}, {cli::kExitUsage, {}, "(none)", false}},
        {{"x", "-vo"}, {cli::kExitUsage, {}, "(none)", true}},
        {{"x", "a", "--help", "-q"}, {cli::kExitSuccess, {"a"}, "(none)", false}},
        {{"x", "-q", "--help"}, {cli::kExitUsage, {}, "(none)", false}},
    };
    // The first argument stands in the place of the subcommand and is not an operand. An option
    // that takes a value takes what follows, whatever it looks like: -ov gives "v" and -o -v gives
    // "-v", neither turning verbose on. After -- the rest are operands, a second -- included.
    // Parsing stops at the first --help or error, so "--help -q" succeeds and "-q --help" does
    // not, while options met earlier stay set, as -v does in -vq.
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &argument : c.arguments)
            what += " " + argument;
        Parsed parsed = parse(c.arguments);
        EXPECT_EQ(parsed.status, c.expected.status) << what;
        EXPECT_EQ(parsed.operands, c.expected.operands) << what;
        EXPECT_EQ(parsed.output, c.expected.output) << what;
        EXPECT_EQ(parsed.verbose, c.expected.verbose) << what;
    }
}

// Gives an open temporary file of the given size, positioned at its start. The caller closes it,
// which also deletes it. An empty file skips the write, since an empty vector may have no data
// pointer.
FILE *fileHolding(size_t size) {
    FILE *file = tmpfile();
    const std::vector<char> bytes(size, 'x');
    if (size > 0)
        fwrite(bytes.data(), 1, bytes.size(), file);
    // Without going back to the start, the reader would begin at the end of what was just written
    // and find nothing.
    rewind(file);
    return file;
}

TEST(ReadWholeTest, ReadsUpToTheLimitAndRefusesMore) {
    const uint32 limit = 200000; // more than one chunk of the reads
    // Exactly the limit is still allowed, so a reader that has filled its allowance must find out
    // whether the file ends there before it refuses.
    for (size_t size : {size_t(0), size_t(1), size_t(limit) - 1, size_t(limit)}) {
        FILE *file = fileHolding(size);
        cli::ByteBlock data;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli::readWhole(file, "in", limit, data), 0) << size;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(data.size(), size);
        fclose(file);
    }
    // One byte more, 200001, is the smallest size that must be refused.
    FILE *file = fileHolding(limit + 1);
    cli::ByteBlock data;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::readWhole(file, "in", limit, data), cli::kExitFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mohawk: in: holds more than 200000 bytes, the most an archive read into memory may have\n");
    // A refused read must not leave the first 200000 bytes behind, which a caller could take for a
    // whole archive.
    EXPECT_TRUE(data.empty());
    fclose(file);

    // Reading a stream opened for writing fails with EBADF. This tells a read error apart from an
    // end of file, which also delivers no bytes.
    FILE *writeOnly = fopen("/dev/null", "wb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::readWhole(writeOnly, "out", limit, data), cli::kExitFailure);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mohawk: out: cannot read: Bad file descriptor\n");
    fclose(writeOnly);
}

// A parent of any size up to 4 GiB that holds no bytes of its own: reads deliver what is asked up to
// its size (leaving the buffer as it was) and count it, so a copy of gigabytes costs no memory.
class SizedStream : public Common::SeekableReadStream {
public:
    explicit SizedStream(uint64 size) : _size(size) {}

    // The end counts as reached once a read has asked for more than was left. A read that stops
    // exactly at the size does not set it.
    bool atEnd() const override { return _endReached; }
    uint32 read(void *, uint32 dataSize) override {
        uint64 left = _size - _pos;
        // The comparison is made in 64 bits, so the cast is reached when what is left is below
        // dataSize and therefore fits 32 bits.
        uint32 n = left < dataSize ? (uint32)left : dataSize;
        _endReached = n < dataSize;
        _pos += n;
        delivered += n;
        return n;
    }
    // From 2 GiB on, this and size() turn negative, just as a signed 32-bit interface reports such
    // streams.
    int32 pos() const override { return (int32)_pos; }
    int32 size() const override { return (int32)_size; }
    // Moves for offsets of zero or more from the start; other requests leave the position as it
    // is. The end mark is cleared in either case.
    void seek(int32 offset, int whence) override {
        if (whence == SEEK_SET && offset >= 0)
            _pos = (uint64)offset;
        _endReached = false;
    }

    // The total over all reads. A seek does not reset it, so bytes read twice would count twice
    // and show up as a copy that is too long.
    uint64 delivered = 0;

private:
    uint64 _size;
    uint64 _pos = 0;
    bool _endReached = false;
};

TEST(WriteWindowTest, CopiesWindowsOf2GiBAndMoreByTheirLength) {
    // This is 2147483664, which as a signed 32-bit size reads as -2147483632. A copy loop going by
    // that size would stop at once or go wrong.
    const uint32 length = 0x80000000u + 16;
    {
        SizedStream parent(length);
        Common::SeekableSubReadStream window(&parent, 0, length);
        ASSERT_LT(window.size(), 0) << "the signed size that a copy must not go by";
        cli::OutputFile out;
        ASSERT_EQ(out.open("/dev/null", true), 0);
        // The flag starts with the opposite of the expected value, here and in the block below, so
        // the test sees that writeWindow sets it in both outcomes.
        bool endedEarly = true;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli::writeWindow(window, "resource 'DATA' 1", out, endedEarly), 0);
        EXPECT_FALSE(endedEarly);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Equality rules out both a copy that stops early and one that reads some part again.
        EXPECT_EQ(parent.delivered, length);
    }
    {
        // The parent ends 11 bytes short of what the window states.
        SizedStream parent(length - 11);
        // The window still states the full length while its parent holds 11 bytes less, 2147483664
        // - 11 = 2147483653. Both numbers must appear unsigned in the message.
        Common::SeekableSubReadStream window(&parent, 0, length);
        cli::OutputFile out;
        ASSERT_EQ(out.open("/dev/null", true), 0);
        bool endedEarly = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(cli::writeWindow(window, "resource 'DATA' 1", out, endedEarly), cli::kExitFailure);
        EXPECT_TRUE(endedEarly);
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "mohawk: resource 'DATA' 1 ends early: the archive holds 2147483653 of its 2147483664 bytes\n");
    }
}

} // namespace
