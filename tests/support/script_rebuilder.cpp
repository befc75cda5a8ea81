/*
 * Turns JSON back into resource bytes in three steps: the names are stripped, the rest is wrapped
 * as a one-member card object for the document reader, and the part that was read goes to the
 * matching encoder.
 */
#include "tests/support/script_rebuilder.h"

#include "scripts/script_document.h"
#include "scripts/script_encoder.h"

namespace testing_support {

namespace {

using nlohmann::json;

// The value with every name that stands beside a number taken out, at every depth.
json withoutNames(const json &value) {
    if (value.is_array()) {
        json copy = json::array();
        for (const json &item : value)
            copy.push_back(withoutNames(item));
        return copy;
    }
    if (!value.is_object())
        return value;
    // Only the three keys below are dropped; a name under any other key is kept, and its value is
    // searched in turn.
    json copy = json::object();
    for (const auto &member : value.items())
        if (member.key() != "variable_name" && member.key() != "external_command_name" &&
            member.key() != "opcode_name")
            copy[member.key()] = withoutNames(member.value());
    return copy;
}

// `member` must be the one the caller then dereferences, as only that resource is put in the card.
DocumentCard readCard(const char *member, const json &resource) {
    json card = {{"id", 0}, {member, withoutNames(resource)}};
    return readDocumentCard(card, 0, DocumentNames());
}

} // namespace

Bytes rebuildCardResource(const nlohmann::json &card) {
    return encodeCardScripts(*readCard("card", card).card);
}

Bytes rebuildHotspotResource(const nlohmann::json &hotspots) {
    return encodeHotspotScripts(*readCard("hotspots", hotspots).hotspots);
}

} // namespace testing_support
