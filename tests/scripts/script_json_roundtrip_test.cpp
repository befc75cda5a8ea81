// The JSON form of a card's scripts is lossless: for every test archive and every corpus input that
// opens, each CARD and HSPT resource, also one whose decoding stopped, is decoded, written as JSON,
// parsed by an independent parser and rebuilt from the parsed document alone into exactly the
// resource's bytes.

#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/script_json.h"
#include "scripts/script_model.h"
#include "tests/support/archive_builder.h"
#include "tests/support/files.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/script_archives.h"
#include "tests/support/script_data.h"
#include "tests/support/script_rebuilder.h"
#include "tests/support/streams.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

struct Tally {
    int resources = 0; // decoded and rebuilt
    int truncated = 0; // of which the data ended early
    int stopped = 0;   // of which the decoding stopped on a line nested too deep
};

// Checks one resource whose bytes the window holds, the window standing at its start: decoded,
// written as JSON, parsed and rebuilt from the document alone, it gives back exactly its bytes.
void checkResource(Common::SeekableReadStream *window, bool isHotspots, const Bytes &bytes,
                   const NameList &variables, const NameList &externalCommands, Tally &tally) {
    CardScripts card;
    HotspotScripts hotspots;
    if (isHotspots)
        hotspots = decodeHotspotScripts(window);
    else
        card = decodeCardScripts(window);

    std::string text;
    JsonWriter json(&text);
    writeCardJson(json, 1, String("card"), isHotspots ? nullptr : &card, isHotspots ? &hotspots : nullptr,
                  variables, externalCommands);
    ASSERT_TRUE(json.finish());
    nlohmann::json parsed = nlohmann::json::parse(text);
    Bytes rebuilt =
        isHotspots ? rebuildHotspotResource(parsed.at("hotspots")) : rebuildCardResource(parsed.at("card"));
    EXPECT_TRUE(rebuilt == bytes) << "rebuilt " << rebuilt.size() << " bytes of " << bytes.size();
    tally.resources++;
    if (isHotspots ? hotspots.truncated : card.truncated)
        tally.truncated++;
    const std::string &error = isHotspots ? hotspots.error : card.error;
    if (!error.empty()) {
        EXPECT_EQ(error, "Script nesting too deep");
        EXPECT_EQ(parsed.at(isHotspots ? "hotspots" : "card").at("error"), error);
        tally.stopped++;
    }
}

Bytes readAll(Common::ReadStream *stream) {
    Bytes bytes;
    byte chunk[4096];
    uint32 got;
    while ((got = stream->read(chunk, sizeof(chunk))) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// Opens the archive with the layout detection and checks each of its CARD and HSPT resources with its
// name lists. An archive that is refused, or whose name lists are, is not well formed and is passed
// over; returns whether it was checked.
bool checkArchive(const Bytes &archiveBytes, Tally &tally) {
    TempFile file(archiveBytes);
    std::unique_ptr<MohawkArchive> archive;
    NameList variables, externalCommands;
    {
        ErrorTrap trap;
        testing::internal::CaptureStderr();
        Common::File *stream = file.newFile();
        try {
            archive.reset(createArchive(stream));
            if (!archive)
                delete stream;
            else {
                externalCommands = loadNameList(archive.get(), kExternalCommandNamesId);
                variables = loadNameList(archive.get(), kVariableNamesId);
            }
        } catch (const FatalError &) {
            archive.reset();
        }
        testing::internal::GetCapturedStderr();
        if (!archive)
            return false;
    }
    // Each window is read to its end as soon as the walk hands it out: windows share the archive's
    // stream, so one is used at a time.
    for (;;) {
        ResourceEntry entry = archive->getNextResource();
        std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
        if (!window)
            break;
        if (entry.tag != kTagCARD && entry.tag != kTagHSPT)
            continue;
        Bytes bytes = readAll(window.get());
        window->seek(0);
        checkResource(window.get(), entry.tag == kTagHSPT, bytes, variables, externalCommands, tally);
    }
    return true;
}

std::vector<std::string> filesOf(const std::string &directory) {
    std::vector<std::string> paths;
    DIR *dir = opendir(directory.c_str());
    EXPECT_TRUE(dir) << directory;
    if (!dir)
        return paths;
    while (struct dirent *entry = readdir(dir))
        if (entry->d_name[0] != '.')
            paths.push_back(directory + "/" + entry->d_name);
    closedir(dir);
    return paths;
}

// The builder archives (tests/support/script_archives.h) and the example.
std::vector<std::pair<std::string, Bytes>> builderArchives() {
    std::vector<std::pair<std::string, Bytes>> archives = scriptTestArchives();
    archives.emplace_back("example", readFileBytes(std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk"));
    return archives;
}

class ScriptJsonRoundTripTest : public testing::Test {
protected:
    void SetUp() override { _previousDebug = setDebugOutput(nullptr); }
    void TearDown() override { setDebugOutput(_previousDebug); }

private:
    FILE *_previousDebug = nullptr;
};

TEST_F(ScriptJsonRoundTripTest, EveryBuilderArchiveRebuilds) {
    Tally tally;
    for (const auto &archive : builderArchives()) {
        SCOPED_TRACE(archive.first);
        EXPECT_TRUE(checkArchive(archive.second, tally));
    }
    EXPECT_EQ(tally.resources, 8 + 3 * 3 + 4 + 1);
    EXPECT_EQ(tally.truncated, 3 + 3);
    EXPECT_EQ(tally.stopped, 1);
}

TEST_F(ScriptJsonRoundTripTest, EveryPrefixOfTheExampleCardsRebuilds) {
    Tally tally;
    const Bytes example = readFileBytes(std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk");
    const NameList none;
    TempFile file(example);
    std::unique_ptr<MohawkArchive> archive(createArchive(file.newFile()));
    ASSERT_TRUE(archive);
    std::vector<std::pair<bool, Bytes>> resources;
    for (;;) {
        ResourceEntry entry = archive->getNextResource();
        std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
        if (!window)
            break;
        if (entry.tag == kTagCARD || entry.tag == kTagHSPT)
            resources.emplace_back(entry.tag == kTagHSPT, readAll(window.get()));
    }
    ASSERT_EQ(resources.size(), 4u);
    for (const auto &resource : resources) {
        for (size_t length = 0; length <= resource.second.size(); length++) {
            Bytes prefix(resource.second.begin(), resource.second.begin() + length);
            TempFile prefixFile(prefix);
            Common::File stream(prefixFile.handle());
            Common::SeekableSubReadStream window(&stream, 0, (uint32)length);
            checkResource(&window, resource.first, prefix, none, none, tally);
        }
    }
    EXPECT_EQ(tally.resources, 72 + 84 + 22 + 136 + 4);
    EXPECT_EQ(tally.truncated, 72 + 84 + 22 + 136);
}

TEST_F(ScriptJsonRoundTripTest, EveryCorpusInputRebuilds) {
    Tally archives;
    int archivesChecked = 0, archivesPassedOver = 0;
    for (const char *corpus : {"dump", "archive"}) {
        for (const std::string &path : filesOf(std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/" + corpus)) {
            SCOPED_TRACE(path);
            if (checkArchive(readFileBytes(path), archives))
                archivesChecked++;
            else
                archivesPassedOver++;
        }
    }
    EXPECT_GT(archivesChecked, archivesPassedOver);

    Tally scripts;
    const NameList variables = NameList();
    for (const std::string &path : filesOf(std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/script")) {
        SCOPED_TRACE(path);
        const Bytes bytes = readFileBytes(path);
        for (bool isHotspots : {false, true}) {
            TempFile file(bytes);
            Common::File stream(file.handle());
            Common::SeekableSubReadStream window(&stream, 0, (uint32)bytes.size());
            checkResource(&window, isHotspots, bytes, variables, variables, scripts);
        }
    }
    EXPECT_GT(scripts.resources, 0);
    EXPECT_GT(scripts.stopped, 0);
    printf("dump and archive corpora: %d archives checked, %d passed over; %d resources rebuilt (%d "
           "truncated, %d "
           "stopped)\n",
           archivesChecked, archivesPassedOver, archives.resources, archives.truncated, archives.stopped);
    printf("script corpus: %d resources rebuilt (%d truncated, %d stopped)\n", scripts.resources,
           scripts.truncated, scripts.stopped);
}

} // namespace
