// Writes the seed corpus of the fuzz targets, made from the test archive builders:
//   <corpus>/archive/seed-*  archives of every layout
//   <corpus>/dump/seed-*     MHWK archives with name lists, cards and hotspots
//   <corpus>/script/seed-*   the bytes of single card and hotspot resources
// Usage: make_fuzz_seeds CORPUS_FOLDER. Files named regression-* are left alone.

#include "engines/mohawk/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/old_archive_builder.h"
#include "tests/support/script_data.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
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

Bytes toolArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagNAME, 3, nameResource({"xcmd_open", "xcmd_close"}));
    b.addResource(kTagNAME, 4, nameResource({"door", "light", "score"}));
    b.addResource(kTagCARD, 1, card(), "lobby");
    b.addResource(kTagCARD, 2, card());
    b.addResource(kTagHSPT, 1, hotspots());
    return b.build();
}

Bytes movieArchive() {
    MohawkArchiveBuilder b;
    b.addResource(kTagtMOV, 1, Bytes(40, 0x11), "intro");
    b.addResource(kTagtMOV, 2, Bytes(10, 0x22));
    b.addType(kTagSND);
    b.addResource(makeTag('t', 'B', 'M', 'P'), 9, Bytes(5, 0x33));
    return b.build();
}

Bytes oldArchive(OldLayout layout) {
    OldArchiveBuilder b(layout);
    if (layout == OldLayout::kCSWorldDeluxe)
        b.typeTableAt(12);
    b.type(kTagCARD).resource(1, card()).resource(2, Bytes{1, 2, 3});
    b.type(kTagHSPT).resource(1, hotspots());
    return b.build().bytes();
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
    ok &= write(corpus + "/archive", "seed-old-macintosh", oldArchive(OldLayout::kMacintosh));
    ok &= write(corpus + "/archive", "seed-old-windows", oldArchive(OldLayout::kWindows));
    ok &= write(corpus + "/archive", "seed-csworld-deluxe", oldArchive(OldLayout::kCSWorldDeluxe));
    ok &= write(corpus + "/dump", "seed-mhwk-tool", toolArchive());
    ok &= write(corpus + "/dump", "seed-mhwk-movies", movieArchive());
    ok &= write(corpus + "/script", "seed-card", card());
    ok &= write(corpus + "/script", "seed-hotspots", hotspots());
    return ok ? 0 : 1;
}
