#ifndef SCRIPTS_SCRIPT_DOCUMENT_H
#define SCRIPTS_SCRIPT_DOCUMENT_H

// Reading back the JSON document of `mohawk scripts --json` (indented or compact) into the scripts of
// each card (scripts/script_model.h), for `mohawk assemble`; the writer is scripts/script_json.h.
//
// The document is parsed card by card: the "archive" member is kept (its name lists serve every
// card), then each element of "cards" is built, handed over and dropped before the next one is read,
// so memory follows the largest card, not the document. "archive" must come before "cards".
//
// What a person may change by hand, beyond the numbers:
//   - a list's "count" may be left out: it is then the number of items. Given on a list that is not
//     marked "truncated", it must equal the number of items.
//   - "variable_name", "external_command_name" and "opcode_name" may stand without their number: the
//     number is the name's place in the document's name list (the opcode table for opcodes), where
//     the name must stand exactly once. Given with the number, the name must be the one at that
//     number. A null name counts as not given.
//   - "ignored" and "marker" may be left out of a command (0 and 2), a case's "value" when "default"
//     is true (65535), and "truncated" and "trailing" of a resource (false and "").
// Members stand for words. In a resource whose data ended ("truncated": true) or whose decoding
// stopped (an "error" member), a member left out stands for words that are not there, and a list
// may hold fewer items than its count; in every other resource each word the layout needs must be
// given. Informative members ("name", "opcode_name", "default", "error") are checked where they say
// something about the words, never written; a member the layout does not know is refused.
//
// Errors stop the reading (DocumentError): a syntax error names the line and column; every other
// error names the member's path (cards[2].card.scripts.items[0].commands.items[5].arguments.items[1])
// and, once it is known, the card's id.

#include "common/types.h"
#include "scripts/json_document.h"
#include "scripts/script_model.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One card object of the document, read back.
struct DocumentCard {
    uint16 id = 0;
    std::optional<CardScripts> card;
    std::optional<HotspotScripts> hotspots;
};

// The name lists of the document's "archive" member, with each name's place.
class DocumentNames {
public:
    struct List {
        const char *member; // "variable_names" or "external_command_names"
        std::vector<std::string> names;
        bool given = false; // an array, not null nor left out
    };
    List variables{"variable_names", {}};
    List externalCommands{"external_command_names", {}};
};

// Reads one card object (an element of "cards", `index` its place) with the document's names. Throws
// DocumentError.
DocumentCard readDocumentCard(const nlohmann::json &card, size_t index, const DocumentNames &names);

// Reads the document from `in` and hands each card to `onCard` in the order of the document; `names`,
// when given, gets the name lists, before the first card is handed over (they stand before the
// cards) or at the end. Throws DocumentError (its message without the file's name); what `onCard`
// throws passes through.
void readScriptDocument(FILE *in, const std::function<void(DocumentCard &)> &onCard,
                        DocumentNames *names = nullptr);

#endif
