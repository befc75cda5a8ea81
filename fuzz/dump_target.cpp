// Fuzz target: any bytes as an MHWK archive, dumped the way the tool does it: the two name lists are
// loaded, then every CARD and HSPT resource the archive holds is dumped (script text to a sink), and
// the archive's cross-reference is collected and written as text, JSON and the DOT map (to the same
// sink). Then the same bytes go through `mohawk scripts --json`: opened by the reader the layout
// detection picks, every card decoded and written into one JSON document (to /dev/null).

#include "cli/scripts.h"
#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "fuzz/fuzz_support.h"
#include "tool/card_map.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"
#include "tool/xref.h"

#include <memory>
#include <vector>

namespace {

void dumpAll(MohawkArchive &archive, const NameList &variableNames, const NameList &externalCommandNames) {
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
            dumpCardScripts(resource.stream(), variableNames, externalCommandNames);
        else
            dumpHotspotScripts(resource.stream(), variableNames, externalCommandNames);
    }
}

// Where the JSON goes: written to, never read.
FILE *jsonSink() {
    static FILE *sink = fopen("/dev/null", "w");
    return sink;
}

void dumpJson(const uint8_t *data, size_t size) {
    fuzzing::MemoryFile input(data, size);
    Common::File *file = new Common::File(input.handle());
    std::unique_ptr<MohawkArchive> archive;
    try {
        archive.reset(createArchive(file)); // owns the file from here on, unless it returns null
        if (!archive) {
            delete file;
            return;
        }
        cli::ScriptsRequest request;
        request.path = "fuzz input";
        request.archiveName = request.path;
        request.json = true;
        cli::dumpScripts(*archive, request, jsonSink(), "the fuzz sink");
    } catch (const fuzzing::FatalErrorStop &) {
    }
}

// Every form of the cross-reference, written to standard output (the fuzz sink).
void crossReference(MohawkArchive &archive, const NameList &variableNames,
                    const NameList &externalCommandNames) {
    CrossReference xref = collectCrossReference(&archive, variableNames, externalCommandNames);
    writeXrefText(stdout, xref);
    writeCardMapDot(stdout, xref);
    JsonWriter json(stdout);
    writeXrefJson(json, xref);
    json.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    fuzzing::MemoryFile input(data, size);
    std::unique_ptr<MohawkArchive> archive(new MohawkArchive());
    try {
        archive->open(new Common::File(input.handle()));
        NameList externalCommandNames = loadNameList(archive.get(), kExternalCommandNamesId);
        NameList variableNames = loadNameList(archive.get(), kVariableNamesId);
        crossReference(*archive, variableNames, externalCommandNames);
        dumpAll(*archive, variableNames, externalCommandNames);
    } catch (const fuzzing::FatalErrorStop &) {
    }
    fflush(stdout);
    dumpJson(data, size);
    return 0;
}
