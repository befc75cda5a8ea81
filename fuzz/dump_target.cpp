// Fuzz target: any bytes as an archive read from memory, as `mohawk` reads standard input, opened by
// the reader the layout detection picks (bytes of no known layout go to the MHWK reader, as
// mohawk-scripts opens every file), and everything the tools print for its first cards (kMaxCards):
// the scripts as text (mohawk-scripts' dump of each CARD and HSPT resource under the banners of
// `mohawk scripts`), the cross-reference as text, JSON and the DOT map, and `mohawk scripts --json`.
// The archive is opened once: the name lists are loaded once and the cards listed in the archive's
// one walk, and all renderings share them. Each rendering goes into the bounded sink with a budget of
// its own.

#include "cli/scripts.h"
#include "common/json.h"
#include "engines/mohawk/archive.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "fuzz/fuzz_support.h"
#include "scripts/card_list.h"
#include "scripts/card_map.h"
#include "scripts/xref.h"

#include <memory>
#include <vector>

namespace {

// A damaged directory may list hundreds of CARD and HSPT rows, each of which may span the whole input,
// and every rendering decodes or dumps every card: only the first cards of the list are rendered, so
// that each input costs little and the fuzzer tries many. Further cards go the same ways at the same
// cost.
const size_t kMaxCards = 4;

void scripts(MohawkArchive &archive, const cli::ScriptNames &names, const std::vector<CardEntry> &cards,
             bool json) {
    cli::ScriptsRequest request;
    request.path = "fuzz input";
    request.json = json;
    cli::dumpScripts(archive, request, names, cards, fuzzing::boundedSink(), fuzzing::kBoundedSinkName);
}

// Every form of the cross-reference.
void crossReference(MohawkArchive &archive, const cli::ScriptNames &names,
                    const std::vector<CardEntry> &cards) {
    CrossReference xref = collectCrossReference(&archive, cards, names.variables, names.externalCommands);
    writeXrefText(fuzzing::boundedSink(), xref);
    writeCardMapDot(fuzzing::boundedSink(), xref);
    JsonWriter json(fuzzing::boundedSink());
    writeXrefJson(json, xref);
    json.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error ends this input only
    // The archive owns the stream from the moment its open() is entered, so once createArchive has
    // been called the stream is ours only when it returned null.
    Common::SeekableReadStream *input = new Common::MemoryReadStream(data, (uint32)size);
    try {
        std::unique_ptr<MohawkArchive> archive(createArchive(input));
        if (!archive) {
            archive.reset(new MohawkArchive());
            archive->open(input);
        }
        cli::ScriptNames names;
        if (!cli::loadScriptNames(*archive, names))
            return 0; // every rendering would stop here
        std::vector<CardEntry> cards = listCards(archive.get());
        if (cards.size() > kMaxCards)
            cards.resize(kMaxCards);
        scripts(*archive, names, cards, false);
        crossReference(*archive, names, cards);
        scripts(*archive, names, cards, true);
    } catch (const FatalError &) {
    }
    return 0;
}
