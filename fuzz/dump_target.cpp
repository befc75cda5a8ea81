// Fuzz target: any bytes as an archive, opened by the reader the layout detection picks (bytes of no
// known layout go to the MHWK reader, as mohawk-scripts opens every file), and everything the tools
// print for it: every CARD and HSPT resource dumped as mohawk-scripts dumps it, the cross-reference as
// text, JSON and the DOT map, and `mohawk scripts --json`. The two name lists are loaded once and
// serve all three; the archive is opened once for each, since each walks its resources and a walk
// runs once per open. Each rendering goes into the bounded sink with a budget of its own (the dump of
// all resources shares one).

#include "cli/scripts.h"
#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "fuzz/fuzz_support.h"
#include "tool/card_map.h"
#include "tool/script_dumper.h"
#include "tool/xref.h"

#include <memory>
#include <vector>

namespace {

void dumpAll(MohawkArchive &archive, const cli::ScriptNames &names) {
    TextOutput output(fuzzing::boundedSink(), fuzzing::kBoundedSinkName);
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
            dumpCardScripts(resource.stream(), names.variables, names.externalCommands, output);
        else
            dumpHotspotScripts(resource.stream(), names.variables, names.externalCommands, output);
    }
    output.flush();
}

// Every form of the cross-reference.
void crossReference(MohawkArchive &archive, const cli::ScriptNames &names) {
    CrossReference xref = collectCrossReference(&archive, names.variables, names.externalCommands);
    writeXrefText(fuzzing::boundedSink(), xref);
    writeCardMapDot(fuzzing::boundedSink(), xref);
    JsonWriter json(fuzzing::boundedSink());
    writeXrefJson(json, xref);
    json.finish();
}

void scriptsJson(MohawkArchive &archive, const cli::ScriptNames &names) {
    cli::ScriptsRequest request;
    request.path = "fuzz input";
    request.archiveName = request.path;
    request.json = true;
    cli::dumpScripts(archive, request, names, fuzzing::boundedSink(), fuzzing::kBoundedSinkName);
}

// The input opened afresh, or null when open() stopped through error().
class OpenInput {
public:
    OpenInput(const uint8_t *data, size_t size) : _input(data, size) {
        // The archive owns the stream from the moment its open() is entered, so once createArchive
        // has been called the File is ours only when it returned null.
        Common::File *file = new Common::File(_input.handle());
        try {
            _archive.reset(createArchive(file));
            if (!_archive) {
                _archive.reset(new MohawkArchive());
                _archive->open(file);
            }
        } catch (const fuzzing::FatalErrorStop &) {
            _archive.reset();
        }
    }
    MohawkArchive *archive() const { return _archive.get(); }

private:
    fuzzing::MemoryFile _input;
    std::unique_ptr<MohawkArchive> _archive;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    cli::ScriptNames names;
    {
        OpenInput open(data, size);
        if (!open.archive() || !cli::loadScriptNames(*open.archive(), names))
            return 0; // every rendering would stop at the same place
        try {
            dumpAll(*open.archive(), names);
        } catch (const fuzzing::FatalErrorStop &) {
        }
    }
    {
        OpenInput open(data, size);
        try {
            crossReference(*open.archive(), names);
        } catch (const fuzzing::FatalErrorStop &) {
        }
    }
    OpenInput open(data, size);
    try {
        scriptsJson(*open.archive(), names);
    } catch (const fuzzing::FatalErrorStop &) {
    }
    return 0;
}
