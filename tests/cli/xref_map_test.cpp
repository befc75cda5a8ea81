// mohawk xref and mohawk map run as child processes on archives of every layout: standard output,
// standard error and exit status compared with literal text, the JSON parsed, the SVG drawn by
// Graphviz checked with an XML parser.

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/files.h"
#include "tests/support/json_bytes.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/script_data.h"
#include "tool/name_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

// In a branch, this value marks the case taken when no other one matches. The text output prints
// it as "default", while the JSON keeps the number 65535 and adds "default": true to the place of
// a call made under it.
const uint16 kDefault = 0xFFFF;

// Names with a quote, a backslash, a newline and a byte above 0x7E.
const std::string kOddVariable = "lamp\"Lit\\\n\xe9";
// The \xe9 has to stay last in the literal, because a hex escape swallows every hex digit that
// follows it. On its own the byte is not valid UTF-8, so each output format has to escape or
// convert it in its own way.
const std::string kOddCard = "hall \"east\"\\\n\xe9";

// Card 1 assigns, branches and links to card 2 from its own scripts; its hotspot 0 increments and
// links to card 9, which does not exist; card 2 leaves for another stack and calls an external
// command that has no name.
std::vector<ResourceSpec> townResources() {
    // Variables and external commands are numbered by their position in the name lists, from 0:
    // assign(0, 1) sets doorOpen and external(0, {3}) calls ringBell. external(5, {}) is past the
    // two names given, so the expected text falls back to xcmd_5. The expected xref and map texts
    // below are all derived from this list, so a change here has to be carried into each of them.
    return {{kTagNAME, kExternalCommandNamesId, nameResource({"ringBell", "showMap"})},
            {kTagNAME, kVariableNamesId, nameResource({"doorOpen", kOddVariable})},
            {kTagCARD, 1,
             card(scripts(
                 {{1, {assign(0, 1), branch(1, {{1, {call(2, {2})}}, {kDefault, {external(0, {3})}}})}}})),
             kOddCard},
            {kTagHSPT, 1, hotspots({scripts({{4, {call(2, {9}), increment(0, 1)}}})})},
            {kTagCARD, 2, card(scripts({{1, {call(27, {3, 1}), external(5, {})}}})), "tower"}};
}

// The CASES column gives the branches around a use as variable:value, so the call to ringBell,
// made in the default case of variable 1, ends in ":default". USES counts commands and CARDS
// counts distinct cards: switchCard appears in card 1's own script and in its hotspot, which makes
// 2 uses on 1 card. A backslash in a name is printed doubled and the other odd bytes as \xNN,
// which keeps each row on one line.
const char kTownXref[] = R"(Variables
VAR  NAME                USE                CARD  HOTSPOT  TYPE  CASES
  0  doorOpen            = 1                   1        -     1  -
  0  doorOpen            += 1                  1        0     4  -
  1  lamp"Lit\\\x0A\xE9  switch 1, default     1        -     1  -

External commands
XCMD  NAME      ARGUMENTS  CARD  HOTSPOT  TYPE  CASES
   0  ringBell  (3)           1        -     1  lamp"Lit\\\x0A\xE9:default
   5  xcmd_5    ()            2        -     1  -

Opcodes
OPCODE  NAME                USES  CARDS
     2  switchCard             2      1
     7  setVariable            1      1
     8  mohawkSwitch           1      1
    17  runExternalCommand     2      2
    24  incrementVariable      1      1
    27  changeStack            1      1

Card links
CARD  HOTSPOT  TYPE  LINK               CASES
   1        -     1  card 2             lamp"Lit\\\x0A\xE9:1
   1        0     4  card 9 (no card)   -
   2        -     1  changeStack(3, 1)  -
)";

// The nodes of the targets and the edges, after the card nodes.
const std::string kTownLinks = R"dot(  card_9 [label="9\n(no card)", style=dashed];
  stack_3_1 [label="changeStack(3, 1)", shape=ellipse];
  card_1 -> card_2;
  card_1 -> card_9 [label="hotspot 0", style=dashed];
  card_2 -> stack_3_1;
}
)dot";

// In a raw string the backslashes are those of the DOT text itself. The name's own backslash
// becomes \\, its newline becomes \\x0A, which Graphviz draws as the visible text \x0A, and byte
// 0xE9 becomes &#233; (0xE9 is 233). The single \n after the card number is a real line break in
// the label.
const std::string kTownMap = R"dot(digraph cards {
  node [shape=box];
  card_1 [label="1\nhall \"east\"\\\\x0A&#233;"];
  card_2 [label="2\ntower"];
)dot" + kTownLinks;

// The older layouts have no names in their directory.
const std::string kTownMapWithoutNames = R"dot(digraph cards {
  node [shape=box];
  card_1 [label="1"];
  card_2 [label="2"];
)dot" + kTownLinks;

const std::string kXrefUsage = mohawkUsage("xref");

const std::string kMapUsage = mohawkUsage("map");

const char kNeedsDot[] = "mohawk: 'dot' (Graphviz) is needed for -T svg\n";
// The text has no archive path in it; the tests pass it through namingArchive with the path of the
// damaged archive before they compare it with standard error.
const char kTooDeep[] = "mohawk: card 2: ERROR: Script nesting too deep!\n";

// Cards 1 and 3 are sound; card 2 nests its branches deeper than any script may, and its hotspot,
// which is sound, links to card 3.
Bytes damagedArchive() {
    // The bad card sits between two sound ones, so a command that stopped at the first failure
    // would lose card 3's link. The empty list of external command names is there on purpose: an
    // archive without a name resource draws a warning, which would add to the expected standard
    // error.
    return mohawkArchiveOf({{kTagNAME, kVariableNamesId, nameResource({"doorOpen"})},
                            {kTagNAME, kExternalCommandNamesId, nameResource({})},
                            {kTagCARD, 1, card(scripts({{1, {assign(0, 1)}}}))},
                            {kTagCARD, 2, card(concat({wordsBE({1, 1}), nestedSwitches(200, commands({}))}))},
                            {kTagHSPT, 2, hotspots({scripts({{4, {call(2, {3})}}})})},
                            {kTagCARD, 3, card(scripts({{1, {call(2, {1})}}}))}});
}

// The ids of the nodes of an SVG that Graphviz drew (the <title> of each <g class="node">), one a
// line, read by Python's XML parser; a document that is not well-formed XML fails the calling test.
std::string svgNodes(const std::string &path) {
    // ElementTree puts the namespace in braces before each tag name, so a search for a plain "g"
    // would find nothing. The ids come out in document order.
    static const char kScript[] = "import sys, xml.etree.ElementTree as tree\n"
                                  "svg = '{http://www.w3.org/2000/svg}'\n"
                                  "for g in tree.parse(sys.argv[1]).getroot().iter(svg + 'g'):\n"
                                  "    if g.get('class') == 'node':\n"
                                  "        print(g.find(svg + 'title').text)\n";
    // With -c, Python's sys.argv[0] is "-c" itself, so the path arrives as sys.argv[1].
    CommandResult r = runCommand("/usr/bin/env", {"env", "python3", "-c", kScript, path});
    // This is an EXPECT because a fatal ASSERT can only be used in a function that returns void. A
    // parse error ends Python with a non-zero status and a traceback on standard error, which the
    // message shows.
    EXPECT_EQ(r.exitStatus, 0) << "not well-formed XML: " << r.err;
    return r.out;
}

// "command -v" is built into the shell, so it needs sh to run it. The answer depends on the PATH
// at the moment of the call, so a call made while a PathOverride lives may differ from one made
// outside it.
bool dotIsInstalled() {
    return runCommand("/usr/bin/env", {"env", "sh", "-c", "command -v dot"}).exitStatus == 0;
}

// Sets PATH for the commands run while it lives.
class PathOverride {
public:
    // The old value is copied into a string before setenv runs, since the pointer that getenv
    // returns need not survive a change to the variable.
    explicit PathOverride(const std::string &path) : _previous(getenv("PATH") ? getenv("PATH") : "") {
        setenv("PATH", path.c_str(), 1);
    }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT, so
    // later tests in the same process get the old PATH back.
    ~PathOverride() { setenv("PATH", _previous.c_str(), 1); }
    // A copy would restore PATH a second time when it was destroyed, possibly in the middle of
    // another override.
    PathOverride(const PathOverride &) = delete;
    PathOverride &operator=(const PathOverride &) = delete;

private:
    std::string _previous;
};

// GoogleTest builds a new fixture for each test, so every test starts from its own freshly written
// pair of archives and cannot see what another test did to them.
class XrefMapCommandTest : public testing::Test {
protected:
    XrefMapCommandTest() : town(mohawkArchiveOf(townResources())), damaged(damagedArchive()) {}

    // A path in the test's temporary directory where no file is.
    static std::string freshPath(const std::string &name) {
        // The process id keeps test processes that run at the same time apart; within one process
        // the caller's name does that, so two tests should not share one.
        std::string path = testing::TempDir() + "xref-map-" + std::to_string(getpid()) + "-" + name;
        // Clears what an earlier run with the same process id may have left; removing a path that
        // does not exist is not an error.
        std::filesystem::remove(path);
        return path;
    }

    NamedTempFile town;
    NamedTempFile damaged;
};

TEST_F(XrefMapCommandTest, XrefTextOfEveryLayout) {
    CommandResult r = mohawk({"xref", town.path()});
    EXPECT_EQ(r.out, kTownXref);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // The same resources go into each older layout, so the xref text must match to the byte. Only
    // the map differs, because its labels use the card names, which these layouts do not store.
    for (OldLayout layout : {OldLayout::kMacintosh, OldLayout::kWindows, OldLayout::kCSWorldDeluxe}) {
        SCOPED_TRACE((int)layout);
        NamedTempFile old(oldArchiveOf(layout, townResources()));
        r = mohawk({"xref", old.path()});
        EXPECT_EQ(r.out, kTownXref);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        r = mohawk({"map", old.path()});
        EXPECT_EQ(r.out, kTownMapWithoutNames);
        EXPECT_EQ(r.exitStatus, 0);
    }
}

TEST_F(XrefMapCommandTest, XrefJson) {
    CommandResult r = mohawk({"xref", "--json", town.path()});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    nlohmann::json json = nlohmann::json::parse(r.out);
    // The name holds a byte that JSON text cannot carry as it is, so bytesOf turns the JSON value
    // back into the original bytes before the comparison.
    EXPECT_EQ(bytesOf(json["cards"][0]["name"]), kOddCard);
    EXPECT_EQ(bytesOf(json["variables"][1]["name"]), kOddVariable);
    EXPECT_EQ(json["variables"][1]["uses"][0]["cases"], nlohmann::json::parse("[1, 65535]"));
    EXPECT_EQ(json["external_commands"][0]["calls"][0]["place"],
              nlohmann::json::parse(R"({"card": 1, "hotspot": null, "script_type": 1,
                                        "cases": [{"variable": 1, "value": 65535, "default": true}]})"));
    // The links come in the order of the text table: entry 1 is the hotspot's link to the absent
    // card 9, and entry 2 is card 2's changeStack, which has arguments.
    EXPECT_EQ(json["card_links"][1]["target"], 9);
    EXPECT_EQ(json["card_links"][1]["target_has_card"], false);
    EXPECT_EQ(json["card_links"][1]["place"]["hotspot"], 0);
    EXPECT_EQ(json["card_links"][2]["arguments"], nlohmann::json::parse("[3, 1]"));
    EXPECT_EQ(json["failures"], nlohmann::json::array());
}

TEST_F(XrefMapCommandTest, MapAsDotToStandardOutputOrANewFile) {
    CommandResult r = mohawk({"map", town.path()});
    EXPECT_EQ(r.out, kTownMap);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // An output name of "-" stands for standard output, so this must print the same as the plain
    // call.
    r = mohawk({"map", "-T", "dot", "-o", "-", town.path()});
    EXPECT_EQ(r.out, kTownMap);
    EXPECT_EQ(r.exitStatus, 0);

    const std::string file = freshPath("map.dot");
    r = mohawk({"map", "--output", file, town.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(readFile(file), kTownMap);

    // An existing file is never overwritten, whatever the format.
    const std::string exists = "mohawk: " + file + ": already exists; use -f to replace it\n";
    for (const char *format : {"dot", "svg"}) {
        r = mohawk({"map", "-T", format, "-o", file, town.path()});
        EXPECT_EQ(r.out, "");
        // The check for Graphviz comes before the one for an existing file, so on a machine
        // without dot the svg round expects the message about Graphviz. In both cases the file
        // must keep its old contents.
        EXPECT_EQ(r.err, std::string(format) == "svg" && !dotIsInstalled() ? kNeedsDot : exists) << format;
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(readFile(file), kTownMap);
    }
    std::filesystem::remove(file);
}

TEST_F(XrefMapCommandTest, MapAsSvgHasANodePerCardAndWellFormedLabels) {
    if (!dotIsInstalled())
        GTEST_SKIP() << "Graphviz's dot is not on the PATH";
    const std::string file = freshPath("map.svg");
    CommandResult r = mohawk({"map", "-T", "svg", "-o", file, town.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // The nodes follow the order of the DOT text: the cards first, then the link targets that are
    // not cards of this archive.
    EXPECT_EQ(svgNodes(file), "card_1\ncard_2\ncard_9\nstack_3_1\n");
    const std::string svg = readFile(file);
    // Checks the whole chain of escapes: the quotes are XML entities, the four backslashes of the
    // DOT label are drawn as two, and &#233; has become the two UTF-8 bytes C3 A9.
    EXPECT_NE(svg.find("hall &quot;east&quot;\\\\x0A\xc3\xa9"), std::string::npos) << svg;

    r = mohawk({"map", "-T", "svg", town.path()});
    EXPECT_EQ(r.out, svg);
    EXPECT_EQ(r.exitStatus, 0);
    std::filesystem::remove(file);
}

TEST_F(XrefMapCommandTest, SvgWithoutGraphvizSaysSoAndWritesNothing) {
    const std::string file = freshPath("no-dot.svg");
    // Reduces PATH to the temporary directory alone, where no dot is expected, so the test gives
    // the same result whether or not Graphviz is installed.
    PathOverride path(std::filesystem::path(file).parent_path().string());
    CommandResult r = mohawk({"map", "-T", "svg", "-o", file, town.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNeedsDot);
    EXPECT_EQ(r.exitStatus, 1);
    // The output file must not be created before dot is known to be available, or an empty file
    // would stay behind.
    EXPECT_FALSE(std::filesystem::exists(file));
    r = mohawk({"map", "-T", "svg", town.path()});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNeedsDot);
    EXPECT_EQ(r.exitStatus, 1);
    // DOT needs no Graphviz.
    r = mohawk({"map", town.path()});
    EXPECT_EQ(r.out, kTownMap);
    EXPECT_EQ(r.exitStatus, 0);
}

// The `dot` that -T svg runs is the first on the PATH, given -Tsvg alone and the DOT on its standard
// input; one that fails is reported and leaves no file behind.
TEST_F(XrefMapCommandTest, SvgIsWhatTheDotOnThePathWrites) {
    const std::string bin = freshPath("bin");
    std::filesystem::create_directory(bin);
    // The stream is a temporary that closes at the end of its statement, so the script is complete
    // on disk before it is made executable and run. Each call replaces the previous script.
    auto fakeDot = [&bin](const std::string &script) {
        std::ofstream(bin + "/dot") << "#!/bin/sh\n" << script;
        std::filesystem::permissions(bin + "/dot", std::filesystem::perms::owner_all);
    };
    // The missing first directory makes the search go on to the second entry. The system
    // directories come after bin, so the fake dot wins over an installed one while its script can
    // still find cat.
    PathOverride path("/nonexistent:" + bin + ":/bin:/usr/bin");

    // Exits with 9 unless the only argument is -Tsvg, then copies its input to its output. The
    // "SVG" is therefore the very DOT text that mohawk sent, which is why the next check compares
    // it with kTownMap.
    fakeDot("[ \"$#\" = 1 ] && [ \"$1\" = -Tsvg ] || exit 9\nexec cat\n");
    CommandResult r = mohawk({"map", "-T", "svg", town.path()});
    EXPECT_EQ(r.out, kTownMap);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);

    // This one ends before it has read its input.
    fakeDot("echo 'dot: no' >&2\nexit 3\n");
    const std::string file = freshPath("failed.svg");
    r = mohawk({"map", "-T", "svg", "-o", file, town.path()});
    EXPECT_EQ(r.out, "");
    // What dot writes to standard error is passed through ahead of mohawk's own message. Its
    // status 3 is only reported in the text; mohawk itself exits with 1.
    EXPECT_EQ(r.err, "dot: no\nmohawk: 'dot' failed with exit status 3\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(std::filesystem::exists(file));
    std::filesystem::remove_all(bin);
}

TEST_F(XrefMapCommandTest, ADamagedCardAmongGoodOnes) {
    CommandResult r = mohawk({"xref", damaged.path()});
    // Nothing from card 2's own script is listed, not even the switches that come before the limit
    // is reached, so opcode 8 is absent. Its hotspot is read separately and still gives the link
    // to card 3.
    EXPECT_EQ(r.out, "Variables\n"
                     "VAR  NAME      USE  CARD  HOTSPOT  TYPE  CASES\n"
                     "  0  doorOpen  = 1     1        -     1  -\n"
                     "\n"
                     "External commands\n"
                     "XCMD  NAME  ARGUMENTS  CARD  HOTSPOT  TYPE  CASES\n"
                     "\n"
                     "Opcodes\n"
                     "OPCODE  NAME         USES  CARDS\n"
                     "     2  switchCard      2      2\n"
                     "     7  setVariable     1      1\n"
                     "\n"
                     "Card links\n"
                     "CARD  HOTSPOT  TYPE  LINK    CASES\n"
                     "   2        0     4  card 3  -\n"
                     "   3        -     1  card 1  -\n");
    EXPECT_EQ(r.err, testing_support::namingArchive(damaged.path(), kTooDeep));
    EXPECT_EQ(r.exitStatus, 1);

    r = mohawk({"xref", "--json", damaged.path()});
    // The JSON carries the bare message, without the "ERROR: " and the "!" that standard error
    // puts around it.
    EXPECT_EQ(nlohmann::json::parse(r.out)["failures"],
              nlohmann::json::parse(R"([{"card": 2, "message": "Script nesting too deep"}])"));
    EXPECT_EQ(r.err, testing_support::namingArchive(damaged.path(), kTooDeep));
    EXPECT_EQ(r.exitStatus, 1);

    r = mohawk({"map", damaged.path()});
    // A card whose script fails keeps its node, and the edge from its hotspot is drawn as usual.
    EXPECT_EQ(r.out, "digraph cards {\n"
                     "  node [shape=box];\n"
                     "  card_1 [label=\"1\"];\n"
                     "  card_2 [label=\"2\"];\n"
                     "  card_3 [label=\"3\"];\n"
                     "  card_2 -> card_3 [label=\"hotspot 0\"];\n"
                     "  card_3 -> card_1;\n"
                     "}\n");
    EXPECT_EQ(r.err, testing_support::namingArchive(damaged.path(), kTooDeep));
    EXPECT_EQ(r.exitStatus, 1);
}

// The example archive's map, as the README shows it.
TEST_F(XrefMapCommandTest, MapOfTheExampleArchive) {
    const std::string example = MOHAWK_SOURCE_DIR "/examples/example.mhk";
    CommandResult r = mohawk({"map", example});
    EXPECT_EQ(r.out, "digraph cards {\n"
                     "  node [shape=box];\n"
                     "  card_1 [label=\"1\\nentrance hall\"];\n"
                     "  card_2 [label=\"2\\nclock tower\"];\n"
                     "  card_3 [label=\"3\\ncellar\"];\n"
                     "  card_1 -> card_2 [label=\"hotspot 0\"];\n"
                     "  card_3 -> card_1;\n"
                     "}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    if (!dotIsInstalled())
        GTEST_SKIP() << "Graphviz's dot is not on the PATH";
    const std::string file = freshPath("example.svg");
    r = mohawk({"map", "-T", "svg", "-o", file, example});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(svgNodes(file), "card_1\ncard_2\ncard_3\n");
    const std::string svg = readFile(file);
    // Graphviz writes each line of a label as a text element of its own, so the name stands alone
    // between two tags, apart from the card number above it.
    for (const char *label : {">entrance hall<", ">clock tower<", ">cellar<", ">hotspot 0<"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    std::filesystem::remove(file);
}

TEST_F(XrefMapCommandTest, Usage) {
    // The expected status separates the kinds of outcome: 0 for help that was asked for, 2 for a
    // wrong command line, which also points to --help, and 1 for an archive that cannot be opened.
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
        int status;
    };
    const std::string archive = town.path();
    const std::vector<Case> cases = {
        {{"xref", "-h"}, kXrefUsage, "", 0},
        {{"help", "xref"}, kXrefUsage, "", 0},
        {{"map", "--help"}, kMapUsage, "", 0},
        {{"help", "map"}, kMapUsage, "", 0},
        {{"xref"}, "", "mohawk: xref takes one ARCHIVE\nTry 'mohawk xref --help'.\n", 2},
        {{"xref", archive, archive}, "", "mohawk: xref takes one ARCHIVE\nTry 'mohawk xref --help'.\n", 2},
        {{"xref", "-o", "x", archive}, "", "mohawk: unknown option '-o'\nTry 'mohawk xref --help'.\n", 2},
        {{"map"}, "", "mohawk: map takes one ARCHIVE\nTry 'mohawk map --help'.\n", 2},
        {{"map", "-T", "png", archive},
         "",
         "mohawk: -T takes dot or svg, not 'png'\nTry 'mohawk map --help'.\n",
         2},
        {{"map", "-T"}, "", "mohawk: option -T needs a FORMAT\nTry 'mohawk map --help'.\n", 2},
        {{"map", "--json", archive}, "", "mohawk: unknown option '--json'\nTry 'mohawk map --help'.\n", 2},
        {{"xref", "/nonexistent/a.mhk"}, "", "mohawk: /nonexistent/a.mhk: No such file or directory\n", 1},
        {{"map", "/nonexistent/a.mhk"}, "", "mohawk: /nonexistent/a.mhk: No such file or directory\n", 1},
    };
    for (const Case &c : cases) {
        CommandResult r = mohawk(c.arguments);
        EXPECT_EQ(r.out, c.out) << c.arguments[0] << " " << c.arguments.size();
        EXPECT_EQ(r.err, c.err) << c.arguments[0] << " " << c.arguments.size();
        EXPECT_EQ(r.exitStatus, c.status) << c.arguments[0] << " " << c.arguments.size();
    }
}

TEST_F(XrefMapCommandTest, VerboseShowsTheDirectoryTrace) {
    for (const char *command : {"xref", "map"}) {
        CommandResult r = mohawk({command, "-v", town.path()});
        EXPECT_EQ(r.out, mohawk({command, town.path()}).out);
        // Compares only the start of the trace, as rfind with position 0 can match nowhere else.
        // The line above checks that -v leaves standard output as it was.
        EXPECT_EQ(r.err.rfind("mohawk: " + town.path() + ": DEBUG: ", 0), 0u) << r.err;
        EXPECT_EQ(r.exitStatus, 0);
    }
}

} // namespace

// 40,000 CARD rows (in an Old Mohawk archive: the MHWK directory cannot hold that many), card i linking
// to card i + 1, and an HSPT resource for the last card. The lookup
// by id answers rows up to 32,767 only, so cards 32,769 on are listed by the walk but cannot be read:
// every command reports each of them as mohawk scripts does and exits 1, and the JSON of the scripts
// still holds the last card's hotspots.
TEST(ManyCardsTest, CardsPastTheLastRowTheLookupFindsAreReported) {
    const int kCards = 40000;
    // Ids start at 1 and rows at 0, so card 32,768 is in row 32,767, the last one the lookup
    // answers, and card 32,769 is the first it misses.
    const int kFirstUnread = 32769;
    std::vector<ResourceSpec> resources = {{kTagHSPT, kCards, hotspots({scripts({{1, {call(2, {1})}}})})}};
    for (int id = 1; id <= kCards; id++)
        resources.push_back({kTagCARD, (uint16)id, card(scripts({{1, {call(2, {(uint16)(id + 1)})}}}))});
    NamedTempFile archive(oldArchiveOf(OldLayout::kWindows, resources));

    const std::string prefix = "mohawk: " + archive.path() + ": ";
    // The archive has no name resources, so each command first warns once for each of the two
    // lists, before any error about a card.
    std::string expectedErrors = prefix + "WARNING: No 'NAME' resource with id 3!\n" + prefix +
                                 "WARNING: No 'NAME' resource with id 4!\n";
    // Adds one line for each card from 32,769 to 40,000, which is 7,232 lines in ascending order.
    for (int id = kFirstUnread; id <= kCards; id++)
        expectedErrors += prefix + "card " + std::to_string(id) + ": ERROR: No 'CARD' resource with id " +
                          std::to_string(id) + "!\n";
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"scripts", "--json", archive.path()},
                                               {"xref", archive.path()},
                                               {"xref", "--json", archive.path()},
                                               {"map", archive.path()}}) {
        SCOPED_TRACE(arguments[0] + " " + arguments[1]);
        CommandResult r = mohawk(arguments);
        EXPECT_EQ(r.exitStatus, 1);
        // Compared inside EXPECT_TRUE so that a mismatch prints the first 200 characters and not
        // two texts of thousands of lines.
        EXPECT_TRUE(r.err == expectedErrors) << r.err.substr(0, 200);
        if (arguments[1] == "--json" && arguments[0] == "scripts") {
            const nlohmann::json cards = nlohmann::json::parse(r.out).at("cards");
            ASSERT_EQ(cards.size(), (size_t)kCards);
            // The array starts at 0, so index kFirstUnread - 2 is 32,767 and holds card 32,768,
            // the last readable one; the next index holds the first card that is null.
            EXPECT_FALSE(cards[kFirstUnread - 2].at("card").is_null());
            EXPECT_TRUE(cards[kFirstUnread - 1].at("card").is_null());
            EXPECT_EQ(cards[kCards - 1].at("card_error"), "No 'CARD' resource with id 40000");
            EXPECT_EQ(cards[kCards - 1].at("hotspots").at("records").at("count"), 1);
        } else if (arguments[1] == "--json") {
            const nlohmann::json xref = nlohmann::json::parse(r.out);
            EXPECT_EQ(xref.at("failures").size(), (size_t)(kCards - kFirstUnread + 1));
            // Each of the 32,768 readable cards gives one link, and the hotspot of card 40,000
            // adds one more, which makes 32,769.
            EXPECT_EQ(xref.at("card_links").size(), (size_t)(kFirstUnread - 1 + 1));
        } else if (arguments[0] == "map") {
            // Card 32,769 cannot be read but is listed, so the edge to it is a plain one, without
            // the dashed style used for a card that does not exist. It has no outgoing edge, since
            // its script is unknown.
            EXPECT_NE(r.out.find("  card_32768 -> card_32769;\n"), std::string::npos);
            EXPECT_EQ(r.out.find("  card_32769 -> card_32770;\n"), std::string::npos);
            EXPECT_NE(r.out.find("  card_40000 -> card_1 [label=\"hotspot 0\"];\n"), std::string::npos);
        }
    }
}
