// Fuzz target: any bytes as a JSON document of `mohawk scripts --json`, read card by card as
// `mohawk assemble` reads it. A document that is accepted must assemble to bytes that decode, print
// as JSON and read back to the same bytes, so that an accepted edit is one the other commands agree
// on. A failed check aborts, which the fuzzer reports.

#include "cli/script_document.h"
#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "fuzz/fuzz_support.h"
#include "scripts/script_encoder.h"
#include "scripts/script_json.h"
#include "scripts/script_model.h"
#include "tool/name_list.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The bytes decoded, written as the card's JSON (without name lists, so no name stands beside a
// number), read back and encoded again.
std::vector<byte> again(const std::vector<byte> &bytes, bool isHotspots) {
    Common::MemoryReadStream stream(bytes.data(), (uint32)bytes.size());
    std::string text;
    JsonWriter json(&text);
    const NameList none;
    if (isHotspots) {
        HotspotScripts hotspots = decodeHotspotScripts(&stream);
        writeCardJson(json, 0, String(), nullptr, &hotspots, none, none);
    } else {
        CardScripts card = decodeCardScripts(&stream);
        writeCardJson(json, 0, String(), &card, nullptr, none, none);
    }
    json.finish();
    cli::DocumentCard card = cli::readDocumentCard(nlohmann::json::parse(text), 0, cli::DocumentNames());
    return isHotspots ? encodeHotspotScripts(*card.hotspots) : encodeCardScripts(*card.card);
}

void check(const std::vector<byte> &bytes, bool isHotspots) {
    if (again(bytes, isHotspots) != bytes)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error ends this input only
    fuzzing::MemoryFile input(data, size);
    try {
        cli::readScriptDocument(input.handle(), [](cli::DocumentCard &card) {
            if (card.card)
                check(encodeCardScripts(*card.card), false);
            if (card.hotspots)
                check(encodeHotspotScripts(*card.hotspots), true);
        });
    } catch (const cli::DocumentError &) {
        // Refused with a message: what the command prints.
    }
    return 0;
}
