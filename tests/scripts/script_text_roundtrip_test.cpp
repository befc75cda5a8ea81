// The text of the dump compiles back: for every test archive and every corpus archive that opens, each
// CARD and HSPT resource that dumps without an error is dumped as mohawk-scripts prints it, read back
// and compiled, lined up with the resource itself, into exactly the resource's bytes. Resources whose
// text cannot compile back are counted by cause and printed.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "scripts/script_text.h"
#include "tests/support/files.h"
#include "tests/support/script_archives.h"
#include "tests/support/streams.h"
#include "tool/card_dump.h"
#include "tool/name_list.h"
#include "tool/text_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Running counts that checkArchive adds to over all the archives of one test. An archive that does
// not open leaves no mark here, so the tests also check that `compiled` is high enough.
struct Tally {
    int compiled = 0;
    int passedOver = 0;                  // the dump stopped with an error
    std::map<std::string, int> failures; // by cause
};

// Every name is copied in list order, since a name's index is its number in the scripts. The
// explicit size keeps any zero bytes inside a name.
std::vector<std::string> toNames(const NameList &list) {
    std::vector<std::string> names;
    for (const String &name : list)
        names.emplace_back(name.c_str(), name.size());
    return names;
}

// The cause of a failure, without its place.
std::string cause(const std::string &message) {
    size_t colon = message.find(": ");
    return colon == std::string::npos ? message : message.substr(colon + 2);
}

// Reads from the stream's current position until a read returns 0. The stream stays the caller's.
Bytes readAll(Common::ReadStream *stream) {
    Bytes bytes;
    byte chunk[4096];
    uint32 got;
    while ((got = stream->read(chunk, sizeof(chunk))) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// The text mohawk-scripts prints for the resource; false when the dump stopped on an error.
bool dumpText(MohawkArchive *archive, uint32 tag, uint16 id, const NameList &variables,
              const NameList &externals, std::string &text) {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    bool dumped;
    {
        // The inner block ends the TextOutput before fclose takes away the FILE it writes to.
        // Standard error is captured and dropped, so expected dump errors do not clutter the
        // test's output.
        TextOutput output(memory, "memory");
        testing::internal::CaptureStderr();
        dumped = ErrorTrap::run([&] {
            dumpResourceScripts(archive, tag, id, variables, externals, output);
            // Flushed inside the trap, so this runs only when the dump got to its end, and an
            // error raised by the flush counts as a stopped dump too.
            output.flush();
        });
        testing::internal::GetCapturedStderr();
    }
    // open_memstream settles `buffer` and `size` only on a flush or close, so the text is copied
    // after this line. The buffer is malloc'ed and has to be freed here.
    fclose(memory);
    text.assign(buffer, size);
    free(buffer);
    return dumped;
}

void checkArchive(const Bytes &archiveBytes, Tally &tally) {
    // Declared before `archive`, so it is destroyed after it and the file outlasts the archive
    // reading from it.
    TempFile file(archiveBytes);
    std::unique_ptr<MohawkArchive> archive;
    NameList variables, externals;
    {
        testing::internal::CaptureStderr();
        Common::File *stream = file.newFile();
        bool opened = ErrorTrap::run([&] {
            archive.reset(createArchive(stream));
            // Without an archive the stream still belongs to this function. Once an archive
            // exists, the stream is not deleted here.
            if (!archive)
                delete stream;
            else {
                // The name lists load inside the same trap, so an error in either list skips the
                // whole archive, just like a failed open.
                externals = loadNameList(archive.get(), kExternalCommandNamesId);
                variables = loadNameList(archive.get(), kVariableNamesId);
            }
        });
        testing::internal::GetCapturedStderr();
        if (!opened || !archive)
            return;
    }
    ScriptTextNames names{toNames(variables), toNames(externals)};
    std::vector<std::pair<uint32, uint16>> resources;
    // Holds the bytes as the archive's own iteration delivers them, the reference for the later
    // comparison. `resources` beside it keeps the order in which they were met.
    std::map<std::pair<uint32, uint16>, Bytes> stored;
    for (;;) {
        ResourceEntry entry = archive->getNextResource();
        std::unique_ptr<Common::SeekableSubReadStream> window(entry.stream);
        if (!window)
            break;
        // Only the first resource of a given tag and id is kept; later duplicates are passed by.
        // The id is narrowed to the 16 bits that the lookup and the dump take.
        if ((entry.tag == kTagCARD || entry.tag == kTagHSPT) &&
            !stored.count({entry.tag, (uint16)entry.id})) {
            resources.emplace_back(entry.tag, (uint16)entry.id);
            stored[{entry.tag, (uint16)entry.id}] = readAll(window.get());
        }
    }
    for (const auto &resource : resources) {
        ResourceHolder found(archive->getResource(resource.first, resource.second));
        if (!found)
            continue; // the lookup by id does not reach it; the dump says so
        // The lookup was only a probe, so the resource is let go before the dump fetches it for
        // itself.
        found = ResourceHolder();
        std::string text;
        if (!dumpText(archive.get(), resource.first, resource.second, variables, externals, text)) {
            tally.passedOver++;
            continue;
        }
        const Bytes &bytes = stored[resource];
        try {
            ScriptTextReader reader(text.data(), text.size(), names);
            ScriptTextPart part;
            // A failed ASSERT returns from checkArchive, leaving the archive's remaining resources
            // uncounted. The EXPECT lines below only record the failure and go on.
            ASSERT_TRUE(reader.next(part));
            EXPECT_EQ(part.id, resource.second);
            EXPECT_EQ(part.hotspots, resource.first == kTagHSPT);
            // The stored bytes supply what the text does not show, such as ignored words and bytes
            // after the scripts. Without them an exact match could not be expected.
            Bytes compiled = compileScriptText(part, &bytes);
            // The dump of one resource has to read back as one part. A ScriptTextError thrown here
            // counts as a failure before the bytes are compared.
            EXPECT_FALSE(reader.next(part));
            if (compiled == bytes)
                tally.compiled++;
            else
                tally.failures["bytes differ"]++;
        } catch (const ScriptTextError &e) {
            tally.failures[cause(e.what())]++;
        }
    }
}

void print(const char *what, const Tally &tally) {
    int failed = 0;
    for (const auto &failure : tally.failures)
        failed += failure.second;
    printf("%s: %d resources compiled back, %d passed over (the dump stops), %d failed\n", what,
           tally.compiled, tally.passedOver, failed);
    for (const auto &failure : tally.failures)
        printf("  %d: %s\n", failure.second, failure.first.c_str());
}

// Sets the debug output to null for the length of each test and puts back the one that
// setDebugOutput returned, so the change does not leak into other tests of the same program.
class ScriptTextRoundTripTest : public testing::Test {
protected:
    void SetUp() override { _previousDebug = setDebugOutput(nullptr); }
    void TearDown() override { setDebugOutput(_previousDebug); }

private:
    FILE *_previousDebug = nullptr;
};

TEST_F(ScriptTextRoundTripTest, EveryBuilderArchiveCompilesBack) {
    Tally tally;
    std::vector<std::pair<std::string, Bytes>> archives = scriptTestArchives();
    archives.emplace_back("example", readFileBytes(std::string(MOHAWK_SOURCE_DIR) + "/examples/example.mhk"));
    archives.emplace_back("odd branch", archiveWithOddBranch());
    for (const auto &archive : archives) {
        // checkArchive does not know the archive's name, so the trace adds it to any failure
        // reported from inside.
        SCOPED_TRACE(archive.first);
        checkArchive(archive.second, tally);
    }
    print("builder archives", tally);
    EXPECT_TRUE(tally.failures.empty());
    // Guards against an empty success: if the archives stopped opening, there would be no failures
    // either.
    EXPECT_GT(tally.compiled, 20);
    EXPECT_EQ(tally.passedOver, 1); // CARD 6, nested one level too deep
}

TEST_F(ScriptTextRoundTripTest, EveryCorpusArchiveCompilesBack) {
    Tally tally;
    for (const char *corpus : {"dump", "archive"}) {
        const std::string folder = std::string(MOHAWK_SOURCE_DIR) + "/fuzz/corpus/" + corpus;
        for (const std::string &name : entryNames(folder)) {
            SCOPED_TRACE(name);
            checkArchive(readFileBytes(folder + "/" + name), tally);
        }
    }
    print("dump and archive corpora", tally);
    // `passedOver` is printed but not checked here, unlike in the test above. At least one
    // resource must compile, so that an empty or unreadable corpus does not pass.
    EXPECT_GT(tally.compiled, 0);
    EXPECT_TRUE(tally.failures.empty());
}

} // namespace
