// mohawk lint run as a child process: a small archive per finding and one without any, their text and
// JSON output and exit status compared with literal text; a title of two archives that share a
// variable; the options; and every corpus archive, whose findings must lead to the commands the
// cross-reference files.

#include "tests/support/archive_builder.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_data.h"
#include "tool/name_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Runs the lint command on archives built in memory and written to temporary files. One loop runs
// each row of a table twice, for the text and then with --json, so a row states both forms of the
// same findings. Further tests cover a cut archive, the full JSON layout, several archives as one
// title, and bad arguments. The last test has no literal text and holds lint's places against
// those of the xref command. The constant below is the case value that marks a switch's default
// branch.
const uint16 kDefault = 0xFFFF;

// The names every archive below has: external command 0 is ringBell, variables 0 and 1 doorOpen and
// lampLit.
std::vector<ResourceSpec> withNames(std::vector<ResourceSpec> cards) {
    // The parameter is a copy, so the lists go in front without touching the caller's vector. A
    // name's position in its list is the number that scripts use: assign(1, 5) sets lampLit.
    cards.insert(cards.begin(), {{kTagNAME, kExternalCommandNamesId, nameResource({"ringBell"})},
                                 {kTagNAME, kVariableNamesId, nameResource({"doorOpen", "lampLit"})}});
    return cards;
}

// The exit status holds for both runs of a row: 1 as soon as there is a finding, even if it is
// only a note, and 0 when none is left after --ignore.
struct LintCase {
    const char *name;
    std::vector<ResourceSpec> resources;
    // Placed between lint and the archive path. With --start, cards are judged by whether the
    // given ones lead to them; without it, a card that no switchCard leads to gets a note.
    std::vector<std::string> options;
    std::string out; // "@" stands for the archive's path
    int exitStatus;
    // The findings of --json, a line each: code, severity, card and numbers.
    std::string json;
};

// Cards 1 and 2 lead to each other; doorOpen is set to 1 and tested for 0 and 1; lampLit is set and
// passed on to ringBell, which takes its number.
std::vector<ResourceSpec> cleanTitle() {
    // Opcode 2 is switchCard. The cards link to each other because this title is linted without
    // --start, where a card with no link to it is a finding. Each variable needs both a setter and
    // a reader, and doorOpen's cases must stay within 0, its start, and 1, the value assigned;
    // otherwise the Clean row gets findings.
    return withNames(
        {{kTagCARD, 1, card(scripts({{1, {assign(0, 1), call(2, {2})}}}))},
         {kTagCARD, 2,
          card(scripts({{1, {branch(0, {{0, {call(2, {1})}}, {1, {external(0, {1})}}}), assign(1, 5)}}}))}});
}

// doorOpen assigned 1 to 18, then a switch on it with the cases 1 to 18, 17, 2 and 17.
std::vector<Bytes> manyCases() {
    // The values 1 to 18 are assigned first so that none of the cases counts as impossible. The
    // switch then has 18 + 3 = 21 cases.
    std::vector<Bytes> commands;
    std::vector<std::pair<uint16_t, std::vector<Bytes>>> cases;
    for (uint16_t value = 1; value <= 18; value++) {
        commands.push_back(assign(0, value));
        cases.push_back({value, {}});
    }
    // Case 17 stands three times in all and is reported once. Its first repeat comes before that
    // of case 2, so 17 is reported first although case 2 is the smaller value and stands earlier
    // in the switch.
    for (uint16_t value : {17, 2, 17})
        cases.push_back({value, {}});
    commands.push_back(branch(0, cases));
    return commands;
}

// The order of the findings is part of each expectation. In UnnamedNumbers opcode 60 is called
// before opcode 5, yet 5 is reported first, and 60 gets one finding that counts its two uses.
std::vector<LintCase> lintCases() {
    // The JSON numbers are the ones the finding is about. In ImpossibleCase [0,3] is variable 0,
    // doorOpen, and case value 3; a repeated default gives the variable alone, [0]; a switchCard
    // without arguments gives []. The number of uses stays in the message: opcode 60 gives [60].
    return {
        {"Clean", cleanTitle(), {}, "no findings\n", 0, ""},
        {"MissingCard",
         withNames({{kTagCARD, 1, card(scripts({{1, {call(2, {9})}}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: missing-card: switchCard(9) leads to card 9, which the archive does not "
         "have\n"
         "1 finding: 1 error, 0 warnings, 0 notes\n",
         1,
         "missing-card error 1 [9]\n"},
        {"SwitchCardWithoutArguments",
         withNames({{kTagCARD, 1, card(scripts({})), "hall"},
                    {kTagHSPT, 1, hotspots({scripts({}), scripts({{5, {call(2, {})}}})})}}),
         {"--start", "1"},
         "@: card 1: hotspot 1: Stream Type 5: switch-card-arguments: switchCard() names no card to lead to\n"
         "1 finding: 1 error, 0 warnings, 0 notes\n",
         1,
         "switch-card-arguments error 1 []\n"},
        {"UnreachedCard",
         withNames({{kTagCARD, 1, card(scripts({{1, {call(2, {2})}}}))},
                    {kTagCARD, 2, card(scripts({{1, {call(2, {2})}}}))},
                    {kTagCARD, 3, card(scripts({}))}}),
         {},
         "@: card 1: unreached-card: no switchCard of the title leads to card 1\n"
         "@: card 3: unreached-card: no switchCard of the title leads to card 3\n"
         "2 findings: 0 errors, 0 warnings, 2 notes\n",
         1,
         "unreached-card note 1 [1]\nunreached-card note 3 [3]\n"},
        // Cards 3 and 4 lead to each other but nothing from card 1 leads there.
        {"UnreachableFromTheStart",
         withNames({{kTagCARD, 1, card(scripts({{1, {call(2, {2})}}}))},
                    {kTagCARD, 2, card(scripts({{1, {call(2, {1})}}}))},
                    {kTagCARD, 3, card(scripts({{1, {call(2, {4})}}}))},
                    {kTagCARD, 4, card(scripts({{1, {call(2, {3})}}}))}}),
         {"--start", "1"},
         "@: card 3: unreachable-card: card 3 cannot be reached from the start cards by switchCard links\n"
         "@: card 4: unreachable-card: card 4 cannot be reached from the start cards by switchCard links\n"
         "2 findings: 0 errors, 2 warnings, 0 notes\n",
         1,
         "unreachable-card warning 3 [3]\nunreachable-card warning 4 [4]\n"},
        {"UnsetAndUnusedVariables",
         withNames({{kTagCARD, 1, card(scripts({{1, {branch(0, {{1, {}}})}}, {2, {increment(1, 1)}}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: unset-variable: variable doorOpen is tested but no script of the title "
         "sets or increments it\n"
         "@: card 1: Stream Type 2: unused-variable: variable lampLit is set but no script of the title "
         "tests "
         "it or passes it on\n"
         "2 findings: 0 errors, 1 warning, 1 note\n",
         1,
         "unset-variable warning 1 [0]\nunused-variable note 1 [1]\n"},
        // doorOpen is only assigned 1: case 0 is its start, case 3 is never taken. lampLit is also
        // incremented, so any of its cases may be taken.
        {"ImpossibleCase",
         withNames({{kTagCARD, 1,
                     card(scripts({{1,
                                    {assign(0, 1), assign(1, 1), increment(1, 1),
                                     branch(0, {{0, {}}, {1, {}}, {3, {}}, {kDefault, {}}}),
                                     branch(1, {{7, {}}})}}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: impossible-case: case 3 of switch (doorOpen) is never taken: doorOpen "
         "starts at 0 and is only assigned 1\n"
         "1 finding: 0 errors, 1 warning, 0 notes\n",
         1,
         "impossible-case warning 1 [0,3]\n"},
        {"DuplicateCases",
         withNames(
             {{kTagCARD, 1,
               card(scripts({{1,
                              {assign(0, 1),
                               branch(0, {{1, {}}, {kDefault, {}}, {1, {}}, {1, {}}, {kDefault, {}}})}}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: duplicate-case: switch (doorOpen) has case 1 more than once; the later "
         "ones "
         "are never taken\n"
         "@: card 1: Stream Type 1: duplicate-default: switch (doorOpen) has more than one default case\n"
         "2 findings: 0 errors, 2 warnings, 0 notes\n",
         1,
         "duplicate-case warning 1 [0,1]\nduplicate-default warning 1 [0]\n"},
        // More case values than a switch's short list holds before its set: the repeats are found
        // among all of them, each reported once, in the order they stand.
        {"DuplicatesAmongManyCases",
         withNames({{kTagCARD, 1, card(scripts({{1, manyCases()}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: duplicate-case: switch (doorOpen) has case 17 more than once; the later "
         "ones are never taken\n"
         "@: card 1: Stream Type 1: duplicate-case: switch (doorOpen) has case 2 more than once; the later "
         "ones are never taken\n"
         "2 findings: 0 errors, 2 warnings, 0 notes\n",
         1,
         "duplicate-case warning 1 [0,17]\nduplicate-case warning 1 [0,2]\n"},
        {"UnnamedNumbers",
         withNames({{kTagCARD, 1,
                     card(scripts({{1,
                                    {assign(7, 1), branch(7, {{1, {}}}), external(4, {}), call(60, {}),
                                     call(5, {1}), call(60, {2})}}}))}}),
         {"--start", "1"},
         "@: card 1: Stream Type 1: unnamed-variable: variable 7 has no name in NAME 4 (it prints as var_7)\n"
         "@: card 1: Stream Type 1: unnamed-command: external command 4 has no name in NAME 3 (it prints as "
         "xcmd_4)\n"
         "@: card 1: Stream Type 1: unnamed-opcode: opcode 5 has no handler name (it prints as empty); used "
         "once\n"
         "@: card 1: Stream Type 1: unnamed-opcode: opcode 60 has no handler name (it prints as opcode_60); "
         "used 2 times\n"
         "4 findings: 0 errors, 2 warnings, 2 notes\n",
         1,
         "unnamed-variable note 1 [7]\nunnamed-command note 1 [4]\nunnamed-opcode warning 1 "
         "[5]\nunnamed-opcode warning 1 [60]\n"},
        {"DamagedResource",
         withNames({{kTagCARD, 1, card(scripts({}))},
                    {kTagCARD, 2, card(concat({wordsBE({1, 1}), nestedSwitches(200, commands({}))}))}}),
         {"--start", "1", "--ignore", "unreached-card"},
         "@: card 2: damaged-resource: Script nesting too deep; 'mohawk check' reports it\n"
         "1 finding: 1 error, 0 warnings, 0 notes\n",
         1,
         "damaged-resource error 2 [2]\n"},
        {"IgnoredCodes",
         withNames({{kTagCARD, 1, card(scripts({{1, {call(2, {9}), call(60, {})}}}))}}),
         {"--ignore", "missing-card", "--ignore=unnamed-opcode,unreached-card"},
         "no findings\n",
         0,
         ""},
    };
}

// Each @ is replaced, so an expected message may not contain one of its own. The path is not
// scanned again, and text without an @, such as that of the Clean row, comes back unchanged.
std::string withArchive(const std::string &expected, const std::string &archive) {
    std::string out;
    for (char c : expected) {
        if (c == '@')
            out += archive;
        else
            out += c;
    }
    return out;
}

TEST(LintTest, EachFindingOnASmallArchive) {
    for (const LintCase &c : lintCases()) {
        SCOPED_TRACE(c.name);
        NamedTempFile archive(mohawkArchiveOf(c.resources));
        std::vector<std::string> arguments = {"lint"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(archive.path());
        CommandResult r = mohawk(arguments);
        // Empty for every row but one: the card nested 200 deep also makes the reader write its
        // own error, in addition to the finding on standard output. Renaming that row means
        // changing the test below.
        std::string expectedErr;
        if (std::string(c.name) == "DamagedResource")
            expectedErr = "mohawk: " + archive.path() + ": card 2: ERROR: Script nesting too deep!\n";
        EXPECT_EQ(r.out, withArchive(c.out, archive.path()));
        EXPECT_EQ(r.err, expectedErr);
        EXPECT_EQ(r.exitStatus, c.exitStatus);

        // Goes right after the subcommand, so the options and the path of the first run stay as
        // they were.
        arguments.insert(arguments.begin() + 1, "--json");
        r = mohawk(arguments);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
        const nlohmann::json document = nlohmann::json::parse(r.out);
        // Reduces the document to a line per finding, in document order, for example:
        // impossible-case warning 1 [0,3]. dump() writes the array without spaces, which is the
        // form the rows use. A row without findings compares two empty strings.
        std::string findings;
        for (const auto &finding : document["findings"])
            findings += finding["code"].get<std::string>() + " " + finding["severity"].get<std::string>() +
                        " " + finding["card"].dump() + " " + finding["numbers"].dump() + "\n";
        EXPECT_EQ(findings, c.json);
    }
}

// An archive whose last bytes are missing: the cut is reported as every command reports it, and is a
// finding of its own.
TEST(LintTest, AnArchiveCutShortIsAFinding) {
    Bytes bytes = mohawkArchiveOf(cleanTitle());
    // The 4 bytes dropped are the 4 in the message on standard error. The 232 there is the size in
    // the header, so changing cleanTitle() or the names changes that figure. The title is clean
    // when whole, which leaves the cut as the only finding.
    bytes.resize(bytes.size() - 4);
    NamedTempFile archive(bytes);
    CommandResult r = mohawk({"lint", archive.path()});
    EXPECT_EQ(r.out, archive.path() +
                         ": damaged-archive: the archive is cut short; 'mohawk check' lists what is "
                         "missing\n"
                         "1 finding: 1 error, 0 warnings, 0 notes\n");
    EXPECT_EQ(r.err, "mohawk: " + archive.path() +
                         ": cut short: 4 of the 232 bytes its header states are missing\n");
    EXPECT_EQ(r.exitStatus, 1);
}

// The text is compared whole, so the order of the members, the indentation and the one-line
// numbers array are all fixed here. doorOpen is assigned 1 so that case 1 can be taken and the
// missing card stays the only finding.
TEST(LintTest, JsonNamesTheCodeSeverityPlaceAndNumbers) {
    NamedTempFile archive(mohawkArchiveOf(
        withNames({{kTagCARD, 1, card(scripts({{1, {assign(0, 1), branch(0, {{1, {call(2, {9})}}})}}}))}})));
    CommandResult r = mohawk({"lint", "--json", "--start", "1", archive.path()});
    const std::string path = nlohmann::json(archive.path()).dump();
    // The place leads down to the command: card 1, no hotspot, script type 1, then the case around
    // it, value 1 of the switch on variable 0.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"archives\": [\n"
              "    " +
                  path +
                  "\n"
                  "  ],\n"
                  "  \"findings\": [\n"
                  "    {\n"
                  "      \"code\": \"missing-card\",\n"
                  "      \"severity\": \"error\",\n"
                  "      \"archive\": " +
                  path +
                  ",\n"
                  "      \"card\": 1,\n"
                  "      \"place\": {\n"
                  "        \"card\": 1,\n"
                  "        \"hotspot\": null,\n"
                  "        \"script_type\": 1,\n"
                  "        \"cases\": [\n"
                  "          {\n"
                  "            \"variable\": 0,\n"
                  "            \"value\": 1,\n"
                  "            \"default\": false\n"
                  "          }\n"
                  "        ]\n"
                  "      },\n"
                  "      \"line\": 5,\n"
                  "      \"message\": \"switchCard(9) leads to card 9, which the archive does not have\",\n"
                  "      \"numbers\": [9]\n"
                  "    }\n"
                  "  ],\n"
                  "  \"errors\": 1,\n"
                  "  \"warnings\": 0,\n"
                  "  \"notes\": 0\n"
                  "}\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 1);
}

// doorOpen is set in the first archive and tested in the second, which numbers it differently; lampLit
// is tested in the second and set nowhere.
TEST(LintTest, ATitleOfSeveralArchivesMatchesVariablesByName) {
    // Variable 0 is doorOpen here but lampLit in the second archive, where doorOpen is 1. Matching
    // by number would take this assignment for lampLit's and report doorOpen, the reverse of what
    // is expected.
    NamedTempFile first(mohawkArchiveOf({{kTagNAME, kExternalCommandNamesId, nameResource({})},
                                         {kTagNAME, kVariableNamesId, nameResource({"doorOpen"})},
                                         {kTagCARD, 1, card(scripts({{1, {assign(0, 1), call(2, {1})}}}))}}));
    NamedTempFile second(mohawkArchiveOf(
        {{kTagNAME, kExternalCommandNamesId, nameResource({})},
         {kTagNAME, kVariableNamesId, nameResource({"lampLit", "doorOpen"})},
         {kTagCARD, 1, card(scripts({{1, {call(2, {1}), branch(1, {{1, {}}}), branch(0, {{1, {}}})}}}))}}));
    // Card 1 leads to itself in both archives and is the start card, so no finding about cards
    // mixes with the one about lampLit.
    CommandResult r = mohawk({"lint", "--start", "1", first.path(), second.path()});
    EXPECT_EQ(r.out,
              second.path() +
                  ": card 1: Stream Type 1: unset-variable: variable lampLit is tested but no script of the "
                  "title sets or increments it\n"
                  "1 finding: 0 errors, 1 warning, 0 notes\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 1);

    // Alone, the second archive tests doorOpen without setting it.
    r = mohawk({"lint", "--start", "1", second.path()});
    EXPECT_NE(r.out.find("unset-variable: variable doorOpen"), std::string::npos) << r.out;
}

// Wrong arguments end with status 2 and a pointer to the help. A file that cannot be opened ends
// with 1, as findings do, so a caller needs the output to tell those two apart.
TEST(LintTest, UsageErrorsAndFilesThatCannotBeRead) {
    NamedTempFile archive(mohawkArchiveOf(cleanTitle()));
    // The list 1,,2 has an empty id between its commas, and 70000 is above 65535, the largest
    // 16-bit id.
    struct {
        std::vector<std::string> arguments;
        std::string err;
        int exitStatus;
    } cases[] = {
        {{"lint"}, "mohawk: lint takes at least one ARCHIVE\nTry 'mohawk lint --help'.\n", 2},
        {{"lint", "--ignore", "no-such-code", archive.path()},
         "mohawk: unknown code 'no-such-code'\nTry 'mohawk lint --help'.\n",
         2},
        {{"lint", "--start", "1,,2", archive.path()},
         "mohawk: --start takes card ids separated by commas\nTry 'mohawk lint --help'.\n",
         2},
        {{"lint", "--start", "70000", archive.path()},
         "mohawk: not a card id '70000'\nTry 'mohawk lint --help'.\n",
         2},
        {{"lint", archive.path(), "/no/such/archive.mhk"},
         "mohawk: /no/such/archive.mhk: No such file or directory\n",
         1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        CommandResult r = mohawk(c.arguments);
        // Holds for the last row too: its first archive can be read, yet nothing about it is
        // printed when the second cannot be opened.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.exitStatus, c.exitStatus);
    }
}

// A place as the JSON documents write it, as one comparable text.
std::string placeKey(const nlohmann::json &place) {
    // Parsed objects keep their members sorted by key, so equal places give equal text whatever
    // order the two commands wrote the members in.
    return place.dump();
}

// Every corpus archive: lint ends (0 or 1, never by a signal), gives the same bytes twice, and every
// finding about a command stands at a place where the cross-reference files a command of that kind.
TEST(LintCorpusTest, FindingsLeadToTheCommandsOfTheCrossReference) {
    int archives = 0, findings = 0;
    for (const char *corpus : {"archive", "dump"}) {
        for (const auto &file :
             std::filesystem::directory_iterator(std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/" + corpus)) {
            const std::string path = file.path().string();
            SCOPED_TRACE(path);
            CommandResult xref = mohawk({"xref", "--json", path});
            // Without a cross-reference there is nothing to hold the findings against, so the file
            // is left out and not counted.
            if (xref.out.empty())
                continue;
            CommandResult lint = mohawk({"lint", "--json", path});
            ASSERT_EQ(lint.signal, 0);
            ASSERT_TRUE(lint.exitStatus == 0 || lint.exitStatus == 1) << lint.err;
            // The output may not depend on what varies between processes, such as addresses.
            EXPECT_EQ(mohawk({"lint", "--json", path}).out, lint.out);
            archives++;
            const nlohmann::json x = nlohmann::json::parse(xref.out);
            // A set for each kind of command that the cross-reference files. Commands that share a
            // place leave one entry, which is enough to ask whether a finding's place is known.
            std::set<std::string> uses, calls, links;
            for (const auto &variable : x["variables"])
                for (const auto &use : variable["uses"])
                    uses.insert(placeKey(use["place"]));
            for (const auto &command : x["external_commands"])
                for (const auto &call : command["calls"])
                    calls.insert(placeKey(call["place"]));
            for (const auto &link : x["card_links"])
                links.insert(placeKey(link["place"]));
            const nlohmann::json document = nlohmann::json::parse(lint.out);
            for (const auto &finding : document["findings"]) {
                findings++;
                const std::string code = finding["code"];
                // A null place gives nothing to look up. An unnamed opcode is passed over because
                // the three sets cover only variable uses, external calls and card links.
                if (finding["place"].is_null() || code == "unnamed-opcode")
                    continue;
                const std::string place = placeKey(finding["place"]);
                // Findings about switchCard are sought among the links, unnamed commands among the
                // external calls and all other codes among the variable uses. A new code that has
                // a place but concerns no variable needs a branch of its own here.
                const std::set<std::string> &filed = code == "missing-card" || code == "switch-card-arguments"
                                                         ? links
                                                     : code == "unnamed-command" ? calls
                                                                                 : uses;
                EXPECT_TRUE(filed.count(place)) << code << " " << place;
            }
        }
    }
    printf("lint over the corpora: %d archives, %d findings\n", archives, findings);
    // Files without a cross-reference are skipped silently, so without this floor the test could
    // pass with nothing compared.
    EXPECT_GT(archives, 100);
}

} // namespace
