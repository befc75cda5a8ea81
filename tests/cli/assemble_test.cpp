// mohawk assemble: the bytes of every resource of an unedited document are the archive's own (for
// every test archive and corpus input), a document edited by hand assembles to the scripts it says,
// and every error names the member it is about and writes nothing.

#include "cli/command.h"
#include "cli/scripts.h"
#include "engines/mohawk/archive.h"
#include "scripts/script_document.h"
#include "scripts/script_encoder.h"
#include "tests/support/archive_builder.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace testing_support;
using nlohmann::json;

namespace {

// The text mohawk-scripts prints for one resource (its banner included).
std::string dump(const std::string &archive, const char *tag, const char *id) {
    // Only standard output comes back; the exit status and the error text are dropped. A run that
    // fails therefore shows up as text that differs from the expected dump.
    return runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", archive, tag, id}).out;
}

// Each test runs the command line in a temporary folder of its own. SetUp makes the folder, path()
// names files in it and TearDown removes it, so fixed names such as "out" or "DOC" cannot meet the
// files of another test. Within one test they do stay, and assemble without -f refuses a file that
// is already there.
class AssembleTest : public testing::Test {
protected:
    // googletest makes a new fixture object for each TEST_F, so _folder is set here before the
    // test body calls path().
    void SetUp() override {
        // The tests compare standard error with exact texts. The corpus test has no fixture and so
        // makes this call itself.
        cli::showTrace(false);
        _folder = makeTempFolder("assemble");
    }
    // Runs after a fatal assertion too, so a test that ends early leaves no folder behind.
    void TearDown() override { std::filesystem::remove_all(_folder); }

    // Joins the names and creates nothing. The name may hold slashes, as in "out/CARD/3", but a
    // folder in it must be made by a command or by the test before a file is written there.
    std::string path(const std::string &name) const { return _folder + "/" + name; }

    // The archive with the resources of the document put in by `replace --scripts`, and the same by
    // the two steps, `assemble` and `replace --from`; both must give the same archive.
    // The result is edited.mhk.
    void replaced(const std::string &archive, const std::string &document) {
        // Both ways read this one file, so a difference between the two archives can only come
        // from the commands.
        writeFile(path("edited.json"), document);
        const std::string edited = path("edited.mhk");
        CommandResult r =
            testing_support::mohawk({"replace", archive, "--scripts", path("edited.json"), "-o", edited});
        // The error text is compared before the status, so that a failure prints what the command
        // said.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitStatus, 0);
        // Runs without -f and so needs the folder "edited" to be free of resource files: call
        // replaced() once in a test. The folder stays for the caller, which may look at single
        // files such as edited/CARD/1.
        r = testing_support::mohawk({"assemble", "-o", path("edited"), path("edited.json")});
        EXPECT_EQ(r.err, "");
        r = testing_support::mohawk(
            {"replace", archive, "--from", path("edited"), "-o", path("two-steps.mhk")});
        EXPECT_EQ(r.err, "");
        // EXPECT_TRUE of an == rather than EXPECT_EQ, so that a failure does not print two binary
        // archives.
        EXPECT_TRUE(readFile(edited) == readFile(path("two-steps.mhk")));
    }

    // Set in SetUp and without a slash at its end; path() adds the slash.
    std::string _folder;
};

// --- the round trip ---

// Every file assembled equals the one `extract -d` writes, and every CARD and HSPT resource of a card
// in the document is assembled.
void expectSameResources(const std::string &assembled, const std::string &extracted, const json &document) {
    // Works out from the document how many files there must be. A card with both a "card" and a
    // "hotspots" object counts 2, one with "hotspots" null counts 1, and one with both null counts
    // 0. at() throws if either member is absent, so null has to be written out.
    size_t resources = 0;
    for (const json &card : document.at("cards"))
        resources += (card.at("card").is_null() ? 0 : 1) + (card.at("hotspots").is_null() ? 0 : 1);
    size_t compared = 0;
    // Walks the assembled files, not the extracted ones: extract also writes resources of other
    // types, such as NAME, which are not compared here.
    for (const char *tag : {"CARD", "HSPT"}) {
        for (const std::string &name : entryNames(assembled + "/" + tag)) {
            SCOPED_TRACE(std::string(tag) + "/" + name);
            const std::string extractedFile = extracted + "/" + tag + "/" + name;
            // A fatal assertion leaves only this helper and not the test that called it. The
            // remaining files and the count below are then skipped for this document, and the
            // caller goes on.
            ASSERT_TRUE(std::filesystem::exists(extractedFile));
            EXPECT_TRUE(readFile(assembled + "/" + tag + "/" + name) == readFile(extractedFile));
            compared++;
        }
    }
    // The loop sees only files that were written, so a resource that assemble left out would pass
    // it unnoticed. This count catches that.
    EXPECT_EQ(compared, resources);
}

// Takes each archive along two paths that must meet: extract gives the reference files, while
// scripts --json followed by assemble gives the files under test. Then the assembled files go back
// in through replace, and the new archive must print the same document.
TEST_F(AssembleTest, EveryTestArchiveOfEveryLayoutComesBackByteForByte) {
    // Numbers the files and folders of each archive and at the end tells how many were tried.
    int archive = 0;
    for (const auto &named : scriptTestArchives()) {
        SCOPED_TRACE(named.first);
        const std::string archivePath = path("archive-" + std::to_string(archive));
        writeFile(archivePath, std::string(named.second.begin(), named.second.end()));
        const std::string extracted = path("extracted-" + std::to_string(archive));
        // Fatal, because without the extracted files there is nothing to compare with.
        ASSERT_EQ(testing_support::mohawk({"extract", archivePath, "-d", extracted}).exitStatus, 0);
        // Both layouts hold the same data in different white space, so both must assemble to the
        // same bytes.
        for (bool compact : {false, true}) {
            SCOPED_TRACE(compact ? "compact" : "indented");
            // The archive path has to stay last. With --compact put in at index 2 the list is
            // scripts, --json, --compact, path, and the step below that prints the new archive
            // replaces only back().
            std::vector<std::string> arguments = {"scripts", "--json", archivePath};
            if (compact)
                arguments.insert(arguments.begin() + 2, "--compact");
            const std::string document = testing_support::mohawk(arguments).out;
            const std::string documentPath = path("document.json");
            // The name is the same in every round, so the document of the round before is removed
            // first.
            std::filesystem::remove(documentPath);
            writeFile(documentPath, document);
            // The names differ by archive and layout, as in assembled-0i and assembled-0c. A
            // folder used twice would make assemble stop at the files of the first round, since it
            // runs without -f.
            const std::string assembled =
                path("assembled-" + std::to_string(archive) + (compact ? "c" : "i"));
            CommandResult r = testing_support::mohawk({"assemble", "-o", assembled, documentPath});
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.exitStatus, 0);
            // The document is parsed again here only to count its resources; the files themselves
            // are compared as bytes.
            expectSameResources(assembled, extracted, json::parse(document));
            // Put back into the archive, the resources give the same document (path aside).
            const std::string back = assembled + ".mhk";
            r = testing_support::mohawk({"replace", archivePath, "--from", assembled, "-o", back});
            EXPECT_EQ(r.err, "");
            // Changes only the archive path, so the new archive is printed with the same layout
            // option as the first.
            arguments.back() = back;
            json again = json::parse(testing_support::mohawk(arguments).out);
            // The document states the path it was given, and that is the one member that must
            // differ. It is set back before the two are compared as JSON values.
            again["archive"]["path"] = archivePath;
            EXPECT_TRUE(again == json::parse(document));
        }
        archive++;
    }
    // Guards against a list that has become empty or shorter, with which the loop would pass
    // without testing enough. Adding an archive to scriptTestArchives() means changing this
    // number.
    EXPECT_EQ(archive, 4);
}

// The document on standard input, and the compact layout: one card object per line.
TEST_F(AssembleTest, CompactDocumentOnStandardInput) {
    // The example has three cards with ids 1 to 3; card 3 has scripts but no hotspots, which makes
    // it short enough to be spelled out in full below.
    const std::string example = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";
    // Written by extract straight from the archive, so the cmp below has a reference that did not
    // pass through the document.
    testing_support::mohawk({"extract", example, "CARD", "3", "-o", path("card3")});
    // Two checks in one shell line. The first prints how many lines start a card object when only
    // card 3 is asked for. The second pipes the whole example through assemble, whose "-" means
    // standard input. "same" is printed only if assemble succeeds and cmp then finds no
    // difference, because both are joined by &&.
    CommandResult r =
        runShell("mohawk scripts --json --compact " + shellQuoted(example) + " 3 | grep -c '^{\"id\":'; " +
                     "mohawk scripts --json --compact " + shellQuoted(example) + " | mohawk assemble -o " +
                     shellQuoted(path("out")) + " - && cmp " + shellQuoted(path("out/CARD/3")) + " " +
                     shellQuoted(path("card3")) + " && echo same",
                 MOHAWK_PATH);
    // The 1 is from grep -c; cmp prints nothing for equal files, so "same" follows directly.
    EXPECT_EQ(r.out, "1\nsame\n");
    EXPECT_EQ(r.err, "");
    // The exact text fixes the line breaks of the compact layout: the archive object and the
    // opening of the list on one line, the card on a line of its own, and the closing brackets on
    // the last. The grep above relies on a card starting its line.
    EXPECT_EQ(
        testing_support::mohawk({"scripts", "--json", "--compact", example, "3"}).out,
        "{\"archive\":{\"path\":\"" + example +
            "\",\"layout\":\"Mohawk (MHWK/RSRC)\",\"external_command_names\":[\"ringBell\",\"openDrawer\","
            "\"showMap\",\"flickerLight\"],\"variable_names\":[\"doorOpen\",\"lampLit\",\"clockHour\","
            "\"visitedTower\"]},\"cards\":[\n"
            "{\"id\":3,\"name\":\"cellar\",\"card\":{\"leading_words\":[300,0],\"scripts\":{\"count\":1,"
            "\"items\":[{\"type\":2,\"commands\":{\"count\":2,\"items\":[{\"opcode\":18,\"opcode_name\":"
            "\"transition\",\"arguments\":{\"count\":1,\"items\":[16]}},{\"opcode\":2,\"opcode_name\":"
            "\"switchCard\",\"arguments\":{\"count\":1,\"items\":[1]}}]}}]},\"truncated\":false,"
            "\"trailing\":\"\"},\"hotspots\":null}\n"
            "]}\n");
    // Without --json the option has nothing to lay out. It is reported as wrong usage with status
    // 2, not with the status 1 that the errors in a document get.
    CommandResult usage = testing_support::mohawk({"scripts", "--compact", example});
    EXPECT_EQ(usage.err, "mohawk: --compact is a layout of --json\nTry 'mohawk scripts --help'.\n");
    EXPECT_EQ(usage.exitStatus, 2);
}

// Every archive of the fuzz corpora that opens, through the same code as the commands: the document
// written for it, read back and encoded, gives each resource's bytes.
TEST(AssembleCorpusTest, EveryCorpusArchiveThatOpensComesBackByteForByte) {
    cli::showTrace(false);
    // These only serve the lower bounds at the end. Resources are counted as they are compared, so
    // a document refused part way still counts the ones read before the error.
    int archives = 0, resources = 0;
    for (const char *corpus : {"dump", "archive"}) {
        const std::string folder = std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/" + corpus;
        for (const std::string &name : entryNames(folder)) {
            SCOPED_TRACE(folder + "/" + name);
            // Damaged inputs may print messages while they are opened and read. googletest allows
            // one capture of standard error at a time, so each round must reach the matching
            // GetCapturedStderr() below; a return or continue of the outer loop in between would
            // break the next round.
            testing::internal::CaptureStderr();
            // One opening for the walk over the resources, one for the document.
            cli::OpenArchive walk, open;
            // open() returns 0 when it succeeds. An input that does not open is passed over
            // without failing the test.
            const bool opened = open.open((folder + "/" + name).c_str()) == 0;
            // The bytes as the archive holds them, by type and id. They are gathered before the
            // document is read back, since the callback below looks them up.
            std::map<std::pair<uint32, uint16>, Bytes> stored;
            if (opened) {
                EXPECT_EQ(walk.open((folder + "/" + name).c_str()), 0);
                // One temporary file is written and then read through the same handle. The C
                // library deletes it at fclose, so nothing needs cleaning up.
                FILE *out = tmpfile();
                cli::ScriptsRequest request;
                request.json = true;
                cli::dumpScripts(open.archive(), request, out, "document");
                // Going from writing to reading on one FILE needs a repositioning call in between,
                // and the reader has to start at the first byte.
                rewind(out);
                for (;;) {
                    // The walk ends with an empty holder, which is the only way out of this loop.
                    ResourceHolder resource(walk.archive().getNextResource());
                    if (!resource)
                        break;
                    const ResourceEntry &entry = resource.entry();
                    // An archive may hold the same type and id twice. The first one met is kept
                    // and later ones are skipped; without that test their bytes would be appended
                    // to the first.
                    if ((entry.tag != kTagCARD && entry.tag != kTagHSPT) ||
                        stored.count({entry.tag, entry.id}))
                        continue;
                    // Looking the key up also creates its entry, so an empty resource is recorded
                    // with no bytes. The reference stays good during the reads because nothing
                    // else is put into the map meanwhile.
                    Bytes &bytes = stored[{entry.tag, (uint16)entry.id}];
                    byte chunk[4096];
                    // Adds whatever each read returns and stops at 0, so resources longer than one
                    // chunk come out whole.
                    while (uint32 got = resource.stream()->read(chunk, sizeof chunk))
                        bytes.insert(bytes.end(), chunk, chunk + got);
                }
                try {
                    // The callback is run with one card at a time, and a card may carry scripts,
                    // hotspots, both or neither. The checks stand inside it because the whole
                    // document is not kept.
                    readScriptDocument(out, [&](DocumentCard &card) {
                        if (card.card) {
                            // A key the walk did not record gives empty bytes here, which differ
                            // from any encoding that holds something. A card that stands in the
                            // document but was not found in the archive therefore fails.
                            EXPECT_TRUE(encodeCardScripts(*card.card) ==
                                        (stored[std::make_pair(kTagCARD, card.id)]))
                                << card.id;
                            resources++;
                        }
                        if (card.hotspots) {
                            EXPECT_TRUE(encodeHotspotScripts(*card.hotspots) ==
                                        (stored[std::make_pair(kTagHSPT, card.id)]))
                                << card.id;
                            resources++;
                        }
                    });
                } catch (const DocumentError &e) {
                    // A damaged name list leaves no document: nothing to read back.
                    EXPECT_EQ(std::string(e.what()).find("line 1, column 1:"), 0u) << e.what();
                    // Cancels the increment after the fclose, so an archive without a document
                    // adds 0 to the count. Any other error fails the check above, since only an
                    // empty document can go wrong at its very first character.
                    archives--;
                }
                fclose(out);
                archives++;
            }
            // Ends the capture and throws the text away.
            testing::internal::GetCapturedStderr();
        }
    }
    // Both are lower bounds, so the corpora can grow freely. They fail if the folders are empty or
    // if most inputs stop opening, in which case the loops above would check next to nothing.
    EXPECT_GT(archives, 500);
    EXPECT_GT(resources, 1000);
}

// --- edits ---

const char kHandWritten[] = R"({
  "archive": {"variable_names": ["doorOpen", "lampLit", "lampLit"], "external_command_names": ["ringBell"]},
  "cards": [
    {"id": 1, "card": {"leading_words": [0, 0], "scripts": {"items": [
      {"type": 1, "commands": {"items": [
        {"opcode_name": "drawBitmap", "arguments": {"items": [5, 6]}},
        {"opcode": 7, "variable_name": "doorOpen", "value": 1},
        {"opcode": 24, "variable": 2, "variable_name": "lampLit", "value": 3},
        {"opcode_name": "mohawkSwitch", "variable_name": "doorOpen", "cases": {"items": [
          {"value": 1, "body": {"items": [{"opcode": 2, "arguments": {"items": [3]}}]}},
          {"default": true, "body": {"items": []}}
        ]}},
        {"opcode": 17, "external_command_name": "ringBell", "arguments": {"count": 2, "items": [2, 3]}},
        {"opcode": 60, "arguments": {"items": []}}
      ]}}
    ]}}, "hotspots": null}
  ]
})";

// A document written by hand, with counts, numbers, "ignored" and "marker" left out.
TEST_F(AssembleTest, DocumentWrittenByHandAssemblesToTheScriptsItSays) {
    // The archive must already hold what the document refers to: replace --scripts refuses a card
    // that is not there and name lists that differ. So NAME 3 and 4 repeat the two lists of
    // kHandWritten, and CARD 1 is there with other contents.
    MohawkArchiveBuilder builder;
    builder.addResource(kTagNAME, 3, nameResource({"ringBell"}));
    builder.addResource(kTagNAME, 4, nameResource({"doorOpen", "lampLit", "lampLit"}));
    builder.addResource(kTagCARD, 1, card(wordsBE({0})));
    Bytes built = builder.build();
    writeFile(path("names.mhk"), std::string(built.begin(), built.end()));
    // Also leaves the assembled files in the folder "edited", from which the raw bytes are read
    // next.
    replaced(path("names.mhk"), kHandWritten);
    // From here on this name hides the card() helper that built the archive above.
    const std::string card = readFile(path("edited/CARD/1"));
    // Shows how each short form was completed. Opcodes given by name got their numbers, and
    // doorOpen was found by name alone. lampLit stands twice in the list, so it needed the number
    // 2 beside its name. Opcode 60 has no name in the dump and is printed by number.
    EXPECT_EQ(dump(path("edited.mhk"), "CARD", "1"), "\n\nDumping scripts for card 1!\n"
                                                     "==================================\n\n"
                                                     "Stream Type 1:\n"
                                                     "\tdrawBitmap(5, 6);\n"
                                                     "\tdoorOpen = 1;\n"
                                                     "\tlampLit += 3;\n"
                                                     "\tswitch (doorOpen) {\n"
                                                     "\t\tcase 1:\n"
                                                     "\t\t\tswitchCard(3);\n"
                                                     "\t\t\tbreak;\n"
                                                     "\t\tdefault:\n"
                                                     "\t\t\tbreak;\n"
                                                     "\t}\n"
                                                     "\tringBell(2, 3);\n"
                                                     "\topcode_60();\n");
    // The ignored words are 0 and the marker 2, as the dump's own data has them.
    EXPECT_EQ(card.substr(0, 18), std::string("\0\0\0\0\0\1\0\1\0\6\0\1\0\2\0\5\0\6", 18));
    // The first 18 bytes above are nine words: 0 and 0 leading, 1 script, type 1, 6 commands, then
    // opcode 1 with 2 arguments, 5 and 6. These 8 bytes are the next command: opcode 7, an ignored
    // word and the variable number, both 0, and the value 1. The lengths are given because the
    // literals hold NUL bytes, at which a plain C string would end.
    EXPECT_EQ(card.substr(18, 8), std::string("\0\7\0\0\0\0\0\1", 8));
}

// Edits of the example's document: a changed argument, a command added with its count left out, a
// variable given by name only, and a card link changed; checked through mohawk-scripts.
TEST_F(AssembleTest, EditsOfTheExampleDocumentShowInTheDump) {
    const std::string example = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";
    json document = json::parse(testing_support::mohawk({"scripts", "--json", example}).out);
    // A reference, so the changes below go into the document itself. The indexes are positions:
    // [2] is the third card, which the next line checks to be card 3.
    json &cellar = document["cards"][2]["card"]["scripts"]["items"][0]["commands"];
    // Fatal, because the edits below would otherwise change some other card.
    ASSERT_EQ(document["cards"][2]["id"], 3);
    cellar["items"][0]["arguments"]["items"][0] = 32; // transition(16) -> transition(32)
    cellar["items"][1]["arguments"]["items"][0] = 2;  // switchCard(1) -> switchCard(2)
    // No "variable" member: assemble looks the name up in variable_names, where visitedTower is
    // the fourth entry and so number 3.
    cellar["items"].push_back({{"opcode", 7}, {"variable_name", "visitedTower"}, {"value", 0}});
    // The count was 2 and the list now holds 3 items. A count that disagrees with its list is
    // refused, while one left out is taken from the list.
    cellar.erase("count");
    replaced(example, document.dump(2));
    // Both changed arguments and the added command show, and the order of the commands is that of
    // the list.
    EXPECT_EQ(dump(path("edited.mhk"), "CARD", "3"), "\n\nDumping scripts for card 3!\n"
                                                     "==================================\n\n"
                                                     "Stream Type 2:\n"
                                                     "\ttransition(32);\n"
                                                     "\tswitchCard(2);\n"
                                                     "\tvisitedTower = 0;\n");
    // The cards left alone are as they were.
    EXPECT_EQ(dump(path("edited.mhk"), "CARD", "2"), dump(example, "CARD", "2"));
    // Hotspots are a resource of their own and are checked apart from the cards.
    EXPECT_EQ(dump(path("edited.mhk"), "HSPT", "1"), dump(example, "HSPT", "1"));
}

// A name added to the document's lists goes into NAME 3 and 4 of the folder, and
// through replace --from into the archive, where the dump prints it; lists left as they were keep the
// archive's NAME resources byte for byte (replaced() compares the two-step archive with the one-step).
TEST_F(AssembleTest, EditedNameListsReachTheArchive) {
    const std::string example = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";
    json document = json::parse(testing_support::mohawk({"scripts", "--json", example}).out);
    // Added at the end, so the numbers of the names before it stay valid for the scripts that use
    // them. With four names in each list, both new names get number 4.
    document["archive"]["variable_names"].push_back("visitedCellar");
    document["archive"]["external_command_names"].push_back("ringGong");
    json &cellar = document["cards"][2]["card"]["scripts"]["items"][0]["commands"];
    cellar["items"].push_back({{"opcode", 7}, {"variable_name", "visitedCellar"}, {"value", 1}});
    // json::array() spells out an empty list, because bare braces in this place would make a null
    // and "items" has to be a list.
    cellar["items"].push_back(
        {{"opcode", 17}, {"external_command_name", "ringGong"}, {"arguments", {{"items", json::array()}}}});
    // Two commands were added, so the old count would no longer match.
    cellar.erase("count");
    writeFile(path("names.json"), document.dump(2));
    // Goes by way of the folder and not through replaced(): replace --scripts keeps the archive's
    // name lists and would refuse this document, while replace --from takes the NAME files as
    // resources.
    CommandResult r = testing_support::mohawk({"assemble", "-o", path("out"), path("names.json")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // The name lists come first and then the cards in the order of the document, CARD before HSPT.
    // Cards 2 and 3 have no HSPT row because their hotspots are null.
    EXPECT_EQ(readFile(path("out/index.tsv")), "tag\tid\tpath\n"
                                               "NAME\t3\tNAME/3\n"
                                               "NAME\t4\tNAME/4\n"
                                               "CARD\t1\tCARD/1\n"
                                               "HSPT\t1\tHSPT/1\n"
                                               "CARD\t2\tCARD/2\n"
                                               "CARD\t3\tCARD/3\n");
    r = testing_support::mohawk({"replace", example, "--from", path("out"), "-o", path("new.mhk")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    const std::string cellarText = dump(path("new.mhk"), "CARD", "3");
    // The dump takes its names from the new archive, so finding this one shows that both the
    // script and NAME 4 arrived there.
    EXPECT_NE(cellarText.find("\tvisitedCellar = 1;\n"), std::string::npos) << cellarText;
    EXPECT_NE(cellarText.find("\tringGong("), std::string::npos) << cellarText;
    EXPECT_EQ(cellarText.find("var_"), std::string::npos) << cellarText;

    // Lists written out as assemble writes them: the NAME file of a name the archive holds is its own.
    r = testing_support::mohawk({"extract", path("new.mhk"), "NAME", "4"});
    // With neither -o nor -d, extract writes the resource to standard output, so the archive's
    // copy can be compared with the assembled file.
    EXPECT_EQ(r.out, readFile(path("out/NAME/4")));

    // A name the NAME resource cannot hold is refused, and nothing written.
    document["archive"]["variable_names"].push_back("\xc4\x80");
    // The two bytes added are the UTF-8 form of U+0100, the first character that does not fit in
    // one byte.
    writeFile(path("wide.json"), document.dump());
    r = testing_support::mohawk({"assemble", "-o", path("wide"), path("wide.json")});
    // Index 5 because four names came from the example and visitedCellar took index 4.
    EXPECT_EQ(
        r.err,
        "mohawk: " + path("wide.json") +
            ": archive.variable_names[5]: a character past U+00FF, which stands for no byte of a name\n");
    EXPECT_EQ(r.exitStatus, 1);
    // The folder itself must be missing, not merely empty: the refusal comes before anything is
    // left on disk.
    EXPECT_FALSE(std::filesystem::exists(path("wide")));

    // A document without name lists (null) writes no NAME files.
    writeFile(path("none.json"), R"({"archive": {"variable_names": null}, "cards": []})");
    r = testing_support::mohawk({"assemble", "-o", path("none"), path("none.json")});
    // An empty list of cards is a valid document, so this succeeds with nothing to encode.
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(path("none/NAME")));
}

// --- errors ---

// A card whose innermost branch stands `depth` branches deep, as JSON.
std::string nestedCard(int depth) {
    // Builds from the inside out: it starts with an empty command list, and every round wraps the
    // text so far as the body of a one-case branch. Depth 0 gives a card without a branch.
    std::string commands = "{\"items\": []}";
    for (int i = 0; i < depth; i++)
        commands = "{\"items\": [{\"opcode\": 8, \"variable\": 0, \"cases\": {\"items\": [{\"value\": 1, "
                   "\"body\": " +
                   commands + "}]}}]}";
    return "{\"archive\": {}, \"cards\": [{\"id\": 4, \"card\": {\"leading_words\": [0, 0], \"scripts\": "
           "{\"items\": [{\"type\": 1, \"commands\": " +
           commands + "}]}}}]}";
}

// Puts one command, as JSON text, into an otherwise valid document. A card stands before card 6
// and a command before the given one, so both indexes in an error path are 1 and a path that
// always said 0 would fail. The names hold "a" once and "b" twice, for the cases of a clear and an
// ambiguous name.
std::string withCommand(const std::string &command) {
    return R"({"archive": {"variable_names": ["a", "b", "b"]}, "cards": [{"id": 9}, {"id": 6, "card":
{"leading_words": [0, 0], "scripts": {"items": [{"type": 1, "commands": {"items": [{"opcode": 1, "arguments":
{"items": [1]}}, )" +
           command + "]}}]}}}]}";
}

// Where withCommand() puts its command. Changing the layout of that document means changing this
// path too. The part before the colon is the card's id, the rest the position in the document.
const char kCommandPath[] = "card 6: cards[1].card.scripts.items[0].commands.items[1]";

// Runs a table of documents, each with one error, through assemble and compares the whole message.
// The long documents and paths are built first because they would not fit in the table.
TEST_F(AssembleTest, ErrorsNameTheMemberAndWriteNothing) {
    // The path to the 128th branch: the outermost one is named here and the loop adds the 127
    // below it. Cases of branch n stand 2n tabs deep in the dump, so 127 branches give 254 tabs
    // and are allowed, while 128 give 256 and pass the limit of 255.
    std::string deepPath = "cards[0].card.scripts.items[0].commands.items[0]";
    for (int i = 0; i < 127; i++)
        deepPath += ".cases.items[0].body.items[0]";
    // The brackets are left open on purpose. The message must be about the depth and not about a
    // missing bracket, which shows that reading stops at the limit and does not go on to the end
    // of the input.
    std::string tooDeepJson = "{\"archive\": {}, \"cards\": [{\"id\": 1, \"card\": {\"leading_words\": ";
    std::string tooDeepPath = "cards[0].card.leading_words";
    for (int i = 0; i < 1030; i++)
        tooDeepJson += "[";
    // The path's first and last steps: the thousand between say nothing.
    for (int i = 0; i < 8; i++)
        tooDeepPath += "[0]";
    tooDeepPath += "...";
    // With the eight above, the shortened path keeps 14 steps around the dots, however deep the
    // document goes.
    for (int i = 0; i < 6; i++)
        tooDeepPath += "[0]";
    // A name list longer than a NAME resource holds is refused as it is read, before its tree grows.
    std::string manyNames = R"({"archive": {"variable_names": [)";
    // With the last "n" added below, the list holds 65537 names, two more than the 65535 allowed.
    for (int i = 0; i < 65536; i++)
        manyNames += "\"n\",";
    manyNames += R"("n"]}, "cards": []})";
    // The label shown on failure, the document, and the message without the part all messages
    // share. The last two are std::string because some are put together at run time.
    const struct {
        const char *what;
        std::string document;
        std::string err;
    } cases[] = {
        {"syntax", "{\"archive\": {},\n \"cards\": [{\"id\": 1,,",
         "line 2, column 21: syntax error while parsing object key - unexpected ','; expected "
         "string "
         "literal\n"},
        {"word", withCommand(R"({"opcode": 1, "arguments": {"items": [1, 70000]}})"),
         std::string(kCommandPath) + ".arguments.items[1]: 70000 is not a 16-bit word\n"},
        {"negative", withCommand(R"({"opcode": -1, "arguments": {"items": []}})"),
         std::string(kCommandPath) + ".opcode: -1 is not a 16-bit word\n"},
        {"string for a word", withCommand(R"({"opcode": "1", "arguments": {"items": []}})"),
         std::string(kCommandPath) + ".opcode: a string is not a 16-bit word\n"},
        {"count", withCommand(R"({"opcode": 1, "arguments": {"count": 3, "items": [1, 2]}})"),
         std::string(kCommandPath) + ".arguments: count is 3 but the list holds 2 items\n"},
        {"name not in list", withCommand(R"({"opcode": 7, "variable_name": "c", "value": 1})"),
         std::string(kCommandPath) + ".variable_name: 'c' is not in variable_names\n"},
        {"name twice", withCommand(R"({"opcode": 7, "variable_name": "b", "value": 1})"),
         std::string(kCommandPath) +
             ".variable_name: 'b' stands more than once in variable_names; give the number\n"},
        {"name and number disagree",
         withCommand(R"({"opcode": 24, "variable": 0, "variable_name": "b", "value": 1})"),
         std::string(kCommandPath) + ".variable_name: 'b' is not variable 0 (that is 'a')\n"},
        {"number past the list",
         withCommand(R"({"opcode": 24, "variable": 7, "variable_name": "b", "value": 1})"),
         std::string(kCommandPath) +
             ".variable_name: 'b' is not variable 7 (variable_names holds 3 names)\n"},
        {"external command by name without a list",
         withCommand(R"({"opcode": 17, "external_command_name": "bell", "arguments": {"items": []}})"),
         std::string(kCommandPath) + ".external_command_name: 'bell' is not in external_command_names\n"},
        {"opcode name",
         withCommand(R"({"opcode": 2, "opcode_name": "drawBitmap", "arguments": {"items": []}})"),
         std::string(kCommandPath) +
             ".opcode_name: 'drawBitmap' is not the name of opcode 2 ('switchCard')\n"},
        {"opcode name twice", withCommand(R"({"opcode_name": "empty", "arguments": {"items": []}})"),
         std::string(kCommandPath) +
             ".opcode_name: 'empty' stands more than once in the opcode table; give the number\n"},
        {"unknown member", withCommand(R"({"opcode": 7, "variable": 0, "vaule": 1})"),
         std::string(kCommandPath) + ": unknown member 'vaule'\n"},
        {"missing member", withCommand(R"({"opcode": 7, "variable": 0})"),
         std::string(kCommandPath) + ": member 'value' is missing\n"},
        {"default",
         withCommand(R"({"opcode": 8, "variable": 0, "cases": {"items": [{"value": 3, "default": true,
"body": {"items": []}}]}})"),
         std::string(kCommandPath) +
             ".cases.items[0].default: true, but the value is 3 (65535 marks the default case)\n"},
        {"nesting", nestedCard(128),
         "card 4: " + deepPath +
             ".cases: nesting too deep: its cases would stand deeper than 255 tabs, and the dump "
             "refuses them\n"},
        {"too many names", manyNames,
         "archive.variable_names: more than 65535 items, which no count of the scripts or NAME resource "
         "reaches\n"},
        {"JSON nesting", tooDeepJson, tooDeepPath + ": nested deeper than a document of scripts can be\n"},
        {"trailing",
         R"({"archive": {}, "cards": [{"id": 2, "hotspots": {"records": {"items": []}, "trailing": "abc"}}]})",
         "card 2: cards[0].hotspots.trailing: an odd number of hex digits\n"},
        {"record words",
         R"({"archive": {}, "cards": [{"id": 2, "hotspots": {"records": {"items": [{"words": [1],
"scripts": {"items": []}}]}}}]})",
         "card 2: cards[0].hotspots.records.items[0].words: holds 1 words, not 11\n"},
        {"card twice", R"({"archive": {}, "cards": [{"id": 2}, {"id": 2}]})",
         "card 2: cards[1].id: the card stands twice (first as cards[0])\n"},
        // Into a new folder the first card's file is written before the second card is read.
        {"card twice after its file",
         R"({"archive": {}, "cards": [{"id": 6, "card": {"leading_words": [0, 0], "scripts": {"items": []}}},
{"id": 6}]})",
         "card 6: cards[1].id: the card stands twice (first as cards[0])\n"},
        {"member twice", R"({"archive": {}, "cards": [{"id": 2, "id": 3}]})",
         "cards[0].id: member 'id' stands twice\n"},
        {"cards first", R"({"cards": [], "archive": {}})", "member 'archive' must come before 'cards'\n"},
        {"no cards", R"({"archive": {}})", "member 'cards' is missing\n"},
        {"not a document", "[]", "the document must be an object with 'archive' and 'cards'\n"},
        {"names", R"({"archive": {"variable_names": [1]}, "cards": []})",
         "archive.variable_names[0]: expected a string, not 1\n"},
    };
    // The rounds share the names DOC and "out", so each one relies on the round before having left
    // no output folder.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string document = path("DOC");
        writeFile(document, c.document);
        CommandResult r = testing_support::mohawk({"assemble", "-o", path("out"), document});
        // Every message names the document first.
        const std::string err = "mohawk: " + document + ": " + c.err;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        // Status 1 is for an error in the document; wrong usage gives 2.
        EXPECT_EQ(r.exitStatus, 1);
        // Matters most where a card's file was already written when the error was found: that file
        // and the folder must both be gone again.
        EXPECT_FALSE(std::filesystem::exists(path("out")));
    }
}

// A file and a pipe are read with the white space between tokens taken out; a syntax error is the
// same in both and names the line and column of the document as it stands, where white space parts
// tokens, starts the document or ends it; the bytes the message repeats are the tokens alone.
TEST_F(AssembleTest, SyntaxErrorsTheSameFromAFileAndAPipe) {
    // Documents are std::string because one holds a NUL byte and needs its length given. In the
    // first case the 2 stands in column 38 with all spaces counted, although they are taken out
    // before parsing. It also needs 1 and 2 kept apart, or they would run together as the valid
    // number 12. In the third the two spaces inside "a  b" must stay, since they belong to a
    // string.
    const struct {
        std::string document;
        const char *err;
    } cases[] = {
        {"{\"archive\": {},   \"cards\": [{\"id\": 1 2}]}",
         "line 1, column 38: syntax error while parsing object - unexpected number literal; expected '}'\n"},
        {"  \xef\xbb\xbf{\"archive\": {}, \"cards\": []}",
         "line 1, column 3: syntax error while parsing value - invalid literal; last read: ' \xef'\n"},
        {"{\"archive\"   \n\n  : {},   \"cards\": [{\"id\": 1, \"name\": \"a  b\"}]   }   \n  x",
         "line 4, column 3: syntax error while parsing value - invalid literal; last read: "
         "'\"a  b\"}]}x'; expected end of input\n"},
        // What the parser would take for the end of the input, and what it would echo at length.
        {std::string("{\"archive\": {}, \"cards\": []}\n\0{{{ garbage", 41),
         "line 2, column 1: a NUL byte, which a JSON document holds nowhere\n"},
        {"{\"archive\": {}, \"cards\": [{\"id\": 1e400}]}",
         "line 1, column 38: number overflow parsing '1e400'\n"},
        {"{\"archive\": {}, \"cards\": [{\"id\": 11111111111111111111111111111111111111111111111111e400}]}",
         "line 1, column 87: number overflow parsing '1111111111111111111111111111111111111111...'\n"},
        {"{\"archive\": {},\n    \"cards\": [\n        {\"id\": 1, \"name\": \"\\\"  \\\\\"}  ,\n      ",
         "line 4, column 7: syntax error while parsing value - unexpected end of input; expected '[', "
         "'{', or a literal\n"},
    };
    // Each document is read twice, by name and through a pipe, and only the name at the head of
    // the message may differ.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.document);
        const std::string document = path("DOC");
        writeFile(document, c.document);
        CommandResult file = testing_support::mohawk({"assemble", "-o", path("out"), document});
        EXPECT_EQ(file.err, "mohawk: " + document + ": " + c.err);
        EXPECT_EQ(file.exitStatus, 1);
        // The document is given as "-" here, so assemble has no path to report and says "standard
        // input" instead.
        CommandResult pipe = runShell("cat " + shellQuoted(document) + " | mohawk assemble -o " +
                                          shellQuoted(path("out")) + " -",
                                      MOHAWK_PATH);
        EXPECT_EQ(pipe.err, std::string("mohawk: standard input: ") + c.err);
        // A pipeline ends with the status of its last command, so this is the status of assemble
        // and not of cat.
        EXPECT_EQ(pipe.exitStatus, 1);
        EXPECT_FALSE(std::filesystem::exists(path("out")));
    }
}

// Follows one document of the example through folders in different states: one with a file in the
// way, one made by extract, and then the archive itself through replace. The steps build on each
// other, so their order matters.
TEST_F(AssembleTest, ExistingFilesAndUsage) {
    const std::string example = std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk";
    writeFile(path("doc.json"), testing_support::mohawk({"scripts", "--json", example}).out);
    // Only the hotspot file is put in the way, to see what becomes of the other resources when one
    // cannot be written.
    std::filesystem::create_directories(path("out/HSPT"));
    writeFile(path("out/HSPT/1"), "old");
    CommandResult r = testing_support::mohawk({"assemble", "-o", path("out"), path("doc.json")});
    EXPECT_EQ(r.err, "mohawk: " + path("out") + "/HSPT/1: already exists; use -f to replace it\n");
    EXPECT_EQ(r.exitStatus, 1);
    // Card 1 comes before its hotspots in the document, yet no CARD folder is there: the refusal
    // leaves no part of the output behind.
    EXPECT_FALSE(std::filesystem::exists(path("out/CARD")));
    r = testing_support::mohawk({"assemble", "-f", "-o", path("out"), path("doc.json")});
    EXPECT_EQ(r.exitStatus, 0);
    // The document was not edited, so the file that said "old" must now hold the archive's own
    // bytes.
    EXPECT_EQ(readFile(path("out/HSPT/1")), testing_support::mohawk({"extract", example, "HSPT", "1"}).out);
    EXPECT_EQ(entryNames(path("out/CARD")).size(), 3u);
    // Rows that state no names and flags: replace --from keeps the archive's.
    EXPECT_EQ(readFile(path("out/index.tsv")), "tag\tid\tpath\n"
                                               "NAME\t3\tNAME/3\n"
                                               "NAME\t4\tNAME/4\n"
                                               "CARD\t1\tCARD/1\n"
                                               "HSPT\t1\tHSPT/1\n"
                                               "CARD\t2\tCARD/2\n"
                                               "CARD\t3\tCARD/3\n");

    // Into the folder of extract -d, every row stays as it was, names and flags included, so that
    // pack gives the archive again; a card the index lacks gets a row after the others.
    ASSERT_EQ(testing_support::mohawk({"extract", example, "-d", path("ex")}).exitStatus, 0);
    // Read before assemble runs in this folder, as the text to compare with afterwards.
    const std::string extracted = readFile(path("ex/index.tsv"));
    r = testing_support::mohawk({"assemble", "-f", "-o", path("ex"), path("doc.json")});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // The resources all have rows already, so the index must not change even though -f allows the
    // files to be replaced.
    EXPECT_EQ(readFile(path("ex/index.tsv")), extracted);
    // The strongest check of the folder: names, flags and contents must all have survived for pack
    // to give the example byte for byte.
    r = testing_support::mohawk({"pack", path("ex"), "-o", path("again.mhk")});
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(path("again.mhk")) == readFile(example));
    writeFile(path("one.json"), R"({"archive": {}, "cards": [{"id": 9, "card": {"leading_words": [0, 0],
"scripts": {"items": []}}}]})");
    r = testing_support::mohawk({"assemble", "-f", "-o", path("ex"), path("one.json")});
    EXPECT_EQ(r.exitStatus, 0);
    // This index has more columns than the one assemble writes by itself, so the new row is filled
    // up with 00 and an empty field to fit them.
    EXPECT_EQ(readFile(path("ex/index.tsv")), extracted + "CARD\t9\t00\t\tCARD/9\n");

    // The name lists must be the archive's, which replace keeps: a name renamed or added in the
    // document would be lost.
    const std::string document = readFile(path("doc.json"));
    // A text to look for in the document, what to put in its place, and the middle of the expected
    // message. The second edit includes the line break, so it matches the name only where it ends
    // a line, as the last entry of the list does. That makes 5 names against the archive's 4.
    const struct {
        const char *from;
        const char *to;
        std::string err;
    } edits[] = {
        {"\"lampLit\"", "\"lampOn\"",
         "archive.variable_names[1]: 'lampOn', and the archive's 'NAME' 4 has 'lampLit' there"},
        {"\"visitedTower\"\n", "\"visitedTower\", \"visitedCellar\"\n",
         "archive.variable_names: 5 names, and the archive's 'NAME' 4 has 4"},
        {"\"ringBell\"", "\"ringGong\"",
         "archive.external_command_names[0]: 'ringGong', and the archive's 'NAME' 3 has 'ringBell' there"},
    };
    for (const auto &edit : edits) {
        // Everywhere, so that the commands that name it agree with the list.
        std::string edited = document;
        // Goes on after the text just put in, not inside it, so a replacement that held the
        // searched text would not be replaced again without end.
        for (size_t at = edited.find(edit.from); at != std::string::npos;
             at = edited.find(edit.from, at + strlen(edit.to)))
            edited.replace(at, strlen(edit.from), edit.to);
        writeFile(path("names.json"), edited);
        r = testing_support::mohawk(
            {"replace", example, "--scripts", path("names.json"), "-o", path("new.mhk")});
        EXPECT_EQ(r.err, "mohawk: " + path("names.json") + ": " + edit.err +
                             "; replace keeps the archive's name lists\n");
        EXPECT_EQ(r.exitStatus, 1);
        // The output name is shared by the rounds and by the runs below, so a file left here would
        // also upset those.
        EXPECT_FALSE(std::filesystem::exists(path("new.mhk")));
    }

    // The one-step form refuses what the document holds and the archive lacks, and a document with an
    // error, and writes nothing.
    writeFile(path("new.json"), R"({"archive": {}, "cards": [{"id": 9, "card": {"leading_words": [0, 0],
"scripts": {"items": []}}}]})");
    r = testing_support::mohawk({"replace", example, "--scripts", path("new.json"), "-o", path("new.mhk")});
    // The archive is named first because it is what lacks the resource; the document and its card
    // follow in brackets.
    EXPECT_EQ(r.err, "mohawk: " + example + ": no 'CARD' resource with id 9 (for " + path("new.json") +
                         " card 9); new resources go through pack\n");
    EXPECT_EQ(r.exitStatus, 1);
    writeFile(path("new.json"), R"({"archive": {}, "cards": [{"id": 9, "card": 3}]})");
    r = testing_support::mohawk({"replace", example, "--scripts", path("new.json"), "-o", path("new.mhk")});
    // Here the fault lies in the document, so that is the file named, along with the card and the
    // member.
    EXPECT_EQ(r.err, "mohawk: " + path("new.json") + ": card 9: cards[0].card: expected an object, not 3\n");
    EXPECT_EQ(r.exitStatus, 1);
    // One check is enough for both runs, since neither may create the file.
    EXPECT_FALSE(std::filesystem::exists(path("new.mhk")));

    r = testing_support::mohawk({"assemble"});
    // A missing argument is wrong usage: the message points to the help and the status is 2. The
    // file that cannot be opened, below, gives status 1 and the system's own error text.
    EXPECT_EQ(r.err, "mohawk: assemble takes one JSON document\nTry 'mohawk assemble --help'.\n");
    EXPECT_EQ(r.exitStatus, 2);
    r = testing_support::mohawk({"assemble", path("missing.json")});
    EXPECT_EQ(r.err, "mohawk: " + path("missing.json") + ": No such file or directory\n");
    EXPECT_EQ(r.exitStatus, 1);
}

} // namespace
