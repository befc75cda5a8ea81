// A program of another project that embeds the installed library through its front header alone:
// archive-report ARCHIVE first opens a damaged copy of the archive (an MHWK archive whose header's
// version word is changed) and prints the message it gets back, then opens the archive itself and
// prints its layout, its resources, the script text of CARD 1 and its digest.
#include <mohawk/mohawk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

// Names that the library's own headers give their classes, functions and types. Were any of them
// brought in by the front header, these would clash with them and the program would not compile.
typedef int byte;
typedef long uint16;
struct String {};
class MohawkArchive {};
static int error = 0, warning = 0, debug = 0;

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<char> damaged = bytes;
    const size_t kVersionMinor = 13; // of the header's version word, 0x0100
    if (damaged.size() > kVersionMinor)
        damaged[kVersionMinor] = 1;
    try {
        mohawk::Archive::fromBytes(damaged.data(), damaged.size(), mohawk::Options(), "the damaged copy");
        std::printf("the damaged copy opened\n");
    } catch (const mohawk::Error &e) {
        std::printf("the damaged copy: %s\n", e.what());
    }
    try {
        mohawk::Archive archive = mohawk::Archive::open(argv[1]);
        std::printf("%s\n", mohawk::layoutName(archive.layout()).c_str());
        for (const mohawk::Resource &resource : archive.resources())
            std::printf("%s %u %u bytes %s\n", mohawk::tagText(resource.tag).c_str(), (unsigned)resource.id,
                        (unsigned)resource.size, resource.name.c_str());
        std::printf("%s", archive.scriptText("CARD", 1).c_str());
        std::printf("md5 %s\n", archive.md5().c_str());
    } catch (const mohawk::Error &e) {
        std::printf("%s: %s\n", argv[1], e.what());
        return 1;
    }
    return error + warning + debug;
}
