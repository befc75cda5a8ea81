// mohawk and mohawk-scripts on a device that fails: the example archive's reads made to fail from the
// Nth on, and every file mohawk writes sent to a full disk (tests/faults/io_faults.cpp, preloaded). No
// such run may end as a good one with other output; a run that fails says which file and why, keeps
// to what the good run wrote up to there, and leaves no output file behind.

#include "tests/support/archive_builder.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"
#include "tests/support/script_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using testing_support::CommandResult;
using testing_support::runShell;
using testing_support::shellQuoted;

namespace {

namespace fs = std::filesystem;

const std::string kArchive = MOHAWK_SOURCE_DIR "/examples/example.mhk";
// The reads that fail: the Nth and every one after it, for each N up to this.
const int kLastFailingRead = 50;

struct FaultCase {
    const char *name;
    const char *program; // MOHAWK_PATH or MOHAWK_SCRIPTS_PATH
    std::vector<std::string> arguments;
    // The output the command writes under the work folder, or null for standard output alone.
    const char *output;
    // Standard error when every write of a file fails with ENOSPC.
    const char *fullDiskError;
};

std::ostream &operator<<(std::ostream &out, const FaultCase &fault) {
    return out << fault.name;
}

// Every file under `folder` with its bytes, by its path from there.
std::map<std::string, std::string> filesUnder(const std::string &folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder))
        return files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

bool startsWith(const std::string &text, const std::string &start) {
    return text.compare(0, start.size(), start) == 0;
}

// A run under a fault: the good run (every read it made came before the fault), or exit status 1
// with `reason` last on standard error after what the good run wrote there up to then (the trace),
// standard output the good run's up to there, and no file left. Returns whether it failed.
bool expectGoodRunOrFailure(const CommandResult &result, const std::map<std::string, std::string> &files,
                            const CommandResult &good, const std::map<std::string, std::string> &goodFiles,
                            const std::string &reason) {
    if (result.exitStatus == 0) {
        EXPECT_EQ(result.out, good.out);
        EXPECT_EQ(result.err, good.err);
        EXPECT_EQ(files, goodFiles);
        return false;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(good.out, result.out)) << result.out;
    if (result.err.size() < reason.size()) {
        ADD_FAILURE() << result.err;
        return true;
    }
    EXPECT_EQ(result.err.substr(result.err.size() - reason.size()), reason);
    EXPECT_TRUE(startsWith(good.err, result.err.substr(0, result.err.size() - reason.size()))) << result.err;
    EXPECT_TRUE(files.empty()) << files.begin()->first;
    return true;
}

const char kInterrupted[] = "Interrupted system call";

// A run with one write cut short (MOHAWK_FAULT_SHORT=N): the good run, or exit status 1 with one line
// on standard error that names a file the run writes (its start one of `writes`) and the interrupted
// write's reason, standard output the good run's up to there, and the files `left`. Returns whether it
// failed.
bool expectGoodRunOrCutShort(const CommandResult &result, const std::map<std::string, std::string> &files,
                             const CommandResult &good, const std::map<std::string, std::string> &goodFiles,
                             const std::vector<std::string> &writes,
                             const std::map<std::string, std::string> &left) {
    if (result.exitStatus == 0) {
        EXPECT_EQ(result.out, good.out);
        EXPECT_EQ(result.err, good.err);
        EXPECT_EQ(files, goodFiles);
        return false;
    }
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(startsWith(good.out, result.out)) << result.out;
    EXPECT_EQ(files, left);
    const std::string &err = result.err;
    bool named = false;
    for (const std::string &write : writes)
        named = named || startsWith(err, "mohawk: " + write);
    // A page of a site, or the temporary file of a site's graph, which ends the run with no site.
    const std::string reasons[] = {std::string(": ") + kInterrupted + "\n",
                                   std::string(": ") + kInterrupted + "; no site written\n"};
    bool reasoned = false;
    for (const std::string &reason : reasons)
        reasoned =
            reasoned || (err.size() > reason.size() && err.substr(err.size() - reason.size()) == reason);
    EXPECT_TRUE(named && reasoned && err.find('\n') == err.size() - 1) << err;
    return true;
}

// The writes cut short, each in a run of its own: every one of the first few, then a few further
// apart, past the last write of the largest case.
const int kWritesCutShort[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20, 24, 32, 40, 48, 64};

class IoFaultTest : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override { _work = testing_support::makeTempFolder("io-faults"); }
    void TearDown() override { fs::remove_all(_work); }

    // Runs the case in the work folder with `environment` before the command (and -f after the
    // subcommand's name when `force`); the outputs it wrote are gathered into `files` and removed.
    CommandResult run(const std::string &environment, std::map<std::string, std::string> &files,
                      bool force = false) {
        const FaultCase &fault = GetParam();
        std::string script =
            "cd " + shellQuoted(_work) + " && " + environment + " " + shellQuoted(fault.program);
        for (size_t i = 0; i < fault.arguments.size(); i++)
            script += std::string(i == 1 && force ? " -f " : " ") + shellQuoted(fault.arguments[i]);
        CommandResult result = runShell(script);
        files = filesUnder(_work);
        for (const fs::directory_entry &entry : fs::directory_iterator(_work))
            fs::remove_all(entry.path());
        return result;
    }

    // The environment that preloads the faults, with the temporary file of dot's graph under /tmp
    // whatever the test runs under; AddressSanitizer, which wants to come first among the
    // libraries, is told that it may come second.
    static std::string preloaded(const std::string &faults) {
        return "TMPDIR=/tmp LD_PRELOAD=" + shellQuoted(IO_FAULTS_PATH) +
               " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " + faults;
    }

    bool isMohawkScripts() const { return std::string(GetParam().program) == MOHAWK_SCRIPTS_PATH; }

    std::string _work;
};

TEST_P(IoFaultTest, FailingReadsAreReportedNeverPrintedAsData) {
    std::map<std::string, std::string> goodFiles;
    const CommandResult good = run(preloaded(""), goodFiles);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    if (GetParam().output) {
        ASSERT_FALSE(goodFiles.empty());
    }

    const std::string reason = isMohawkScripts()
                                   ? "ERROR: Could not read '" + kArchive + "': Input/output error!\n"
                                   : "mohawk: " + kArchive + ": cannot read: Input/output error\n";
    int failed = 0;
    for (int n = 1; n <= kLastFailingRead; n++) {
        SCOPED_TRACE("reads failing from the " + std::to_string(n) + "th on");
        std::map<std::string, std::string> files;
        const CommandResult result = run(preloaded("MOHAWK_FAULT_FILE=" + shellQuoted(kArchive) +
                                                   " MOHAWK_FAULT_FROM=" + std::to_string(n)),
                                         files);
        failed += expectGoodRunOrFailure(result, files, good, goodFiles, reason);
    }
    // The first read fails in every case: the fault was there.
    EXPECT_GE(failed, 1);
}

// The cases that write files, with what each says when the first of its writes fails.
class FullDiskTest : public IoFaultTest {};

TEST_P(FullDiskTest, FilesWrittenOnAFullDiskAreReportedAndRemoved) {
    std::map<std::string, std::string> files;
    const CommandResult result = run(preloaded("MOHAWK_FAULT_FULL=1"), files);
    EXPECT_EQ(result.err, GetParam().fullDiskError);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(files.empty()) << files.begin()->first;
}

// A write cut short, as a signal can cut one: the run ends naming the file it was writing, or the
// temporary file of dot's graph, and leaves nothing; the writes that go on after it in other files
// (a site's other pages) change nothing of that.
TEST_P(FullDiskTest, AWriteCutShortIsReportedAndEverythingRemoved) {
    std::map<std::string, std::string> goodFiles;
    const CommandResult good = run(preloaded(""), goodFiles);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    const std::string output = GetParam().output;
    int failed = 0;
    for (int n : kWritesCutShort) {
        SCOPED_TRACE("MOHAWK_FAULT_SHORT=" + std::to_string(n));
        std::map<std::string, std::string> files;
        const CommandResult result = run(preloaded("MOHAWK_FAULT_SHORT=" + std::to_string(n)), files);
        failed += expectGoodRunOrCutShort(result, files, good, goodFiles,
                                          {output + ":", output + "/", "/tmp:"}, {});
    }
    EXPECT_GE(failed, 1);
}

// The same over the outputs of an earlier run, with -f: a file the run was writing when its write
// was cut short is left as it was, and so is every file after it; a file of a folder (extract -d,
// scripts -o DIR) that the run had replaced whole before then stays, complete.
class ForcedCutShortTest : public IoFaultTest {};

TEST_P(ForcedCutShortTest, AWriteCutShortLeavesAnOutputStandingBeforeAsItWas) {
    std::map<std::string, std::string> goodFiles;
    const CommandResult good = run(preloaded(""), goodFiles);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    const auto plantEarlierOutputs = [&] {
        for (const auto &file : goodFiles) {
            fs::create_directories(fs::path(_work + "/" + file.first).parent_path());
            std::ofstream(_work + "/" + file.first, std::ios::binary) << "earlier\n";
        }
    };
    const bool folder = goodFiles.size() > 1 || goodFiles.begin()->first != GetParam().output;
    int failed = 0;
    for (int n : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE("MOHAWK_FAULT_SHORT=" + std::to_string(n));
        plantEarlierOutputs();
        std::map<std::string, std::string> files;
        const CommandResult result = run(preloaded("MOHAWK_FAULT_SHORT=" + std::to_string(n)), files, true);
        if (result.exitStatus == 0) {
            EXPECT_EQ(files, goodFiles);
            continue;
        }
        failed++;
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE((startsWith(result.err, "mohawk: " + std::string(GetParam().output)) ||
                     startsWith(result.err, "mohawk: /tmp: ")) &&
                    result.err.find(kInterrupted) != std::string::npos)
            << result.err;
        ASSERT_EQ(files.size(), goodFiles.size());
        for (const auto &file : files) {
            const auto written = goodFiles.find(file.first);
            ASSERT_NE(written, goodFiles.end()) << file.first;
            if (file.second != "earlier\n") {
                EXPECT_TRUE(folder) << file.first;
                EXPECT_EQ(file.second, written->second) << file.first;
            }
        }
    }
    EXPECT_GE(failed, 1);
}

// check and list write nothing but their report, on standard output. A write of it cut short, or one
// to a full disk, ends the run with the failure, and nothing is written after it, so that what the
// report holds is the report as far as it went: a later archive's lines never stand after a line cut
// in two.
class StandardOutputCutShortTest : public IoFaultTest {};

TEST_P(StandardOutputCutShortTest, TheReportEndsAtTheWriteThatFailed) {
    std::map<std::string, std::string> files;
    const CommandResult good = run(preloaded(""), files);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    int failed = 0;
    for (int n = 1; n <= 4; n++) {
        SCOPED_TRACE("MOHAWK_FAULT_SHORT=" + std::to_string(n));
        const CommandResult result =
            run(preloaded("MOHAWK_FAULT_STDOUT=1 MOHAWK_FAULT_SHORT=" + std::to_string(n)), files);
        if (result.exitStatus == 0) {
            EXPECT_EQ(result.out, good.out);
            EXPECT_EQ(result.err, "");
            continue;
        }
        failed++;
        EXPECT_EQ(result.err, std::string("mohawk: standard output: cannot write: ") + kInterrupted + "\n");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(startsWith(good.out, result.out) && result.out.size() < good.out.size()) << result.out;
    }
    EXPECT_GE(failed, 1);

    // On a full disk the first write fails, and the run with it.
    const CommandResult full = testing_support::mohawk(
        std::vector<std::string>(GetParam().arguments.begin(), GetParam().arguments.end()),
        testing_support::OutputTarget::kDeviceFull);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "mohawk: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(full.exitStatus, 1);
}

// The rows of an index.tsv are written as the files they name are, each write checked: one of them
// cut short ends the run naming the index, and the folder goes with everything in it.
TEST(IndexWriteTest, ARowCutShortEndsTheRunNamingTheIndex) {
    const std::string work = testing_support::makeTempFolder("io-faults-index");
    ASSERT_EQ(runShell("cd " + shellQuoted(work) + " && mohawk scripts --json " + shellQuoted(kArchive) +
                           " >doc.json",
                       MOHAWK_PATH)
                  .exitStatus,
              0);
    const struct {
        std::vector<std::string> arguments;
        int write; // the one cut short
        const char *cut;
    } cases[] = {
        {{"extract", kArchive, "-d", "all"}, 1, "all/index.tsv"}, // its first line
        {{"extract", kArchive, "-d", "all"}, 2, "all/NAME/3"},
        {{"extract", kArchive, "-d", "all"}, 3, "all/index.tsv"},  // the row of NAME 3
        {{"extract", kArchive, "-d", "all"}, 13, "all/index.tsv"}, // the row of HSPT 1, the last
        {{"assemble", "-o", "out", "doc.json"}, 6, "out/CARD/3"},
        {{"assemble", "-o", "out", "doc.json"}, 7, "out/index.tsv"},  // its first line, after the files
        {{"assemble", "-o", "out", "doc.json"}, 13, "out/index.tsv"}, // the last row
    };
    for (const auto &c : cases) {
        std::string script = "cd " + shellQuoted(work) + " && LD_PRELOAD=" + shellQuoted(IO_FAULTS_PATH) +
                             " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
                             " MOHAWK_FAULT_SHORT=" + std::to_string(c.write) + " " +
                             shellQuoted(MOHAWK_PATH);
        for (const std::string &argument : c.arguments)
            script += " " + shellQuoted(argument);
        SCOPED_TRACE(script);
        const CommandResult result = runShell(script);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, std::string("mohawk: ") + c.cut + ": cannot write: " + kInterrupted + "\n");
        EXPECT_EQ(result.exitStatus, 1);
        const std::map<std::string, std::string> files = filesUnder(work);
        EXPECT_EQ(files.size() == 1 ? files.begin()->first : "", "doc.json");
    }
    fs::remove_all(work);
}

const FaultCase kCheckCases[] = {
    {"Check", MOHAWK_PATH, {"check", kArchive}, nullptr, nullptr},
    {"CheckJson", MOHAWK_PATH, {"check", "--json", kArchive}, nullptr, nullptr},
    {"CheckThree", MOHAWK_PATH, {"check", kArchive, kArchive, kArchive}, nullptr, nullptr},
    {"ListThree", MOHAWK_PATH, {"list", kArchive, kArchive, kArchive}, nullptr, nullptr},
    {"ListTsv", MOHAWK_PATH, {"list", "--tsv", kArchive}, nullptr, nullptr},
    {"ListJsonThree", MOHAWK_PATH, {"list", "--json", kArchive, kArchive, kArchive}, nullptr, nullptr},
};

const FaultCase kStandardOutputCases[] = {
    {"MohawkScriptsCard", MOHAWK_SCRIPTS_PATH, {kArchive, "CARD", "1"}, nullptr, nullptr},
    {"MohawkScriptsHotspots", MOHAWK_SCRIPTS_PATH, {kArchive, "HSPT", "1"}, nullptr, nullptr},
    {"List", MOHAWK_PATH, {"list", kArchive}, nullptr, nullptr},
    {"Check", MOHAWK_PATH, {"check", kArchive}, nullptr, nullptr},
    {"CheckJson", MOHAWK_PATH, {"check", "--json", kArchive}, nullptr, nullptr},
    {"Scripts", MOHAWK_PATH, {"scripts", kArchive}, nullptr, nullptr},
    {"ScriptsJson", MOHAWK_PATH, {"scripts", "--json", kArchive}, nullptr, nullptr},
    {"Xref", MOHAWK_PATH, {"xref", kArchive}, nullptr, nullptr},
    {"Map", MOHAWK_PATH, {"map", kArchive}, nullptr, nullptr},
};

const FaultCase kFileCases[] = {
    {"ScriptsToFolder",
     MOHAWK_PATH,
     {"scripts", "-o", "cards", kArchive},
     "cards",
     "mohawk: cards/card-1.txt: cannot write: No space left on device\n"},
    {"MapToFile",
     MOHAWK_PATH,
     {"map", "-o", "map.dot", kArchive},
     "map.dot",
     "mohawk: map.dot: cannot write: No space left on device\n"},
    {"MapAsSvgToFile",
     MOHAWK_PATH,
     {"map", "-T", "svg", "-o", "map.svg", kArchive},
     "map.svg",
     "mohawk: /tmp: cannot write a temporary file for 'dot': No space left on device\n"},
    {"ExtractToFile",
     MOHAWK_PATH,
     {"extract", kArchive, "CARD", "1", "-o", "card.bin"},
     "card.bin",
     "mohawk: card.bin: cannot write: No space left on device\n"},
    {"ExtractToFolder",
     MOHAWK_PATH,
     {"extract", kArchive, "-d", "all"},
     "all",
     "mohawk: all/NAME/3: cannot write: No space left on device\n"},
    {"Site",
     MOHAWK_PATH,
     {"site", kArchive, "-o", "site"},
     "site",
     "mohawk: /tmp: cannot write a temporary file for 'dot': No space left on device; no site written\n"},
    {"SiteWithoutMaps",
     MOHAWK_PATH,
     {"site", "--no-maps", kArchive, "-o", "site"},
     "site",
     "mohawk: site/card-1.html: cannot write: No space left on device\n"},
};

// The library leaves the programs that mohawk runs alone: dot, found first on the PATH as a script
// that notes its LD_PRELOAD and runs the real one, runs without it, and the site with its maps is
// the one made without the library.
TEST(DotLeftAloneTest, DotRunsWithoutTheFaultLibrary) {
    const std::string work = testing_support::makeTempFolder("io-faults-dot");
    const auto shell = [&work](const std::string &script) {
        return runShell("cd " + shellQuoted(work) + " && " + script, MOHAWK_PATH);
    };
    if (shell("command -v dot").exitStatus != 0) {
        fs::remove_all(work);
        GTEST_SKIP() << "no dot on the PATH";
    }
    ASSERT_EQ(shell("mkdir bin && printf '#!/bin/sh\\necho \"${LD_PRELOAD:-none}\" >>\"%s/dot-runs\"\\nexec "
                    "\"%s\" \"$@\"\\n' \"$PWD\" \"$(command -v dot)\" >bin/dot && chmod +x bin/dot && "
                    "mohawk site " +
                    shellQuoted(kArchive) + " -o plain")
                  .exitStatus,
              0);
    const CommandResult result = shell(
        "PATH=\"$PWD/bin:$PATH\" LD_PRELOAD=" + shellQuoted(IO_FAULTS_PATH) +
        " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" MOHAWK_FAULT_SHORT=100000 "
        "mohawk site " +
        shellQuoted(kArchive) + " -o faulted && cat dot-runs && diff -r plain faulted");
    EXPECT_EQ(result.out, "none\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitStatus, 0);
    fs::remove_all(work);
}

// dot writes its picture into a pipe, and mohawk writes it on: a full standard output is a failure,
// though dot's own failed writes end it with status 0.
TEST(MapSvgTest, FullStandardOutputIsAFailure) {
    const CommandResult result = testing_support::runCommand(
        MOHAWK_PATH, {"mohawk", "map", "-T", "svg", kArchive}, testing_support::OutputTarget::kDeviceFull);
    EXPECT_EQ(result.err, "mohawk: standard output: cannot write: No space left on device\n");
    EXPECT_EQ(result.exitStatus, 1);
}

// An archive cut by another program while a command reads it, and a device that refuses every seek:
// each run of a reading command is the good run (every read it made came before the cut) or ends
// with exit status 1 and a message naming the file and the true reason, never with the zeros the
// missing bytes would read as. The archive, x.mhk in the work folder, is copied afresh for each run.
struct ReadingCase {
    const char *name;
    std::vector<std::string> arguments; // of mohawk, reading x.mhk
};

std::ostream &operator<<(std::ostream &out, const ReadingCase &reading) {
    return out << reading.name;
}

class ChangingArchiveTest : public testing::TestWithParam<ReadingCase> {
protected:
    void SetUp() override {
        _work = testing_support::makeTempFolder("io-faults-cut");
        _source = testing_support::makeTempFolder("io-faults-source") + "/x.mhk";
        // Eight cards of about 5 KiB, each read by a call of its own, behind the name lists.
        std::vector<testing_support::ResourceSpec> resources = {
            {0x4E414D45, 3, testing_support::nameResource({"xopen", "xclose"})},
            {0x4E414D45, 4, testing_support::nameResource({"door", "light"})}};
        const std::vector<testing_support::Bytes> list(600, testing_support::assign(1, 2));
        for (uint16_t id = 1; id <= 8; id++)
            resources.push_back(
                {0x43415244, id, testing_support::card(testing_support::scripts({{id, list}}))});
        const testing_support::Bytes archive = testing_support::mohawkArchiveOf(resources);
        std::ofstream(_source, std::ios::binary)
            .write(reinterpret_cast<const char *>(archive.data()), (std::streamsize)archive.size());
        _size = archive.size();
    }
    void TearDown() override {
        fs::remove_all(_work);
        fs::remove_all(fs::path(_source).parent_path());
    }

    // Runs the case on a fresh copy of the archive with the faults of `environment`; what it wrote
    // besides the archive is gathered into `files`.
    CommandResult run(const std::string &environment, std::map<std::string, std::string> &files) {
        fs::copy_file(_source, _work + "/x.mhk", fs::copy_options::overwrite_existing);
        std::string script = "cd " + shellQuoted(_work) + " && LD_PRELOAD=" + shellQuoted(IO_FAULTS_PATH) +
                             " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
                             " MOHAWK_FAULT_FILE=x.mhk " + environment + " " + shellQuoted(MOHAWK_PATH);
        for (const std::string &argument : GetParam().arguments)
            script += " " + shellQuoted(argument);
        CommandResult result = runShell(script);
        files = filesUnder(_work);
        files.erase("x.mhk");
        for (const fs::directory_entry &entry : fs::directory_iterator(_work))
            fs::remove_all(entry.path());
        return result;
    }

    std::string _work;
    std::string _source;
    size_t _size = 0;
};

TEST_P(ChangingArchiveTest, AnArchiveCutWhileItIsReadEndsTheCommand) {
    std::map<std::string, std::string> goodFiles;
    const CommandResult good = run("", goodFiles);
    ASSERT_EQ(good.exitStatus, 0) << good.err;

    const std::string reason = "mohawk: x.mhk: the file changed while it was read\n";
    int failed = 0;
    for (int n = 1; n <= 16; n++) {
        SCOPED_TRACE("cut to half its size at the " + std::to_string(n) + "th read");
        std::map<std::string, std::string> files;
        const CommandResult result =
            run("MOHAWK_FAULT_FROM=" + std::to_string(n) + " MOHAWK_FAULT_CUT=" + std::to_string(_size / 2),
                files);
        failed += expectGoodRunOrFailure(result, files, good, goodFiles, reason);
    }
    // A cut at the first read finds the directory gone.
    EXPECT_GE(failed, 1);
}

TEST_P(ChangingArchiveTest, ARefusedSeekEndsTheCommand) {
    std::map<std::string, std::string> files;
    const CommandResult result = run("MOHAWK_FAULT_SEEK=1", files);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "mohawk: x.mhk: cannot read: Illegal seek\n");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(files.empty()) << files.begin()->first;
}

const ReadingCase kReadingCases[] = {
    {"List", {"list", "x.mhk"}},
    {"Check", {"check", "x.mhk"}},
    {"Scripts", {"scripts", "x.mhk"}},
    {"ScriptsJson", {"scripts", "--json", "x.mhk"}},
    {"ScriptsToFolder", {"scripts", "-o", "cards", "x.mhk"}},
    {"Xref", {"xref", "x.mhk"}},
    {"XrefJson", {"xref", "--json", "x.mhk"}},
    {"Map", {"map", "x.mhk"}},
    {"Site", {"site", "--no-maps", "x.mhk", "-o", "site"}},
    {"SiteWithMaps", {"site", "x.mhk", "-o", "site"}},
    {"Extract", {"extract", "x.mhk", "CARD", "8", "-o", "card.bin"}},
    {"ExtractToFolder", {"extract", "x.mhk", "-d", "all"}},
};

// The way back (pack, replace, assemble, compile) under faults of each file it reads: the sources a
// folder's rows name, the FILE of a replacement, the JSON document, a scripts text, the archive. Each run is
// the good run, or exit status 1 with a message naming the file that failed and the true reason, with nothing
// left behind and the -f target (new.mhk, standing before the run) untouched. big.mhk holds a resource large
// enough for replace to copy it file to file, which a refused or failing copy_file_range leaves to reading
// and writing, with the same archive as the outcome.
struct WayBackCase {
    const char *name;
    std::vector<std::string> arguments; // of mohawk, run in a folder of x.mhk, ex/ and doc.json
    const char *faultFile;              // the file whose reads fail, relative to that folder
    const char *fullDiskError;
};

std::ostream &operator<<(std::ostream &out, const WayBackCase &wayBack) {
    return out << wayBack.name;
}

class WayBackFaultTest : public testing::TestWithParam<WayBackCase> {
protected:
    void SetUp() override {
        _work = testing_support::makeTempFolder("io-faults-way-back");
        _source = testing_support::makeTempFolder("io-faults-way-back-source");
        ASSERT_EQ(
            runShell("cd " + shellQuoted(_source) + " && cp " + shellQuoted(kArchive) +
                         " x.mhk && mohawk extract x.mhk -d ex && mohawk scripts --json x.mhk >doc.json && "
                         "mohawk scripts -o text x.mhk && echo keep >new.mhk && mkdir big && printf "
                         "'tag\\tid\\tpath\\nCARD\\t1\\tcard\\n"
                         "DATA\\t2\\tdata\\n' >big/index.tsv && echo card >big/card && "
                         "yes 0123456789abcdef | head -c 400000 >big/data && mohawk pack big -o big.mhk && "
                         "rm -r big",
                     MOHAWK_PATH)
                .exitStatus,
            0);
        _before = filesUnder(_source);
    }
    void TearDown() override {
        fs::remove_all(_work);
        fs::remove_all(_source);
    }

    // Runs the case on a fresh copy of the folder with the faults of `environment`; `files` gets
    // what the folder holds afterwards.
    CommandResult run(const std::string &environment, std::map<std::string, std::string> &files) {
        fs::remove_all(_work);
        fs::copy(_source, _work, fs::copy_options::recursive);
        std::string script = "cd " + shellQuoted(_work) + " && LD_PRELOAD=" + shellQuoted(IO_FAULTS_PATH) +
                             " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"" +
                             " MOHAWK_FAULT_FILE=" + shellQuoted(GetParam().faultFile) + " " + environment +
                             " " + shellQuoted(MOHAWK_PATH);
        for (const std::string &argument : GetParam().arguments)
            script += " " + shellQuoted(argument);
        CommandResult result = runShell(script);
        files = filesUnder(_work);
        // A cut source is the fault's doing, not the command's.
        files.erase(GetParam().faultFile);
        return result;
    }

    // What the folder held before, but the fault's file.
    std::map<std::string, std::string> before() const {
        std::map<std::string, std::string> files = _before;
        files.erase(GetParam().faultFile);
        return files;
    }

    std::string _work;
    std::string _source;
    std::map<std::string, std::string> _before;
};

TEST_P(WayBackFaultTest, EveryFaultOfAFileItReadsEndsTheRunNamingThatFile) {
    std::map<std::string, std::string> goodFiles;
    const CommandResult good = run("", goodFiles);
    ASSERT_EQ(good.exitStatus, 0) << good.err;
    ASSERT_NE(goodFiles, before());
    const std::string file = GetParam().faultFile;
    const size_t size = (size_t)fs::file_size(_source + "/" + file);
    struct Fault {
        std::string environment;
        std::string reason;
    };
    std::vector<Fault> faults = {
        {"MOHAWK_FAULT_FROM=N", "mohawk: " + file + ": cannot read: Input/output error\n"},
        {"MOHAWK_FAULT_FROM=N MOHAWK_FAULT_CUT=" + std::to_string(size / 2),
         "mohawk: " + file + ": the file changed while it was read\n"},
    };
    // A source of the folder, a replacement FILE or the document rewritten while it is read, its
    // size the same: a resource would hold bytes of two versions.
    const bool archive = file.size() > 4 && file.compare(file.size() - 4, 4, ".mhk") == 0;
    if (!archive)
        faults.push_back({"MOHAWK_FAULT_FROM=N MOHAWK_FAULT_REWRITE=1",
                          "mohawk: " + file + ": the file changed while it was read\n"});
    for (const auto &fault : faults) {
        int failed = 0;
        for (int n = 1; n <= 12; n++) {
            std::string environment = fault.environment;
            environment.replace(environment.find("=N") + 1, 1, std::to_string(n));
            SCOPED_TRACE(environment);
            std::map<std::string, std::string> files;
            const CommandResult result = run(environment, files);
            if (result.exitStatus == 0) {
                EXPECT_EQ(result.err, good.err);
                EXPECT_EQ(files, goodFiles);
                continue;
            }
            failed++;
            EXPECT_EQ(result.err, fault.reason);
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(files, before());
        }
        EXPECT_GE(failed, 1) << fault.environment;
    }

    // A device that refuses every seek: the run does without one, or ends naming the file.
    std::map<std::string, std::string> files;
    CommandResult result = run("MOHAWK_FAULT_SEEK=1", files);
    if (result.exitStatus != 0) {
        EXPECT_EQ(result.err, "mohawk: " + file + ": cannot read: Illegal seek\n");
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(files, before());
    } else {
        EXPECT_EQ(files, goodFiles);
    }

    for (const char *refusal : {"ENOSYS", "EXDEV", "EINVAL", "EIO"}) {
        SCOPED_TRACE(refusal);
        result = run(std::string("MOHAWK_FAULT_COPY=") + refusal, files);
        EXPECT_EQ(result.err, good.err);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(files, goodFiles);
    }

    result = run("MOHAWK_FAULT_FULL=1", files);
    EXPECT_EQ(result.err, GetParam().fullDiskError);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(files, before());

    // A write cut short, as a signal or a full pipe can: each run is the good one, or ends naming the
    // file it was writing with the reason (the first write is that of the file the full disk names).
    const std::string fullError = GetParam().fullDiskError;
    const std::string firstFile = fullError.substr(strlen("mohawk: "), fullError.find(':', 8) - 8);
    const std::string written = firstFile.find('/') == std::string::npos
                                    ? firstFile + ":"
                                    : firstFile.substr(0, firstFile.find('/') + 1);
    int cutShort = 0;
    for (int n : kWritesCutShort) {
        SCOPED_TRACE("MOHAWK_FAULT_SHORT=" + std::to_string(n));
        result = run("MOHAWK_FAULT_SHORT=" + std::to_string(n), files);
        cutShort += expectGoodRunOrCutShort(result, files, good, goodFiles, {written}, before());
        if (n == 1) {
            EXPECT_EQ(result.err, "mohawk: " + firstFile + ": cannot write: " + kInterrupted + "\n");
        }
    }
    EXPECT_GE(cutShort, 1);
}

const char kNewFull[] = "mohawk: new.mhk: cannot write: No space left on device\n";

const WayBackCase kWayBackCases[] = {
    {"Pack", {"pack", "-f", "ex", "-o", "new.mhk"}, "ex/CARD/1", kNewFull},
    {"ReplaceFile",
     {"replace", "-f", "x.mhk", "-o", "new.mhk", "CARD", "1", "ex/CARD/2"},
     "ex/CARD/2",
     kNewFull},
    {"ReplaceFileArchive",
     {"replace", "-f", "x.mhk", "-o", "new.mhk", "CARD", "1", "ex/CARD/2"},
     "x.mhk",
     kNewFull},
    {"ReplaceFrom", {"replace", "-f", "x.mhk", "-o", "new.mhk", "--from", "ex"}, "ex/CARD/3", kNewFull},
    {"ReplaceCopiedArchive",
     {"replace", "-f", "big.mhk", "-o", "new.mhk", "CARD", "1", "ex/CARD/2"},
     "big.mhk",
     kNewFull},
    {"ReplaceScripts",
     {"replace", "-f", "x.mhk", "-o", "new.mhk", "--scripts", "doc.json"},
     "doc.json",
     kNewFull},
    {"ReplaceScriptsArchive",
     {"replace", "-f", "x.mhk", "-o", "new.mhk", "--scripts", "doc.json"},
     "x.mhk",
     kNewFull},
    {"Assemble",
     {"assemble", "-o", "out", "doc.json"},
     "doc.json",
     "mohawk: out/NAME/3: cannot write: No space left on device\n"},
    {"ReplaceText",
     {"replace", "-f", "x.mhk", "-o", "new.mhk", "--text", "text/card-1.txt", "text/card-3.txt"},
     "text/card-3.txt",
     kNewFull},
    {"Compile",
     {"compile", "--archive", "x.mhk", "-o", "out", "text/card-1.txt", "text/card-3.txt"},
     "text/card-3.txt",
     "mohawk: out/CARD/1: cannot write: No space left on device\n"},
    {"CompileArchive",
     {"compile", "--archive", "x.mhk", "-o", "out", "text"},
     "x.mhk",
     "mohawk: out/CARD/1: cannot write: No space left on device\n"},
};

std::string wayBackCaseName(const testing::TestParamInfo<WayBackCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(WayBack, WayBackFaultTest, testing::ValuesIn(kWayBackCases), wayBackCaseName);

std::string readingCaseName(const testing::TestParamInfo<ReadingCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Reading, ChangingArchiveTest, testing::ValuesIn(kReadingCases), readingCaseName);

std::string caseName(const testing::TestParamInfo<FaultCase> &info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(StandardOutput, IoFaultTest, testing::ValuesIn(kStandardOutputCases), caseName);
INSTANTIATE_TEST_SUITE_P(Files, IoFaultTest, testing::ValuesIn(kFileCases), caseName);
INSTANTIATE_TEST_SUITE_P(Files, FullDiskTest, testing::ValuesIn(kFileCases), caseName);

// The cases that may write over an earlier output with -f: all but site's, which makes only a new
// folder.
std::vector<FaultCase> forcedCases() {
    std::vector<FaultCase> cases;
    for (const FaultCase &fault : kFileCases)
        if (fault.arguments[0] != "site")
            cases.push_back(fault);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, ForcedCutShortTest, testing::ValuesIn(forcedCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Check, StandardOutputCutShortTest, testing::ValuesIn(kCheckCases), caseName);

} // namespace
