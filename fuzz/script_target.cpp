// Fuzz target: any bytes as the data of one resource, dumped as a card and as a hotspot resource
// through a window on it, with small fixed name lists.

#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "fuzz/fuzz_support.h"
#include "tool/name_list.h"
#include "tool/script_dumper.h"

#include <initializer_list>
#include <memory>

namespace {

NameList makeList(std::initializer_list<const char *> names) {
    NameList list;
    for (const char *name : names)
        list.push_back(String(name));
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error ends this input only
    static const NameList variableNames = makeList({"alpha", "beta", "gamma"});
    static const NameList externalCommandNames = makeList({"xopen", "xclose"});

    fuzzing::MemoryFile input(data, size);
    Common::File file(input.handle());
    for (int asHotspots = 0; asHotspots < 2; asHotspots++) {
        try {
            TextOutput output(fuzzing::boundedSink(), fuzzing::kBoundedSinkName);
            Common::SeekableSubReadStream window(&file, 0, (uint32)size);
            if (asHotspots)
                dumpHotspotScripts(&window, variableNames, externalCommandNames, output);
            else
                dumpCardScripts(&window, variableNames, externalCommandNames, output);
            output.flush();
        } catch (const FatalError &) {
        }
    }
    return 0;
}
