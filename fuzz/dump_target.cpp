// Fuzz target: any bytes as an MHWK archive, dumped the way the tool does it: the two name lists are
// loaded, then every CARD and HSPT resource the archive holds is dumped, all into one budget of the
// bounded sink.

#include "engines/mohawk/archive.h"
#include "fuzz/fuzz_support.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"

#include <memory>
#include <vector>

namespace {

void dumpAll(MohawkArchive &archive, TextOutput &output) {
    NameList externalCommandNames = loadNameList(&archive, kExternalCommandNamesId);
    NameList variableNames = loadNameList(&archive, kVariableNamesId);

    // Collect first: the walk's windows and the dump's windows read through the same stream.
    std::vector<std::pair<uint32, uint16>> scripts;
    for (;;) {
        ResourceHolder resource(archive.getNextResource());
        if (!resource)
            break;
        const ResourceEntry &entry = resource.entry();
        if (entry.tag == kTagCARD || entry.tag == kTagHSPT)
            scripts.emplace_back(entry.tag, (uint16)entry.id);
    }
    for (const auto &script : scripts) {
        ResourceHolder resource(archive.getResource(script.first, script.second));
        if (!resource)
            continue;
        if (script.first == kTagCARD)
            dumpCardScripts(resource.stream(), variableNames, externalCommandNames, output);
        else
            dumpHotspotScripts(resource.stream(), variableNames, externalCommandNames, output);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    fuzzing::MemoryFile input(data, size);
    std::unique_ptr<MohawkArchive> archive(new MohawkArchive());
    try {
        TextOutput output(fuzzing::boundedSink(), fuzzing::kBoundedSinkName);
        archive->open(new Common::File(input.handle()));
        dumpAll(*archive, output);
        output.flush();
    } catch (const fuzzing::FatalErrorStop &) {
    }
    return 0;
}
