// The JSON form of a card's scripts is lossless and says what the text dump says: for every test
// archive and every well-formed corpus input, each CARD and HSPT resource is decoded, written as JSON,
// parsed by an independent parser and rebuilt from the parsed document alone into exactly the
// resource's bytes; and where the data is complete, the decoded model printed as the dump's text
// equals what the dumper prints.

#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/script_json.h"
#include "scripts/script_model.h"
#include "tests/support/archive_builder.h"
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
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

const uint16 kDefault = 0xFFFF;

// The dump's text for a decoded resource, from the model alone.
class ModelPrinter {
public:
    ModelPrinter(const NameList &variables, const NameList &externalCommands)
        : _variables(variables), _externalCommands(externalCommands) {}

    std::string card(const CardScripts &card) {
        _out.clear();
        if (card.scripts)
            scriptList(*card.scripts, 0);
        return _out;
    }

    std::string hotspots(const HotspotScripts &hotspots) {
        _out.clear();
        if (hotspots.hotspots) {
            for (size_t i = 0; i < hotspots.hotspots->items.size(); i++) {
                _out += "Hotspot " + std::to_string(i) + ":\n";
                if (hotspots.hotspots->items[i].scripts)
                    scriptList(*hotspots.hotspots->items[i].scripts, 1);
            }
        }
        return _out;
    }

private:
    void line(uint level, const std::string &text) { _out += std::string(level, '\t') + text + "\n"; }

    void scriptList(const ScriptList &scripts, uint level) {
        for (const Script &script : scripts.items) {
            line(level, "Stream Type " + std::to_string(script.type) + ":");
            commandList(*script.commands, level + 1);
        }
    }

    void commandList(const CommandList &commands, uint level) {
        for (const ScriptCommand &c : commands.items) {
            switch (c.opcode) {
            case kOpcodeSwitch:
                line(level, "switch (" + name(_variables, *c.variable, "var") + ") {");
                for (const ScriptCase &scriptCase : c.cases->items) {
                    line(level + 1, scriptCase.value == kDefault
                                        ? std::string("default:")
                                        : "case " + std::to_string(scriptCase.value) + ":");
                    commandList(*scriptCase.body, level + 2);
                    line(level + 2, "break;");
                }
                line(level, "}");
                break;
            case kOpcodeSetVariable:
            case kOpcodeIncrementVariable:
                line(level, name(_variables, *c.variable, "var") +
                                (c.opcode == kOpcodeSetVariable ? " = " : " += ") + std::to_string(*c.value) +
                                ";");
                break;
            case kOpcodeExternalCommand:
                line(level, name(_externalCommands, *c.externalCommand, "xcmd") + arguments(*c.arguments));
                break;
            default:
                line(level, (c.opcode < kOpcodeNameCount ? std::string(opcodeNames[c.opcode])
                                                         : "opcode_" + std::to_string(c.opcode)) +
                                arguments(*c.arguments));
                break;
            }
        }
    }

    static std::string arguments(const ArgumentList &arguments) {
        std::string text = "(";
        for (size_t i = 0; i < arguments.items.size(); i++)
            text += (i > 0 ? ", " : "") + std::to_string(arguments.items[i]);
        return text + ");";
    }

    static std::string name(const NameList &names, uint16 number, const char *prefix) {
        if (number < names.size())
            return std::string(names[number].c_str(), names[number].size());
        return std::string(prefix) + "_" + std::to_string(number);
    }

    const NameList &_variables;
    const NameList &_externalCommands;
    std::string _out;
};

struct Tally {
    int resources = 0; // decoded and rebuilt
    int truncated = 0; // of which the data ended early
    int compared = 0;  // printed from the model and compared with the dump
    int refused = 0;   // refused for their nesting, by the decoder and the dumper alike
};

// Checks one resource whose bytes the window holds, the window standing at its start.
void checkResource(Common::SeekableReadStream *window, bool isHotspots, const Bytes &bytes,
                   const NameList &variables, const NameList &externalCommands, Tally &tally) {
    ErrorTrap trap;
    testing::internal::CaptureStderr();
    std::string decodeFailure;
    CardScripts card;
    HotspotScripts hotspots;
    try {
        if (isHotspots)
            hotspots = decodeHotspotScripts(window);
        else
            card = decodeCardScripts(window);
    } catch (const FatalError &e) {
        decodeFailure = e.message;
    }

    // The dump of the same bytes.
    std::string dumpFailure;
    std::string dumped;
    const bool truncated = isHotspots ? hotspots.truncated : card.truncated;
    if (decodeFailure.empty() && truncated) {
        // The dump goes on with zeros, possibly for gigabytes: only the decoding is compared.
    } else {
        window->seek(0);
        testing::internal::CaptureStdout();
        try {
            if (isHotspots)
                dumpHotspotScripts(window, variables, externalCommands);
            else
                dumpCardScripts(window, variables, externalCommands);
        } catch (const FatalError &e) {
            dumpFailure = e.message;
        }
        dumped = testing::internal::GetCapturedStdout();
    }
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(decodeFailure, dumpFailure);
    if (!decodeFailure.empty()) {
        tally.refused++;
        return;
    }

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
    if (truncated) {
        tally.truncated++;
        return;
    }
    ModelPrinter printer(variables, externalCommands);
    EXPECT_EQ(isHotspots ? printer.hotspots(hotspots) : printer.card(card), dumped);
    tally.compared++;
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

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    archives.emplace_back("example", readFile(std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk"));
    return archives;
}

class ScriptJsonRoundTripTest : public testing::Test {
protected:
    void SetUp() override { _previousDebug = setDebugOutput(nullptr); }
    void TearDown() override { setDebugOutput(_previousDebug); }

private:
    FILE *_previousDebug = nullptr;
};

TEST_F(ScriptJsonRoundTripTest, EveryBuilderArchiveRebuildsAndAgreesWithTheDump) {
    Tally tally;
    for (const auto &archive : builderArchives()) {
        SCOPED_TRACE(archive.first);
        EXPECT_TRUE(checkArchive(archive.second, tally));
    }
    EXPECT_EQ(tally.resources, 8 + 3 * 3 + 4);
    EXPECT_EQ(tally.truncated, 3 + 3);
    EXPECT_EQ(tally.refused, 1);
}

TEST_F(ScriptJsonRoundTripTest, EveryPrefixOfTheExampleCardsRebuilds) {
    Tally tally;
    const Bytes example = readFile(std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk");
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

TEST_F(ScriptJsonRoundTripTest, EveryWellFormedCorpusInputRebuilds) {
    Tally archives;
    int archivesChecked = 0, archivesPassedOver = 0;
    for (const std::string &path : filesOf(std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/dump")) {
        SCOPED_TRACE(path);
        if (checkArchive(readFile(path), archives))
            archivesChecked++;
        else
            archivesPassedOver++;
    }
    EXPECT_GT(archivesChecked, archivesPassedOver);
    EXPECT_GT(archives.compared, 0);

    Tally scripts;
    const NameList variables = NameList();
    for (const std::string &path : filesOf(std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/script")) {
        SCOPED_TRACE(path);
        const Bytes bytes = readFile(path);
        for (bool isHotspots : {false, true}) {
            TempFile file(bytes);
            Common::File stream(file.handle());
            Common::SeekableSubReadStream window(&stream, 0, (uint32)bytes.size());
            checkResource(&window, isHotspots, bytes, variables, variables, scripts);
        }
    }
    EXPECT_GT(scripts.resources, 0);
    EXPECT_GT(scripts.compared, 0);
    printf(
        "dump corpus: %d archives checked, %d passed over; %d resources rebuilt (%d truncated), %d compared "
        "with the dump, %d refused\n",
        archivesChecked, archivesPassedOver, archives.resources, archives.truncated, archives.compared,
        archives.refused);
    printf("script corpus: %d resources rebuilt (%d truncated), %d compared with the dump, %d refused\n",
           scripts.resources, scripts.truncated, scripts.compared, scripts.refused);
}

} // namespace
