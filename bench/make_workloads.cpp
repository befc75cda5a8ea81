// Writes the benchmark's archives, made with the library's archive writer.
//
// Usage:
//   mohawk-bench-workloads workloads FOLDER   the workload archives (see bench/run.py for what each
//                                             one measures)
//   mohawk-bench-workloads wrap FOLDER FILE...
//                                             for each FILE, FOLDER/<file name>.mhk: an archive with
//                                             small name lists and the file's bytes as CARD 1 and
//                                             as HSPT 1, so any bytes can be dumped both ways
//   mohawk-bench-workloads peak-rss OUT ERR PROGRAM ARGUMENT...
//                                             runs PROGRAM with standard output and standard error
//                                             sent to the files OUT and ERR and prints its peak
//                                             resident memory in KiB (a small process spawns it, so
//                                             the figure is the program's own)

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "tests/support/bytes.h"
#include "tests/support/script_data.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using namespace testing_support;

namespace {

const uint16 kScripts = 16;
const uint16 kCommandsPerScript = 62500; // 16 x 62,500 = 1 M commands

// Opcodes printed in the generic form, cycled through.
const uint16 kGenericOpcodes[] = {1, 2, 3, 4, 9, 10, 12, 13, 14, 18, 19, 27, 32, 33, 39, 40, 43, 46};

bool writeFile(const std::string &path, const Bytes &bytes) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot create %s\n", path.c_str());
        return false;
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = fclose(file) == 0 && written;
    if (!written)
        fprintf(stderr, "cannot write %s\n", path.c_str());
    return written;
}

std::vector<std::string> numberedNames(const char *stem, int count) {
    std::vector<std::string> names;
    names.reserve(count);
    for (int i = 0; i < count; i++)
        names.push_back(stem + std::to_string(i));
    return names;
}

// 1 M generic commands of two arguments each.
Bytes genericCommands() {
    ByteWriter w;
    w.u32be(0).u16be(kScripts);
    uint32 n = 0;
    for (uint16 script = 0; script < kScripts; script++) {
        w.u16be(script + 1).u16be(kCommandsPerScript);
        for (uint16 i = 0; i < kCommandsPerScript; i++, n++) {
            uint16 opcode = kGenericOpcodes[n % (sizeof(kGenericOpcodes) / sizeof(kGenericOpcodes[0]))];
            w.u16be(opcode).u16be(2).u16be(n % 1000).u16be((n * 7919u) % 65536);
        }
    }
    return w.data();
}

// 1 M assignments and increments of 1000 named variables.
Bytes assignments() {
    ByteWriter w;
    w.u32be(0).u16be(kScripts);
    uint32 n = 0;
    for (uint16 script = 0; script < kScripts; script++) {
        w.u16be(script + 1).u16be(kCommandsPerScript);
        for (uint16 i = 0; i < kCommandsPerScript; i++, n++)
            w.u16be(n % 8 == 7 ? 24 : 7).u16be(0).u16be(n % 1000).u16be((n * 31u) % 65536);
    }
    return w.data();
}

// 10,000 hotspot records of one script each.
Bytes hotspots() {
    const uint16 kHotspots = 10000;
    ByteWriter w;
    w.u16be(kHotspots);
    for (uint16 i = 0; i < kHotspots; i++) {
        w.zeros(22);
        w.bytes(wordsBE({1, 1, 4, 1, 1, i, 9, 1, (uint32)(i % 100), 4, 2, 7, (uint32)(i * 3u % 65536), 17, 0,
                         (uint32)(i % 2), 1, i}));
    }
    return w.data();
}

// About 100 MB: 13 scripts of 65,535 commands of 60 arguments each.
Bytes largeCard() {
    ByteWriter w;
    w.u32be(0).u16be(13);
    for (uint16 script = 0; script < 13; script++) {
        w.u16be(script).u16be(0xFFFF);
        for (uint32 i = 0; i < 0xFFFF; i++) {
            w.u16be(kGenericOpcodes[i % (sizeof(kGenericOpcodes) / sizeof(kGenericOpcodes[0]))]).u16be(60);
            for (uint32 a = 0; a < 60; a++)
                w.u16be((i + a) % 10);
        }
    }
    return w.data();
}

// One script of the card archive: twelve commands, one of them a branch of four cases, each case
// twelve commands with a nested branch of three cases of six commands. `seed` varies the numbers.
void cardScript(ByteWriter &w, uint16 type, uint32 seed, uint16 cards) {
    auto simple = [&w, &seed, cards](uint32 i) {
        switch ((seed + i) % 6) {
        case 0:
            w.u16be(7).u16be(0).u16be((seed + i) % 100).u16be((seed * 7 + i) % 65536);
            break;
        case 1:
            w.u16be(24).u16be(0).u16be((seed + 3 * i) % 100).u16be(1);
            break;
        case 2:
            w.u16be(2).u16be(1).u16be(1 + (seed + i) % cards);
            break;
        case 3:
            w.u16be(17).u16be(0).u16be((seed + i) % 10).u16be(2).u16be(i).u16be(seed % 65536);
            break;
        case 4:
            w.u16be(27).u16be(2).u16be(1 + i % 3).u16be(1 + seed % 5);
            break;
        default:
            w.u16be(kGenericOpcodes[(seed + i) % (sizeof(kGenericOpcodes) / sizeof(kGenericOpcodes[0]))])
                .u16be(1)
                .u16be(i % 10);
            break;
        }
    };
    auto branch = [&w, &seed](uint16 cases, uint32 depth, const auto &body) {
        w.u16be(8).u16be(2).u16be((seed + depth) % 100).u16be(cases);
        for (uint16 c = 0; c < cases; c++) {
            w.u16be(c + 1 == cases ? 0xFFFF : c);
            body(c);
        }
    };
    w.u16be(type).u16be(12);
    for (uint32 i = 0; i < 11; i++)
        simple(i);
    branch(4, 0, [&](uint16 c) {
        w.u16be(12);
        for (uint32 i = 0; i < 11; i++)
            simple(c * 11 + i);
        branch(3, 1, [&](uint16 d) {
            w.u16be(6);
            for (uint32 i = 0; i < 6; i++)
                simple(c * 7 + d * 3 + i);
        });
    });
}

// A card's CARD resource: three scripts.
Bytes cardScripts(uint16 id, uint16 cards) {
    ByteWriter w;
    w.u32be(0).u16be(3);
    for (uint16 type = 1; type <= 3; type++)
        cardScript(w, type, id * 3u + type, cards);
    return w.data();
}

// A card's HSPT resource: three hotspot records of one script each.
Bytes cardHotspots(uint16 id, uint16 cards) {
    ByteWriter w;
    w.u16be(3);
    for (uint16 i = 0; i < 3; i++) {
        w.zeros(22).u16be(1);
        cardScript(w, 4 + i, id * 5u + i, cards);
    }
    return w.data();
}

ResourceToWrite resource(uint32 tag, uint16 id, const Bytes &data, const char *name = nullptr) {
    ResourceToWrite r;
    r.tag = tag;
    r.id = id;
    r.hasName = name != nullptr;
    r.name = name ? name : "";
    r.data.bytes = data;
    return r;
}

// Writes the resources as an MHWK archive to `path`.
bool writeArchiveFile(const std::string &path, const std::vector<ResourceToWrite> &resources) {
    MemorySink sink;
    WriteProblem problem;
    if (!writeArchive(ArchiveLayout::kMohawk, resources, WriteOptions(), sink, problem)) {
        fprintf(stderr, "cannot make %s: %s\n", path.c_str(), problem.what.c_str());
        return false;
    }
    return writeFile(path, sink.bytes());
}

std::vector<ResourceToWrite> cardArchive(const Bytes &cardData, int variableNames) {
    return {resource(kTagNAME, 3, nameResource(numberedNames("command", 10))),
            resource(kTagNAME, 4, nameResource(numberedNames("counter", variableNames))),
            resource(kTagCARD, 1, cardData, "workload")};
}

// A directory of 65,535 file-table rows: 10,000 cards, the first 1,000 of them named, and 55,535
// empty rows that no resource refers to (the tables in front of the file table must stay within
// the 64 KiB that their 16-bit offsets reach; the file table has a 32-bit count).
bool writeLargeDirectory(const std::string &path) {
    const uint32 kCards = 10000, kNamedCards = 1000, kFileRows = 0xFFFF;
    ArchiveDirectory directory;
    ArchiveDirectory::Type cards = {kTagCARD, {}, {}};
    for (uint32 row = 0; row < kFileRows; row++) {
        ArchiveDirectory::Data data;
        data.flags = 0;
        if (row < kCards) {
            const uint16 id = (uint16)(row + 1);
            data.source.bytes = card(wordsBE({1, 1, 1, 19, 0}));
            cards.rows.push_back({id, row});
            if (id <= kNamedCards)
                cards.names.push_back({(uint16)(row + 1), "card " + std::to_string(id)});
        }
        directory.data.push_back(data);
    }
    directory.types.push_back(cards);
    ArchivePlacement placement;
    MemorySink sink;
    WriteProblem problem;
    if (!placeArchive(ArchiveLayout::kMohawk, directory, placement, problem) ||
        !writeDirectory(ArchiveLayout::kMohawk, directory, placement, sink, problem)) {
        fprintf(stderr, "cannot make %s: %s\n", path.c_str(), problem.what.c_str());
        return false;
    }
    return writeFile(path, sink.bytes());
}

// A sink that takes no byte: writeArchive into it fails at the first write when the directory fits
// (and before it when the layout refuses the resources).
class RefusingSink : public ArchiveSink {
public:
    bool write(const byte *, uint32) override { return false; }
    Common::SeekableReadStream *readBack() override { return nullptr; }
};

// `cards` cards and as many hotspot lists: what mohawk scripts, xref and map go through card by card.
// The cards are named "room <id>" from the first on, as many as the MHWK tables in front of the file
// table leave room for within their 64 KiB (all 2,000 of the benchmark's archive; of 8,000, whose
// 16,000 resource rows take most of it, the first hundred or so).
std::vector<ResourceToWrite> cardsArchive(uint16 cards) {
    std::vector<ResourceToWrite> resources = {
        resource(kTagNAME, 3, nameResource(numberedNames("command", 10))),
        resource(kTagNAME, 4, nameResource(numberedNames("flag", 100)))};
    for (uint16 id = 1; id <= cards; id++) {
        const std::string name = "room " + std::to_string(id);
        resources.push_back(resource(kTagCARD, id, cardScripts(id, cards), name.c_str()));
    }
    for (uint16 id = 1; id <= cards; id++)
        resources.push_back(resource(kTagHSPT, id, cardHotspots(id, cards)));
    // The most names that fit: the writer refuses a directory too large before it writes a byte.
    auto fits = [&resources, cards](uint16 named) {
        for (uint16 id = 1; id <= cards; id++)
            resources[1 + id].hasName = id <= named;
        RefusingSink sink;
        WriteProblem problem;
        writeArchive(ArchiveLayout::kMohawk, resources, WriteOptions(), sink, problem);
        return problem.sinkFailed;
    };
    uint16 low = 0, high = cards;
    while (low < high) {
        const uint16 middle = (uint16)((low + high + 1) / 2);
        if (fits(middle))
            low = middle;
        else
            high = (uint16)(middle - 1);
    }
    fits(low);
    return resources;
}

bool writeWorkloads(const std::string &folder) {
    const std::vector<ResourceToWrite> hotspotArchive = {
        resource(kTagNAME, 3, nameResource({"xopen", "xclose"})),
        resource(kTagNAME, 4, nameResource(numberedNames("name", 100))), resource(kTagHSPT, 1, hotspots())};
    return writeArchiveFile(folder + "/generic.mhk", cardArchive(genericCommands(), 10)) &&
           writeArchiveFile(folder + "/assignments.mhk", cardArchive(assignments(), 1000)) &&
           writeArchiveFile(folder + "/hotspots.mhk", hotspotArchive) &&
           writeLargeDirectory(folder + "/directory.mhk") &&
           writeArchiveFile(folder + "/large-card.mhk", cardArchive(largeCard(), 10)) &&
           writeArchiveFile(folder + "/cards.mhk", cardsArchive(2000)) &&
           writeArchiveFile(folder + "/cards-8000.mhk", cardsArchive(8000));
}

bool readFile(const char *path, Bytes &bytes) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "cannot open %s\n", path);
        return false;
    }
    bytes.clear();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(file);
    return true;
}

bool wrapFiles(const std::string &folder, int count, char **paths) {
    for (int i = 0; i < count; i++) {
        Bytes data;
        if (!readFile(paths[i], data))
            return false;
        const char *slash = strrchr(paths[i], '/');
        std::string name = slash ? slash + 1 : paths[i];
        if (!writeArchiveFile(folder + "/" + name + ".mhk",
                              {resource(kTagNAME, 3, nameResource({"xopen", "xclose"})),
                               resource(kTagNAME, 4, nameResource({"alpha", "beta", "gamma"})),
                               resource(kTagCARD, 1, data), resource(kTagHSPT, 1, data)}))
            return false;
    }
    return true;
}

int peakResidentMemory(const char *outPath, const char *errPath, char **argv) {
    // An argument "<PATH" is no argument: the file becomes standard input (else /dev/null), as
    // bench/run.py runs the workloads.
    const char *inPath = "/dev/null";
    std::vector<char *> arguments;
    for (char **argument = argv; *argument; argument++) {
        if (**argument == '<')
            inPath = *argument + 1;
        else
            arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    argv = arguments.data();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fprintf(stderr, "cannot run %s: %s\n", argv[0], strerror(spawned));
        return 1;
    }
    int status;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) < 0)
        return 1;
    printf("%ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "workloads") == 0)
        return writeWorkloads(argv[2]) ? 0 : 1;
    // The archive of 2,000 cards alone, which the browser tests load the site of.
    if (argc == 3 && strcmp(argv[1], "cards") == 0)
        return writeArchiveFile(argv[2], cardsArchive(2000)) ? 0 : 1;
    if (argc >= 5 && strcmp(argv[1], "peak-rss") == 0)
        return peakResidentMemory(argv[2], argv[3], argv + 4);
    if (argc >= 3 && strcmp(argv[1], "wrap") == 0)
        return wrapFiles(argv[2], argc - 3, argv + 3) ? 0 : 1;
    fprintf(stderr,
            "usage: %s workloads FOLDER | cards FILE | wrap FOLDER FILE... | peak-rss OUT ERR PROGRAM "
            "ARGUMENT...\n",
            argc > 0 ? argv[0] : "");
    return 2;
}
