#include "tool/script_dumper.h"

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "tests/support/bytes.h"
#include "tests/support/script_data.h"
#include "tests/support/streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

using testing_support::Bytes;
using testing_support::concat;
using testing_support::CountingStream;
using testing_support::nestedOpening;
using testing_support::nestedSwitches;
using testing_support::ReadCounts;
using testing_support::TempFile;
using testing_support::wordsBE;

namespace {

const uint16 kDefault = 0xFFFF;

NameList makeNames(std::initializer_list<const char *> names) {
    NameList list;
    for (const char *name : names)
        list.push_back(String(name));
    return list;
}

// What one call of the dumper printed on standard output and standard error, and the message of the
// error() that ended it, if any.
struct Dump {
    std::string out;
    std::string err;
    std::string fatal;
};

enum class List { kScripts, kCommands };

Dump dump(List list, const Bytes &data, uint8 indent, const NameList &variables,
          const NameList &externalCommands) {
    TempFile file(data);
    std::unique_ptr<Common::File> stream(file.newFile());
    ErrorTrap trap;
    Dump result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        if (list == List::kScripts)
            dumpScriptList(stream.get(), variables, externalCommands, indent);
        else
            dumpCommandList(stream.get(), variables, externalCommands, indent);
    } catch (const FatalError &e) {
        result.fatal = e.message;
    }
    fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

const NameList &variables() {
    static const NameList names = makeNames({"alpha", "beta"});
    return names;
}

const NameList &externalCommands() {
    static const NameList names = makeNames({"gamma"});
    return names;
}

Dump dumpCommands(const Bytes &data, uint8 indent = 1) {
    return dump(List::kCommands, data, indent, variables(), externalCommands());
}

Dump dumpScripts(const Bytes &data, uint8 indent = 0) {
    return dump(List::kScripts, data, indent, variables(), externalCommands());
}

TEST(ScriptDumperTest, PrintsTheWorkedExample) {
    Bytes scripts = wordsBE({1,        2, 4,                 // one script of type 2, four commands
                             7,        2, 1,  5,             // beta = 5
                             1,        1, 3,                 // drawBitmap(3)
                             8,        2, 0,  2,             // switch (alpha), two cases
                             1,        1, 17, 0, 0, 2, 7, 8, // case 1: gamma(7, 8)
                             kDefault, 0,                    // default: nothing
                             24,       2, 1,  1});           // beta += 1
    Dump d = dumpScripts(scripts);
    EXPECT_EQ(d.out, "Stream Type 2:\n"
                     "\tbeta = 5;\n"
                     "\tdrawBitmap(3);\n"
                     "\tswitch (alpha) {\n"
                     "\t\tcase 1:\n"
                     "\t\t\tgamma(7, 8);\n"
                     "\t\t\tbreak;\n"
                     "\t\tdefault:\n"
                     "\t\t\tbreak;\n"
                     "\t}\n"
                     "\tbeta += 1;\n");
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.fatal, "");
}

TEST(ScriptDumperTest, ScriptListsIndentTheirHeadersAndCommands) {
    struct Case {
        const char *what;
        Bytes data;
        uint8 indent;
        const char *expected;
    };
    const Case cases[] = {
        {"no scripts", wordsBE({0}), 0, ""},
        {"several scripts, one empty", wordsBE({3, 1, 1, 14, 1, 500, 4, 0, 65535, 1, 19, 0}), 0,
         "Stream Type 1:\n\tdelay(500);\nStream Type 4:\nStream Type 65535:\n\trefreshCard();\n"},
        {"hotspot level", wordsBE({1, 9, 1, 9, 1, 3}), 1, "\tStream Type 9:\n\t\tenableHotspot(3);\n"},
        {"count owed past the end", wordsBE({2, 6, 1}), 0, "Stream Type 6:\n\tempty();\nStream Type 0:\n"},
    };
    for (const Case &c : cases) {
        Dump d = dumpScripts(c.data, c.indent);
        EXPECT_EQ(d.out, c.expected) << c.what;
        EXPECT_EQ(d.err, "") << c.what;
    }
}

TEST(ScriptDumperTest, PrintsEachCommandForm) {
    struct Case {
        const char *what;
        Bytes data; // one command, without the list's count
        const char *expected;
    };
    const Case cases[] = {
        {"generic, several arguments", wordsBE({2, 3, 1, 0, 65535}), "\tswitchCard(1, 0, 65535);\n"},
        {"generic, no arguments", wordsBE({29, 0}), "\tdisableAllMovies();\n"},
        {"unnamed opcode", wordsBE({5, 2, 4, 5}), "\tempty(4, 5);\n"},
        {"last named opcode", wordsBE({46, 1, 12}), "\tactivateMLST(12);\n"},
        {"opcode past the table", wordsBE({47, 0}), "\topcode_47();\n"},
        {"large opcode", wordsBE({51, 1, 7}), "\topcode_51(7);\n"},
        {"assignment of 65535", wordsBE({7, 0, 0, 65535}), "\talpha = 65535;\n"},
        {"assignment, ignored word set", wordsBE({7, 0xBEEF, 1, 3}), "\tbeta = 3;\n"},
        {"increment", wordsBE({24, 9, 0, 2}), "\talpha += 2;\n"},
        {"unknown variable", wordsBE({7, 0, 12, 5}), "\tvar_12 = 5;\n"},
        {"unknown variable, increment", wordsBE({24, 0, 65535, 1}), "\tvar_65535 += 1;\n"},
        {"external command", wordsBE({17, 0xFFFF, 0, 3, 1, 2, 3}), "\tgamma(1, 2, 3);\n"},
        {"external command, no arguments", wordsBE({17, 0, 0, 0}), "\tgamma();\n"},
        {"unknown external command", wordsBE({17, 0, 3, 2, 1, 2}), "\txcmd_3(1, 2);\n"},
        {"switch on an unknown variable", wordsBE({8, 2, 2, 0}), "\tswitch (var_2) {\n\t}\n"},
        {"cases in stored order, empty bodies, two defaults",
         wordsBE({8, 2, 1, 4, 3, 0, kDefault, 0, 0, 0, kDefault, 0}),
         "\tswitch (beta) {\n"
         "\t\tcase 3:\n\t\t\tbreak;\n"
         "\t\tdefault:\n\t\t\tbreak;\n"
         "\t\tcase 0:\n\t\t\tbreak;\n"
         "\t\tdefault:\n\t\t\tbreak;\n"
         "\t}\n"},
        {"switch inside a case body", wordsBE({8, 2, 0, 1, 5, 2, 8, 2, 1, 1, 6, 1, 24, 0, 1, 1, 13, 1, 4000}),
         "\tswitch (alpha) {\n"
         "\t\tcase 5:\n"
         "\t\t\tswitch (beta) {\n"
         "\t\t\t\tcase 6:\n"
         "\t\t\t\t\tbeta += 1;\n"
         "\t\t\t\t\tbreak;\n"
         "\t\t\t}\n"
         "\t\t\tchangeCursor(4000);\n"
         "\t\t\tbreak;\n"
         "\t}\n"},
    };
    for (const Case &c : cases) {
        Dump d = dumpCommands(concat({wordsBE({1}), c.data}));
        EXPECT_EQ(d.out, c.expected) << c.what;
        EXPECT_EQ(d.err, "") << c.what;
        EXPECT_EQ(d.fatal, "") << c.what;
    }
}

TEST(ScriptDumperTest, GenericFormUsesTheOpcodeTable) {
    // Every opcode without a form of its own, as a call with one argument.
    const char *const expected =
        "empty(0);\ndrawBitmap(1);\nswitchCard(2);\nplayScriptSLST(3);\nplaySound(4);\nempty(5);\n"
        "empty(6);\nenableHotspot(9);\ndisableHotspot(10);\nempty(11);\nstopSound(12);\n"
        "changeCursor(13);\ndelay(14);\nempty(15);\nempty(16);\ntransition(18);\nrefreshCard(19);\n"
        "disableScreenUpdate(20);\nenableScreenUpdate(21);\nempty(22);\nempty(23);\nempty(25);\n"
        "empty(26);\nchangeStack(27);\ndisableMovie(28);\ndisableAllMovies(29);\nempty(30);\n"
        "enableMovie(31);\nplayMovieBlocking(32);\nplayMovie(33);\nstopMovie(34);\nempty(35);\n"
        "unk_36(36);\nfadeAmbientSounds(37);\nstoreMovieOpcode(38);\nactivatePLST(39);\n"
        "activateSLST(40);\nactivateMLSTAndPlay(41);\nempty(42);\nactivateBLST(43);\nactivateFLST(44);\n"
        "zipMode(45);\nactivateMLST(46);\n";
    testing_support::ByteWriter data;
    data.u16be(kOpcodeNameCount - 4);
    for (uint16 opcode = 0; opcode < kOpcodeNameCount; opcode++) {
        if (opcode != 7 && opcode != 8 && opcode != 17 && opcode != 24)
            data.u16be(opcode).u16be(1).u16be(opcode);
    }
    EXPECT_EQ(dumpCommands(data.data(), 0).out, expected);
    // The four with forms of their own keep their names in the table all the same.
    EXPECT_STREQ(opcodeNames[7], "setVariable");
    EXPECT_STREQ(opcodeNames[8], "mohawkSwitch");
    EXPECT_STREQ(opcodeNames[17], "runExternalCommand");
    EXPECT_STREQ(opcodeNames[24], "incrementVariable");
}

TEST(ScriptDumperTest, BranchWithoutMarkerWarnsAndPrintsAsUsual) {
    Dump d = dumpCommands(wordsBE({1, 8, 3, 1, 1, 9, 1, 14, 1, 1}));
    EXPECT_EQ(d.out, "\tswitch (beta) {\n\t\tcase 9:\n\t\t\tdelay(1);\n\t\t\tbreak;\n\t}\n");
    EXPECT_EQ(d.err, "WARNING: if-then-else unknown value is not 2!\n");
}

TEST(ScriptDumperTest, DataThatEndsEarlyGoesOnWithZeros) {
    struct Case {
        const char *what;
        Bytes data;
        const char *expected;
    };
    const Case cases[] = {
        {"no count at all", {}, ""},
        {"commands owed", wordsBE({3, 14, 1, 20}), "\tdelay(20);\n\tempty();\n\tempty();\n"},
        {"arguments owed", wordsBE({1, 1, 3, 9}), "\tdrawBitmap(9, 0, 0);\n"},
        {"half a word", {0x00, 0x01, 0x00, 0x0E, 0x00, 0x01, 0x01}, "\tdelay(256);\n"},
        {"cases owed", wordsBE({1, 8, 2, 1, 2, 4, 1, 19, 0}),
         "\tswitch (beta) {\n\t\tcase 4:\n\t\t\trefreshCard();\n\t\t\tbreak;\n"
         "\t\tcase 0:\n\t\t\tbreak;\n\t}\n"},
        {"assignment cut short", wordsBE({1, 7, 0}), "\talpha = 0;\n"},
    };
    for (const Case &c : cases) {
        Dump d = dumpCommands(c.data);
        EXPECT_EQ(d.out, c.expected) << c.what;
        EXPECT_EQ(d.err, "") << c.what;
    }
}

// The whole text of nestedSwitches, with the innermost body's lines (already indented) in the middle.
std::string nestedText(int depth, int indent, const std::string &innermost) {
    std::string closing;
    for (int i = 0; i < depth; i++) {
        int level = indent + 2 * i;
        closing.insert(0, std::string(level + 2, '\t') + "break;\n" + std::string(level, '\t') + "}\n");
    }
    return nestedOpening(depth, indent) + innermost + closing;
}

TEST(ScriptDumperTest, NestingReachesExactly255Tabs) {
    // Level 1: the deepest switch is at 253 tabs, its case at 254 and its body and break at 255.
    Dump d = dumpCommands(nestedSwitches(127, wordsBE({1, 19, 0})), 1);
    EXPECT_EQ(d.out, nestedText(127, 1, std::string(255, '\t') + "refreshCard();\n"));
    EXPECT_EQ(d.fatal, "");
    EXPECT_EQ(d.err, "");
}

TEST(ScriptDumperTest, LineDeeperThan255TabsStopsTheDumpBeforeIt) {
    struct Case {
        const char *what;
        uint8 indent;
        Bytes innermost;
        std::string printed; // everything before the stop
    };
    const std::string tabs254(254, '\t'), tabs255(255, '\t');
    const Case cases[] = {
        // Level 1: the 128th switch stands at 255 tabs; its case line would need 256.
        {"case line", 1, wordsBE({0}), nestedOpening(127, 1) + tabs255 + "switch (alpha) {\n"},
        // Level 0: the 128th switch's case stands at 255; the command of its body would need 256.
        {"body command", 0, wordsBE({1, 19, 0}),
         nestedOpening(127, 0) + tabs254 + "switch (alpha) {\n" + tabs255 + "case 1:\n"},
        // The same with an empty body: its break line would need 256.
        {"break line", 0, wordsBE({0}),
         nestedOpening(127, 0) + tabs254 + "switch (alpha) {\n" + tabs255 + "case 1:\n"},
    };
    for (const Case &c : cases) {
        Dump d = dumpCommands(nestedSwitches(128, c.innermost), c.indent);
        EXPECT_EQ(d.fatal, "Script nesting too deep") << c.what;
        EXPECT_EQ(d.err, "ERROR: Script nesting too deep!\n") << c.what;
        EXPECT_EQ(d.out, c.printed) << c.what;
    }
}

TEST(ScriptDumperTest, ScriptHeaderAtTheLastLevelStopsAtItsFirstCommand) {
    Dump d = dumpScripts(wordsBE({1, 3, 1, 19, 0}), 255);
    EXPECT_EQ(d.out, std::string(255, '\t') + "Stream Type 3:\n");
    EXPECT_EQ(d.fatal, "Script nesting too deep");
}

TEST(ScriptDumperTest, PrintIndentWritesTabs) {
    for (uint8 count : {0, 1, 255}) {
        testing::internal::CaptureStdout();
        printIndent(count);
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(count, '\t'));
    }
}

} // namespace

namespace {

std::string repeated(const std::string &text, int count) {
    std::string result;
    for (int i = 0; i < count; i++)
        result += text;
    return result;
}

TEST(ScriptDumperTest, LargeCountsOwedAfterTheEndPrintEveryLine) {
    // More lines than one block of output holds, and a count that is not a multiple of it.
    const int kCount = 20001;
    Dump commands = dumpCommands(wordsBE({kCount, 14, 1, 20}), 2);
    EXPECT_EQ(commands.out, "\t\tdelay(20);\n" + repeated("\t\tempty();\n", kCount - 1));

    Dump cases = dumpCommands(wordsBE({2, 8, 2, 0, kCount, 7, 0}), 0);
    EXPECT_EQ(cases.out, "switch (alpha) {\n\tcase 7:\n\t\tbreak;\n" +
                             repeated("\tcase 0:\n\t\tbreak;\n", kCount - 1) + "}\nempty();\n");
    EXPECT_EQ(cases.err, "");

    Dump scripts = dumpScripts(wordsBE({kCount, 4, 0}), 1);
    EXPECT_EQ(scripts.out, "\tStream Type 4:\n" + repeated("\tStream Type 0:\n", kCount - 1));

    Dump arguments = dumpCommands(wordsBE({2, 1, kCount, 9}), 1);
    EXPECT_EQ(arguments.out, "\tdrawBitmap(9" + repeated(", 0", kCount - 1) + ");\n\tempty();\n");
    Dump noArgument = dumpCommands(wordsBE({1, 1, kCount}), 1);
    EXPECT_EQ(noArgument.out, "\tdrawBitmap(0" + repeated(", 0", kCount - 1) + ");\n");
}

TEST(ScriptDumperTest, HotspotsOwedAfterTheEndPrintTheirHeadings) {
    // 65535 hotspots and the data of one: each of the others has an empty script list.
    testing_support::ByteWriter w;
    w.u16be(0xFFFF).zeros(22).bytes(wordsBE({1, 3, 1, 19, 0}));
    TempFile file(w.data());
    std::unique_ptr<Common::File> stream(file.newFile());
    NameList none;
    testing::internal::CaptureStdout();
    dumpHotspotScripts(stream.get(), none, none);
    std::string expected = "Hotspot 0:\n\tStream Type 3:\n\t\trefreshCard();\n";
    for (int i = 1; i < 0xFFFF; i++)
        expected += "Hotspot " + std::to_string(i) + ":\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(ScriptDumperTest, CountsOwedPastTheLastLevelStillStopTheDump) {
    // The data ends inside the body of the 128th switch at level 0: its case line stands at 255 tabs
    // and the commands still owed by the body's count would need 256.
    Bytes data = nestedSwitches(127, wordsBE({1, 8, 2, 0, 1, 1, 5}));
    Dump d = dumpCommands(data, 0);
    EXPECT_EQ(d.fatal, "Script nesting too deep");
    EXPECT_EQ(d.out, nestedOpening(127, 0) + std::string(254, '\t') + "switch (alpha) {\n" +
                         std::string(255, '\t') + "case 1:\n");
}

// 127 branches nested as deep as lines may go, every count 65535, and then the data ends: the
// dump owes some 3.4 GB of lines. It must write them at the speed of the output, not of the input:
// once the data has ended, it reads no more.
TEST(ScriptDumperDeathTest, SmallDataOwingGigabytesOfLinesStopsReading) {
    testing_support::ByteWriter w;
    w.u16be(1).u16be(0).u16be(0xFFFF);
    for (int level = 1; level + 2 <= kMaxIndent; level += 2)
        w.bytes(wordsBE({8, 2, 0, 0xFFFF, 1, 0xFFFF}));
    const Bytes data = w.data();
    TempFile file(data);
    EXPECT_EXIT(
        {
            if (!freopen("/dev/null", "w", stdout))
                exit(3);
            ReadCounts counts;
            {
                CountingStream stream(file.newFile(), &counts);
                NameList none;
                dumpScriptList(&stream, none, none, 0);
            }
            fflush(stdout);
            // One block read that finds the end, not one read for each of the lines owed.
            exit(counts.reads == 1 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ScriptDumperTest, LargeResourceIsReadForwardInBlocks) {
    // One script of 4000 commands of 60 arguments (about 500 KB): every byte is read once, 64 KiB at a
    // time, so nothing of the resource is held beyond one block.
    testing_support::ByteWriter w;
    w.u16be(1).u16be(0).u16be(4000);
    for (int i = 0; i < 4000; i++)
        w.u16be(1).u16be(60).zeros(120);
    const Bytes data = w.data();
    TempFile file(data);
    ReadCounts counts;
    testing::internal::CaptureStdout();
    {
        CountingStream stream(file.newFile(), &counts);
        NameList none;
        dumpScriptList(&stream, none, none, 0);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.size(), 15 + 4000 * 193u);
    const uint32 kBlock = 64 * 1024;
    EXPECT_EQ(counts.bytes, data.size());
    EXPECT_EQ(counts.reads, data.size() / kBlock + 1); // the last one comes up short
    EXPECT_EQ(counts.largestRead, kBlock);
}

// A stream that cannot seek: the bytes, handed out in the order asked for.
class ForwardOnlyStream : public Common::ReadStream {
public:
    explicit ForwardOnlyStream(const Bytes &bytes) : _bytes(bytes) {}
    bool atEnd() const override { return _next == _bytes.size(); }
    uint32 read(void *dataPtr, uint32 dataSize) override {
        uint32 count = std::min<uint32>(dataSize, (uint32)(_bytes.size() - _next));
        memcpy(dataPtr, _bytes.data() + _next, count);
        _next += count;
        return count;
    }

private:
    Bytes _bytes;
    size_t _next = 0;
};

TEST(ScriptDumperTest, ListsInARowThroughAStreamThatCannotSeek) {
    // Each dumper takes exactly its list: the next one starts where it ended, and the byte after the
    // command list is still there.
    const Bytes data = concat(
        {wordsBE({1, 3, 1, 2, 1, 5}), wordsBE({2, 7, 0, 9, 1, 4, 0}), wordsBE({1, 0, 0}), Bytes{0x42}});
    ForwardOnlyStream stream(data);
    const NameList none;
    testing::internal::CaptureStdout();
    dumpScriptList(&stream, none, none, 0);
    dumpScriptList(&stream, none, none, 1);
    dumpCommandList(&stream, none, none, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stream Type 3:\n"
                                                      "\tswitchCard(5);\n"
                                                      "\tStream Type 7:\n"
                                                      "\tStream Type 9:\n"
                                                      "\t\tplaySound();\n"
                                                      "\t\tempty();\n");
    EXPECT_EQ(stream.readU8(), 0x42);
}

} // namespace
