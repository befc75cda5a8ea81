#ifndef TOOL_SCRIPT_MODEL_H
#define TOOL_SCRIPT_MODEL_H

// The scripts of a CARD or HSPT resource decoded into values, every word kept, so that the resource's
// bytes can be written back from them exactly (the script dump prints only some of the words).
//
// The words are read by tool/script_reader.h (where the layout is described) with the rule for stored
// data:
//
// Data that ends early. The decoder stops where the data ends: nothing is made up for the words still
// owed (the text dump reads them as zeros; a small resource can owe gigabytes of such lines). What was
// read stays; a field or list that the data ended before is absent (an empty optional). The list in
// which the data ran out, the innermost one, has `truncated` set: its count was read, but an item of
// its own or a word of that item was not. A word cut in half by the end leaves its one byte in
// `trailing`. When the data ends within the leading words of a CARD or before the hotspot count of an
// HSPT, no list is marked; the resource's `truncated` says that data ended.
//
// Nesting too deep. A line that would stand deeper than kMaxIndent tabs, among those the data holds,
// stops the decoding before it: `error` holds the message ("Script nesting too deep"), everything
// before the line stays, and `trailing` holds the bytes from the line's first word to the end of the
// resource. No list is marked truncated then. Cases and commands owed at the end of the data are not
// lines of the data, so they never stop it.
//
// Data that goes on after the structure is kept as `trailing`, so that the decoded words followed by
// `trailing` are the resource's bytes.
//
// Size: lists grow only by the items actually read, never by a stored count, so the model stays in
// proportion to the data, and the nesting limit bounds the decoder's recursion.

#include "common/types.h"
#include "tool/script_reader.h"

#include <optional>
#include <string>
#include <vector>

namespace Common {
class ReadStream;
} // namespace Common

// A list as stored: its count, then the items. `items` holds fewer than `count` entries only when the
// data ended (then this list, or one nested in its last item, is the one marked `truncated`) or the
// decoding stopped.
template <typename Item> struct StoredList {
    uint16 count = 0;
    std::vector<Item> items;
    bool truncated = false; // the data ran out in this list's own words
};

struct ScriptCommand;

typedef StoredList<uint16> ArgumentList;
typedef StoredList<ScriptCommand> CommandList;

struct ScriptCase {
    uint16 value = 0; // kDefaultCaseValue (0xFFFF) marks the default case
    std::optional<CommandList> body;
};

typedef StoredList<ScriptCase> CaseList;

// One command. Which fields an opcode has is listed at the top; the others stay empty, and so do the
// fields that the data ended before.
struct ScriptCommand {
    uint16 opcode = 0;
    std::optional<uint16> ignored;         // 7, 17, 24: the word that the dump skips
    std::optional<uint16> marker;          // 8: the word that should be 2
    std::optional<uint16> variable;        // 7, 8, 24
    std::optional<uint16> value;           // 7, 24
    std::optional<uint16> externalCommand; // 17
    std::optional<ArgumentList> arguments; // 17 and every opcode without a form of its own
    std::optional<CaseList> cases;         // 8
};

struct Script {
    uint16 type = 0;
    std::optional<CommandList> commands;
};

typedef StoredList<Script> ScriptList;

struct HotspotRecord {
    std::vector<uint16> words; // kHotspotRecordWords, fewer when the data ended
    std::optional<ScriptList> scripts;
};

typedef StoredList<HotspotRecord> HotspotList;

struct CardScripts {
    std::vector<uint16> leadingWords; // kCardLeadingWords, fewer when the data ended
    std::optional<ScriptList> scripts;
    bool truncated = false;     // the data ended before the structure did
    std::vector<byte> trailing; // the bytes after the structure (see the top)
    std::string error;          // what stopped the decoding, empty when nothing did
};

struct HotspotScripts {
    std::optional<HotspotList> hotspots;
    bool truncated = false;
    std::vector<byte> trailing;
    std::string error;
};

// Read the whole resource from the stream's current position to its end.
CardScripts decodeCardScripts(Common::ReadStream *stream);
HotspotScripts decodeHotspotScripts(Common::ReadStream *stream);

#endif
