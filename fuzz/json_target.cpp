// Fuzz target: any bytes as a JSON document of `mohawk scripts --json`, read card by card as
// `mohawk assemble` reads it. A document that is accepted must assemble to bytes that decode, print
// as JSON and read back to the same bytes, so that an accepted edit is one the other commands agree
// on. The document is read twice, from a stream that seeks (as a file) and from one that does not (as
// a pipe), which mohawk assemble reads in two ways: both must give the same cards or the same message.
// A failed check aborts, which the fuzzer reports.

#include "common/json.h"
#include "common/str.h"
#include "engines/mohawk/utils/diagnostics.h"
#include "engines/mohawk/utils/stream.h"
#include "fuzz/fuzz_support.h"
#include "scripts/script_document.h"
#include "scripts/script_encoder.h"
#include "scripts/script_json.h"
#include "scripts/script_model.h"
#include "tool/name_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    DocumentCard card = readDocumentCard(nlohmann::json::parse(text), 0, DocumentNames());
    return isHotspots ? encodeHotspotScripts(*card.hotspots) : encodeCardScripts(*card.card);
}

void check(const std::vector<byte> &bytes, bool isHotspots) {
    if (again(bytes, isHotspots) != bytes)
        abort();
}

// The input as a stream without seeking, as a pipe is.
struct Unseekable {
    const uint8_t *data;
    size_t size;
    size_t at;
};

ssize_t readUnseekable(void *cookie, char *buffer, size_t size) {
    Unseekable &input = *(Unseekable *)cookie;
    size_t got = std::min(size, input.size - input.at);
    if (got)
        memcpy(buffer, input.data + input.at, got);
    input.at += got;
    return (ssize_t)got;
}

// What reading the document gives: each card's resources as they assemble, then the message that
// stopped it, if one did. `checked` checks each resource's bytes once more.
std::string outcome(FILE *in, bool checked) {
    std::string result;
    auto add = [&](const std::vector<byte> &bytes, bool isHotspots) {
        if (checked)
            check(bytes, isHotspots);
        result += std::to_string(bytes.size()) + ":";
        result.append(bytes.begin(), bytes.end());
    };
    try {
        readScriptDocument(in, [&](DocumentCard &card) {
            result += "card " + std::to_string(card.id) + "\n";
            if (card.card)
                add(encodeCardScripts(*card.card), false);
            if (card.hotspots)
                add(encodeHotspotScripts(*card.hotspots), true);
        });
    } catch (const DocumentError &e) {
        // Refused with a message: what the command prints.
        result += std::string("error ") + e.what();
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::prepare();
    ErrorTrap trap; // a fatal error ends this input only
    fuzzing::MemoryFile input(data, size);
    const std::string asFile = outcome(input.handle(), true);
    Unseekable state = {data, size, 0};
    cookie_io_functions_t functions = {readUnseekable, nullptr, nullptr, nullptr};
    FILE *pipe = fopencookie(&state, "rb", functions);
    if (!pipe)
        abort();
    const std::string asPipe = outcome(pipe, false);
    fclose(pipe);
    if (asFile != asPipe)
        abort();
    return 0;
}
