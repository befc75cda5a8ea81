// The cross-reference of an archive's scripts and its three forms: the aligned text, the JSON document
// and the DOT graph of the card links.

#include "scripts/xref.h"

#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "scripts/card_map.h"
#include "tests/support/archive_builder.h"
#include "tests/support/json_bytes.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"
#include "tests/support/streams.h"
#include "tool/name_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// Branch value that marks the default case. The text prints it as "default" in the USE and CASES
// columns, while the JSON keeps 65535 and adds a "default" flag. Only case values are treated so:
// assign(9, 65535) in the first case still prints "= 65535".
const uint16 kDefault = 0xFFFF;

// The position in the list is the variable number, so 1 is lampLit. The tests use number 9 on
// purpose: it lies past the end, and has to appear as var_9 in the text and as a null name in the
// JSON.
const std::vector<std::string> kVariables = {"doorOpen", "lampLit", "clockHour"};
// Numbered by position like the variables. Commands 6 and 7 have no entry here, which gives the
// xcmd_7 row in the text and the null name in the JSON test.
const std::vector<std::string> kExternalCommands = {"ringBell", "showMap"};

// The resources with the two name lists in front of them.
std::vector<ResourceSpec> withNames(const std::vector<ResourceSpec> &resources,
                                    const std::vector<std::string> &variables = kVariables) {
    // Both lists go in as NAME resources under the ids that crossReference() loads them by, so
    // every archive built through here resolves numbers to names without the test having to list
    // them.
    std::vector<ResourceSpec> all = {{kTagNAME, kExternalCommandNamesId, nameResource(kExternalCommands)},
                                     {kTagNAME, kVariableNamesId, nameResource(variables)}};
    all.insert(all.end(), resources.begin(), resources.end());
    return all;
}

// Tests that care about the spelling or length of variable names pass their own list; the external
// command names are the same for all.
Bytes mhwkArchive(const std::vector<ResourceSpec> &resources,
                  const std::vector<std::string> &variables = kVariables) {
    return mohawkArchiveOf(withNames(resources, variables));
}

// What a writer puts into a FILE, as a string.
template <typename Write> std::string written(Write write) {
    // The stream allocates the buffer and grows it as needed. The pointer and length are only
    // brought up to date by a flush or close, and the caller owns the memory afterwards.
    char *buffer = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&buffer, &length);
    write(out);
    // Has to come before the string is built: until then buffer and length may not cover what was
    // written. Building the string from the length rather than up to a terminator also keeps zero
    // bytes in the output.
    fclose(out);
    std::string text(buffer, length);
    free(buffer);
    return text;
}

// The collected records stay beside the three strings made from them, so a test can check failures
// or record order directly where the written forms would be a detour. If the archive does not
// open, all members stay empty.
struct Forms {
    CrossReference xref;
    std::string text, dot, json;
};

// Runs the whole path for one archive: bytes to a temporary file, file to archive, archive to name
// lists and cross-reference, and that one cross-reference to all three forms. The tests that
// compare forms therefore compare views of the same collected data.
Forms crossReference(const Bytes &archiveBytes) {
    // Declared before the archive, so it is destroyed after the archive that was opened on it.
    TempFile file(archiveBytes);
    // The setter returns the stream that was in use. It is put back straight after the archive is
    // opened, so collecting and writing run with the caller's debug output.
    FILE *debugOutput = setDebugOutput(nullptr);
    std::unique_ptr<MohawkArchive> archive(createArchive(file.newFile()));
    setDebugOutput(debugOutput);
    // ASSERT_TRUE would not compile here, since it returns without a value and this function
    // returns Forms. The failure is recorded instead, and the check below leaves early to avoid
    // using a null archive.
    EXPECT_TRUE(archive);
    Forms forms;
    if (!archive)
        return forms;
    NameList externalCommands = loadNameList(archive.get(), kExternalCommandNamesId);
    NameList variables = loadNameList(archive.get(), kVariableNamesId);
    // Variables come before external commands, the reverse of the order they are loaded in. Both
    // are NameList objects, so mixing them up would show only as wrong names in the output.
    forms.xref = collectCrossReference(archive.get(), variables, externalCommands);
    forms.text = written([&](FILE *out) { writeXrefText(out, forms.xref); });
    forms.dot = written([&](FILE *out) { writeCardMapDot(out, forms.xref); });
    JsonWriter json(&forms.json);
    // The writer appends to forms.json through the pointer it was given. finish() is called last,
    // once the document is complete, and its result is checked because a string alone would not
    // show that something was left open.
    writeXrefJson(json, forms.xref);
    EXPECT_TRUE(json.finish());
    return forms;
}

// A section without rows still prints its title and column heads, and the columns are then just as
// wide as their heads. The blank line at the end separates it from the next section.
const char *const kNoVariables = "Variables\nVAR  NAME  USE  CARD  HOTSPOT  TYPE  CASES\n\n";
const char *const kNoExternalCommands =
    "External commands\nXCMD  NAME  ARGUMENTS  CARD  HOTSPOT  TYPE  CASES\n\n";
// The last section of the text, hence no blank line after the heads, unlike the two above.
const char *const kNoLinks = "Card links\nCARD  HOTSPOT  TYPE  LINK  CASES\n";
// A card without links is still a node of the graph. Without a name its label is the bare number.
const char *const kMapOfCard1 = "digraph cards {\n"
                                "  node [shape=box];\n"
                                "  card_1 [label=\"1\"];\n"
                                "}\n";

// One archive with the full text and graph expected from it. The resources leave out the name
// lists, which the tests add through withNames(), so expected names such as doorOpen come from
// kVariables.
struct XrefCase {
    const char *name;
    std::vector<ResourceSpec> resources;
    std::string text;
    std::string dot;
};

// Repeated uses separate the counts: three setVariable commands on two cards give USES 3 and CARDS
// 2. For nested switches, the assignment of 5 sits in case 1 of variable 1 and then in the default
// of variable 0, so its path is "lampLit:1 > doorOpen:default". Links keep one text row per
// command, but equal links from the same place share one graph edge: card 1's script calls card 2
// twice and gets one edge, while its two hotspots get their own labelled edges. switchCard()
// without an argument has a row but no edge.
const std::vector<XrefCase> kCases = {
    {"AssignmentsAndIncrements",
     {{kTagCARD, 1,
       card(scripts({{1, {assign(0, 1), increment(2, 1), assign(9, 65535), increment(0, 3), call(51, {})}}})),
       "hall"},
      {kTagCARD, 2, card(scripts({{6, {assign(2, 0)}}})), "tower"}},
     std::string("Variables\n"
                 "VAR  NAME       USE      CARD  HOTSPOT  TYPE  CASES\n"
                 "  0  doorOpen   = 1         1        -     1  -\n"
                 "  0  doorOpen   += 3        1        -     1  -\n"
                 "  2  clockHour  += 1        1        -     1  -\n"
                 "  2  clockHour  = 0         2        -     6  -\n"
                 "  9  var_9      = 65535     1        -     1  -\n"
                 "\n") +
         kNoExternalCommands +
         "Opcodes\n"
         "OPCODE  NAME               USES  CARDS\n"
         "     7  setVariable           3      2\n"
         "    24  incrementVariable     2      1\n"
         "    51  opcode_51             1      1\n"
         "\n" +
         kNoLinks,
     "digraph cards {\n"
     "  node [shape=box];\n"
     "  card_1 [label=\"1\\nhall\"];\n"
     "  card_2 [label=\"2\\ntower\"];\n"
     "}\n"},

    {"NestedSwitchesGiveTheCasePath",
     {{kTagCARD, 1,
       card(scripts({{1,
                      {branch(1, {{1, {branch(0, {{kDefault, {assign(2, 5)}}, {0, {}}})}},
                                  {kDefault, {increment(2, 1)}}}),
                       branch(2, {})}}}))}},
     std::string("Variables\n"
                 "VAR  NAME       USE                CARD  HOTSPOT  TYPE  CASES\n"
                 "  0  doorOpen   switch default, 0     1        -     1  lampLit:1\n"
                 "  1  lampLit    switch 1, default     1        -     1  -\n"
                 "  2  clockHour  = 5                   1        -     1  lampLit:1 > doorOpen:default\n"
                 "  2  clockHour  += 1                  1        -     1  lampLit:default\n"
                 "  2  clockHour  switch                1        -     1  -\n"
                 "\n") +
         kNoExternalCommands +
         "Opcodes\n"
         "OPCODE  NAME               USES  CARDS\n"
         "     7  setVariable           1      1\n"
         "     8  mohawkSwitch          3      1\n"
         "    24  incrementVariable     1      1\n"
         "\n" +
         kNoLinks,
     kMapOfCard1},

    {"ExternalCommandsOfCardsAndHotspots",
     {{kTagCARD, 1, card(scripts({{2, {external(0, {2})}}}))},
      {kTagHSPT, 1,
       hotspots(
           {scripts({{4, {external(1, {1, 5})}}}), scripts({{4, {external(0, {}), external(7, {3})}}})})}},
     std::string(kNoVariables) +
         "External commands\n"
         "XCMD  NAME      ARGUMENTS  CARD  HOTSPOT  TYPE  CASES\n"
         "   0  ringBell  (2)           1        -     2  -\n"
         "   0  ringBell  ()            1        1     4  -\n"
         "   1  showMap   (1, 5)        1        0     4  -\n"
         "   7  xcmd_7    (3)           1        1     4  -\n"
         "\n"
         "Opcodes\n"
         "OPCODE  NAME                USES  CARDS\n"
         "    17  runExternalCommand     4      1\n"
         "\n" +
         kNoLinks,
     kMapOfCard1},

    {"LinksToCardsThatExistAndToCardsThatDoNot",
     {{kTagCARD, 1, card(scripts({{1, {call(2, {2}), call(2, {2}), call(2, {9}), call(2, {})}}})), "hall"},
      {kTagHSPT, 1, hotspots({scripts({{4, {call(2, {2})}}}), scripts({{4, {call(2, {2, 7})}}})})},
      {kTagCARD, 2, card(scripts({{1, {branch(0, {{1, {call(2, {1})}}})}}})), "tower"},
      {kTagCARD, 3, card(scripts({}))},
      {kTagHSPT, 4, hotspots({scripts({{4, {call(2, {3})}}})})}},
     std::string("Variables\n"
                 "VAR  NAME      USE       CARD  HOTSPOT  TYPE  CASES\n"
                 "  0  doorOpen  switch 1     2        -     1  -\n"
                 "\n") +
         kNoExternalCommands +
         "Opcodes\n"
         "OPCODE  NAME          USES  CARDS\n"
         "     2  switchCard       8      3\n"
         "     8  mohawkSwitch     1      1\n"
         "\n"
         "Card links\n"
         "CARD  HOTSPOT  TYPE  LINK              CASES\n"
         "   1        -     1  card 2            -\n"
         "   1        -     1  card 2            -\n"
         "   1        -     1  card 9 (no card)  -\n"
         "   1        -     1  switchCard()      -\n"
         "   1        0     4  card 2            -\n"
         "   1        1     4  card 2            -\n"
         "   2        -     1  card 1            doorOpen:1\n"
         "   4        0     4  card 3            -\n",
     "digraph cards {\n"
     "  node [shape=box];\n"
     "  card_1 [label=\"1\\nhall\"];\n"
     "  card_2 [label=\"2\\ntower\"];\n"
     "  card_3 [label=\"3\"];\n"
     "  card_4 [label=\"4\\n(no card)\", style=dashed];\n"
     "  card_9 [label=\"9\\n(no card)\", style=dashed];\n"
     "  card_1 -> card_2;\n"
     "  card_1 -> card_9 [style=dashed];\n"
     "  card_1 -> card_2 [label=\"hotspot 0\"];\n"
     "  card_1 -> card_2 [label=\"hotspot 1\"];\n"
     "  card_2 -> card_1;\n"
     "  card_4 -> card_3 [label=\"hotspot 0\"];\n"
     "}\n"},

    {"StackChangesLeadToANodePerArgumentList",
     {{kTagCARD, 1, card(scripts({{1, {call(27, {3, 1}), call(27, {5})}}}))},
      {kTagHSPT, 1, hotspots({scripts({{4, {call(27, {3, 1})}}})})},
      {kTagCARD, 2, card(scripts({{1, {call(27, {3, 1}), call(27, {}), call(27, {31})}}}))}},
     std::string(kNoVariables) + kNoExternalCommands +
         "Opcodes\n"
         "OPCODE  NAME         USES  CARDS\n"
         "    27  changeStack     6      2\n"
         "\n"
         "Card links\n"
         "CARD  HOTSPOT  TYPE  LINK               CASES\n"
         "   1        -     1  changeStack(3, 1)  -\n"
         "   1        -     1  changeStack(5)     -\n"
         "   1        0     4  changeStack(3, 1)  -\n"
         "   2        -     1  changeStack(3, 1)  -\n"
         "   2        -     1  changeStack()      -\n"
         "   2        -     1  changeStack(31)    -\n",
     "digraph cards {\n"
     "  node [shape=box];\n"
     "  card_1 [label=\"1\"];\n"
     "  card_2 [label=\"2\"];\n"
     "  stack [label=\"changeStack()\", shape=ellipse];\n"
     "  stack_3_1 [label=\"changeStack(3, 1)\", shape=ellipse];\n"
     "  stack_5 [label=\"changeStack(5)\", shape=ellipse];\n"
     "  stack_31 [label=\"changeStack(31)\", shape=ellipse];\n"
     "  card_1 -> stack_3_1;\n"
     "  card_1 -> stack_5;\n"
     "  card_1 -> stack_3_1 [label=\"hotspot 0\"];\n"
     "  card_2 -> stack;\n"
     "  card_2 -> stack_3_1;\n"
     "  card_2 -> stack_31;\n"
     "}\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// XrefCase. Without it, a failing case would be described by a dump of the struct's bytes.
void PrintTo(const XrefCase &xrefCase, std::ostream *out) {
    *out << xrefCase.name;
}

// Holds no state: each test builds its archive from the parameter, so the cases do not depend on
// the order they run in.
class XrefCaseTest : public ::testing::TestWithParam<XrefCase> {};

// Both forms are compared as whole strings, so a change in row order, padding or a final newline
// fails here. The JSON is only checked for valid syntax; its contents have their own test below.
TEST_P(XrefCaseTest, TextAndMapAreExact) {
    Forms forms = crossReference(mhwkArchive(GetParam().resources));
    EXPECT_EQ(forms.text, GetParam().text);
    EXPECT_EQ(forms.dot, GetParam().dot);
    EXPECT_TRUE(forms.xref.failures.empty());
    EXPECT_TRUE(nlohmann::json::accept(forms.json));
}

// The older layouts hold no names, so only the text is the same.
TEST_P(XrefCaseTest, EveryLayoutGivesTheSameText) {
    for (OldLayout layout : {OldLayout::kMacintosh, OldLayout::kWindows, OldLayout::kCSWorldDeluxe}) {
        // The three layouts share one expectation, so the number in the trace is what tells which
        // of them failed.
        SCOPED_TRACE((int)layout);
        // Variable and command names survive in these layouts because they come from the contents
        // of NAME resources. Names of the resources themselves, such as "hall", do not, and they
        // appear in the graph and the JSON but not in the text.
        EXPECT_EQ(crossReference(oldArchiveOf(layout, withNames(GetParam().resources))).text,
                  GetParam().text);
    }
}

// The case name becomes part of the test name, so it must be unique in kCases and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Scripts, XrefCaseTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<XrefCase> &info) { return info.param.name; });

// Names that hold quotes, backslashes, control bytes and bytes above 0x7E, in each of the three forms.
TEST(XrefTest, NamesAreEscapedInEveryForm) {
    const std::string variable = "a\"b\\c\nd\xe9";
    // The hex escape \xff ends at the ampersand because that is no hex digit; a letter from a to f
    // right after it would be read as part of the escape. The "&amp" checks that an ampersand
    // already looking like an entity is still escaped.
    const std::string cardName = "q\"uo\\te\n\xff&amp";
    Forms forms = crossReference(mhwkArchive({{kTagCARD, 1, card(scripts({{1, {assign(0, 1)}}})), cardName},
                                              {kTagCARD, 2, card(scripts({{1, {call(2, {1})}}}))}},
                                             {variable}));

    // The text leaves the quote alone, doubles the backslash and writes the newline and the high
    // byte as \x0A and \xE9. The column is measured on the escaped form: 15 characters, so NAME is
    // followed by 11 spaces of padding and the 2 between columns.
    EXPECT_EQ(forms.text, std::string("Variables\n"
                                      "VAR  NAME             USE  CARD  HOTSPOT  TYPE  CASES\n"
                                      "  0  a\"b\\\\c\\x0Ad\\xE9  = 1     1        -     1  -\n"
                                      "\n") +
                              kNoExternalCommands +
                              "Opcodes\n"
                              "OPCODE  NAME         USES  CARDS\n"
                              "     2  switchCard      1      1\n"
                              "     7  setVariable     1      1\n"
                              "\n"
                              "Card links\n"
                              "CARD  HOTSPOT  TYPE  LINK    CASES\n"
                              "   2        -     1  card 1  -\n");
    // Here the quote is escaped too, and the high byte becomes the character reference &#255;. The
    // break between number and name is DOT's own \n, whereas the newline inside the name shows as
    // the visible characters \x0A. "&amp" turns into "&amp;amp", which a viewer displays as the
    // original four letters after the ampersand.
    EXPECT_EQ(forms.dot, "digraph cards {\n"
                         "  node [shape=box];\n"
                         "  card_1 [label=\"1\\nq\\\"uo\\\\te\\\\x0A&#255;&amp;amp\"];\n"
                         "  card_2 [label=\"2\"];\n"
                         "  card_2 -> card_1;\n"
                         "}\n");

    // parse() throws on malformed UTF-8, and the bytes 0xE9 and 0xFF are not valid UTF-8 as they
    // stand here. Getting this far shows the writer encoded them, and bytesOf() must lead back to
    // exactly the stored names.
    nlohmann::json json = nlohmann::json::parse(forms.json);
    EXPECT_EQ(bytesOf(json["cards"][0]["name"]), cardName);
    EXPECT_EQ(bytesOf(json["variables"][0]["name"]), variable);
}

// A text column is as wide as its widest cell up to a limit: one long name does not pad every line. In
// the case path, a name longer than that limit is cut, one as long as the limit is not.
TEST(XrefTest, LongNamesNeitherWidenTheirColumnNorRepeatInThePath) {
    // Three lengths around the limit of 40: 300 is far over it, "short" is under it and limitName
    // meets it exactly.
    const std::string longName(300, 'x');
    const std::string limitName(40, 'y');
    // A cut name is as long as the limit, dots included: 37 + 3 = 40.
    const std::string cutName = std::string(37, 'x') + "...";
    Forms forms = crossReference(mhwkArchive(
        {{kTagCARD, 1,
          card(scripts(
              {{1, {assign(0, 1), assign(1, 2), branch(0, {{1, {branch(2, {{1, {assign(1, 3)}}})}}})}}}))}},
        {longName, "short", limitName}));
    // Fills the 5 letters of "short" up to the column width of 40. The head NAME has 4 letters and
    // so takes 36 spaces below. The 300-letter name is printed whole in its own row, which pushes
    // the rest of that row 260 places to the right.
    const std::string padShort(35, ' ');
    // Only the first section is compared: the first blank line ends the variables.
    EXPECT_EQ(forms.text.substr(0, forms.text.find("\n\n")),
              "Variables\n"
              "VAR  NAME" +
                  std::string(36, ' ') +
                  "  USE       CARD  HOTSPOT  TYPE  CASES\n"
                  "  0  " +
                  longName +
                  "  = 1          1        -     1  -\n"
                  "  0  " +
                  longName +
                  "  switch 1     1        -     1  -\n"
                  "  1  short" +
                  padShort +
                  "  = 2          1        -     1  -\n"
                  "  1  short" +
                  padShort + "  = 3          1        -     1  " + cutName + ":1 > " + limitName +
                  ":1\n"
                  "  2  " +
                  limitName + "  switch 1     1        -     1  " + cutName + ":1");
}

// The first hotspot has no scripts, so the uses of the second must report hotspot 1: hotspots are
// numbered from 0 by position, counting empty ones.
TEST(XrefTest, JsonHasEveryUseWithItsPlace) {
    Forms forms = crossReference(mhwkArchive(
        {{kTagCARD, 1,
          card(scripts({{1, {branch(1, {{kDefault, {assign(0, 7), external(1, {4, 5}), call(2, {3})}}})}}})),
          "hall"},
         {kTagHSPT, 1,
          hotspots({scripts({}), scripts({{4, {increment(9, 2), external(6, {}), call(27, {2})}}})})}}));
    nlohmann::json json = nlohmann::json::parse(forms.json);

    // "card" and "hotspots" tell which resources exist for the id, here both CARD 1 and HSPT 1.
    EXPECT_EQ(json["cards"],
              nlohmann::json::parse(R"([{"id": 1, "name": "hall", "card": true, "hotspots": true}])"));
    // The path stores the variable by number, not by name as the text does, so a reader of the
    // JSON can match it with the "number" fields of the variables.
    const nlohmann::json caseDefault =
        nlohmann::json::parse(R"([{"variable": 1, "value": 65535, "default": true}])");
    // A null hotspot means the card's own script. It cannot be left to 0, which is the first
    // hotspot.
    const nlohmann::json inCase = {
        {"card", 1}, {"hotspot", nullptr}, {"script_type", 1}, {"cases", caseDefault}};
    // An empty path is spelled json::array() because an empty brace list would not produce an
    // array.
    const nlohmann::json inHotspot = {
        {"card", 1}, {"hotspot", 1}, {"script_type", 4}, {"cases", nlohmann::json::array()}};
    const nlohmann::json atTop = {
        {"card", 1}, {"hotspot", nullptr}, {"script_type", 1}, {"cases", nlohmann::json::array()}};

    // The switch on variable 1 is itself outside any case, so its place is atTop, while the
    // assignment within it has inCase. A switch lists its case values where the other uses have a
    // single value.
    EXPECT_EQ(
        json["variables"],
        nlohmann::json::array({{{"number", 0},
                                {"name", "doorOpen"},
                                {"uses", {{{"use", "assignment"}, {"value", 7}, {"place", inCase}}}}},
                               {{"number", 1},
                                {"name", "lampLit"},
                                {"uses", {{{"use", "switch"}, {"cases", {kDefault}}, {"place", atTop}}}}},
                               {{"number", 9},
                                {"name", nullptr},
                                {"uses", {{{"use", "increment"}, {"value", 2}, {"place", inHotspot}}}}}}));
    EXPECT_EQ(
        json["external_commands"],
        nlohmann::json::array(
            {{{"number", 1}, {"name", "showMap"}, {"calls", {{{"arguments", {4, 5}}, {"place", inCase}}}}},
             {{"number", 6},
              {"name", nullptr},
              {"calls", {{{"arguments", nlohmann::json::array()}, {"place", inHotspot}}}}}}));
    // Opcodes are listed by ascending number, so switchCard with 2 comes first.
    EXPECT_EQ(json["opcodes"][0],
              nlohmann::json::parse(R"({"opcode": 2, "name": "switchCard", "uses": 1, "cards": 1})"));
    // The distinct opcodes are 2, 7, 8, 17, 24 and 27. Opcode 17 occurs twice, in the card and in
    // the hotspot, and is one entry.
    EXPECT_EQ(json["opcodes"].size(), 6u);
    // For switchCard the target is the card number, and target_has_card is false since the archive
    // has no card 3. For changeStack both are null: the link leads to no card of this archive,
    // which differs from leading to an absent one.
    EXPECT_EQ(json["card_links"], nlohmann::json::array({{{"opcode", 2},
                                                          {"name", "switchCard"},
                                                          {"arguments", {3}},
                                                          {"target", 3},
                                                          {"target_has_card", false},
                                                          {"place", inCase}},
                                                         {{"opcode", 27},
                                                          {"name", "changeStack"},
                                                          {"arguments", {2}},
                                                          {"target", nullptr},
                                                          {"target_has_card", nullptr},
                                                          {"place", inHotspot}}}));
    EXPECT_EQ(json["failures"], nlohmann::json::array());
}

// Data that ends early: what was read is filed, nothing is made up. The command that the end cuts
// off counts as an opcode used, but a use needs its variable and value.
TEST(XrefTest, DataThatEndsEarly) {
    // Card 1 announces one script of type 1 with three commands. The third is opcode 7 with two
    // arguments announced but one word present, so setVariable counts 2 uses while only one
    // assignment is listed. Card 2 announces two commands and ends right after the opcode 2, which
    // is filed as switchCard() with no arguments.
    Forms forms = crossReference(mhwkArchive(
        {{kTagCARD, 1, card(concat({wordsBE({1, 1, 3}), assign(0, 1), call(2, {}), wordsBE({7, 2, 1})}))},
         {kTagCARD, 2, card(concat({wordsBE({1, 1, 2}), wordsBE({2})}))}}));
    EXPECT_EQ(forms.text, std::string("Variables\n"
                                      "VAR  NAME      USE  CARD  HOTSPOT  TYPE  CASES\n"
                                      "  0  doorOpen  = 1     1        -     1  -\n"
                                      "\n") +
                              kNoExternalCommands +
                              "Opcodes\n"
                              "OPCODE  NAME         USES  CARDS\n"
                              "     2  switchCard      2      2\n"
                              "     7  setVariable     2      1\n"
                              "\n"
                              "Card links\n"
                              "CARD  HOTSPOT  TYPE  LINK          CASES\n"
                              "   1        -     1  switchCard()  -\n"
                              "   2        -     1  switchCard()  -\n");
    // An early end is not a failure of the card, unlike nesting that is too deep: the card's
    // records are kept and nothing is reported.
    EXPECT_TRUE(forms.xref.failures.empty());
}

// The uses stand by variable and the calls by command, each group in stored order, however many there
// are: few records are ordered one way, many another (from 4,096 on).
TEST(XrefTest, UsesAndCallsStandByNumberInStoredOrder) {
    // One count lies below the threshold of 4,096 records and one above it, so both ways of
    // ordering are run against the same checks.
    for (uint16 count : {40, 6000}) {
        SCOPED_TRACE(count);
        std::vector<Bytes> list;
        for (uint16 i = 0; i < count; i++) {
            // The numbers run downwards while i runs upwards, so the stored order is never already
            // the expected one: with count 40 the variables start 0, 4, 3, 2, 1. The value i is
            // unique and rising, which makes it a record of the stored position.
            list.push_back(assign((uint16)((count - i) % 5), i));
            list.push_back(external((uint16)((count - i) % 3), {i}));
        }
        Forms forms = crossReference(mhwkArchive({{kTagCARD, 1, card(scripts({{1, list}}))}}));
        const CrossReference &xref = forms.xref;
        // Checked before the loops index the lists, and fatal so that a lost or doubled record
        // does not lead to reading past an end.
        ASSERT_EQ(xref.variableUses.size(), count);
        ASSERT_EQ(xref.externalCalls.size(), count);
        for (size_t i = 1; i < count; i++) {
            const VariableUse &before = xref.variableUses[i - 1], &use = xref.variableUses[i];
            // Strictly smaller values within one variable show both that the order is stable and
            // that no record occurs twice. The assertion is fatal so that one misplaced record
            // does not print thousands of failures.
            ASSERT_TRUE(before.variable < use.variable ||
                        (before.variable == use.variable && before.value < use.value))
                << i;
            // Arguments do not sit in the call itself: firstArgument is an index into the words
            // shared by the whole cross-reference. Reading it directly is valid here because every
            // call was built with exactly one argument.
            const ExternalCall &earlier = xref.externalCalls[i - 1], &call = xref.externalCalls[i];
            ASSERT_TRUE(earlier.command < call.command ||
                        (earlier.command == call.command &&
                         xref.words[earlier.firstArgument] < xref.words[call.firstArgument]))
                << i;
        }
    }
}

// A card whose scripts nest too deep is reported and adds nothing; its hotspots and the other cards
// are still cross-referenced, and the fatal-error handler is the caller's again afterwards.
TEST(XrefTest, ADamagedCardIsReportedAndTheOthersAreStillCrossReferenced) {
    // One script of type 1 whose 200 nested switches end in an assignment to variable 0. That
    // variable is used nowhere else in the archive, so a row for it would reveal that part of the
    // damaged card was kept.
    const Bytes tooDeep = card(concat({wordsBE({1, 1}), nestedSwitches(200, commands({assign(0, 1)}))}));
    ErrorTrap trap;
    // The setter returns the handler it replaces, so the current one is learned by setting null
    // and then putting it back at once.
    FatalErrorHandler before = setFatalErrorHandler(nullptr);
    setFatalErrorHandler(before);

    testing::internal::CaptureStderr();
    // The hotspots of card 2 are a resource of their own, so their link can still be read although
    // the card's CARD resource fails.
    Forms forms = crossReference(mhwkArchive({{kTagCARD, 1, card(scripts({{1, {assign(1, 1)}}}))},
                                              {kTagCARD, 2, tooDeep},
                                              {kTagHSPT, 2, hotspots({scripts({{4, {call(2, {1})}}})})},
                                              {kTagCARD, 3, card(scripts({{1, {increment(1, 2)}}}))}}));
    // The capture must be exact: one line for the one damaged card. The stored message below is
    // the same sentence without the prefix and the exclamation mark.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Script nesting too deep!\n");

    ASSERT_EQ(forms.xref.failures.size(), 1u);
    EXPECT_EQ(forms.xref.failures[0].card, 2);
    EXPECT_EQ(forms.xref.failures[0].message, "Script nesting too deep");
    // Cards 1 and 3 stand on either side of the damaged one, so the two rows show that collecting
    // went on after the failure and lost nothing gathered before it.
    EXPECT_EQ(forms.text.substr(0, forms.text.find("\n\n")),
              "Variables\n"
              "VAR  NAME     USE   CARD  HOTSPOT  TYPE  CASES\n"
              "  1  lampLit  = 1      1        -     1  -\n"
              "  1  lampLit  += 2     3        -     1  -");
    EXPECT_NE(forms.text.find("   2        0     4  card 1  -\n"), std::string::npos);
    nlohmann::json json = nlohmann::json::parse(forms.json);
    EXPECT_EQ(json["failures"],
              nlohmann::json::parse(R"([{"card": 2, "message": "Script nesting too deep"}])"));

    // Returns the handler in force after the run, which must be the one noted at the start;
    // setting the same value again changes nothing.
    EXPECT_EQ(setFatalErrorHandler(before), before);
}

// The columns CARD and TYPE widen for a five-digit card id or script type of a row, but not for
// those of a damaged card's uses, which are left out with it.
TEST(XrefTest, OnlyTheRowsShownWidenThePlaceColumns) {
    // The script type 30000 is readable before the nesting goes too deep, so its width could be
    // taken into account too early. The expected TYPE column stays 4 wide.
    const Bytes tooDeep = card(concat({wordsBE({1, 30000}), nestedSwitches(200, commands({assign(0, 1)}))}));
    const Bytes wide = card(scripts({{30000, {increment(1, 2)}}}));
    // Both archives have the same card 1 and differ only in the contents of card 20000. With the
    // readable one, CARD and TYPE grow from 4 to 5 characters and the rows of card 1 are padded to
    // match.
    const struct {
        Bytes card20000;
        const char *variables;
    } cases[] = {
        {tooDeep, "Variables\n"
                  "VAR  NAME     USE  CARD  HOTSPOT  TYPE  CASES\n"
                  "  1  lampLit  = 1     1        -     1  -"},
        {wide, "Variables\n"
               "VAR  NAME     USE    CARD  HOTSPOT   TYPE  CASES\n"
               "  1  lampLit  = 1       1        -      1  -\n"
               "  1  lampLit  += 2  20000        -  30000  -"},
    };
    for (const auto &c : cases) {
        ErrorTrap trap;
        testing::internal::CaptureStderr();
        Forms forms = crossReference(mhwkArchive(
            {{kTagCARD, 1, card(scripts({{1, {assign(1, 1)}}}))}, {kTagCARD, 20000, c.card20000}}));
        // The text is dropped, but the call is needed: it ends the capture, and GoogleTest allows
        // only one capture of stderr at a time, so the next round could not start its own.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(forms.text.substr(0, forms.text.find("\n\n")), c.variables);
    }
}

// Cards decoded on several threads give the cross-reference of one thread, and its diagnostics in the
// same order, each after its card's beforeCard: the forms are compared whole, for the test archives
// and for 40 cards with links, branches, hotspots, two cards that fail (an error) and two branches
// with an odd marker, which the cross-reference reads as stored.
std::string heldMessages;
// Adds to the same string as the beforeCard callback in the test below, which is how the order
// between cards and their messages becomes visible. The string has no lock, so this relies on the
// two being called one at a time, however many threads decode.
void holdMessage(void *, DiagnosticKind kind, const char *message) {
    heldMessages += std::string(kind == DiagnosticKind::Error ? "error: " : "warning: ") + message + "\n";
}

TEST(XrefTest, TheSameWhateverTheThreads) {
    // Opcode 8 with the marker 3, then variable 0 and one case of value 1 that holds a single
    // command, opcode 1 without arguments.
    const Bytes oddBranch = wordsBE({8, 3, 0, 1, 1, 1, 1, 0});
    std::vector<ResourceSpec> resources;
    for (uint16 id = 1; id <= 40; id++) {
        // The remainders spread the uses over variables 0 to 2 and commands 0 and 1, so each group
        // mixes records of many cards. Card 5, for example, sets variable 2 to 5, links to card 6
        // and calls command 1; its switch on variable 2 links back to card 5 by default. Card 40
        // links to card 1.
        Bytes list =
            scripts({{0, {assign(id % 3, id), call(2, {(uint16)(id % 40 + 1)}), external(id % 2, {id})}},
                     {2, {branch(id % 3, {{1, {increment(2, 1)}}, {kDefault, {call(2, {id})}}})}}});
        // The special cards replace the list built above. None of the four ids is a multiple of 5,
        // so they get no hotspots below.
        if (id == 14 || id == 27)
            list = card(concat({wordsBE({1, 1}), nestedSwitches(200, commands({assign(0, 1)}))}));
        else if (id == 9 || id == 33)
            list = card(scripts({{1, {oddBranch}}, {3, {increment(id % 3, 4)}}}));
        else
            list = card(list);
        resources.push_back({kTagCARD, id, list});
        // Every fifth card also has a hotspot that links to the card before it, so card and
        // hotspot records have to be merged in order.
        if (id % 5 == 0)
            resources.push_back({kTagHSPT, id, hotspots({scripts({{1, {call(2, {(uint16)(id - 1)})}}})})});
    }
    std::vector<std::pair<std::string, Bytes>> archives = scriptTestArchives();
    // This label is compared again below to select the archive whose diagnostics are checked
    // literally; the two must stay the same.
    archives.emplace_back("40 cards", mhwkArchive(resources));
    for (const auto &named : archives) {
        std::map<std::string, std::string> byThreads;
        std::string oneThreadJson;
        for (const char *threads : {"1", "2", "3", "8"}) {
            heldMessages.clear();
            // Installed before the archive is opened, so diagnostics from opening and from loading
            // the names are part of the comparison as well.
            const MessageSink previous = setMessageSink({holdMessage, nullptr});
            // Set before the cross-reference is collected and removed after it, so the thread
            // count does not carry over to later tests.
            setenv("MOHAWK_XREF_THREADS", threads, 1);
            // File and archive are made anew for each thread count, so no run can profit from what
            // an earlier one has read. crossReference() is not used since it passes no beforeCard
            // callback.
            TempFile file(named.second);
            FILE *debugOutput = setDebugOutput(nullptr);
            std::unique_ptr<MohawkArchive> archive(createArchive(file.newFile()));
            setDebugOutput(debugOutput);
            ASSERT_TRUE(archive) << named.first;
            NameList externalCommands = loadNameList(archive.get(), kExternalCommandNamesId);
            NameList variables = loadNameList(archive.get(), kVariableNamesId);
            const CrossReference xref =
                collectCrossReference(archive.get(), variables, externalCommands, [](uint16 card) {
                    heldMessages += "card " + std::to_string(card) + "\n";
                });
            unsetenv("MOHAWK_XREF_THREADS");
            setMessageSink(previous);
            std::string json;
            JsonWriter writer(&json);
            writeXrefJson(writer, xref);
            EXPECT_TRUE(writer.finish());
            // Converted to a string so that the contents are compared; two character pointers
            // would compare by address.
            if (threads == std::string("1"))
                oneThreadJson = json;
            // Diagnostics come first and the text, which starts with "Variables", follows them.
            // The check for the 40 cards relies on this to cut the diagnostics off again.
            byThreads[threads] = heldMessages + written([&](FILE *out) { writeXrefText(out, xref); }) + json;
        }
        // One thread is the reference for the other counts, and each run is compared whole, so a
        // single record or message out of place is enough to fail.
        for (const char *threads : {"2", "3", "8"})
            EXPECT_EQ(byThreads[threads], byThreads["1"]) << named.first << ", " << threads << " threads";
        // Equal runs could still all be wrong in the same way, so this archive is also held
        // against a written-out expectation. Each error follows the line of its own card, 14 or
        // 27, and the odd markers in cards 9 and 33 give no message.
        if (named.first == "40 cards") {
            const std::string &all = byThreads["1"];
            EXPECT_EQ(all.substr(0, all.find("Variables\n")),
                      "card 1\ncard 2\ncard 3\ncard 4\ncard 5\ncard 6\ncard 7\ncard 8\ncard 9\n"
                      "card 10\ncard 11\ncard 12\ncard 13\ncard 14\nerror: Script nesting too deep\n"
                      "card 15\ncard 16\ncard 17\ncard 18\ncard 19\ncard 20\ncard 21\ncard 22\ncard 23\n"
                      "card 24\ncard 25\ncard 26\ncard 27\nerror: Script nesting too deep\n"
                      "card 28\ncard 29\ncard 30\ncard 31\ncard 32\ncard 33\n"
                      "card 34\ncard 35\ncard 36\ncard 37\ncard 38\ncard 39\ncard 40\n");
            // Failures are listed in card order, not in the order in which threads came upon them.
            EXPECT_EQ(nlohmann::json::parse(oneThreadJson)["failures"],
                      nlohmann::json::parse(R"([{"card": 14, "message": "Script nesting too deep"},
                                                {"card": 27, "message": "Script nesting too deep"}])"));
        }
    }
}

} // namespace
