// Every valid test archive cut at every length must open (or be refused) and dump without a crash,
// a sanitizer report or a leak: damaged data is tolerated or stopped through error().

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "tests/support/archive_builder.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/script_data.h"
#include "tests/support/streams.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// A card of two scripts with every command form, a nested branch and a default case.
Bytes cardData() {
    return wordsBE({0, 0, 2, 1, 5, 7, 0, 1, 5, 24, 0, 0, 2, 17,     0, 0,  2, 10, 20, 8, 2,
                    1, 2, 0, 1, 8, 2, 0, 1, 4, 1,  4, 1, 9, 0xFFFF, 0, 51, 1, 7,  3,  0});
}

Bytes hotspotData() {
    ByteWriter w;
    w.u16be(2);
    for (int i = 0; i < 2; i++)
        w.zeros(22).bytes(wordsBE({1, 2, 2, 1, 1, 3, 14, 0}));
    return w.data();
}

std::vector<std::pair<std::string, Bytes>> validArchives() {
    std::vector<std::pair<std::string, Bytes>> archives;
    MohawkArchiveBuilder mhwk;
    mhwk.addResource(kTagNAME, 3, nameResource({"xopen", "xclose"}));
    mhwk.addResource(kTagNAME, 4, nameResource({"door", "light"}));
    mhwk.addResource(kTagCARD, 1, cardData(), "hall");
    mhwk.addResource(kTagHSPT, 1, hotspotData());
    mhwk.addResource(kTagtMOV, 1, Bytes(12, 0x11), "intro");
    mhwk.addResource(kTagtMOV, 2, Bytes(5, 0x22));
    archives.emplace_back("MHWK", mhwk.build());
    for (OldLayout layout : {OldLayout::kMacintosh, OldLayout::kWindows, OldLayout::kCSWorldDeluxe}) {
        OldArchiveBuilder old(layout);
        if (layout == OldLayout::kCSWorldDeluxe)
            old.typeTableAt(9);
        old.type(kTagCARD)
            .resource(1, cardData())
            .resource(2, Bytes{1, 2, 3})
            .type(kTagHSPT)
            .resource(1, hotspotData());
        archives.emplace_back("old layout " + std::to_string((int)layout), old.build().bytes());
    }
    return archives;
}

// Opens the bytes with the layout detection, reads every resource by the walk, and dumps every card
// and hotspot resource with the archive's name lists.
void openAndDump(const Bytes &bytes) {
    TempFile file(bytes);
    ErrorTrap trap;
    Common::File *stream = file.newFile();
    std::unique_ptr<MohawkArchive> archive;
    try {
        archive.reset(createArchive(stream));
    } catch (const FatalError &) {
        return; // the archive being opened owned the stream and has deleted it
    }
    if (!archive) {
        delete stream;
        return;
    }
    try {
        std::vector<std::pair<uint32, uint16>> scripts;
        for (;;) {
            ResourceEntry entry = archive->getNextResource();
            std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
            if (!window)
                break;
            byte buffer[256];
            while (window->read(buffer, sizeof(buffer)) > 0) {
            }
            if (entry.tag == kTagCARD || entry.tag == kTagHSPT)
                scripts.emplace_back(entry.tag, (uint16)entry.id);
        }
        NameList externalCommandNames = loadNameList(archive.get(), kExternalCommandNamesId);
        NameList variableNames = loadNameList(archive.get(), kVariableNamesId);
        for (const auto &script : scripts) {
            std::unique_ptr<Common::SeekableSubReadStream> window(
                archive->getResource(script.first, script.second).stream);
            ASSERT_TRUE(window);
            if (script.first == kTagCARD)
                dumpCardScripts(window.get(), variableNames, externalCommandNames);
            else
                dumpHotspotScripts(window.get(), variableNames, externalCommandNames);
        }
    } catch (const FatalError &) {
    }
}

TEST(TruncationTest, EveryPrefixOfEveryValidArchiveOpensAndDumpsSafely) {
    FILE *previousDebug = setDebugOutput(nullptr);
    for (const auto &archive : validArchives()) {
        const Bytes &bytes = archive.second;
        for (size_t length = 0; length <= bytes.size(); length++) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            openAndDump(Bytes(bytes.begin(), bytes.begin() + length));
            std::string out = testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            if (length == bytes.size()) { // the whole archive dumps its scripts
                EXPECT_NE(out.find("Stream Type 1:\n"), std::string::npos) << archive.first;
                EXPECT_NE(out.find(" = 5;\n"), std::string::npos) << archive.first;
            }
        }
    }
    setDebugOutput(previousDebug);
}

} // namespace
