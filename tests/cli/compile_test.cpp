// mohawk compile and replace --text: the text of `scripts -o DIR` compiles back into the archive's own
// resources for every test archive, an edit made in the text gives the archive that the same edit
// made in the JSON document gives, and every error names its place and writes nothing.

#include "cli/command.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace testing_support;
using nlohmann::json;

namespace {

// The archive from the source tree is input here; the replace commands write their result to a
// path given with -o.
const std::string kExample = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";

// Each test gets a new folder of its own, so names such as "out" and "text" can be used again in
// another test, and checks that a path does not exist start from a clean state.
class CompileTest : public testing::Test {
protected:
    void SetUp() override { _folder = makeTempFolder("compile"); }
    void TearDown() override { std::filesystem::remove_all(_folder); }

    // Builds the name and creates nothing, so it also serves for paths that must not exist.
    std::string path(const std::string &name) const { return _folder + "/" + name; }

    std::string _folder;
};

// Every card of every test archive: `scripts -o DIR`, then `compile` of the folder, gives the files of
// `extract -d`, and `replace --text` of the folder the archive that `replace --from` of `extract -d`
// gives. The one card whose dump stops (nested too deep) is left out of the folder.
TEST_F(CompileTest, TheTextOfEveryTestArchiveCompilesBackByteForByte) {
    // Numbers the files of each archive so that the rounds do not overwrite each other. It also
    // counts the archives for the check at the end.
    int archive = 0;
    for (const auto &named : scriptTestArchives()) {
        SCOPED_TRACE(named.first);
        const std::string n = std::to_string(archive++);
        const std::string archivePath = path("archive-" + n);
        writeFile(archivePath, named.second);
        const std::string extracted = path("extracted-" + n), text = path("text-" + n);
        // The extracted files are the reference: the bytes of the resources as the archive holds
        // them, made without going through the text form.
        ASSERT_EQ(mohawk({"extract", archivePath, "-d", extracted}).exitStatus, 0);
        // The old layouts have no name lists.
        const std::string warnings =
            named.first == "MHWK" ? ""
                                  : "mohawk: " + archivePath +
                                        ": WARNING: No 'NAME' resource with id 3!\nmohawk: " + archivePath +
                                        ": WARNING: No 'NAME' resource with id 4!\n";
        CommandResult r = mohawk({"scripts", "-o", text, archivePath});
        size_t stopped = 0;
        // A failed dump is accepted for one reason, which the message pins down. The text of card
        // 6 is then taken away, so that compile does not see a script that breaks off in the
        // middle.
        if (r.exitStatus != 0) {
            EXPECT_EQ(r.err, "mohawk: " + archivePath + ": card 6: ERROR: Script nesting too deep!\n");
            std::filesystem::remove(text + "/card-6.txt");
            stopped = 1;
        }
        const std::string compiled = path("compiled-" + n);
        r = mohawk({"compile", "--archive", archivePath, "-o", compiled, text});
        EXPECT_EQ(r.err, warnings);
        ASSERT_EQ(r.exitStatus, 0);
        // The loop walks over the compiled files, so a resource that compile left out would go
        // unnoticed there. The count makes up for that: compared files plus the stopped card must
        // equal the number extracted.
        size_t compared = 0;
        for (const char *tag : {"CARD", "HSPT"})
            for (const std::string &name : entryNames(compiled + "/" + tag)) {
                SCOPED_TRACE(std::string(tag) + "/" + name);
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files in full;
                // the trace names the tag and the ID instead.
                EXPECT_TRUE(readFileBytes(compiled + "/" + tag + "/" + name) ==
                            readFileBytes(extracted + "/" + tag + "/" + name));
                compared++;
            }
        EXPECT_EQ(entryNames(extracted + "/CARD").size() + entryNames(extracted + "/HSPT").size(),
                  compared + stopped);

        r = mohawk({"replace", archivePath, "--text", text, "-o", path("text-" + n + ".mhk")});
        EXPECT_EQ(r.err, warnings);
        EXPECT_EQ(r.exitStatus, 0);
        r = mohawk({"replace", archivePath, "--from", extracted, "-o", path("from-" + n + ".mhk")});
        EXPECT_EQ(r.exitStatus, 0);
        // Whole archives are compared here. Where card 6 was taken out of the folder, the two can
        // match only if replace --text keeps a resource that the text does not mention.
        EXPECT_TRUE(readFileBytes(path("text-" + n + ".mhk")) == readFileBytes(path("from-" + n + ".mhk")));
    }
    // Guards against a list of archives that came back short, for which the loop would pass
    // without having tested them.
    EXPECT_EQ(archive, 4);
}

// One edit of the example, in the text of card `card` (`before` replaced by `after`) and in its JSON
// document.
struct Edit {
    const char *what;
    int card;
    // The text is searched for the first place where before stands, so it must be long enough,
    // tabs and line ends included, to hit the intended one.
    std::string before, after;
    // Changes a copy of the whole JSON document in place. An edit that adds or removes items has
    // to set the count beside them as well, since the document states both.
    std::function<void(json &)> inDocument;
};

// The document writes a list as an object with its count and its items, so {50} becomes count 1
// and items [50]. The braces give an object because each inner pair starts with a string.
json argumentList(std::vector<int> words) {
    return {{"count", words.size()}, {"items", words}};
}

// The same shape for commands, used as the body of a case or as the commands of a script.
json commandList(std::vector<json> commands) {
    return {{"count", commands.size()}, {"items", commands}};
}

TEST_F(CompileTest, EditsInTheTextGiveTheArchiveOfTheSameEditsInTheDocument) {
    ASSERT_EQ(mohawk({"scripts", "-o", path("text"), kExample}).exitStatus, 0);
    // The return type is spelled out as a reference in these three lambdas. Without it they would
    // return a copy, and the edits would be lost. Card N stands at index N - 1 of the cards.
    auto card1 = [](json &d) -> json & { return d["cards"][0]["card"]["scripts"]["items"]; };
    auto hotspots1 = [](json &d) -> json & { return d["cards"][0]["hotspots"]["records"]["items"]; };
    auto card2 = [](json &d) -> json & { return d["cards"][1]["card"]["scripts"]["items"]; };
    const Edit edits[] = {
        {"an argument", 1, "\tdrawBitmap(1);\n", "\tdrawBitmap(5);\n",
         [&](json &d) { card1(d)[0]["commands"]["items"][0]["arguments"]["items"][0] = 5; }},
        {"a card link", 1, "\t\tswitchCard(2);\n", "\t\tswitchCard(3);\n",
         [&](json &d) {
             // The path leads to the second command of the second script of the first hotspot,
             // whose single argument is the number of the card to go to.
             hotspots1(d)[0]["scripts"]["items"][1]["commands"]["items"][1]["arguments"]["items"][0] = 3;
         }},
        {"a variable by name", 1, "\tlampLit = 1;\n", "\tclockHour = 1;\n",
         [&](json &d) {
             // The document holds the variable both as a number and as a name, so the two are
             // changed together to stay in agreement.
             json &command = card1(d)[1]["commands"]["items"][0];
             command["variable"] = 2;
             command["variable_name"] = "clockHour";
         }},
        {"a command added", 1, "\tdrawBitmap(1);\n", "\tdrawBitmap(1);\n\tdelay(50);\n",
         [&](json &d) {
             // The new command goes in at index 1, straight after drawBitmap, as in the text.
             // Opcode 14 is what the text calls delay, and the count rises from 3 to 4.
             json &commands = card1(d)[0]["commands"];
             commands["items"].insert(commands["items"].begin() + 1,
                                      json{{"opcode", 14}, {"arguments", argumentList({50})}});
             commands["count"] = 4;
         }},
        {"a command removed", 1, "\tactivateSLST(1);\n", "",
         [&](json &d) {
             // activateSLST is the third and last command, hence index 2, and two commands remain.
             json &commands = card1(d)[0]["commands"];
             commands["items"].erase(2);
             commands["count"] = 2;
         }},
        {"a case added", 1, "\t\tdefault:\n\t\t\tdrawBitmap(2);\n",
         "\t\tcase 1:\n\t\t\tplaySound(4);\n\t\t\tbreak;\n\t\tdefault:\n\t\t\tdrawBitmap(2);\n",
         [&](json &d) {
             // The default is an entry of this list too and stands last, so inserting at index 1
             // puts the new case before it and brings the count from 2 to 3.
             json &cases = card1(d)[0]["commands"]["items"][1]["cases"];
             cases["items"].insert(
                 cases["items"].begin() + 1,
                 json{{"value", 1},
                      {"body", commandList({{{"opcode", 4}, {"arguments", argumentList({4})}}})}});
             cases["count"] = 3;
         }},
        {"a case value changed", 2, "\t\tcase 12:\n", "\t\tcase 11:\n",
         [&](json &d) { card2(d)[0]["commands"]["items"][1]["cases"]["items"][0]["value"] = 11; }},
        {"a hotspot's script replaced", 1, "\t\tshowMap(1, 5);\n", "\t\tlampLit = 0;\n\t\tswitchCard(3);\n",
         [&](json &d) {
             // The list is replaced as a whole. Opcode 7 is the assignment, with variable 1 being
             // lampLit, and opcode 2 is switchCard. No variable name is given here, so the number
             // alone has to do.
             hotspots1(d)[2]["scripts"]["items"][0]["commands"] =
                 commandList({{{"opcode", 7}, {"ignored", 0}, {"variable", 1}, {"value", 0}},
                              {{"opcode", 2}, {"arguments", argumentList({3})}}});
         }},
    };
    // Parsed once and copied for each edit, so that one edit does not carry over into the next.
    const json document = json::parse(mohawk({"scripts", "--json", kExample}).out);
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.what);
        const std::string file = "card-" + std::to_string(edit.card) + ".txt";
        std::string text = readFile(path("text/" + file));
        const size_t at = text.find(edit.before);
        // If the text of the example changes and before is no longer found, the test stops here;
        // replace() with npos would throw.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, edit.before.size(), edit.after);
        std::filesystem::remove_all(path("edited"));
        std::filesystem::create_directory(path("edited"));
        writeFile(path("edited/" + file), text);
        // The result of the previous edit is removed, here and for json.mhk, so that a run that
        // wrote nothing cannot pass with an old file.
        std::filesystem::remove(path("text.mhk"));
        CommandResult r =
            mohawk({"replace", kExample, "--text", path("edited/" + file), "-o", path("text.mhk")});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);

        json edited = document;
        edit.inDocument(edited);
        writeFile(path("edited.json"), edited.dump());
        std::filesystem::remove(path("json.mhk"));
        // The document covers the whole archive while the text held a single card. Equal archives
        // therefore also show that the cards outside the text stay as they were.
        r = mohawk({"replace", kExample, "--scripts", path("edited.json"), "-o", path("json.mhk")});
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(readFileBytes(path("text.mhk")) == readFileBytes(path("json.mhk")));

        // The dump of the edited card is the edited text.
        std::filesystem::remove_all(path("again"));
        mohawk({"scripts", "-o", path("again"), path("text.mhk"), std::to_string(edit.card)});
        // Besides compiling to the right bytes, the edited text is already in the form that the
        // dump writes, down to tabs and line ends.
        EXPECT_EQ(readFile(path("again/" + file)), text);
    }
}

TEST_F(CompileTest, ErrorsNameTheTextLineAndColumnAndWriteNothing) {
    ASSERT_EQ(mohawk({"scripts", "-o", path("text"), kExample}).exitStatus, 0);
    const std::string card3 = readFile(path("text/card-3.txt"));
    // Each call starts again from the unedited card 3, so the cases do not build on each other.
    // The string to replace must occur in it, or replace() throws.
    auto edited = [&](const std::string &before, const std::string &after) {
        std::string text = card3;
        text.replace(text.find(before), before.size(), after);
        return text;
    };
    const std::string name = path("card-3.txt");
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {edited("switchCard(1);", "switchCard(1)"), "line 8, column 15: expected ';' after ')'"},
        {edited("switchCard(1);", "swichCard(1);"),
         "line 8, column 2: unknown command 'swichCard'; did you mean "
         "'switchCard'?"},
        {edited("switchCard(1);", "switchCard(65536);"), "line 8, column 13: 65536 is past 65535"},
        {edited("switchCard(1);", "visitedTowr = 1;"),
         "line 8, column 2: unknown variable 'visitedTowr'; did you "
         "mean 'visitedTower'?"},
        {edited("switchCard(1);", "case 2:"), "line 8, column 2: 'case' outside a switch"},
        {edited("switchCard(1);", "switch (doorOpen) {\n\t\tcase 1:\n"),
         "line 11, column 1: expected 'break;' to end the case of line 9"},
        {edited("card 3!", "card 9!"),
         "line 3, column 1: the archive has no resource 'CARD' 9; new resources go through pack"},
        {card3 + card3,
         "line 11, column 1: the scripts of resource 'CARD' 3 stand twice (first in " + name + " line 3)"},
    };
    // compile and replace --text have to report the same error in the same words, and neither may
    // leave anything behind: no folder from the one, no archive from the other.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(name, c.text);
        CommandResult r = mohawk({"compile", "--archive", kExample, "-o", path("out"), name});
        EXPECT_EQ(r.err, "mohawk: " + name + ": " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_FALSE(std::filesystem::exists(path("out")));
        r = mohawk({"replace", kExample, "--text", name, "-o", path("new.mhk")});
        EXPECT_EQ(r.err, "mohawk: " + name + ": " + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(path("new.mhk")));
    }

    // Several texts: the first error in their order is the one reported, however they are compiled,
    // and a resource given twice is said before anything its second text does wrong.
    const std::string first = path("first.txt"), second = path("second.txt");
    const std::string added = edited("switchCard(1);", "switchCard(1);\n\tempty();");
    const std::string ambiguous =
        "line 9, column 2: 'empty' stands for opcode_0, opcode_5, opcode_6, opcode_11, "
        "opcode_15, opcode_16, opcode_22, opcode_23, opcode_25, opcode_26, opcode_30, "
        "opcode_35, opcode_42; write the one meant";
    const struct {
        std::string first, second;
        std::string message;
    } pairs[] = {
        {card3, edited("switchCard(1);", "switchCard(1)"),
         second + ": line 8, column 15: expected ';' after ')'"},
        {edited("card 3!", "card 9!"), edited("switchCard(1);", "switchCard(1)"),
         first + ": line 3, column 1: the archive has no resource 'CARD' 9; new resources go through pack"},
        {card3, added,
         second + ": line 3, column 1: the scripts of resource 'CARD' 3 stand twice (first in " + first +
             " line 3)"},
        {added, card3, first + ": " + ambiguous},
    };
    // Into a new folder (written while the texts compile, and removed) and into one that is there
    // (left as it was, though -f would replace its files).
    ASSERT_EQ(
        mohawk({"compile", "--archive", kExample, "-o", path("kept"), path("text/card-1.txt")}).exitStatus,
        0);
    // Lists files and folders by their path below the given folder. They are sorted because the
    // order of a directory iteration is not specified.
    const auto listing = [](const std::string &folder) {
        std::vector<std::string> files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
            files.push_back(entry.path().string().substr(folder.size()));
        std::sort(files.begin(), files.end());
        return files;
    };
    const std::vector<std::string> keptFiles = {"/CARD", "/CARD/1", "/HSPT", "/HSPT/1", "/index.tsv"};
    ASSERT_EQ(listing(path("kept")), keptFiles);
    const std::string keptIndex = readFile(path("kept/index.tsv"));
    writeFile(path("kept/CARD/1"), "stale"); // which the texts would replace
    for (const auto &c : pairs) {
        SCOPED_TRACE(c.message);
        writeFile(first, c.first);
        writeFile(second, c.second);
        // Good texts stand before and between the two under test, so there is output that could
        // already have been written when the error turns up. With -f, the existing files are no
        // reason to refuse, and the error must come from the text itself.
        for (const std::string &out : {path("out"), path("kept")}) {
            CommandResult r = mohawk({"compile", "-f", "--archive", kExample, "-o", out,
                                      path("text/card-1.txt"), first, path("text/card-2.txt"), second});
            EXPECT_EQ(r.err, "mohawk: " + c.message + "\n");
            EXPECT_EQ(r.exitStatus, 1);
        }
        // Checked after both runs: the new folder must be gone again, and the existing one must
        // have the same names, the same index and still the stale resource.
        EXPECT_FALSE(std::filesystem::exists(path("out")));
        EXPECT_EQ(listing(path("kept")), keptFiles);
        EXPECT_EQ(readFile(path("kept/index.tsv")), keptIndex);
        EXPECT_EQ(readFile(path("kept/CARD/1")), "stale");
    }

    // Standard input, named so.
    CommandResult r = runShell("printf 'Stream Type 1:\\n' | mohawk compile --archive " +
                                   shellQuoted(kExample) + " -o " + shellQuoted(path("out")) + " -",
                               MOHAWK_PATH);
    // The operand - is called "standard input" in messages. The scripts begin without a banner, so
    // there is no card they could belong to.
    EXPECT_EQ(r.err, "mohawk: standard input: line 1, column 1: expected a banner 'Dumping scripts for card "
                     "<ID>!' before the scripts\n");
    EXPECT_EQ(r.exitStatus, 1);

    // Usage.
    r = mohawk({"compile", path("text")});
    // A missing option or operand is a usage error, with the hint and status 2. A text that cannot
    // be found, further down, gives status 1 and no hint.
    EXPECT_EQ(r.err, "mohawk: compile needs --archive ARCHIVE, the archive the text belongs to\n"
                     "Try 'mohawk compile --help'.\n");
    EXPECT_EQ(r.exitStatus, 2);
    r = mohawk({"compile", "--archive", kExample});
    EXPECT_EQ(r.err, "mohawk: compile takes one TEXT or more\nTry 'mohawk compile --help'.\n");
    EXPECT_EQ(r.exitStatus, 2);
    r = mohawk({"compile", "--archive", kExample, path("nothing.txt")});
    EXPECT_EQ(r.err, "mohawk: " + path("nothing.txt") + ": No such file or directory\n");
    EXPECT_EQ(r.exitStatus, 1);
    // A folder given as TEXT stands for the card files in it. Finding none is an error, not a
    // successful run that compiles nothing.
    std::filesystem::create_directory(path("empty"));
    r = mohawk({"compile", "--archive", kExample, path("empty")});
    EXPECT_EQ(r.err, "mohawk: " + path("empty") + ": holds no card-<ID>.txt file\n");

    // An existing file is replaced only with -f.
    ASSERT_EQ(mohawk({"compile", "--archive", kExample, "-o", path("out"), path("text")}).exitStatus, 0);
    // The same command a second time meets its own output and must refuse it, with status 1.
    r = mohawk({"compile", "--archive", kExample, "-o", path("out"), path("text")});
    EXPECT_EQ(r.err, "mohawk: " + path("out/index.tsv") + ": already exists; use -f to replace it\n");
    EXPECT_EQ(r.exitStatus, 1);
    r = mohawk({"compile", "-f", "--archive", kExample, "-o", path("out"), path("text")});
    EXPECT_EQ(r.exitStatus, 0);
    // The rows follow the cards and not the tags: the hotspots of card 1 come right after its CARD
    // row and before card 2. Cards 2 and 3 have no HSPT row.
    EXPECT_EQ(readFile(path("out/index.tsv")),
              "tag\tid\tpath\nCARD\t1\tCARD/1\nHSPT\t1\tHSPT/1\nCARD\t2\tCARD/2\nCARD\t3\tCARD/3\n");
    EXPECT_EQ(mohawk({"help", "compile"}).out, mohawkUsage("compile"));
}

} // namespace
