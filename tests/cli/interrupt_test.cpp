// Runs interrupted in the middle of writing: a signal raised while the archive is being read (by the
// preloaded tests/cli/signal_shim.cpp, after a set number of bytes) must leave no file behind, and
// the command must end by that signal.

#include "tests/support/archive_builder.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

const uint32_t kTagCARD = 0x43415244;
const uint32_t kTagDATA = 0x44415441;

std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs mohawk with the shim loaded; `after` bytes read (-1: never) raise `signalNumber`.
CommandResult runInterrupted(const std::vector<std::string> &arguments, long long after,
                             int signalNumber = SIGINT) {
    const char *asan = getenv("ASAN_OPTIONS");
    std::vector<std::string> argv = {
        "env",
        std::string("LD_PRELOAD=") + MOHAWK_SIGNAL_SHIM,
        "MOHAWK_TEST_SIGNAL_AFTER=" + std::to_string(after),
        "MOHAWK_TEST_SIGNAL=" + std::to_string(signalNumber),
        // The sanitizers' runtime accepts a library loaded before it.
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
        MOHAWK_PATH,
    };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand("/usr/bin/env", argv);
}

class InterruptTest : public testing::Test {
protected:
    void SetUp() override { _folder = makeTempFolder("mohawk-interrupt-"); }
    void TearDown() override { std::filesystem::remove_all(_folder); }
    std::string path(const std::string &name) const { return _folder + "/" + name; }

    std::string _folder;
};

// Eight resources of 256 KiB, each of its own byte.
Bytes largeArchive() {
    std::vector<ResourceSpec> resources;
    for (uint16_t id = 1; id <= 8; id++)
        resources.push_back({kTagDATA, id, Bytes(size_t(256) * 1024, (uint8_t)id)});
    return mohawkArchiveOf(resources);
}

// 400 cards of 100 commands each, about 600 KiB.
Bytes manyCards() {
    std::vector<Bytes> list(100, assign(1, 2));
    const Bytes scriptList = scripts({{0, list}});
    std::vector<ResourceSpec> resources;
    for (uint16_t id = 1; id <= 400; id++)
        resources.push_back({kTagCARD, id, card(scriptList)});
    return mohawkArchiveOf(resources);
}

TEST_F(InterruptTest, NoFileIsLeftBehind) {
    const std::string large = path("large.mhk");
    writeFile(large, largeArchive());
    const std::string cards = path("cards.mhk");
    writeFile(cards, manyCards());
    std::filesystem::create_directory(path("out"));

    struct Case {
        const char *what;
        std::vector<std::string> arguments;
        long long after; // bytes read before the signal: about half of what the run reads
        int signalNumber;
    };
    const Case cases[] = {
        {"extract -o", {"extract", large, "DATA", "3", "-o", path("out/data.bin")}, 128LL * 1024, SIGINT},
        {"extract -d, a new folder", {"extract", large, "-d", path("out/all")}, 1024LL * 1024, SIGINT},
        {"extract -d, a folder that is there", {"extract", large, "-d", path("out")}, 1024LL * 1024, SIGTERM},
        {"scripts -o DIR", {"scripts", cards, "-o", path("out/cards")}, 300LL * 1024, SIGINT},
        // The card pages are written as the cards are read again: at 600 KiB about half are.
        {"site", {"site", "--no-maps", cards, "-o", path("out/site")}, 600LL * 1024, SIGTERM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommandResult r = runInterrupted(c.arguments, c.after, c.signalNumber);
        EXPECT_EQ(r.signal, c.signalNumber) << r.err;
        EXPECT_EQ(entries(path("out")), std::vector<std::string>());

        // Without the signal the same run writes its files: the signal came in the middle.
        r = runInterrupted(c.arguments, -1);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_FALSE(entries(path("out")).empty());
        for (const std::string &name : entries(path("out")))
            std::filesystem::remove_all(path("out/" + name));
    }
}

} // namespace
