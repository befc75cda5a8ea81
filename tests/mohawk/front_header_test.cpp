// The front header for programs that embed the library: archives of every layout from a path or from
// bytes, their resource lists, reads, script text equal to what mohawk-scripts prints, errors given
// back instead of ending the process, warnings to the caller, and the trace off unless asked for.
// Only the front header and test helpers that use the standard library's names alone are included, so that a
// global name the front header brought in would clash with the decoys below.
#include "mohawk/mohawk.h"

#include "tests/support/bytes.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Names of the library's own headers; they clash if the front header brings any of them.
typedef int byte;
// Repeating a typedef with the same type is legal in C++, so a decoy of 16 bits could match a real
// one and pass. As long, it conflicts with a 16-bit uint16 brought in by the header.
typedef long uint16;
struct String {};
class MohawkArchive {};
// As global ints these fail to compile beside a global function of the same name. The decoys do
// their work when the file is built; no test below uses them.
int error, warning, debug;

using namespace testing_support;

namespace {

// The tests below fix this file's digest, its resource sizes and names, its scripts and the 632
// bytes its header states, so a change to the example has to be matched in their expected values.
const std::string kExample = MOHAWK_SOURCE_DIR "/examples/example.mhk";

// Reads in binary mode and through stream buffer iterators, so whitespace and line ends come
// through unchanged. A path that cannot be opened gives empty bytes rather than an error, and
// shows up later as a failed comparison.
Bytes fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Makes one line per resource, in the order the archive lists them, so that a single string
// comparison covers order, tag, id, size, flags and name. The name comes last: a resource without
// one leaves a trailing space, as in "NAME 3 59 0 ".
std::string listing(const mohawk::Archive &archive) {
    std::string text;
    for (const mohawk::Resource &r : archive.resources())
        text += r.tag + " " + std::to_string(r.id) + " " + std::to_string(r.size) + " " +
                std::to_string(r.flags) + " " + r.name + "\n";
    return text;
}

TEST(FrontHeaderTest, ListsFindsAndReadsTheExampleArchive) {
    // Capturing starts before open so that output made while opening is seen too. Google Test
    // allows one stderr capture at a time, so a capture has to be fetched before the next one
    // starts.
    testing::internal::CaptureStderr();
    mohawk::Archive archive = mohawk::Archive::open(kExample);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // no trace unless asked for

    EXPECT_EQ(archive.layout(), mohawk::Layout::Mohawk);
    EXPECT_EQ(mohawk::layoutName(archive.layout()), "Mohawk (MHWK/RSRC)");
    EXPECT_EQ(listing(archive), "NAME 3 59 0 \n"
                                "NAME 4 58 0 \n"
                                "CARD 1 72 0 entrance hall\n"
                                "CARD 2 84 0 clock tower\n"
                                "CARD 3 22 0 cellar\n"
                                "HSPT 1 136 0 \n");
    // The list stays: asked again, it is the same.
    EXPECT_EQ(listing(archive), listing(archive));
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(archive.find("CARD", 2), nullptr);
    EXPECT_EQ(archive.find("CARD", 2)->name, "clock tower");
    // A lookup that finds nothing gives a null pointer, for an absent id as for a tag of three
    // letters. read() on the same absent CARD 9 throws instead, as the test of error messages
    // expects.
    EXPECT_EQ(archive.find("CARD", 9), nullptr);
    EXPECT_EQ(archive.find("CAR", 1), nullptr);

    // Reads are independent of one another: the same bytes whatever was read in between, and they
    // are the archive's bytes at the resource's place.
    std::vector<uint8_t> card1 = archive.read("CARD", 1);
    // The sizes read back, 72 here and 136 for HSPT 1, are the ones the listing above gives for
    // these resources.
    ASSERT_EQ(card1.size(), 72u);
    EXPECT_EQ(archive.read("HSPT", 1).size(), 136u);
    EXPECT_EQ(archive.read("CARD", 1), card1);
    const Bytes whole = fileBytes(kExample);
    // Looks for the resource as one unbroken run of bytes in the raw file, which shows that
    // reading does not alter the data. The comparison is independent of the library's own idea of
    // offsets.
    EXPECT_NE(std::search(whole.begin(), whole.end(), card1.begin(), card1.end()), whole.end());

    // The digest covers the whole file: md5File gives the same one for this path in the next test,
    // and the copy made from memory has to agree with it.
    EXPECT_EQ(archive.md5(), "70b0827425237aa69f2472caae6cb5b2");
    mohawk::Archive copy = mohawk::Archive::fromBytes(whole.data(), whole.size());
    EXPECT_EQ(copy.md5(), archive.md5());
    EXPECT_EQ(listing(copy), listing(archive));
    EXPECT_TRUE(archive.warnings().empty());
}

// The name lists as the scripts use them; the digest of a file's first bytes, and a file that cannot
// be opened reported as the error, with nothing on standard error.
TEST(FrontHeaderTest, NameListsAndFileDigests) {
    mohawk::Archive archive = mohawk::Archive::open(kExample);
    // The position in this list is the number scripts use for a variable: doorOpen is 0 and
    // lampLit is 1, which the decoded scripts of CARD 1 rely on further down.
    EXPECT_EQ(archive.variableNames(),
              (std::vector<std::string>{"doorOpen", "lampLit", "clockHour", "visitedTower"}));
    EXPECT_EQ(archive.externalCommandNames(),
              (std::vector<std::string>{"ringBell", "openDrawer", "showMap", "flickerLight"}));
    // Entry 1 is the Old Mohawk (Macintosh) archive, by the order that the layout detection test
    // checks. It has no NAME resource with id 4.
    NamedTempFile old(scriptTestArchives()[1].second);
    mohawk::Archive withoutNames = mohawk::Archive::open(old.path());
    // This call has to come before the check of warnings(), since looking for the names is what
    // adds the warning. A missing name list is an empty result and a warning, not an Error.
    EXPECT_TRUE(withoutNames.variableNames().empty());
    EXPECT_EQ(withoutNames.warnings(), (std::vector<std::string>{"No 'NAME' resource with id 4"}));

    EXPECT_EQ(mohawk::md5File(kExample), "70b0827425237aa69f2472caae6cb5b2");
    EXPECT_EQ(mohawk::md5File(kExample, 1), "69691c7bdcc3ce6d5d8a1361f22d04ac"); // "M"
    EXPECT_EQ(mohawk::md5File(kExample, 100), "f03dff26b2181038b7d528032a518036");
    // Built on the path of a temporary file that exists, so the directory is there and just the
    // file itself is missing.
    const std::string missing = old.path() + ".missing";
    testing::internal::CaptureStderr();
    try {
        mohawk::md5File(missing);
        ADD_FAILURE() << "no error";
    } catch (const mohawk::Error &e) {
        EXPECT_EQ(std::string(e.what()), "md5_file couldn't open '" + missing + "'");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// What scriptText gives is what mohawk-scripts prints, or, where that stops with an error, the
// error's message; the archive is usable afterwards.
TEST(FrontHeaderTest, ScriptTextIsWhatMohawkScriptsPrints) {
    NamedTempFile scriptArchive(scriptTestArchives()[0].second);
    const struct {
        std::string path;
        std::string tag;
        uint16_t id;
    } cases[] = {{kExample, "CARD", 1},
                 {kExample, "HSPT", 1},
                 {kExample, "CARD", 9}, // no such resource
                 {kExample, "NAME", 3}, // no scripts
                 {kExample, "card", 1}, // tags are exact
                 {scriptArchive.path(), "CARD", 1},
                 {scriptArchive.path(), "CARD", 6}, // nested too deep
                 {scriptArchive.path(), "HSPT", 4}};
    for (const auto &c : cases) {
        const std::string what = c.path + " " + c.tag + " " + std::to_string(c.id);
        // The command runs before the capture below starts, so the captured text holds just what
        // the library call writes in this process.
        CommandResult tool =
            runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", c.path, c.tag, std::to_string(c.id)});
        mohawk::Archive archive = mohawk::Archive::open(c.path);
        testing::internal::CaptureStderr();
        try {
            std::string text = archive.scriptText(c.tag, c.id);
            // The table does not say which cases should fail. If scriptText returns, the command
            // must have exited with 0 and printed the same text; if it throws, the command must
            // have exited with 1. Either way the two have to agree.
            EXPECT_EQ(tool.exitStatus, 0) << what;
            EXPECT_EQ(text, tool.out) << what;
        } catch (const mohawk::Error &e) {
            EXPECT_EQ(tool.exitStatus, 1) << what;
            const std::string line = "ERROR: " + std::string(e.what()) + "!\n";
            // Compares the end of the command's error output, so other lines may come before the
            // error. For "No 'CARD' resource with id 9" the line is 37 characters, so 50
            // characters of output are compared from position 13. With less output than the line,
            // min() makes the start 0 and the comparison fails instead of substr throwing.
            EXPECT_EQ(tool.err.substr(tool.err.size() - std::min(tool.err.size(), line.size())), line)
                << what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
        // Runs after success and failure alike, to show that a failed decode leaves the archive
        // readable. CARD 1 has to exist in both archives of the table, since the result of find is
        // dereferenced.
        EXPECT_EQ(archive.read("CARD", 1).size(), archive.find("CARD", 1)->size) << what;
    }
}

// The decoded scripts of the example's CARD 1, which prints as
//   Stream Type 1: drawBitmap(1); switch (doorOpen) { case 0: playSound(3); default: drawBitmap(2); }
//                  activateSLST(1);
//   Stream Type 6: lampLit = 1; ringBell(2);
TEST(FrontHeaderTest, DecodedScriptsKeepEveryWord) {
    mohawk::Archive archive = mohawk::Archive::open(kExample);
    mohawk::CardScripts card = archive.cardScripts(1);
    EXPECT_EQ(card.leadingWords.size(), 2u);
    EXPECT_FALSE(card.truncated);
    EXPECT_TRUE(card.trailing.empty());
    ASSERT_TRUE(card.scripts);
    // The stated count and the number of decoded items are separate values, so both are checked;
    // for a list that is not truncated they agree.
    ASSERT_EQ(card.scripts->count, 2u);
    ASSERT_EQ(card.scripts->items.size(), 2u);
    const mohawk::Script &first = card.scripts->items[0];
    EXPECT_EQ(first.type, 1u);
    ASSERT_TRUE(first.commands);
    ASSERT_EQ(first.commands->items.size(), 3u);
    const mohawk::Command &draw = first.commands->items[0];
    EXPECT_EQ(mohawk::opcodeName(draw.opcode), "drawBitmap");
    ASSERT_TRUE(draw.arguments);
    EXPECT_EQ(draw.arguments->items, std::vector<uint16_t>{1});
    const mohawk::Command &branch = first.commands->items[1];
    // Opcode 8 is the switch in the text above, and opcode 7, checked further down, is the
    // assignment.
    EXPECT_EQ(branch.opcode, 8u);
    EXPECT_EQ(branch.marker, std::optional<uint16_t>(2));
    // Comparing with an optional that holds 0 tells variable 0, doorOpen, from a command that has
    // no variable: an empty optional is not equal to it.
    EXPECT_EQ(branch.variable, std::optional<uint16_t>(0));
    ASSERT_TRUE(branch.cases);
    ASSERT_EQ(branch.cases->items.size(), 2u);
    EXPECT_EQ(branch.cases->items[0].value, 0u);
    // The default branch is an ordinary item of the list, told apart by its value kDefault, and it
    // keeps its place after case 0.
    EXPECT_EQ(branch.cases->items[1].value, mohawk::Case::kDefault);
    ASSERT_TRUE(branch.cases->items[1].body);
    // at() throws on an empty body, which Google Test reports as a failure, where an index would
    // read past the end.
    EXPECT_EQ(mohawk::opcodeName(branch.cases->items[1].body->items.at(0).opcode), "drawBitmap");
    // The first command of the second script is lampLit = 1: variable 1 is lampLit in the name
    // list, and the value assigned happens to be 1 as well.
    const mohawk::Command &assignment = card.scripts->items[1].commands->items.at(0);
    EXPECT_EQ(assignment.opcode, 7u);
    EXPECT_EQ(assignment.variable, std::optional<uint16_t>(1));
    EXPECT_EQ(assignment.value, std::optional<uint16_t>(1));
    // A number without a name still gives usable text, made of "opcode_" and the number, rather
    // than an error.
    EXPECT_EQ(mohawk::opcodeName(200), "opcode_200");

    mohawk::HotspotScripts hotspots = archive.hotspotScripts(1);
    ASSERT_TRUE(hotspots.hotspots);
    EXPECT_EQ(hotspots.hotspots->count, hotspots.hotspots->items.size());
    for (const mohawk::Hotspot &hotspot : hotspots.hotspots->items)
        EXPECT_EQ(hotspot.words.size(), 11u);
}

// The cross-reference's text is what mohawk xref prints; its values say the same; a card that nests
// too deep is a failure of its own and the others are still read.
TEST(FrontHeaderTest, CrossReferenceIsWhatMohawkXrefBuilds) {
    NamedTempFile scriptArchive(scriptTestArchives()[0].second);
    for (const std::string &path : {kExample, scriptArchive.path()}) {
        CommandResult tool = runCommand(MOHAWK_PATH, {"mohawk", "xref", path});
        testing::internal::CaptureStderr();
        // The archive is a temporary that is destroyed at the end of this statement, so the
        // cross-reference has to own its text and lists and must not point into the archive.
        mohawk::CrossReference xref = mohawk::Archive::open(path).crossReference();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
        EXPECT_EQ(xref.text, tool.out) << path;
    }
    mohawk::CrossReference example = mohawk::Archive::open(kExample).crossReference();
    ASSERT_EQ(example.cards.size(), 3u);
    EXPECT_EQ(example.cards[0].name, "entrance hall");
    // HSPT 1 is the one hotspot resource in the example's listing, and it belongs to the card with
    // the same id.
    EXPECT_TRUE(example.cards[0].hasHotspots);
    EXPECT_EQ(example.variableNames.at(0), "doorOpen");
    ASSERT_FALSE(example.variableUses.empty());
    // The first use recorded is the switch on doorOpen in the first script of card 1. Its default
    // branch appears among the case values as kDefault, and the hotspot is unset because the use
    // is in the card's own scripts.
    const mohawk::VariableUse &doorSwitch = example.variableUses[0];
    EXPECT_EQ(doorSwitch.kind, mohawk::VariableUse::Kind::Switch);
    EXPECT_EQ(doorSwitch.caseValues, (std::vector<uint16_t>{0, mohawk::Case::kDefault}));
    EXPECT_EQ(doorSwitch.place.card, 1u);
    EXPECT_FALSE(doorSwitch.place.hotspot);
    EXPECT_TRUE(example.failures.empty());

    mohawk::CrossReference damaged = mohawk::Archive::open(scriptArchive.path()).crossReference();
    // Just the card that nests too deep counts as a failure here. check() on this same archive
    // also reports cards 3 and 7, whose data ends early; the cross-reference does not list those
    // as failures.
    ASSERT_EQ(damaged.failures.size(), 1u);
    EXPECT_EQ(damaged.failures[0].card, 6u);
    EXPECT_EQ(damaged.failures[0].message, "Script nesting too deep");
    EXPECT_GT(damaged.cards.size(), 1u);
}

// Two archives of one title: doorOpen is set in the first and tested in the second, which numbers it
// differently and also tests lampLit, which nothing sets; the first leads to a card it does not have.
TEST(FrontHeaderTest, LintFindsWhatTheCommandFinds) {
    auto nameList = [](const std::vector<std::string> &names) {
        const Bytes bytes = nameResource(names);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    auto cardOf = [](const Bytes &scriptList) {
        const Bytes bytes = card(scriptList);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // The only variable here is doorOpen, number 0, so assign(0, 1) sets it. call(2, {9}) is the
    // switchCard(9) that the first finding quotes, and card 9 is not in this archive.
    const std::vector<uint8_t> first = mohawk::writeArchive(
        mohawk::Layout::Mohawk, {{"NAME", 3, "", 0, nameList({})},
                                 {"NAME", 4, "", 0, nameList({"doorOpen"})},
                                 {"CARD", 1, "", 0, cardOf(scripts({{1, {assign(0, 1), call(2, {9})}}}))}});
    // Here lampLit is 0 and doorOpen is 1, so branch(1, ...) tests doorOpen and branch(0, ...)
    // tests lampLit. Matching by number would take lampLit as set by the first archive and report
    // doorOpen; matching by name reports lampLit.
    const std::vector<uint8_t> second = mohawk::writeArchive(
        mohawk::Layout::Mohawk,
        {{"NAME", 3, "", 0, nameList({})},
         {"NAME", 4, "", 0, nameList({"lampLit", "doorOpen"})},
         {"CARD", 1, "", 0, cardOf(scripts({{1, {branch(1, {{1, {}}}), branch(0, {{1, {}}})}}}))}});
    mohawk::Archive a = mohawk::Archive::fromBytes(first.data(), first.size());
    mohawk::Archive b = mohawk::Archive::fromBytes(second.data(), second.size());
    mohawk::LintOptions options;
    // Card 1 is where the title begins, so it needs no other card leading to it. Linted without
    // start cards, the example further down does give an unreached-card finding.
    options.startCards = {1};
    // A finding's archive field is the position in this list: 0 is a and 1 is b. Linting the two
    // together is what lets the assignment in a count for the test in b.
    const std::vector<mohawk::Finding> findings = mohawk::lint({&a, &b}, options);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].code, "missing-card");
    EXPECT_EQ(findings[0].severity, "error");
    EXPECT_EQ(findings[0].archive, 0u);
    EXPECT_EQ(findings[0].card, 1u);
    ASSERT_TRUE(findings[0].place);
    EXPECT_EQ(findings[0].place->scriptType, 1u);
    EXPECT_EQ(findings[0].message, "switchCard(9) leads to card 9, which the archive does not have");
    EXPECT_EQ(findings[0].line, 3u);
    // The numbers carry what the message is about: here the missing card 9, and in the second
    // finding variable 0, which is lampLit in b's own numbering.
    EXPECT_EQ(findings[0].numbers, (std::vector<uint32_t>{9}));
    EXPECT_EQ(findings[1].code, "unset-variable");
    EXPECT_EQ(findings[1].archive, 1u);
    EXPECT_EQ(findings[1].numbers, (std::vector<uint32_t>{0}));

    options.ignore = {"missing-card", "unset-variable"};
    EXPECT_TRUE(mohawk::lint({&a, &b}, options).empty());
    // An unknown code in the ignore list is refused, so a misspelt one cannot pass unnoticed while
    // its finding is still reported.
    options.ignore = {"no-such-code"};
    try {
        mohawk::lint({&a}, options);
        ADD_FAILURE() << "an unknown code was taken";
    } catch (const mohawk::Error &e) {
        EXPECT_STREQ(e.what(), "unknown lint code 'no-such-code'");
    }
}

TEST(FrontHeaderTest, ErrorsComeBackWithTheMessagesTheCommandsPrint) {
    Bytes damaged = fileBytes(kExample);
    // The rest of the header stays intact, so the bytes are still recognised as a Mohawk archive
    // and the error is about the version, not about an unknown layout.
    damaged[13] = 1; // the header's version word: 1.1
    NamedTempFile notAnArchive(Bytes{'h', 'e', 'l', 'l', 'o'});
    NamedTempFile scriptArchive(scriptTestArchives()[0].second);
    const std::string missing = MOHAWK_BINARY_DIR "/no such archive";
    // Opened whole, then cut by another program before what `use` reads. Of more than the 4 KiB that
    // the archive's file reads ahead.
    const Bytes example =
        mohawk::writeArchive(mohawk::Layout::Mohawk,
                             {{"NAME", 3, "", 0, nameResource({"xopen"})},
                              {"NAME", 4, "", 0, nameResource({"door"})},
                              {"CARD", 1, "", 0, card(scripts({{1, std::vector<Bytes>(600, assign(0, 1))}}))},
                              {"HSPT", 1, "", 0, hotspots({scripts({{2, {assign(0, 2)}}})})}});
    NamedTempFile changing(example);
    // Returns a function to run later, so it keeps its own copy of use: the parameter is a
    // reference to a temporary that is gone by the time the cases run. The file and its bytes are
    // held by reference because they outlive the loop.
    auto cutAfterOpen = [&](const std::function<void(const mohawk::Archive &)> &use) {
        return [&, use] {
            // Writes the file whole again, as an earlier case left it cut to 100 bytes. The stream
            // is a temporary, so it is flushed and closed at the end of the statement, before the
            // archive is opened.
            std::ofstream(changing.path(), std::ios::binary)
                .write(reinterpret_cast<const char *>(example.data()), (std::streamsize)example.size());
            const mohawk::Archive archive = mohawk::Archive::open(changing.path());
            std::filesystem::resize_file(changing.path(), 100);
            use(archive);
        };
    };
    const std::string changed = "'" + changing.path() + "' changed while it was read";
    // The calls are wrapped in functions so that they run inside the loop's try block and capture,
    // not while the table is built. In the case with the tag "\x01zzz" the message shows a dot for
    // the byte that cannot be printed.
    const struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { mohawk::Archive::open(missing); }, "cannot open '" + missing + "': No such file or directory"},
        {[&] { mohawk::Archive::open(MOHAWK_SOURCE_DIR); },
         "cannot open '" MOHAWK_SOURCE_DIR "': Is a directory"},
        {[&] { mohawk::Archive::open(notAnArchive.path()); },
         "'" + notAnArchive.path() + "' is not a Mohawk archive of any known layout"},
        {[&] { mohawk::Archive::fromBytes(damaged.data(), damaged.size()); },
         "Unsupported Mohawk resource version 1.1"},
        {[&] { mohawk::Archive::fromBytes(nullptr, 0, mohawk::Options(), "empty"); },
         "'empty' is not a Mohawk archive of any known layout"},
        {[&] { mohawk::Archive::open(kExample).read("CARD", 9); }, "No 'CARD' resource with id 9"},
        {[&] { mohawk::Archive::open(kExample).read("\x01zzz", 9); }, "No '.zzz' resource with id 9"},
        {[&] { mohawk::Archive::open(kExample).cardScripts(9); }, "No 'CARD' resource with id 9"},
        {[&] { mohawk::Archive::open(kExample).hotspotScripts(2); }, "No 'HSPT' resource with id 2"},
        {[&] { mohawk::Archive::open(scriptArchive.path()).cardScripts(6); }, "Script nesting too deep"},
        {cutAfterOpen([](const mohawk::Archive &a) { a.read("CARD", 1); }), changed},
        {cutAfterOpen([](const mohawk::Archive &a) { a.scriptText("HSPT", 1); }), changed},
        {cutAfterOpen([](const mohawk::Archive &a) { a.crossReference(); }), changed},
        {cutAfterOpen([](const mohawk::Archive &a) { a.variableNames(); }), changed},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        try {
            c.call();
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const mohawk::Error &e) {
            // One side is a C string and the other a std::string, so this compares the text and
            // not the pointers.
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.message;
    }
}

TEST(FrontHeaderTest, WarningsGoToTheCallbackOrTheList) {
    const Bytes odd = archiveWithOddBranch();
    mohawk::Archive kept = mohawk::Archive::fromBytes(odd.data(), odd.size());
    // Decoding the same script twice gives the warning twice: the list keeps repeats and grows
    // with each of these calls.
    kept.scriptText("CARD", 1);
    kept.scriptText("CARD", 1);
    EXPECT_EQ(kept.warnings(), std::vector<std::string>(2, "if-then-else unknown value is not 2"));

    std::vector<std::string> called;
    mohawk::Options options;
    // The callback holds a reference to the vector, so the vector has to live as long as the
    // archive may warn. With a callback set, the archive's own list stays empty, as the last check
    // shows.
    options.onWarning = [&](const std::string &message) { called.push_back(message); };
    mohawk::Archive calling = mohawk::Archive::fromBytes(odd.data(), odd.size(), options);
    testing::internal::CaptureStderr();
    calling.scriptText("CARD", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(called, std::vector<std::string>(1, "if-then-else unknown value is not 2"));
    EXPECT_TRUE(calling.warnings().empty());
}

// An archive cut short opens with what it holds; the warning words what is missing as the commands
// do, and lint reports the archive as damaged.
TEST(FrontHeaderTest, AnArchiveCutShortWarnsAndLintsAsDamaged) {
    const Bytes whole = fileBytes(kExample);
    // The example is 632 bytes by its header, so keeping 100 leaves 532 missing. An empty warning
    // marks the uncut case.
    const struct {
        size_t length;
        std::string warning;
    } cases[] = {
        {100, "cut short: 532 of the 632 bytes its header states are missing"},
        {whole.size(), ""},
    };
    for (const auto &c : cases) {
        mohawk::Archive archive = mohawk::Archive::fromBytes(whole.data(), c.length);
        EXPECT_EQ(archive.warnings(),
                  c.warning.empty() ? std::vector<std::string>() : std::vector<std::string>{c.warning});
        std::vector<std::string> codes;
        for (const mohawk::Finding &finding : mohawk::lint({&archive}))
            codes.push_back(finding.code);
        // Lint runs without start cards, so the whole example gives an unreached-card finding. For
        // the cut archive the damage is the single finding, with no further ones about cards.
        EXPECT_EQ(codes, c.warning.empty() ? std::vector<std::string>{"unreached-card"}
                                           : std::vector<std::string>{"damaged-archive"});
    }
}

// check() reports what `mohawk check` prints, from a file and from bytes alike, and may be called
// again: its reader is its own.
TEST(FrontHeaderTest, CheckReportsWhatTheCommandReports) {
    // The same file gives an unreached-card finding in lint, but no problem here: check() is about
    // damaged data, not about how the cards lead to one another.
    EXPECT_TRUE(mohawk::Archive::open(kExample).check().empty());
    const Bytes whole = fileBytes(kExample);
    mohawk::Archive cut = mohawk::Archive::fromBytes(whole.data(), 100);
    // The second pass must find the same two problems, neither adding to the first result nor
    // missing what was already read.
    for (int pass = 0; pass < 2; pass++) {
        const std::vector<mohawk::Problem> problems = cut.check();
        ASSERT_EQ(problems.size(), 2u);
        EXPECT_EQ(problems[0].kind, "cut_short");
        EXPECT_EQ(problems[0].message, "cut short: 532 of the 632 bytes its header states are missing");
        EXPECT_EQ(problems[1].kind, "directory_cut");
        EXPECT_EQ(problems[1].message, "the resource directory runs past the end of the file (100 bytes)");
        // A problem of the file as a whole names no card and no resource; the script problems
        // below name one resource and its card.
        EXPECT_FALSE(problems[0].card);
        EXPECT_TRUE(problems[0].resources.empty());
    }
    NamedTempFile scriptArchive(scriptTestArchives()[0].second);
    const std::vector<mohawk::Problem> problems = mohawk::Archive::open(scriptArchive.path()).check();
    std::vector<std::string> messages;
    for (const mohawk::Problem &problem : problems) {
        messages.push_back(problem.message);
        EXPECT_EQ(problem.kind, "script");
        ASSERT_EQ(problem.resources.size(), 1u);
        // CARD and HSPT resources share the number of their card, so the id of the resource is
        // also the card reported.
        EXPECT_EQ(problem.card, problem.resources[0].id);
    }
    // The CARD resources come first and HSPT after them, so card 3 appears at both ends of the
    // list.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "card 3: resource 'CARD' 3: the data ends before the scripts do",
                            "card 6: resource 'CARD' 6: Script nesting too deep",
                            "card 7: resource 'CARD' 7: the data ends before the scripts do",
                            "card 3: resource 'HSPT' 3: the data ends before the scripts do",
                        }));
}

TEST(FrontHeaderTest, TheTraceGoesWhereItIsAskedToAndTheLayoutsAreDetected) {
    const auto archives = scriptTestArchives();
    // In the same order as the test archives, since the loop pairs them by index. The size check
    // before the loop keeps that index within these four entries.
    const mohawk::Layout layouts[] = {mohawk::Layout::Mohawk, mohawk::Layout::OldMohawkMacintosh,
                                      mohawk::Layout::OldMohawkWindows, mohawk::Layout::CSWorldDeluxe};
    ASSERT_EQ(archives.size(), 4u);
    for (size_t i = 0; i < archives.size(); i++) {
        char *buffer = nullptr;
        size_t length = 0;
        // Gives a stream that writes into memory it allocates itself. The buffer and length are
        // valid only after a flush or close, so fclose has to come before the text is copied, and
        // the buffer is released with free after that.
        FILE *trace = open_memstream(&buffer, &length);
        mohawk::Options options;
        options.trace = trace;
        mohawk::Archive archive =
            mohawk::Archive::fromBytes(archives[i].second.data(), archives[i].second.size(), options);
        fclose(trace);
        const std::string text(buffer, length);
        free(buffer);
        EXPECT_EQ(archive.layout(), layouts[i]) << archives[i].first;
        // "DEBUG: " is 7 characters. A shorter or empty trace compares unequal, so this also fails
        // when nothing was traced.
        EXPECT_EQ(text.compare(0, 7, "DEBUG: "), 0) << archives[i].first;
        EXPECT_NE(archive.find("CARD", 1), nullptr) << archives[i].first;
    }
}

// Written archives open with the front header's reader, in every layout; what a layout cannot hold
// comes back as an Error.
TEST(FrontHeaderTest, WritesArchivesOfEveryLayout) {
    std::vector<mohawk::NewResource> resources(2);
    resources[0].tag = "CARD";
    resources[0].id = 7;
    resources[0].name = "hall";
    resources[0].data = {1, 2, 3};
    resources[1].tag = "HSPT";
    resources[1].id = 7;
    resources[1].data = {4};
    // Allows the named resource to be written in layouts that hold no names; without this option
    // the writer refuses it, as the end of the test shows.
    mohawk::WriteOptions dropNames;
    dropNames.dropNames = true;
    for (mohawk::Layout layout : {mohawk::Layout::Mohawk, mohawk::Layout::OldMohawkMacintosh,
                                  mohawk::Layout::OldMohawkWindows, mohawk::Layout::CSWorldDeluxe}) {
        const std::vector<uint8_t> bytes = mohawk::writeArchive(layout, resources, dropNames);
        mohawk::Archive archive = mohawk::Archive::fromBytes(bytes.data(), bytes.size());
        EXPECT_EQ(archive.layout(), layout);
        ASSERT_EQ(archive.resources().size(), 2u);
        // Dropping applies where a layout has no room for names: Mohawk keeps "hall" even with the
        // option set, and the other three read back an empty name.
        EXPECT_EQ(archive.resources()[0].name, layout == mohawk::Layout::Mohawk ? "hall" : "");
        // Both resources have id 7, so these reads also show that an id is looked up within its
        // tag.
        EXPECT_EQ(archive.read("CARD", 7), resources[0].data);
        EXPECT_EQ(archive.read("HSPT", 7), resources[1].data);
    }
    try {
        mohawk::writeArchive(mohawk::Layout::OldMohawkWindows, resources);
        ADD_FAILURE() << "a name in a layout without names was written";
    } catch (const mohawk::Error &e) {
        EXPECT_STREQ(e.what(),
                     "resource 'CARD' 7 has a name, and the Old Mohawk (Windows) layout holds none");
    }
    // The Mohawk layout does hold names, so it is the tag of three letters that is refused here
    // and not the name "hall".
    resources[1].tag = "CAR";
    EXPECT_THROW(mohawk::writeArchive(mohawk::Layout::Mohawk, resources), mohawk::Error);
}

// Eight threads at once, each with archives of its own and all with one shared archive, get what one
// thread alone gets. Run under ThreadSanitizer too (the tsan preset).
TEST(FrontHeaderThreadsTest, ThreadsShareOneArchiveAndUseTheirOwn) {
    const auto archives = scriptTestArchives();
    const Bytes example = fileBytes(kExample);
    const mohawk::Archive shared = mohawk::Archive::fromBytes(example.data(), example.size());
    // The result depends on i alone, so a run in a thread can be compared with a run by itself.
    // With four test archives, i = 1 and i = 5 decode the same bytes, each through an archive of
    // its own.
    auto work = [&](size_t i) {
        const Bytes &bytes = archives[i % archives.size()].second;
        mohawk::Archive own = mohawk::Archive::fromBytes(bytes.data(), bytes.size());
        std::string text = listing(own) + own.crossReference().text;
        for (const mohawk::Resource &r : own.resources()) {
            if (r.tag == "CARD" || r.tag == "HSPT") {
                try {
                    text += own.scriptText(r.tag, r.id);
                } catch (const mohawk::Error &e) {
                    // The message becomes part of the result, so scripts that fail are compared
                    // too. An exception that left a thread's function would end the whole process.
                    text += e.what();
                }
            }
        }
        return text + shared.scriptText("CARD", 1) + shared.crossReference().text + shared.md5();
    };
    const size_t kThreads = 8;
    // Sized before the threads start, so each thread assigns to an element of its own and the
    // vector never reallocates under them. No lock is needed for that.
    std::vector<std::string> alone, together(kThreads);
    alone.reserve(kThreads);
    for (size_t i = 0; i < kThreads; i++)
        alone.push_back(work(i));
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    // i is captured by value because the loop changes it while earlier threads may still be
    // running.
    for (size_t i = 0; i < kThreads; i++)
        threads.emplace_back([&, i] { together[i] = work(i); });
    // Joining has to come before the results are read, and before the vector goes away: destroying
    // a thread that is still joinable ends the process.
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < kThreads; i++)
        EXPECT_EQ(together[i], alone[i]) << i;
    EXPECT_TRUE(shared.warnings().empty());
}

} // namespace
