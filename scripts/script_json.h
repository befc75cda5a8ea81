#ifndef TOOL_SCRIPT_JSON_H
#define TOOL_SCRIPT_JSON_H

// The decoded scripts of one card as a JSON object, every stored word included, so that the CARD and
// HSPT resources can be rebuilt byte for byte from it. Names from the name lists stand beside the
// numbers they belong to (null when the list has no such entry); names are byte strings (see
// common/json.h).
//
//   card object:      "id", "name", "card" (CARD resource object or null), "card_error" (only when
//                     the archive lists a CARD resource that cannot be found: the message),
//                     "hotspots" (HSPT resource object or null), "hotspots_error" (the same)
//   CARD resource:    "leading_words" [2 words], "scripts" (list of scripts), "truncated", "trailing",
//                     "error" (only when the decoding stopped: the message)
//   HSPT resource:    "records" (list of hotspot records), "truncated", "trailing", "error"
//   list:             "count" (as stored), "items" [...], "truncated": true on the list where the data
//                     ran out (the member is left out otherwise)
//   hotspot record:   "words" [11 words], "scripts" (list of scripts)
//   script:           "type", "commands" (list of commands)
//   command:          "opcode", "opcode_name" (the dump's name, null from 47 on), then by opcode:
//                       7, 24: "ignored", "variable", "variable_name", "value"
//                       17:    "ignored", "external_command", "external_command_name", "arguments"
//                       8:     "marker", "variable", "variable_name", "cases" (list of cases)
//                       other: "arguments" (list of words)
//   case:             "value", "default" (value is 0xFFFF), "body" (list of commands)
//
// Members stand in the order of the stored words. A member whose words the data ended before, or that
// the decoding stopped before, is left out. "trailing" is the bytes after the decoded words in
// lowercase hex ("" when none): the decoded words followed by it are the resource's bytes.

#include "common/types.h"
#include "scripts/script_model.h"
#include "tool/name_list.h"

#include <string>
#include <vector>

class JsonWriter;
class String;

namespace Common {
class SeekableReadStream;
} // namespace Common

// Writes the card object as the next value of `json`. `card` and `hotspots` may be null when the
// archive has no such resource for the card, or when it could not be found: then the message of that
// is given (cardError, hotspotsError) and stands beside the null.
void writeCardJson(JsonWriter &json, uint16 id, const String &name, const CardScripts *card,
                   const HotspotScripts *hotspots, const NameList &variableNames,
                   const NameList &externalCommandNames, const char *cardError = nullptr,
                   const char *hotspotsError = nullptr);

// The same for the card objects of one document: the names' JSON text is made once, for every card.
class CardJsonWriter {
public:
    CardJsonWriter(JsonWriter &json, const NameList &variableNames, const NameList &externalCommandNames);
    void write(uint16 id, const String &name, const CardScripts *card, const HotspotScripts *hotspots,
               const char *cardError = nullptr, const char *hotspotsError = nullptr);
    // The same, each resource decoded from its stream (null: none), from the stream's start, as its
    // object is written, as the model would be, without holding it. `cardStop` and `hotspotsStop` get the
    // message of a decoding that stopped (the resource's "error"), or are left empty.
    void write(uint16 id, const String &name, Common::SeekableReadStream *card,
               Common::SeekableReadStream *hotspots, const char *cardError, const char *hotspotsError,
               std::string &cardStop, std::string &hotspotsStop);

private:
    class Writer;
    JsonWriter &_json;
    // Quoted, each followed by a run of spaces.
    const std::vector<std::string> &_opcodeNames;
    std::vector<std::string> _variableNames;
    std::vector<std::string> _externalCommandNames;
};

// Writes the opcode's name from the dump's table as the next value of `json`, or null for an opcode
// the table does not reach.
void writeOpcodeName(JsonWriter &json, uint16 opcode);

#endif
