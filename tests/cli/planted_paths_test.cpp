// What stands in the way of the commands that write into a folder: a symbolic link to a folder or to
// a file, a FIFO or a plain file planted where they would write is refused with a message naming it,
// before anything is written, with -f or without; the folder is left as it was and nothing outside
// it is touched. `pack` refuses a row whose file is a link that leads out of the folder, and the name
// list files that `replace --from` and `assemble` look into are read only where a regular file stands.

#include "cli/output_file.h"
#include "cli/packing.h"
#include "tests/support/named_temp_file.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testing_support::CommandResult;
using testing_support::runShell;
using testing_support::shellQuoted;

namespace {

namespace fs = std::filesystem;

const std::string kArchive = MOHAWK_SOURCE_DIR "/examples/example.mhk";

// Every entry under `folder` with its kind and, for a file, its bytes; links are not followed.
std::map<std::string, std::string> entriesUnder(const std::string &folder) {
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else {
            entries[name] = entry.is_directory() ? "folder" : "other";
        }
    }
    return entries;
}

class PlantedPathTest : public testing::Test {
protected:
    void SetUp() override {
        _work = testing_support::makeTempFolder("planted");
        ASSERT_EQ(
            shell("mohawk scripts --json " + shellQuoted(kArchive) + " > doc.json && echo secret > secret")
                .exitStatus,
            0);
    }
    void TearDown() override { fs::remove_all(_work); }

    CommandResult shell(const std::string &script) {
        return runShell("cd " + shellQuoted(_work) + " && " + script, MOHAWK_PATH);
    }

    std::string _work;
};

TEST_F(PlantedPathTest, EveryFolderWritingCommandRefusesWhatIsPlanted) {
    const std::string kLink = ": a symbolic link stands there; nothing is written through one\n";
    const std::string kNotRegular = ": not a regular file; only a regular file is replaced\n";
    const struct {
        const char *plant;
        std::string err;
    } resourcePlants[] =
        {
            {"mkdir e elsewhere && ln -s ../elsewhere e/CARD", "mohawk: e/CARD" + kLink},
            {"mkdir -p e/CARD && ln -s ../../secret e/CARD/1", "mohawk: e/CARD/1" + kLink},
            {"mkdir -p e/CARD && mkfifo e/CARD/1", "mohawk: e/CARD/1" + kNotRegular},
            {"mkdir e && echo x > e/CARD", "mohawk: e/CARD: cannot create the folder: Not a directory\n"},
        },
      cardTextPlants[] = {
          {"mkdir e elsewhere && ln -s ../elsewhere e/card-1.txt", "mohawk: e/card-1.txt" + kLink},
          {"mkdir e && ln -s ../secret e/card-1.txt", "mohawk: e/card-1.txt" + kLink},
          {"mkdir e && mkfifo e/card-1.txt", "mohawk: e/card-1.txt" + kNotRegular},
      };
    const std::string archive = shellQuoted(kArchive);
    const char *resourceCommands[] = {"extract ARCHIVE -d e", "extract -f ARCHIVE -d e",
                                      "assemble -o e doc.json", "assemble -f -o e doc.json"};
    const char *cardTextCommands[] = {"scripts -o e ARCHIVE", "scripts -f -o e ARCHIVE"};
    const auto check = [&](const char *command, const auto &plants) {
        for (const auto &plant : plants) {
            std::string line = shellQuoted(MOHAWK_PATH) + " " + command;
            const size_t at = line.find("ARCHIVE");
            if (at != std::string::npos)
                line.replace(at, 7, archive);
            SCOPED_TRACE(std::string(plant.plant) + "; " + command);
            ASSERT_EQ(shell(plant.plant).exitStatus, 0);
            const std::map<std::string, std::string> before = entriesUnder(_work);
            // A FIFO opened for writing would wait for a reader for ever.
            const CommandResult r = shell("timeout 20 " + line);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, plant.err);
            EXPECT_EQ(r.exitStatus, 1);
            EXPECT_EQ(entriesUnder(_work), before);
            ASSERT_EQ(shell("rm -rf e elsewhere").exitStatus, 0);
        }
    };
    for (const char *command : resourceCommands)
        check(command, resourcePlants);
    for (const char *command : cardTextCommands)
        check(command, cardTextPlants);
}

// A link planted after the commands looked, as by a program racing them: the tree's folders are
// opened without following one, and its files made relative to them.
TEST_F(PlantedPathTest, ATreeNeverWritesThroughALinkPlantedAfterTheLook) {
    const std::string root = _work + "/t";
    ASSERT_EQ(shell("mkdir t elsewhere && mkdir t/real && ln -s ../elsewhere t/CARD && ln -s ../secret "
                    "t/real/1 && mkfifo t/real/2")
                  .exitStatus,
              0);
    testing::internal::CaptureStderr();
    {
        cli::OutputTree tree;
        EXPECT_EQ(tree.makeDirectory(root), 0);
        EXPECT_EQ(tree.makeDirectory(root + "/CARD"), 1);
        EXPECT_EQ(tree.makeDirectory(root + "/real"), 0);
        for (const char *name : {"1", "2"}) {
            cli::OutputFile out;
            EXPECT_EQ(out.open(root + "/real/" + name, true, &tree), 1);
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mohawk: " + root + "/CARD: a symbolic link stands there; nothing is written through one\n" +
                  "mohawk: " + root +
                  "/real/1: a symbolic link stands there; nothing is written through one\n" +
                  "mohawk: " + root + "/real/2: not a regular file; only a regular file is replaced\n");
    EXPECT_TRUE(fs::is_empty(_work + "/elsewhere"));
    EXPECT_EQ(entriesUnder(_work + "/t").size(), 4u);
}

// The name list files of a folder, which replace --from and assemble read to see whether they hold
// the archive's names, are read only where a regular file stands: a link planted there (to a file of
// the folder or out of it) is not followed, and a FIFO, whose open would wait for a writer for ever,
// is not waited on.
TEST_F(PlantedPathTest, ANameListFileIsReadOnlyWhereARegularFileStands) {
    ASSERT_EQ(shell("mkdir -p d/NAME && printf 'names' >d/NAME/3 && ln -s 3 d/NAME/4 && ln -s ../../secret "
                    "d/NAME/5 && mkfifo d/NAME/6 && mkdir d/NAME/7 && head -c 393219 /dev/zero >d/NAME/8 && "
                    "head -c 393218 /dev/zero >d/NAME/9")
                  .exitStatus,
              0);
    const struct {
        const char *file;
        long size; // of what is read, or -1 where nothing is
    } cases[] = {
        {"3", 5},      {"4", -1}, // a link to a file beside it
        {"5", -1},                // a link out of the folder
        {"6", -1},     {"7", -1}, // a FIFO, a folder
        {"8", -1},                // larger than any name list
        {"9", 393218},            // the largest
    };
    for (const auto &c : cases) {
        std::vector<byte> bytes;
        const bool read = cli::readNameListFile(_work + "/d/NAME/" + c.file, bytes);
        EXPECT_EQ(read ? (long)bytes.size() : -1, c.size) << c.file;
    }
    std::vector<byte> bytes;
    ASSERT_TRUE(cli::readNameListFile(_work + "/d/NAME/3", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "names");
}

} // namespace
