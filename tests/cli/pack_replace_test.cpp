// `mohawk pack` and `mohawk replace`: the round trips through `extract -d` over every layout, the
// example and every fuzz corpus archive that opens (run in this process, for speed), and the
// messages, exit statuses and files left of the command as a child process.

#include "cli/command.h"
#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Every file under the folder by its relative path, with its bytes.
std::map<std::string, std::string> tree(const std::string &folder) {
    // Keyed by relative path, so the trees of two folders compare equal when the same files hold
    // the same bytes, wherever the folders stand. index.tsv counts as a file like the rest; a
    // folder with nothing in it leaves no trace.
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path().string());
    return files;
}

// Runs a subcommand of `mohawk` in this process, its output and messages sent nowhere.
int mohawk(std::vector<std::string> arguments) {
    // The subcommand takes writable strings in the manner of main(), so argv points into
    // `arguments`, which is taken by value and outlives the call. Its first element is the
    // subcommand's own name, as in {"pack", d1, "-o", ...}, and is also what the lookup uses.
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string &a : arguments)
        argv.push_back(&a[0]);
    // The closing null that argv has in main(); the count passed to run() leaves it out.
    argv.push_back(nullptr);
    const cli::Subcommand *subcommand = cli::findSubcommand(arguments[0].c_str());
    // Text still buffered from before would otherwise be flushed after the descriptors have moved,
    // and be lost in /dev/null.
    fflush(stdout);
    fflush(stderr);
    // Descriptors 1 and 2 belong to the whole test process, so duplicates are kept to put them
    // back once the subcommand has returned.
    const int savedOut = dup(1), savedErr = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    const int status = subcommand->run((int)arguments.size(), argv.data());
    // What the subcommand left in the stdio buffers has to go out while 1 and 2 still lead to
    // /dev/null, else it would turn up in the test's own output.
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    return status;
}

// The word that `--layout` takes for this layout; the tests also use it to name files and to label
// failures.
const char *layoutOption(ArchiveLayout layout) {
    return layoutRow(layout).option;
}

// Each test gets a folder of its own. roundTrip() uses only `work` below it, which leaves the rest
// free for the archives that a test builds itself.
class RoundTripTest : public testing::Test {
protected:
    // Every file written is flushed to the disk before it is renamed: a folder in memory, where the
    // machine has one, keeps a thousand archives' round trips quick.
    void SetUp() override {
        // mkdtemp() writes the generated name over the X's in place, so `pattern` is the folder's
        // path once it succeeds. An empty pattern, or an mkdtemp() that fails, falls back to the
        // ordinary temporary folder.
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/mohawk-pack-replace-XXXXXX" : "";
        if (!pattern.empty() && mkdtemp(&pattern[0]))
            _folder = pattern;
        else
            _folder = makeTempFolder("pack-replace");
    }
    void TearDown() override { fs::remove_all(_folder); }

    // The round trips of one archive. `whole`: every resource of it can be extracted and
    // rewritten, so every step must succeed.
    void roundTrip(const std::string &archive, bool whole) {
        // Names the archive in every failure below, since one test runs this for many of them.
        SCOPED_TRACE(archive);
        const std::string work = _folder + "/work";
        // The output names are the same for every archive. A p1 left from the one before would
        // make pack refuse to write without -f, and a stale d1/index.tsv would pass for the result
        // of an extraction that failed.
        fs::remove_all(work);
        fs::create_directory(work);
        const std::string d1 = work + "/d1", d2 = work + "/d2", d3 = work + "/d3";
        // With `whole` false a failing status is accepted here, and the index alone decides
        // whether there is something to go on with.
        const int extracted = mohawk({"extract", archive, "-d", d1});
        if (whole) {
            ASSERT_EQ(extracted, 0);
        }
        if (!fs::exists(d1 + "/index.tsv"))
            return;
        // pack is told the layout through its option, so it is read from the archive itself first.
        // The inner scope lets the archive go before the subcommands work on the same path.
        ArchiveLayout layout;
        bool damaged; // reported cut short: replace writes its archive and exits 1
        {
            cli::OpenArchive open;
            ASSERT_EQ(open.open(archive.c_str()), 0);
            layout = open.archive().layout();
            damaged = open.damaged();
        }

        // extract -d, pack, extract -d: the same files and index; pack again: the same bytes.
        ASSERT_EQ(mohawk({"pack", d1, "-o", work + "/p1", "--layout", layoutOption(layout)}), 0);
        // d2 comes from the packed archive, and its tree includes index.tsv, so tags, ids, flags,
        // names and paths have to survive along with the bytes.
        ASSERT_EQ(mohawk({"extract", work + "/p1", "-d", d2}), 0);
        EXPECT_EQ(tree(d2), tree(d1));
        ASSERT_EQ(mohawk({"pack", d2, "-o", work + "/p2", "--layout", layoutOption(layout)}), 0);
        // The two packed archives are compared with each other, not with the one given: a file
        // from another writer may arrange the same resources differently, but packing equal
        // folders must give equal bytes.
        EXPECT_EQ(readFile(work + "/p2"), readFile(work + "/p1"));

        // Nothing to replace: the same bytes.
        ASSERT_EQ(mohawk({"replace", archive, "-o", work + "/r0"}), damaged ? 1 : 0);
        // This holds for an archive cut short as well: replace exits 1 for it, yet its copy must
        // match byte for byte.
        EXPECT_EQ(readFile(work + "/r0"), readFile(archive));

        // One resource replaced: exactly that file changes.
        const std::string index = readFile(d1 + "/index.tsv");
        // Skips the header line, so `row` is where the first resource's line starts. An index with
        // nothing but the header has no resource to replace, and the round trip ends there.
        const size_t row = index.find('\n') + 1;
        if (row >= index.size())
            return;
        // The fields are cut at the tabs. For "CARD\t1\t00\thall\tCARD/1" the tag is "CARD"; the
        // id starts at 5 and the next tab is at 6, so its length is 6 - 4 - 1 = 1, giving "1"; the
        // path is what follows the last tab, "CARD/1". Taking the path from the end makes it
        // independent of how many fields stand between.
        const std::string line = index.substr(row, index.find('\n', row) - row);
        const std::string tag = line.substr(0, line.find('\t'));
        const std::string id = line.substr(tag.size() + 1, line.find('\t', tag.size() + 1) - tag.size() - 1);
        const std::string path = line.substr(line.rfind('\t') + 1);
        writeFile(work + "/new", "replaced bytes");
        // The tag goes to replace just as the index spells it, escapes included, so this also
        // checks that the command line accepts the index's notation.
        const int replaced = mohawk({"replace", archive, "-o", work + "/r1", tag, id, work + "/new"});
        if (whole) {
            ASSERT_EQ(replaced, 0);
        }
        // For an archive that need not be whole, a refusal ends the check. The exception is one
        // cut short whose output exists: there status 1 comes with a written archive, which is
        // checked like any other.
        if (replaced != 0 && !(damaged && fs::exists(work + "/r1")))
            return;
        ASSERT_EQ(mohawk({"extract", work + "/r1", "-d", d3}), 0);
        // The expected tree is the first extraction with one file's bytes exchanged. As index.tsv
        // is part of it, the replacement may not alter a name, a flag, a path or the order of the
        // rows.
        std::map<std::string, std::string> want = tree(d1);
        want[path] = "replaced bytes";
        EXPECT_EQ(tree(d3), want);
    }

    std::string _folder;
};

// The example comes first, then one archive built in each layout of kLayoutRows, so a row added to
// that table is covered without a change here.
TEST_F(RoundTripTest, EveryLayoutAndTheExample) {
    roundTrip(MOHAWK_SOURCE_DIR "/examples/example.mhk", true);
    // Chosen for the edges: a tag holding a backslash, a slash and a zero byte, which cannot serve
    // as a folder name unescaped; a resource of no bytes; the highest id, 65535; and rows out of
    // order, with CARD in two places and tMOV 4 ahead of tMOV 3.
    const std::vector<ResourceSpec> resources = {
        {kTagCARD, 1, {1, 2, 3}, "hall"},         {kTagHSPT, 1, Bytes(300, 7)}, {kTagtMOV, 4, {9, 9}},
        {makeTag('\\', '/', 0, 0x7F), 2, {}, ""}, {kTagCARD, 65535, {5}},       {kTagtMOV, 3, {8}}};
    for (const LayoutRow &row : kLayoutRows) {
        const ArchiveLayout layout = row.layout;
        const std::string path = _folder + "/" + layoutOption(layout) + ".archive";
        const Bytes bytes = archiveOf(layout, resources);
        writeFile(path, std::string(bytes.begin(), bytes.end()));
        // Every resource here was built to be readable, so no step may fail.
        roundTrip(path, true);
        // An archive that the writer made comes out of extract -d and pack as it was.
        ASSERT_EQ(mohawk({"extract", path, "-d", _folder + "/again"}), 0);
        ASSERT_EQ(
            mohawk({"pack", _folder + "/again", "-o", path + ".packed", "--layout", layoutOption(layout)}),
            0);
        // Stricter than roundTrip(), which compares one packed archive with another: here the
        // packed bytes must equal the archive that was started from.
        EXPECT_EQ(readFile(path + ".packed"), readFile(path)) << layoutOption(layout);
        // The next layout extracts to the same path, and pack refuses a folder holding a file that
        // no row names.
        fs::remove_all(_folder + "/again");
    }
}

// 3,000 rows bearing one name of 200 bytes: stored once, the tables and the name fit in front of the
// file table (3,000 copies of it would take 627,036 bytes there), and the archive goes through
// extract -d, pack and replace as any other.
TEST_F(RoundTripTest, ANameThatManyRowsShareIsStoredOnce) {
    const std::string name(200, 'n');
    std::vector<ResourceSpec> resources;
    // The ids run from 1 to 3000. The first data byte is the id cut to eight bits, so id 256 gets
    // 0 and neighbouring resources differ in content though they share a name.
    for (uint16_t id = 1; id <= 3000; id++)
        resources.push_back({kTagCARD, id, {(uint8_t)id, 7}, name});
    // The offset checked below is a big-endian field of two bytes, which cannot exceed 65,535. The
    // sum is 14 + 12,000 + 2 + 12,000 + 201 = 24,217, or 94 * 256 + 153; the 201 is the name's 200
    // bytes and its terminator.
    const Bytes bytes = archiveOf(ArchiveLayout::kMohawk, resources);
    // The file table's offset, from the header: the data, the type, resource and name tables, one name.
    EXPECT_EQ(bytes[24] << 8 | bytes[25], 4 + 8 + 2 + 4 * 3000 + 2 + 4 * 3000 + 201);
    const std::string path = _folder + "/shared.mhk";
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    roundTrip(path, true);
}

TEST_F(RoundTripTest, EveryCorpusArchiveThatOpens) {
    // Counted so that the test cannot pass by skipping everything: an archive that does not open
    // is passed over without a failure.
    int opened = 0;
    for (const char *corpus : {"archive", "dump"}) {
        for (const auto &entry :
             fs::directory_iterator(std::string(MOHAWK_SOURCE_DIR "/fuzz/corpus/") + corpus)) {
            const std::string path = entry.path().string();
            // Every archive that opens, those reported cut short included.
            cli::OpenArchive open;
            // Keeps the messages about unreadable archives out of the test's output. The capture
            // has to end before the `continue`, because a second one may not begin while the first
            // is active.
            testing::internal::CaptureStderr();
            const int status = open.open(path.c_str());
            testing::internal::GetCapturedStderr();
            if (status != 0)
                continue;
            opened++;
            // Not `whole`: a corpus archive may open and still hold resources that cannot be
            // extracted or replaced.
            roundTrip(path, false);
            // An ASSERT in roundTrip() returns from that function only. Without this check the
            // loop would carry on through the rest of the corpus after a step had failed.
            if (HasFatalFailure())
                return;
        }
    }
    EXPECT_GT(opened, 100);
}

// --- the command as a child process ---

class PackReplaceCommandTest : public testing::Test {
protected:
    // Each test starts with the example archive extracted to `ex`, made by the command under test
    // itself.
    void SetUp() override {
        _folder = makeTempFolder("pack-command");
        ASSERT_EQ(run("mohawk extract " MOHAWK_SOURCE_DIR "/examples/example.mhk -d ex").exitStatus, 0);
    }
    void TearDown() override { fs::remove_all(_folder); }

    // The script runs inside the folder, so it can use short relative names, and the messages it
    // is compared with hold "ex/index.tsv" and not a temporary path that changes with each run.
    CommandResult run(const std::string &script) {
        return runShell("cd " + shellQuoted(_folder) + " && " + script, MOHAWK_PATH);
    }

    std::string _folder;
};

// One command line that must fail. `err` is the whole of standard error, compared exactly. `what`
// labels failures, but the checks also look for the text "an existing file" in it, so that label
// cannot be reworded alone.
struct Case {
    const char *what;
    std::string script;
    std::string err;
    int status;
};

TEST_F(PackReplaceCommandTest, RefusesWhatItCannotWriteAndLeavesNothing) {
    const std::string header = "printf 'tag\\tid\\tflags\\tname\\tpath\\n";
    // Status 2 goes with a wrong command line and ends in a "Try" hint; status 1 is work that
    // could not be done. Scripts that tidy up after the command save its status in `s` and exit
    // with it. The full disk is played by `ulimit -f`, set in a subshell: 4 blocks are at most
    // 4,096 bytes, fewer than the 5,000 to be written.
    const Case cases[] = {
        {"no index", "mkdir empty && mohawk pack empty -o new.mhk",
         "mohawk: empty/index.tsv: No such file or directory\n", 1},
        {"not the header", "printf 'tag id\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 1: the header must be 'tag<TAB>id<TAB>flags<TAB>name<TAB>path' (or "
         "'tag<TAB>id<TAB>path', which states no names and flags)\n",
         1},
        {"three fields where five stand",
         header + "CARD\t1\tCARD/1\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: a row has 5 fields separated by tabs (tag, id, flags, name, path), "
         "this "
         "one 3\n",
         1},
        {"five fields where three stand",
         "printf 'tag\\tid\\tpath\\nCARD\\t1\\t00\\t\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: a row has 3 fields separated by tabs (tag, id, path), this one 5\n",
         1},
        {"replace --from: a name edited in the index",
         "sed -i 's/entrance hall/porch/' ex/index.tsv && mohawk replace ex.mhk -o new.mhk --from ex",
         "mohawk: ex/index.tsv: line 4: resource 'CARD' 1 has the name 'porch', and the archive's is "
         "'entrance "
         "hall'; replace keeps the archive's names and flags (pack writes the folder's)\n",
         1},
        {"replace --from: flags edited in the index",
         "sed -i 's/^CARD\t2\t00/CARD\t2\t10/' ex/index.tsv && mohawk replace ex.mhk -o new.mhk --from ex",
         "mohawk: ex/index.tsv: line 5: resource 'CARD' 2 has the flags 10, and the archive's are 00; "
         "replace "
         "keeps the archive's names and flags (pack writes the folder's)\n",
         1},
        {"four fields", header + "CARD\\t1\\t00\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: a row has 5 fields separated by tabs (tag, id, flags, name, path), "
         "this "
         "one 4\n",
         1},
        {"short tag", header + "CAR\\t1\\t00\\t\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: the tag must be four bytes (\\xHH for any byte, \\\\ for a "
         "backslash), "
         "not 'CAR'\n",
         1},
        {"id", header + "CARD\\t65536\\t00\\t\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: the id must be a number from 0 to 65535, not '65536'\n", 1},
        {"flags", header + "CARD\\t1\\t0\\t\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: the flags must be two hexadecimal digits, not '0'\n", 1},
        {"name", header + "CARD\\t1\\t00\\ta\\\\q\\tCARD/1\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: the name has a backslash that is neither \\\\ nor \\xHH: 'a\\q'\n",
         1},
        {"path outside", header + "CARD\\t1\\t00\\t\\t../x\\n' >ex/index.tsv && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 2: the path must name a file inside the folder, not '../x'\n", 1},
        {"twice",
         header + "CARD\\t1\\t00\\t\\tCARD/1\\nCARD\\t1\\t00\\t\\tCARD/2\\n' >ex/index.tsv && mohawk pack ex "
                  "-o new.mhk",
         "mohawk: ex/index.tsv: line 3: resource 'CARD' 1 is on line 2 already\n", 1},
        {"missing file", "rm ex/CARD/2 && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 5: ex/CARD/2: No such file or directory\n", 1},
        {"a link out of the folder",
         "rm ex/CARD/2 && ln -s /etc/passwd ex/CARD/2 && mohawk pack ex -o new.mhk",
         "mohawk: ex/index.tsv: line 5: ex/CARD/2: a symbolic link that leads out of the folder; not "
         "packed\n",
         1},
        {"a folder linked out of the folder",
         "mkdir elsewhere && mv ex/CARD/* elsewhere && rmdir ex/CARD && ln -s ../elsewhere ex/CARD && mohawk "
         "pack "
         "ex -o new.mhk; s=$?; rm -r elsewhere; exit $s",
         "mohawk: ex/index.tsv: line 4: ex/CARD/1: a symbolic link that leads out of the folder; not "
         "packed\n",
         1},
        {"a folder as NEW", "mkdir new.mhk && mohawk pack -f ex -o new.mhk; s=$?; rmdir new.mhk; exit $s",
         "mohawk: new.mhk: cannot create: Is a directory\n", 1},
        {"a device as NEW", "mohawk replace -f ex.mhk -o /dev/null CARD 1 ex/CARD/2",
         "mohawk: /dev/null: not a regular file; the archive is read back before it is kept\n", 1},
        {"file no row names", "echo x >ex/CARD/9 && mohawk pack ex -o new.mhk",
         "mohawk: ex/CARD/9: in the folder, but no row of ex/index.tsv names it\n", 1},
        {"a name the layout has none of", "mohawk pack ex -o new.mhk --layout old-win",
         "mohawk: ex/index.tsv: line 4: resource 'CARD' 1 has a name, and the Old Mohawk (Windows) layout "
         "holds "
         "none; nothing written\n",
         1},
        {"unknown layout", "mohawk pack ex -o new.mhk --layout zip",
         "mohawk: LAYOUT must be mhwk, old-mac, old-win or csworld, not 'zip'\nTry 'mohawk pack --help'.\n",
         2},
        {"standard output", "mohawk pack ex -o -",
         "mohawk: NEW must name a file (the archive is read back before it is kept), not '-'\nTry 'mohawk "
         "pack "
         "--help'.\n",
         2},
        {"an existing file", "echo keep >new.mhk && mohawk pack ex -o new.mhk; s=$?; cat new.mhk; exit $s",
         "mohawk: new.mhk: already exists; use -f to replace it\n", 1},
        {"a full disk", "head -c 5000 /dev/zero >ex/CARD/1 && (ulimit -f 4; mohawk pack ex -o new.mhk)",
         "mohawk: new.mhk: cannot write: File too large\n", 1},
        {"replace: a resource the archive lacks", "mohawk replace ex.mhk -o new.mhk CARD 9 ex/CARD/1",
         "mohawk: ex.mhk: no 'CARD' resource with id 9 (for ex/CARD/1); new resources go through pack\n", 1},
        {"replace: a missing file", "mohawk replace ex.mhk -o new.mhk CARD 1 nothing",
         "mohawk: nothing: No such file or directory\n", 1},
        {"replace: a TAG ID without FILE", "mohawk replace ex.mhk -o new.mhk CARD 1",
         "mohawk: replace takes ARCHIVE, then TAG ID FILE for each resource\nTry 'mohawk replace --help'.\n",
         2},
        {"replace: one resource twice", "mohawk replace ex.mhk -o new.mhk CARD 1 ex/CARD/1 CARD 1 ex/CARD/2",
         "mohawk: resource 'CARD' 1 is given more than once\nTry 'mohawk replace --help'.\n", 2},
        {"replace: a full disk", "(ulimit -f 1; mohawk replace ex.mhk -o new.mhk --from big)",
         "mohawk: new.mhk: cannot write: File too large\n", 1},
    };
    // The scripts edit, delete and move files in `ex`, so everything is cleared and made again for
    // each case; otherwise one case's damage would decide the next one's message.
    for (const Case &c : cases) {
        fs::remove_all(_folder + "/ex");
        fs::remove_all(_folder + "/big");
        fs::remove_all(_folder + "/empty");
        fs::remove(_folder + "/new.mhk");
        // `big` is an index in the three-field form with one CARD of 5,000 bytes, there for the
        // case where replace runs into the file size limit.
        ASSERT_EQ(
            run("mohawk extract " MOHAWK_SOURCE_DIR "/examples/example.mhk -d ex && cp " MOHAWK_SOURCE_DIR
                "/examples/example.mhk ex.mhk && mkdir big && "
                "printf 'tag\\tid\\tpath\\nCARD\\t1\\tc\\n' >big/index.tsv && head -c 5000 /dev/zero >big/c")
                .exitStatus,
            0);
        // The `&&` lets the script's own failure status stand as that of the whole command; the
        // listing of unexpected names comes only after a script that succeeds.
        CommandResult r =
            run(c.script + " && ls -A | grep -v '^ex$\\|^ex.mhk$\\|^big$\\|^empty$\\|^new.mhk$'");
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exitStatus, c.status) << c.what;
        // Nothing written, no temporary file left; an existing file kept.
        EXPECT_EQ(r.out, std::string(c.what) == "an existing file" ? "keep\n" : "") << c.what;
        EXPECT_FALSE(fs::exists(_folder + "/new.mhk") && std::string(c.what) != "an existing file") << c.what;
        // Looks through the subfolders as well. rfind() with position 0 can match only at the
        // start of the name, so it returns 0 for a name beginning with ".mohawk-" and npos for
        // others.
        for (const auto &entry : fs::recursive_directory_iterator(_folder))
            EXPECT_EQ(entry.path().filename().string().rfind(".mohawk-", 0), std::string::npos) << c.what;
    }
}

// A card replaced by another card's bytes prints that card's scripts (mohawk-scripts' heading
// names the id asked for), and `mohawk scripts` prints what mohawk-scripts prints of the new
// archive's CARD and HSPT; the other cards print as before.
TEST_F(PackReplaceCommandTest, ReplacedCardPrintsItsNewScripts) {
    const std::string example = MOHAWK_SOURCE_DIR "/examples/example.mhk";
    // The separate mohawk-scripts program serves as the reference that `mohawk scripts` is
    // compared with.
    const std::string scripts = shellQuoted(MOHAWK_SCRIPTS_PATH);
    // Three comparisons joined by `&&`, so the first that differs ends the chain with its status.
    // Card 1 of new.mhk, its heading changed from 1 to 2 by sed, must match card 2 of the example;
    // CARD 1 followed by HSPT 1 must match `mohawk scripts new.mhk 1`; and card 3 must print the
    // same from both archives. one.txt and two.txt are written anew each time.
    CommandResult r = run("mohawk replace " + example + " -o new.mhk CARD 1 ex/CARD/2 && " + scripts +
                          " new.mhk CARD 1 2>/dev/null | sed 's/card 1!/card 2!/' >one.txt && " + scripts +
                          " " + example + " CARD 2 >two.txt 2>/dev/null && cmp one.txt two.txt && { " +
                          scripts + " new.mhk CARD 1; " + scripts +
                          " new.mhk HSPT 1; } >one.txt 2>/dev/null && mohawk scripts "
                          "new.mhk 1 >two.txt && cmp one.txt two.txt && " +
                          scripts + " new.mhk CARD 3 >one.txt 2>/dev/null && " + scripts + " " + example +
                          " CARD 3 >two.txt 2>/dev/null && cmp one.txt two.txt && grep -c . one.txt");
    // Standard error is dropped for mohawk-scripts alone, so a message from `mohawk replace` or
    // `mohawk scripts` would show here.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
    // The count of non-empty lines printed for card 3, which shows that the last comparison was
    // not between two empty files.
    EXPECT_EQ(r.out, "5\n");
}

} // namespace
