// Reading the dump's text back into resource bytes: the forms a person may write, the names, what the
// stored resource supplies, and the errors with their places.

#include "scripts/script_text.h"

#include "tests/support/bytes.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

const char kCardBanner[] = "\n\nDumping scripts for card 3!\n==================================\n\n";
const char kHotspotBanner[] = "\n\nDumping scripts for card 3 hotspots!\n"
                              "===========================================\n\n";

// A name's index is its number: alpha is variable 0, beta 1, and "twice" both 2 and 3, to make it
// ambiguous. Among the external commands gamma is 0 and switchCard 1; switchCard is also the name
// of opcode 2.
const ScriptTextNames kNames = {{"alpha", "beta", "twice", "twice"}, {"gamma", "switchCard"}};

// The bytes of the one part of `text`, lined up with `stored` when given.
Bytes compile(const std::string &text, const Bytes *stored = nullptr, const ScriptTextNames &names = kNames) {
    // The text must hold exactly one part. A ScriptTextError is not caught here, so it fails the
    // calling test.
    ScriptTextReader reader(text.data(), text.size(), names);
    ScriptTextPart part;
    EXPECT_TRUE(reader.next(part));
    Bytes bytes = compileScriptText(part, stored);
    EXPECT_FALSE(reader.next(part));
    return bytes;
}

// The message of the error that reading and compiling `text` stops on.
std::string errorOf(const std::string &text, const Bytes *stored = nullptr) {
    try {
        ScriptTextReader reader(text.data(), text.size(), kNames);
        ScriptTextPart part;
        // Both steps stand inside the try, because an error may come from reading a part or from
        // compiling it. Every part is compiled, and the first error ends the loop.
        while (reader.next(part))
            compileScriptText(part, stored);
    } catch (const ScriptTextError &e) {
        return e.what();
    }
    return "no error";
}

TEST(ScriptTextTest, TheDumpsWorkedExampleCompiles) {
    const std::string text = std::string(kCardBanner) + "Stream Type 2:\n"
                                                        "\tbeta = 5;\n"
                                                        "\tdrawBitmap(3);\n"
                                                        "\tswitch (alpha) {\n"
                                                        "\t\tcase 1:\n"
                                                        "\t\t\tgamma(7, 8);\n"
                                                        "\t\t\tbreak;\n"
                                                        "\t\tdefault:\n"
                                                        "\t\t\tbreak;\n"
                                                        "\t}\n"
                                                        "\tbeta += 1;\n";
    // After two leading words, one script of type 2 with 4 commands. "beta = 5" is 7, 0, 1, 5:
    // opcode, ignored word, variable, value. "drawBitmap(3)" is 1, 1, 3, with the argument count
    // in the middle. The switch is 8, marker 2, variable 0 and 2 cases; case 1 holds one command,
    // 17, 0, 0, 2, 7, 8 for gamma. The default is case value 0xFFFF with 0 commands, and "beta +=
    // 1" ends as 24, 0, 1, 1. With no stored resource, the leading and ignored words are 0 and the
    // marker 2.
    EXPECT_EQ(compile(text), wordsBE({0, 0, 1, 2,  4, 7, 0, 1, 5, 1,      1, 3,  8, 2, 0,
                                      2, 1, 1, 17, 0, 0, 2, 7, 8, 0xFFFF, 0, 24, 0, 1, 1}));
}

TEST(ScriptTextTest, IndentationBlankLinesCommentsAndSpacesDoNotChangeTheBytes) {
    const std::string dump = std::string(kCardBanner) +
                             "Stream Type 2:\n\tbeta = 5;\n\tswitch (alpha) {\n"
                             "\t\tcase 1:\n\t\t\tgamma(7, 8);\n\t\t\tbreak;\n\t}\n";
    // Changes only the layout: a comment before the banner, a carriage return, spaces in place of
    // tabs and around punctuation. The words and their order stay those of `dump`.
    const std::string edited = "// the cellar\n" + std::string(kCardBanner) +
                               "Stream Type   2 :  // on entry\r\n"
                               "\n"
                               "    beta=5;\n"
                               "  switch(alpha){\n"
                               "// a comment between the lines\n"
                               "      case 1 :\n"
                               "\t  gamma( 7 ,8 ) ;   \n"
                               "        break ;\n"
                               "  }  // end\n";
    // Compares two compilations instead of listing words, so the test holds whatever the encoding
    // is.
    EXPECT_EQ(compile(edited), compile(dump));
}

TEST(ScriptTextTest, NamesNumbersAndFallbackForms) {
    // var_<n>, plain numbers, opcode_<n> and xcmd_<n> stand for their numbers whatever the lists hold.
    const std::string text = std::string(kCardBanner) + "Stream Type 1:\n\tvar_1 = 2;\n\t2(7);\n\txcmd_1();\n"
                                                        "\topcode_51();\n\t9 = 1;\n";
    // Variable 9 lies past the four names of kNames and is still accepted, as a plain number needs
    // no list entry. "2(7)" gives 2, 1, 7, and "opcode_51()" gives 51 with an argument count of 0.
    EXPECT_EQ(compile(text), wordsBE({0, 0, 1, 1, 5, 7, 0, 1, 2, 2, 1, 7, 17, 0, 1, 0, 51, 0, 7, 0, 9, 1}));
    // Lined up with stored commands, the same text keeps their ignored words (2 and 0 here), and
    // switchCard, both an opcode and an external command, is the stored command's opcode 2.
    const Bytes stored = card(scripts(
        {{1, {assign(1, 2), call(2, {7}), external(1, {}), call(51, {}), assign(9, 1), call(2, {1})}}}));
    // The added line makes six commands, matching the six stored ones, so each finds its
    // counterpart by position.
    EXPECT_EQ(compile(text + "\tswitchCard(1);\n", &stored), stored);
}

TEST(ScriptTextTest, TheStoredResourceDecidesWhatTheTextDoesNotShow) {
    // Leading words 1 2, ignored words 5, 6 and 7, marker 3, "twice" meaning variable 3, "empty" opcode
    // 22, "switchCard" the external command 1, and two bytes after the scripts.
    const Bytes stored =
        wordsBE({1, 2, 1, 4, 4, 7, 5, 3, 9, 17, 6, 1, 1, 4, 22, 0, 8, 3, 3, 1, 6, 1, 24, 7, 0, 1, 0xABCD});
    // The text shows none of the ignored words, the marker or the trailing bytes, and three of its
    // names are ambiguous. An exact match is therefore possible only if each command is lined up
    // with its stored one.
    const std::string text = std::string(kCardBanner) + "Stream Type 4:\n"
                                                        "\ttwice = 9;\n"
                                                        "\tswitchCard(4);\n"
                                                        "\tempty();\n"
                                                        "\tswitch (twice) {\n"
                                                        "\t\tcase 6:\n"
                                                        "\t\t\talpha += 1;\n"
                                                        "\t\t\tbreak;\n"
                                                        "\t}\n";
    EXPECT_EQ(compile(text, &stored), stored);

    // Edited: a value, a case value (its body still lines up), a command added before the others
    // (it takes the defaults) and the leading words stated.
    const std::string edited = std::string(kCardBanner) + "Leading words: 8 9\n"
                                                          "Stream Type 4:\n"
                                                          "\tbeta = 1;\n"
                                                          "\ttwice = 10;\n"
                                                          "\tswitchCard(4);\n"
                                                          "\tempty();\n"
                                                          "\tswitch (twice) {\n"
                                                          "\t\tcase 7:\n"
                                                          "\t\t\talpha += 1;\n"
                                                          "\t\t\tbreak;\n"
                                                          "\t}\n";
    // The new command is 7, 0, 1, 1, with the default ignored word 0. The assignment after it
    // keeps its ignored word 5 and variable 3 though its value went from 9 to 10, so an edited
    // command still finds its stored one. The body of the changed case keeps its ignored word 7,
    // the command count rises from 4 to 5, and 0xABCD stays at the end.
    EXPECT_EQ(compile(edited, &stored), wordsBE({8, 9, 1,  4, 5, 7, 0, 1, 1, 7, 5,  3, 10, 17, 6,     1,
                                                 1, 4, 22, 0, 8, 3, 3, 1, 7, 1, 24, 7, 0,  1,  0xABCD}));
}

TEST(ScriptTextTest, HotspotRecordsComeFromTheirPositionOrTheText) {
    // One hotspot: the count 1, a record of eleven words from 1 to 11, and 0 scripts.
    Bytes stored = wordsBE({1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0});
    // Hotspot 0 states no record and so takes the stored one at its position. Hotspot 1 has no
    // stored counterpart and writes its eleven words out, in reverse order so that the two records
    // cannot be confused.
    const std::string text = std::string(kHotspotBanner) + "Hotspot 0:\n"
                                                           "Hotspot 1:\n"
                                                           "Record words: 11 10 9 8 7 6 5 4 3 2 1\n"
                                                           "\tStream Type 2:\n"
                                                           "\t\tdelay(1);\n";
    // The count rises to 2. Hotspot 1's record is followed by 1 script of type 2 with 1 command,
    // 14, 1, 1 for "delay(1)".
    EXPECT_EQ(compile(text, &stored), wordsBE({2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0,  11, 10,
                                               9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 2,  1,  14, 1,  1}));
}

TEST(ScriptTextTest, ErrorsNameTheirPlaceAndWhatWasExpected) {
    const std::string b = kCardBanner; // the banner's rule stands on line 4, the scripts from line 6
    // One script of type 1 whose single command is opcode 0 without arguments. It is no
    // assignment, so it cannot tell which variable "twice" means.
    const Bytes storedEmpty = wordsBE({0, 0, 1, 1, 1, 0, 0});
    // Each text stops on its first error, and the whole message is compared, place included. A tab
    // counts as one column: in "\tswitchCard(1)" the closing bracket is in column 14, so the
    // missing ';' is reported in column 15. A block left open at the end of the text is reported
    // on the line after the last one, with the line where it began.
    const struct {
        std::string text;
        const char *message;
    } cases[] = {
        {"Stream Type 1:\n",
         "line 1, column 1: expected a banner 'Dumping scripts for card <ID>!' before the scripts"},
        {b + "Stream Type 1:\n\tswitchCard(1)\n", "line 7, column 15: expected ';' after ')'"},
        {b + "Stream Type 1:\n\tswitchCard(1, 70000);\n", "line 7, column 16: 70000 is past 65535"},
        {b + "Stream Type 1:\n\tswichCard(1);\n",
         "line 7, column 2: unknown command 'swichCard'; did you mean 'switchCard'?"},
        {b + "Stream Type 1:\n\talpah = 1;\n",
         "line 7, column 2: unknown variable 'alpah'; did you mean 'alpha'?"},
        {b + "Stream Type 1:\n\tnowhere = 1;\n", "line 7, column 2: unknown variable 'nowhere'"},
        {b + "Stream Type 1:\n\tcase 1:\n", "line 7, column 2: 'case' outside a switch"},
        {b + "Stream Type 1:\n\tbreak;\n", "line 7, column 2: 'break;' outside a switch"},
        {b + "Stream Type 1:\n\t}\n", "line 7, column 2: '}' outside a switch"},
        {b + "\tswitchCard(1);\n", "line 6, column 2: expected 'Stream Type <N>:' before the first command"},
        {b + "Stream Type 1:\n\tswitch (alpha) {\n\t\tcase 1:\n\t\t\tdelay(1);\n\t}\n",
         "line 10, column 2: expected 'break;' to end the case of line 8"},
        {b + "Stream Type 1:\n\tswitch (alpha) {\n\t\tcase 1:\n\t\t\tbreak;\n",
         "line 10, column 1: expected '}' to close the switch of line 7"},
        {b + "Stream Type 1:\n\tswitch (alpha) {\n\t\tdelay(1);\n",
         "line 8, column 3: expected 'case', 'default' or '}' in the switch of line 7"},
        {b + "Stream Type 1:\n\tswitch (alpha)\n", "line 7, column 16: expected '{' after ')'"},
        {b + "Stream Type 1:\n\tdelay(1,);\n", "line 7, column 10: expected a number after ','"},
        {b + "Stream Type 1:\n\tdelay(x);\n", "line 7, column 8: expected a number"},
        {b + "Stream Type 1:\n\talpha = ;\n", "line 7, column 9: expected ')' or a value before ';'"},
        {b + "Stream Type x:\n", "line 6, column 13: expected the script's type after 'Stream Type'"},
        {b + "Stream Type 1:\n\ttwice = 1;\n",
         "line 7, column 2: 'twice' stands for var_2, var_3; write the one meant"},
        {b + "Stream Type 1:\n\tempty();\n",
         "line 7, column 2: 'empty' stands for opcode_0, opcode_5, opcode_6, opcode_11, opcode_15, "
         "opcode_16, "
         "opcode_22, opcode_23, opcode_25, opcode_26, opcode_30, opcode_35, opcode_42; write the one meant"},
        {b + "Hotspot 0:\n",
         "line 6, column 1: a 'Hotspot' line in a card's own scripts (the hotspots follow the "
         "banner 'Dumping scripts for card 3 hotspots!')"},
        {std::string(kHotspotBanner) + "Hotspot 1:\n", "line 6, column 1: expected 'Hotspot 0:'"},
        {std::string(kHotspotBanner) + "Hotspot 0:\nRecord words: 1 2\n",
         "line 7, column 18: expected 11 record words"},
        {b + "Leading words: 1 2 3\n", "line 6, column 20: expected 2 leading words, not more"},
    };
    for (const auto &c : cases) {
        // The rows have no names of their own, so the text itself marks the one that failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf(c.text), c.message);
    }
    // A duplicate name that the stored command does not decide either.
    EXPECT_EQ(errorOf(b + "Stream Type 1:\n\ttwice = 1;\n", &storedEmpty),
              "line 7, column 2: 'twice' stands for var_2, var_3; write the one meant");
}

TEST(ScriptTextTest, ANameAListHoldsThousandsOfTimesIsNamedByItsFirstNumbers) {
    // Variable x has the numbers 0 to 19999. The message lists the first sixteen and counts the
    // rest, 20000 - 16 = 19984, which keeps it short however long the list is.
    const ScriptTextNames names = {std::vector<std::string>(20000, "x"), {}};
    const std::string text = std::string(kCardBanner) + "Stream Type 1:\n\tx = 1;\n";
    try {
        // Written out because errorOf is tied to kNames and could not use this list.
        ScriptTextReader reader(text.data(), text.size(), names);
        ScriptTextPart part;
        ASSERT_TRUE(reader.next(part));
        compileScriptText(part, nullptr);
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const ScriptTextError &e) {
        EXPECT_STREQ(e.what(),
                     "line 7, column 2: 'x' stands for var_0, var_1, var_2, var_3, var_4, var_5, var_6, "
                     "var_7, var_8, var_9, var_10, var_11, var_12, var_13, var_14, var_15 and 19984 more; "
                     "write the one meant");
    }
    // Lined up with a stored assignment of variable 19999, the same text is that variable's.
    const Bytes stored = wordsBE({0, 0, 1, 1, 1, 7, 0, 19999, 1});
    // The stored number decides even though it lies far beyond the sixteen that the message would
    // list.
    EXPECT_EQ(compile(text, &stored, names), stored);
}

TEST(ScriptTextTest, NestingDeeperThanTheDumpPrintsIsRefused) {
    // 127 nested branches put the innermost case's "break;" at 255 tabs; one more is too deep.
    auto nested = [](int depth) {
        // Writes the lines without any indentation, so the limit is shown to follow the nesting
        // and not the tabs in the text. Each level opens with two lines and closes with two.
        std::string text = std::string(kCardBanner) + "Stream Type 1:\n";
        for (int i = 0; i < depth; i++)
            text += "switch (alpha) {\ncase 1:\n";
        for (int i = 0; i < depth; i++)
            text += "break;\n}\n";
        return text;
    };
    // At depth d the innermost "break;" would be printed at 2d + 1 tabs, so 127 gives exactly 255.
    // The lone 0 is the innermost case's command count, as its body is empty.
    EXPECT_EQ(compile(nested(127)), concat({wordsBE({0, 0, 1, 1}), nestedSwitches(127, wordsBE({0}))}));
    EXPECT_EQ(
        errorOf(nested(128)),
        "line 262, column 1: nesting too deep: the case's lines would stand deeper than the dump prints (255 "
        "tabs)");
}

TEST(ScriptTextTest, OneEditAway) {
    // The four accepted forms are a missing letter, two neighbouring letters swapped, an extra
    // letter and a changed letter. The swap counts as one edit, which is what lets 'alpah' suggest
    // 'alpha' in the error messages.
    EXPECT_TRUE(oneEditAway("swichCard", "switchCard"));
    EXPECT_TRUE(oneEditAway("switchCrad", "switchCard"));
    EXPECT_TRUE(oneEditAway("switchCards", "switchCard"));
    EXPECT_TRUE(oneEditAway("switchCord", "switchCard"));
    // Equal names are not one edit apart, and "swCard" lacks four letters.
    EXPECT_FALSE(oneEditAway("switchCard", "switchCard"));
    EXPECT_FALSE(oneEditAway("swCard", "switchCard"));
}

} // namespace
