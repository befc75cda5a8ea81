// Fuzz target: resources made from the input are written as an archive of the layout the input
// names and read back. The writer either refuses them with a reason, or writes an archive that the
// reader of its layout reads back equal (the writer compares every resource); this target checks
// the written archive again by itself, through the layout detection, the walk and the lookups.
//
// The input: one byte for the layout (its row of the table of layouts: bits 0-1, and bits 4-7 above
// them, modulo the number of rows) and the options (bit 2: drop names, bit 3: drop flags), then records of a
// tag choice (one byte; 0xFF: four bytes of tag follow), an id (2), flags (1), a name length (1; 0: no name,
// n: n - 1 bytes follow), a data length (2, cut to what is left) and the data.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each input costs little: at most this many resources.
const size_t kMaxResources = 64;

const uint32 kTags[] = {kTagCARD, kTagHSPT, kTagNAME, kTagtMOV, kTagSND, makeTag('t', 'B', 'M', 'P')};

class Input {
public:
    Input(const uint8_t *data, size_t size) : _data(data), _left(size) {}
    bool empty() const { return _left == 0; }
    uint32 byteOr0() {
        if (!_left)
            return 0;
        _left--;
        return *_data++;
    }
    uint32 u16() { return byteOr0() << 8 | byteOr0(); }
    std::vector<byte> bytes(size_t n) {
        n = n < _left ? n : _left;
        std::vector<byte> b(_data, _data + n);
        _data += n;
        _left -= n;
        return b;
    }

private:
    const uint8_t *_data;
    size_t _left;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    Input input(data, size);
    const uint32 head = input.byteOr0();
    const ArchiveLayout layout = kLayoutRows[((head & 3) | (head >> 4 << 2)) % kLayoutCount].layout;
    WriteOptions options;
    options.dropNames = (head & 4) != 0;
    options.dropFlags = (head & 8) != 0;

    std::vector<ResourceToWrite> resources;
    while (!input.empty() && resources.size() < kMaxResources) {
        ResourceToWrite r;
        const uint32 choice = input.byteOr0();
        if (choice == 0xFF)
            r.tag = input.u16() << 16 | input.u16();
        else
            r.tag = kTags[choice % (sizeof(kTags) / sizeof(kTags[0]))];
        r.id = (uint16)input.u16();
        r.flags = (uint8)input.byteOr0();
        const uint32 nameLength = input.byteOr0();
        if (nameLength) {
            std::vector<byte> name = input.bytes(nameLength - 1);
            r.hasName = true;
            r.name.assign(name.begin(), name.end());
        }
        r.data.bytes = input.bytes(input.u16());
        resources.push_back(r);
    }

    MemorySink sink;
    WriteProblem problem;
    if (!writeArchive(layout, resources, options, sink, problem)) {
        if (problem.readBackFailed || problem.what.empty())
            abort();
        return 0;
    }

    // The archive once more, by detection, walk and lookup.
    ErrorTrap trap;
    const std::vector<byte> &bytes = sink.bytes();
    std::unique_ptr<MohawkArchive> archive(
        createArchive(new Common::MemoryReadStream(bytes.data(), (uint32)bytes.size())));
    if (!archive || archive->layout() != layout)
        abort();
    size_t walked = 0;
    while (ResourceHolder r = ResourceHolder(archive->getNextResource()))
        walked++;
    if (walked != resources.size())
        abort();
    for (const ResourceToWrite &r : resources) {
        ResourceHolder found(archive->getResource(r.tag, r.id));
        if (!found || (uint32)found.stream()->size() != r.data.length())
            abort();
    }
    return 0;
}
