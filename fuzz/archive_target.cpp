// Fuzz target: any bytes as an archive of any layout. Every resource is fetched both by the walk and
// by lookup, and each window is read to its end and sought around.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "fuzz/fuzz_support.h"

#include <memory>
#include <utility>
#include <vector>

namespace {

// A damaged directory may hold some 1024 rows more than its size suggests, each of which may span the
// whole input; the walk stops after this many, so that each input costs little and the fuzzer tries
// many.
const size_t kMaxWalk = 2048;
// Bounds the lookups too: the first rows the walk yields are looked up again by tag and id
// (each lookup scans its table, so looking every row up again would cost rows squared).
const size_t kMaxLookups = 64;
// Only the first windows of the walk are read around: each further one goes the same ways at the same
// cost, and a long damaged directory would otherwise make every input slow. The others are opened and
// read once.
const size_t kMaxReadAround = 64;

void readEntry(ResourceEntry entry) {
    ResourceHolder resource(std::move(entry));
    if (resource)
        fuzzing::readAround(*resource.stream());
}

void exercise(MohawkArchive &archive) {
    std::vector<std::pair<uint32, uint16>> seen;
    for (size_t walked = 0; walked < kMaxWalk; walked++) {
        ResourceHolder resource(archive.getNextResource());
        if (!resource)
            break;
        if (seen.size() < kMaxLookups)
            seen.emplace_back(resource.entry().tag, (uint16)resource.entry().id);
        if (walked < kMaxReadAround) {
            fuzzing::readAround(*resource.stream());
        } else {
            byte head[16];
            resource.stream()->read(head, sizeof(head));
        }
    }
    for (const auto &key : seen) {
        readEntry(archive.getResource(key.first, key.second));
        archive.hasResource(key.first, key.second);
    }
    readEntry(archive.getResource(0, 0));
    readEntry(archive.getNextResource());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error ends this input only
    fuzzing::MemoryFile input(data, size);
    try {
        std::unique_ptr<MohawkArchive> archive(fuzzing::openArchive(input));
        if (archive)
            exercise(*archive);
    } catch (const FatalError &) {
    }
    return 0;
}
