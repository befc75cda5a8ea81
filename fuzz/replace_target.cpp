// Fuzz target: any bytes as an archive of any layout, rewritten as `mohawk replace` rewrites it:
// every resource of the walk kept (tag, id, name, flags and its window as the source of its bytes),
// the first one's data replaced by the input's last bytes, in the archive's own layout. The writer
// either refuses with a reason (a tag and id twice, a window that ends early, a limit of the
// layout), or writes an archive that reads back equal; a read-back that differs is a fault.

#include "engines/mohawk/archive.h"
#include "engines/mohawk/archive_writer.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// A damaged directory may list many rows that each span the whole input: the first ones are kept,
// up to this many and this many bytes of data in all, so that each input costs little.
const size_t kMaxResources = 64;
const uint64 kMaxBytes = (uint64)256 * 1024;
const size_t kReplacementBytes = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error of the reader ends this input only
    fuzzing::MemoryFile input(data, size);
    try {
        std::unique_ptr<MohawkArchive> archive(fuzzing::openArchive(input));
        if (!archive)
            return 0;
        std::vector<ResourceHolder> holders;
        std::vector<ResourceToWrite> resources;
        uint64 bytes = 0;
        while (holders.size() < kMaxResources) {
            ResourceHolder resource(archive->getNextResource());
            if (!resource)
                break;
            const ResourceEntry &entry = resource.entry();
            bytes += entry.stream->length();
            if (bytes > kMaxBytes)
                break;
            ResourceToWrite r;
            r.tag = entry.tag;
            r.id = (uint16)entry.id;
            r.hasName = !entry.name.isEmpty();
            r.name.assign(entry.name.c_str(), entry.name.size());
            r.flags = entry.flags;
            r.data.stream = entry.stream;
            r.data.size = entry.stream->length();
            resources.push_back(r);
            holders.push_back(std::move(resource));
        }
        if (!resources.empty()) {
            const size_t n = size < kReplacementBytes ? size : kReplacementBytes;
            resources[0].data = ResourceData();
            resources[0].data.bytes.assign(data + size - n, data + size);
        }
        MemorySink sink;
        WriteProblem problem;
        if (!writeArchive(archive->layout(), resources, WriteOptions(), sink, problem) &&
            (problem.readBackFailed || problem.what.empty()))
            abort();
    } catch (const FatalError &) {
    }
    return 0;
}
