// Writes the seed corpus of the fuzz targets, made with the library's archive writer:
//   <corpus>/archive/seed-*  archives of every layout
//   <corpus>/dump/seed-*     MHWK archives with name lists, cards and hotspots
//   <corpus>/script/seed-*   the bytes of single card and hotspot resources
//   <corpus>/write/seed-*    resource lists of the write target, one per layout, with and without
//                            dropping names and flags
// Usage: make_fuzz_seeds CORPUS_FOLDER. Files named regression-* are left alone.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "tests/support/script_data.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace testing_support;

namespace {

// Script words, big-endian.
struct Script {
    ByteWriter w;
    Script &word(uint32_t v) {
        w.u16be(v);
        return *this;
    }
    Script &words(std::initializer_list<uint32_t> list) {
        for (uint32_t v : list)
            word(v);
        return *this;
    }
};

// One script of type 1 whose commands use every output form, with a branch nested in a case.
Bytes scriptList() {
    Script s;
    s.words({2, 1, 6});
    s.words({7, 0, 1, 5});          // setVariable
    s.words({24, 0, 0, 2});         // incrementVariable
    s.words({17, 0, 0, 2, 10, 20}); // external command with two arguments
    s.words({1, 3, 100, 200, 300}); // drawBitmap(100, 200, 300)
    s.words({8, 2, 1, 3});          // switch on variable 1 with three cases
    s.words({0, 1, 2, 1, 5});       //   case 0: switchCard(5)
    s.words({1, 1, 8, 2, 0, 2});    //   case 1: a nested switch on variable 0 with two cases
    s.words({4, 1, 4, 1, 9});       //     case 4: playSound(9)
    s.words({0xFFFF, 0});           //     default: empty body
    s.words({0xFFFF, 0});           //   default: empty body
    s.words({51, 1, 7});            // an opcode without a name
    s.words({3, 0});                // second script: type 3, no commands
    return s.w.data();
}

Bytes card() {
    ByteWriter w;
    w.u32be(0x00010002).bytes(scriptList());
    return w.data();
}

Bytes hotspots() {
    ByteWriter w;
    w.u16be(2);
    for (int i = 0; i < 2; i++)
        w.zeros(22).bytes(scriptList());
    return w.data();
}

// A type of the directory, each resource with its own data row.
void addType(ArchiveDirectory &directory, uint32 tag, const std::vector<std::pair<uint16, Bytes>> &resources,
             const std::vector<std::string> &names = {}) {
    ArchiveDirectory::Type type = {tag, {}, {}};
    for (size_t i = 0; i < resources.size(); i++) {
        const uint32 row = (uint32)directory.data.size();
        type.rows.push_back({resources[i].first, row});
        if (i < names.size() && !names[i].empty())
            type.names.push_back({(uint16)(row + 1), names[i]});
        ArchiveDirectory::Data data;
        data.source.bytes = resources[i].second;
        data.flags = 0;
        directory.data.push_back(data);
    }
    directory.types.push_back(type);
}

Bytes archive(ArchiveLayout layout, ArchiveDirectory &directory) {
    ArchivePlacement placement;
    WriteProblem problem;
    MemorySink sink;
    if (!placeArchive(layout, directory, placement, problem) ||
        !writeDirectory(layout, directory, placement, sink, problem)) {
        fprintf(stderr, "make_fuzz_seeds: %s\n", problem.what.c_str());
        exit(1);
    }
    return sink.bytes();
}

Bytes toolArchive() {
    ArchiveDirectory d;
    addType(d, kTagNAME,
            {{3, nameResource({"xcmd_open", "xcmd_close"})}, {4, nameResource({"door", "light", "score"})}});
    addType(d, kTagCARD, {{1, card()}, {2, card()}}, {"lobby"});
    addType(d, kTagHSPT, {{1, hotspots()}});
    return archive(ArchiveLayout::kMohawk, d);
}

// Movies, a type without resources and one more type.
Bytes movieArchive() {
    ArchiveDirectory d;
    addType(d, kTagtMOV, {{1, Bytes(40, 0x11)}, {2, Bytes(10, 0x22)}}, {"intro"});
    addType(d, kTagSND, {});
    addType(d, makeTag('t', 'B', 'M', 'P'), {{9, Bytes(5, 0x33)}});
    return archive(ArchiveLayout::kMohawk, d);
}

Bytes oldArchive(ArchiveLayout layout) {
    ArchiveDirectory d;
    if (layout == ArchiveLayout::kCSWorldDeluxe)
        d.typeTablePosition = 12;
    addType(d, kTagCARD, {{1, card()}, {2, Bytes{1, 2, 3}}});
    addType(d, kTagHSPT, {{1, hotspots()}});
    return archive(layout, d);
}

// An input of the write target (see write_target.cpp): layout and options, then resource records.
Bytes writeInput(uint8_t head) {
    ByteWriter w;
    w.u8(head);
    w.u8(0).u16be(1).u8(0x20).u8(5).text("hall", false).u16be(3).bytes({1, 2, 3});    // CARD 1, named
    w.u8(1).u16be(1).u8(0).u8(0).u16be(0);                                            // HSPT 1, empty
    w.u8(0xFF).u32be(makeTag('t', 'W', 'A', 'V')).u8(0).u8(0).u16be(2).bytes({9, 9}); // a tag of its own
    w.u8(3).u16be(4).u8(0x11).u8(1).u16be(4).bytes({5, 5, 5, 5});                     // a movie, last
    return w.data();
}

bool write(const std::string &folder, const std::string &name, const Bytes &bytes) {
    mkdir(folder.c_str(), 0755);
    std::string path = folder + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "make_fuzz_seeds: cannot write '%s'\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "Usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string corpus = argv[1];
    mkdir(corpus.c_str(), 0755);
    bool ok = true;
    ok &= write(corpus + "/archive", "seed-mhwk-tool", toolArchive());
    ok &= write(corpus + "/archive", "seed-mhwk-movies", movieArchive());
    ok &= write(corpus + "/archive", "seed-old-macintosh", oldArchive(ArchiveLayout::kOldMohawkMacintosh));
    ok &= write(corpus + "/archive", "seed-old-windows", oldArchive(ArchiveLayout::kOldMohawkWindows));
    ok &= write(corpus + "/archive", "seed-csworld-deluxe", oldArchive(ArchiveLayout::kCSWorldDeluxe));
    ok &= write(corpus + "/dump", "seed-mhwk-tool", toolArchive());
    ok &= write(corpus + "/dump", "seed-mhwk-movies", movieArchive());
    ok &= write(corpus + "/script", "seed-card", card());
    ok &= write(corpus + "/script", "seed-hotspots", hotspots());
    const char *const layouts[] = {"mhwk", "old-macintosh", "old-windows", "csworld-deluxe"};
    for (uint8_t layout = 0; layout < 4; layout++) {
        ok &= write(corpus + "/write", std::string("seed-") + layouts[layout], writeInput(layout));
        ok &= write(corpus + "/write", std::string("seed-") + layouts[layout] + "-dropping",
                    writeInput(layout | 12));
    }
    return ok ? 0 : 1;
}
