// The front header for programs that embed the library: archives of every layout from a path or from
// bytes, their resource lists, reads, script text equal to what mohawk-scripts prints, errors given
// back instead of ending the process, warnings to the caller, and the trace off unless asked for.
// Only the front header and test helpers of the standard library's names are included, so that a
// global name the front header brought in would clash with the decoys below.
#include "mohawk/mohawk.h"

#include "tests/support/bytes.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_archives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Names of the library's own headers; they clash if the front header brings any of them.
typedef int byte;
typedef long uint16;
struct String {};
class MohawkArchive {};
int error, warning, debug;

using namespace testing_support;

namespace {

const std::string kExample = MOHAWK_SOURCE_DIR "/examples/example.mhk";

Bytes fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string listing(const mohawk::Archive &archive) {
    std::string text;
    for (const mohawk::Resource &r : archive.resources())
        text += r.tag + " " + std::to_string(r.id) + " " + std::to_string(r.size) + " " +
                std::to_string(r.flags) + " " + r.name + "\n";
    return text;
}

TEST(FrontHeaderTest, ListsFindsAndReadsTheExampleArchive) {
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
    ASSERT_NE(archive.find("CARD", 2), nullptr);
    EXPECT_EQ(archive.find("CARD", 2)->name, "clock tower");
    EXPECT_EQ(archive.find("CARD", 9), nullptr);
    EXPECT_EQ(archive.find("CAR", 1), nullptr);

    // Reads are independent of one another: the same bytes whatever was read in between, and they
    // are the archive's bytes at the resource's place.
    std::vector<uint8_t> card1 = archive.read("CARD", 1);
    ASSERT_EQ(card1.size(), 72u);
    EXPECT_EQ(archive.read("HSPT", 1).size(), 136u);
    EXPECT_EQ(archive.read("CARD", 1), card1);
    const Bytes whole = fileBytes(kExample);
    EXPECT_NE(std::search(whole.begin(), whole.end(), card1.begin(), card1.end()), whole.end());

    EXPECT_EQ(archive.md5(), "70b0827425237aa69f2472caae6cb5b2");
    mohawk::Archive copy = mohawk::Archive::fromBytes(whole.data(), whole.size());
    EXPECT_EQ(copy.md5(), archive.md5());
    EXPECT_EQ(listing(copy), listing(archive));
    EXPECT_TRUE(archive.warnings().empty());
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
        CommandResult tool =
            runCommand(MOHAWK_SCRIPTS_PATH, {"mohawk-scripts", c.path, c.tag, std::to_string(c.id)});
        mohawk::Archive archive = mohawk::Archive::open(c.path);
        testing::internal::CaptureStderr();
        try {
            std::string text = archive.scriptText(c.tag, c.id);
            EXPECT_EQ(tool.exitStatus, 0) << what;
            EXPECT_EQ(text, tool.out) << what;
        } catch (const mohawk::Error &e) {
            EXPECT_EQ(tool.exitStatus, 1) << what;
            const std::string line = "ERROR: " + std::string(e.what()) + "!\n";
            EXPECT_EQ(tool.err.substr(tool.err.size() - std::min(tool.err.size(), line.size())), line)
                << what;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << what;
        EXPECT_EQ(archive.read("CARD", 1).size(), archive.find("CARD", 1)->size) << what;
    }
}

TEST(FrontHeaderTest, ErrorsComeBackWithTheMessagesTheCommandsPrint) {
    Bytes damaged = fileBytes(kExample);
    damaged[13] = 1; // the header's version word: 1.1
    NamedTempFile notAnArchive(Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string missing = MOHAWK_BINARY_DIR "/no such archive";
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
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        try {
            c.call();
            ADD_FAILURE() << "no error: " << c.message;
        } catch (const mohawk::Error &e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.message;
    }
}

TEST(FrontHeaderTest, WarningsGoToTheCallbackOrTheList) {
    const Bytes odd = archiveWithOddBranch();
    mohawk::Archive kept = mohawk::Archive::fromBytes(odd.data(), odd.size());
    kept.scriptText("CARD", 1);
    kept.scriptText("CARD", 1);
    EXPECT_EQ(kept.warnings(), std::vector<std::string>(2, "if-then-else unknown value is not 2"));

    std::vector<std::string> called;
    mohawk::Options options;
    options.onWarning = [&](const std::string &message) { called.push_back(message); };
    mohawk::Archive calling = mohawk::Archive::fromBytes(odd.data(), odd.size(), options);
    testing::internal::CaptureStderr();
    calling.scriptText("CARD", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(called, std::vector<std::string>(1, "if-then-else unknown value is not 2"));
    EXPECT_TRUE(calling.warnings().empty());
}

TEST(FrontHeaderTest, TheTraceGoesWhereItIsAskedToAndTheLayoutsAreDetected) {
    const auto archives = scriptTestArchives();
    const mohawk::Layout layouts[] = {mohawk::Layout::Mohawk, mohawk::Layout::OldMohawkMacintosh,
                                      mohawk::Layout::OldMohawkWindows, mohawk::Layout::CSWorldDeluxe};
    ASSERT_EQ(archives.size(), 4u);
    for (size_t i = 0; i < archives.size(); i++) {
        char *buffer = nullptr;
        size_t length = 0;
        FILE *trace = open_memstream(&buffer, &length);
        mohawk::Options options;
        options.trace = trace;
        mohawk::Archive archive =
            mohawk::Archive::fromBytes(archives[i].second.data(), archives[i].second.size(), options);
        fclose(trace);
        const std::string text(buffer, length);
        free(buffer);
        EXPECT_EQ(archive.layout(), layouts[i]) << archives[i].first;
        EXPECT_EQ(text.compare(0, 7, "DEBUG: "), 0) << archives[i].first;
        EXPECT_NE(archive.find("CARD", 1), nullptr) << archives[i].first;
    }
}

} // namespace
